// The playback window: owns the MIDI output device, the playback queue, the shared block and
// the queue builder, and handles what the timer callback posts. A message target, not a
// widget; one instance lives as long as the main frame.
#pragma once

#include "platform/engine_error.h"
#include "platform/messages.h"
#include "playback/queue_builder.h"
#include "rtshared/shared_blocks.h"
#include "song/transport.h"

// The metronome's click: General MIDI percussion on channel 10, wood blocks, short and dry;
// high and loud on the first beat of a measure, low on the others.
struct MetronomeClick {
    BYTE note;
    BYTE velocity;
};
constexpr MetronomeClick MetronomeClickFor(BOOL downbeat) {
    return downbeat ? MetronomeClick{76, 127} : MetronomeClick{77, 100};
}

// What the playback window calls in the program around it (the main frame, or the command-line
// player). UI thread.
class IPlaybackListener {
public:
    virtual ~IPlaybackListener() = default;
    // A metronome beat while beeps are wanted.
    virtual void Beep() = 0;
    // Every metronome beat; bFirst for the first beat of a playback, and for the first beat of
    // each pass of a loop (LoopBack came just before it).
    virtual void OnBeat(BOOL bFirst) = 0;
    // A looping playback went round: the beat that follows is at `tick`, the loop's start.
    virtual void LoopBack(DWORD /*tick*/) {}
    // The song ended (marker reached, the whole song played, or the device went away): stop
    // whatever runs.
    virtual void StopTransport() = 0;
};

// Posted by the playback window to itself when a stopped playback had run dry on the way, so
// the user is told once the stop is complete.
constexpr UINT WM_PLAYBACK_LATE = WM_USER + 5;
// The same when system-exclusive messages of a stopped playback were not sent; wParam holds how
// many.
constexpr UINT WM_PLAYBACK_LONG_LOST = WM_USER + 8;

class CMidiOutWnd final : public CMessageTarget, public IPlaybackOutput {
public:
    CMidiOutWnd() = default;
    ~CMidiOutWnd() override;

    // Allocates the queue and the block, then opens output device `device` (0..n-1, -1 the
    // mapper, -2 none). Ok() only when the device is open (OutputSilent: open, but it plays
    // nothing); the caller tells the user.
    EngineResult Create(IPlaybackListener* listener, int device);
    // The same with a port the caller opened and keeps owning (tests, offline rendering);
    // false when memory ran out.
    bool CreateWithPort(IPlaybackListener* listener, HMIDIOUT port);
    // Closes the current device and opens another; not Ok() on failure or for -2.
    EngineResult ChangeDevice(int device);
    // The MIDI input side that echoes (MIDI thru) through this window's output: ChangeDevice
    // takes the old output away from it before closing it and hands it the new one.
    void SetThruReceiver(IRecordingInput* input) { m_pThruReceiver = input; }

    BOOL StartPlayback(CTrackList& tracks, const PlayRequest& request, WORD numerator,
                       WORD denominator, WORD tempo) override;
    void SetTempoMap(const CTempoMap& map) override { m_nextTempo = PlaybackTempo::FromMap(map); }
    void StopPlayback() override;
    std::atomic<WORD>* GetTempoWord() override { return m_lpBlock ? &m_lpBlock->wTempo : nullptr; }

    BOOL IsPlaying() const { return m_bPlaying; }
    HMIDIOUT GetDeviceHandle() const { return m_hmo; }
    PLAYBACKBLOCK* GetBlock() const { return m_lpBlock; }
    EVENTRING* GetQueue() const { return m_lpQueue; }
    EVENTRING* GetLongData() const { return m_lpLongData; }
    // Metronome beeps on or off, at once (also while playing).
    void SetBeep();
    void ClearBeep();
    // A timer chain is armed or running.
    BOOL IsChainArmed() const { return m_bChainArmed; }
    // Whether the beat being announced (during Beep and OnBeat) is the first of its measure.
    BOOL IsDownbeat() const { return m_bDownbeat; }
    // When the output plays the beat being announced, on the timer service's clock: its time on
    // the output's clock plus the output's look-ahead (now, when the chain did not say). A click
    // meant for then is heard with the beat.
    std::int64_t GetBeatHeardNs() const;
    // Its time on the output's clock (see IMidiOutPort::ShortMsgAt), for a click sent through
    // the output itself.
    std::int64_t GetBeatDueNs() const;
    // The loop of the running playback (empty: none).
    const LoopRange& GetLoop() const { return m_loop; }

    void OnRefill();
    void OnTick();
    void OnStartTimer();
    void OnEnd();
    // The output device went away during the playback: stop, then tell the user.
    void OnDeviceLost(UINT err);
    // The error with which the device went away during the last playback (0: it did not).
    UINT GetDeviceError() const { return m_deviceError; }

    void OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // The platform's text of a MIDI output error, in the program's error box.
    static void ReportMidiError(UINT err);
    // A MIDI output error as a result with the platform's text.
    static EngineResult MidiError(UINT err);
    bool AllocateShared();
    EngineResult OpenDevice(int device);
    void CloseDevice();
    // midiOutReset of the device (errors ignored).
    void ResetDevice();
    // Ends the armed chain: after it returns no expiry of it runs or will run.
    void KillChain();
    // A queue of `capacity` records for the next playback (no chain armed); the old one stays
    // when memory for a new one cannot be had.
    void FitQueue(DWORD capacity);
    // The same for the long-message area.
    void FitLongData(DWORD capacity);
    // Tops the queue up and tells the callback whether more of the song is to come.
    void FillQueue();

    EVENTRING* m_lpQueue = nullptr;
    EVENTRING* m_lpLongData = nullptr;
    PLAYBACKBLOCK* m_lpBlock = nullptr;
    HMIDIOUT m_hmo = nullptr;
    bool m_ownsDevice = false;
    CQueueBuilder m_builder;
    PlaybackTempo m_nextTempo; // the map the next playback follows
    CTrackList* m_pTracks = nullptr;
    BOOL m_bPlaying = FALSE;
    WORD m_numerator = 4;
    WORD m_denominator = 4;
    WORD m_tempo = 120;
    UINT m_period = 0;
    bool m_periodBegun = false;
    DWORD m_start = 0;
    BOOL m_bFirstBeat = FALSE;
    // The tick of the next metronome beat, whether it is the first of a loop's pass, and
    // whether the current one starts a measure.
    std::uint64_t m_nextBeatTick = 0;
    BOOL m_bLoopBeat = FALSE;
    BOOL m_bDownbeat = FALSE;
    std::int64_t m_beatDueNs = 0; // the time the chain gave the beat being announced
    bool m_beatDueKnown = false;
    LoopRange m_loop;
    BOOL m_bChainArmed = FALSE;
    DWORD m_chain = 0;
    UINT m_deviceError = 0;
    IPlaybackListener* m_pListener = nullptr;
    IRecordingInput* m_pThruReceiver = nullptr;
};
