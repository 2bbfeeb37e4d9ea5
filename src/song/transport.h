// The devices as the song's Play and Stop see them. The playback window and the MIDI input
// window implement these, so the song model needs neither windows nor the shared blocks.
#pragma once

#include "platform/engine_error.h"
#include "platform/midi_out.h"
#include "platform/types.h"
#include "song/event_list.h"

#include <atomic>

class CTempoMap;
class CTrackList;

// The ticks a looping playback repeats: from `start` up to, not including, `end`. Empty (end
// not after start): no loop.
struct LoopRange {
    DWORD start = 0;
    DWORD end = 0;

    bool IsEmpty() const { return end <= start; }
    DWORD Length() const { return IsEmpty() ? 0 : end - start; }
    // Where a playback asked to start at `position` begins: there, unless that lies at or after
    // the loop's end, which starts it at the loop's start (a loop on is played, not skipped).
    DWORD StartFor(DWORD position) const {
        return !IsEmpty() && position >= end ? start : position;
    }
};

// What a start of playback asks for.
struct PlayRequest {
    DWORD start = 0;        // the tick playback starts at (the transport position)
    bool metronome = false; // metronome clicks wanted
    bool recording = false; // the output side of a recording: no end marker, and no loop
    LoopRange loop{};       // empty: play to the end of the song
};

class IPlaybackOutput {
public:
    virtual ~IPlaybackOutput() = default;
    // Fills the shared block, sends the instruments, fills the queue; the timer is not armed.
    // The request comes as the song's Play left it: a loop only when not recording, the start
    // inside or before the loop.
    virtual BOOL StartPlayback(CTrackList& tracks, const PlayRequest& request, WORD numerator,
                               WORD denominator, WORD tempo) = 0;
    // The tempo map the next StartPlayback follows (a song without tempo events has none);
    // StartPlayback forgets it again.
    virtual void SetTempoMap(const CTempoMap& /*map*/) {}
    // Stops the timer chain, empties the queue and resets the output device.
    virtual void StopPlayback() = 0;
    // Where the running playback reads its tempo (CSong::SetTempo writes through it).
    virtual std::atomic<WORD>* GetTempoWord() = 0;
};

class IRecordingInput {
public:
    virtual ~IRecordingInput() = default;
    // Starts a new take, its own, storing input as its events (times in ticks from now at the
    // given time signature and tempo, track number `recordTrack`), and starts the prepared
    // playback. What is to be told (input devices that could not be restarted, none at all);
    // the take collects all the same.
    virtual EngineResult StartRecording(WORD numerator, WORD denominator, WORD tempo,
                                        WORD recordTrack) = 0;
    virtual WORD GetRecordTrackNumber() const = 0;
    // The output for MIDI thru (nullptr: none). Returns once no input can still reach the
    // previous output, so the caller may close it.
    virtual void SetThruDevice(HMIDIOUT hmo) = 0;
    // The song's tempo map, and the tick where the next StartRecording begins: the take's time
    // stamps become ticks along it. Without this call (or without tempo events) the tempo given
    // to StartRecording holds throughout. StartRecording forgets it again.
    virtual void SetTempoMap(const CTempoMap& /*map*/, DWORD /*startTick*/) {}
    virtual bool IsRecording() const = 0;
    // The song's tempo changed while recording: what is played from now on is timed with it.
    virtual void TempoChanged(WORD /*tempo*/) {}
    virtual void StopRecording() = 0;
    // Hands over the take of the last recording, in time order, keeping none.
    virtual CEventList ReleaseTake() = 0;
    // The record track's row changed: redraw it.
    virtual void TakeMerged(WORD recordTrack) = 0;
};
