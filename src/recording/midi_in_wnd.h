// The invisible "MidiIn Window": owns the MIDI input devices and their blocks, echoes input
// to the thru output (through liblistencb.so) and turns buffered input into take events while
// a recording runs.
#pragma once

#include "platform/engine_error.h"
#include "platform/messages.h"
#include "platform/midi_in.h"
#include "platform/midi_out.h"
#include "recording/take_clock.h"
#include "rtshared/input_ring.h"
#include "song/transport.h"

#include <cstdint>
#include <optional>
#include <string>

class CEventList;

// Devices from number 16 on are not used.
constexpr UINT MAX_INPUT_DEVICES = 16;

// What the input window tells the program around it. Called on the UI thread.
class IInputObserver {
public:
    virtual ~IInputObserver() = default;
    // The take was merged into the record track: its row changed.
    virtual void TakeMerged(WORD recordTrack) = 0;
    // A message arrived from an input while monitoring is on (see SetMonitoring).
    virtual void InputMessage(DWORD message) = 0;
};

class CMidiInWnd final : public CMessageTarget, public IRecordingInput {
public:
    CMidiInWnd();
    ~CMidiInWnd() override;

    // Opens and starts every input device (at most 16) with thru to hmoThru. playbackWnd
    // receives the start message (WM_USER+3) when a recording starts. What is to be told:
    // memory ran out, or a device did not start. No input device, or one that cannot be
    // opened (busy, gone), is nothing to tell: the others are open and started all the same
    // (GetOpenDeviceCount).
    EngineResult Create(HWND playbackWnd, HMIDIOUT hmoThru);
    // Takes the device list again: opens and starts the devices that appeared since, closes
    // those that went away, keeps the others as they are; tells as Create does. Recording
    // starts with it.
    EngineResult RescanDevices();

    // Takes the device list again for the next recording (RescanDevices) and says what is to
    // be told before it starts: also NoInputDevice (a warning, the first time only) when no
    // device is open. A caller that shows messages calls it first, so that no box stands over
    // a running take; StartRecording does it itself otherwise.
    EngineResult PrepareRecording();
    // What PrepareRecording tells when it was not called, and InputStopFailed /
    // InputStartFailed when the devices could not be restarted.
    EngineResult StartRecording(WORD numerator, WORD denominator, WORD tempo,
                                WORD recordTrack) override;
    void StopRecording() override;
    bool IsRecording() const override { return m_bRecording; }
    // Input from now on is timed with this tempo (the playback changes with it at once).
    void TempoChanged(WORD tempo) override;
    void SetTempoMap(const CTempoMap& map, DWORD startTick) override {
        m_nextMap = map;
        m_nextStartTick = startTick;
    }
    WORD GetRecordTrackNumber() const override { return m_recordTrackNumber; }
    // GetTickCount when the recording started.
    DWORD GetStartTickCount() const { return m_dwStartTicks; }
    // Milliseconds since the recording started, counted on the clock and from the moment the
    // input devices' time stamps count from, so a message stamped with it (the on-screen
    // keyboard's notes) keeps its order and distance to the input in the take.
    DWORD GetRecordingTime() const;

    // The take of the running or last recording.
    const CEventList& GetTake() const { return m_take; }
    // Hands it over, for the song to merge (CTrackList::MergeTake).
    CEventList ReleaseTake() override;
    // Tells the observer that the record track's row changed.
    void TakeMerged(WORD recordTrack) override;
    // Who hears of merged takes, thru channel changes and monitored input (nullptr: nobody).
    void SetObserver(IInputObserver* observer) { m_pObserver = observer; }
    // With monitoring on, every input message also reaches the observer's InputMessage, also
    // while not recording (the on-screen keyboard shows what is played).
    void SetMonitoring(bool on);

    // Adds one record to the take at its time stamp; keeps the take in time order when a
    // record of another device arrives late. Throws std::bad_alloc when memory runs out.
    void AddRecordedEvent(const INPUTREC& rec);
    // A message played on the program's own keyboard while recording: joins the take at the
    // recording time, after the input that arrived before it. "Out of Memory" when memory runs
    // out. Nothing while not recording.
    void AddPlayedMessage(DWORD message);
    // Thru channel of every device (1-16, or 127 for none).
    void SetThruChannel(BYTE channel);
    BYTE GetThruChannel() const { return m_thruChannel; }
    // New output for MIDI thru (the output window's ChangeDevice hands it over). Returns once
    // no input callback can still send to the previous output.
    void SetThruDevice(HMIDIOUT hmo) override;
    HMIDIOUT GetThruDevice() const { return m_hmoThru; }

    // WM_USER: reads every device's ring, oldest time stamp first.
    void OnInput();
    void OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

    UINT GetOpenDeviceCount() const;
    // The block of device i, or nullptr when it is not open (for tests and the benchmark).
    INPUTBLOCK* GetBlock(UINT i) const { return i < MAX_INPUT_DEVICES ? m_lpBlocks[i] : nullptr; }

private:
    // Opens device `dev` into slot i; false when it did not open (`result` gets what is to be
    // told: memory).
    bool OpenDevice(UINT i, UINT dev, EngineResult& result);
    // Opens the devices that no slot holds yet (by name), as far as slots are free; true when
    // every one opened.
    bool OpenNewDevices(EngineResult& result);
    // midiInStart on every open device.
    EngineResult StartDevices();
    static void KeepFirst(EngineResult& first, EngineResult next);
    void CloseDevices();
    void CloseDevice(UINT i);
    void DiscardInput();

    INPUTBLOCK* m_lpBlocks[MAX_INPUT_DEVICES] = {};
    HMIDIIN m_hmi[MAX_INPUT_DEVICES] = {};
    std::string m_names[MAX_INPUT_DEVICES]; // the device each slot holds

    CEventList m_take;             // the take of the running or last recording
    CEventList* m_pTake = nullptr; // m_take while recording
    bool m_bRecording = false;
    DWORD m_dwStartTicks = 0;
    std::int64_t m_startNs = 0;         // timer-service clock when the devices were restarted
    CTakeClock m_clock;                 // take times (TakeNs) to ticks, with the tempo at each
    std::optional<CTempoMap> m_nextMap; // the song's map for the next take
    DWORD m_nextStartTick = 0;
    HMIDIOUT m_hmoThru = nullptr;
    // How long after the playback's clock the output is heard, for this take (see
    // IMidiOutPort::LookAheadNs): stamps of what was played along are moved back by it.
    std::int64_t m_heardLateNs = 0;
    // The time on the output port's clock from the start of the take to `timeNs` of the timer
    // service's clock.
    std::int64_t TakeNs(std::int64_t timeNs) const;
    // The output port's clock at m_startNs. The take counts time on that clock (see
    // IMidiOutPort::PortClockNs), as the playback does, so what is played along with a port
    // whose clock runs a little off the system clock still lands on the beat it was played to.
    std::int64_t m_startPortNs = 0;
    WORD m_recordTrackNumber = 0;
    HWND m_hwndPlayback = 0;
    BYTE m_thruChannel = 1;
    IInputObserver* m_pObserver = nullptr;
    bool m_bMonitoring = false;
    bool m_bToldNoInput = false;
    bool m_bPrepared = false; // PrepareRecording ran for the next take
};
