// What the Track View needs from the program around it: the current song, the transport
// state, the output device, and the changes it makes to tracks. The frame provides it
// (frame_host.cpp); tests provide their own.
#pragma once

#include "platform/midi_out.h"
#include "platform/types.h"

#include <string>

class CEngineEvents;
class CSong;

class ITrackViewHost {
public:
    virtual ~ITrackViewHost() = default;

    // The current song. Fetched again for every use: File New and Open replace it.
    virtual CSong* GetSong() = 0;
    virtual bool IsRunning() = 0; // playing or recording
    virtual bool IsRecording() = 0;
    // The open output, for auditioning instruments (nullptr: none).
    virtual HMIDIOUT GetOutput() = 0;
    // The engine's news (take merged, song replaced, position); nullptr when there is none.
    virtual CEngineEvents* GetEvents() = 0;

    // Moves the song position to the start of the measure (nothing while the song runs).
    virtual void MoveToMeasure(int measure) = 0;
    // Track 1-99 becomes the record track, MIDI thru follows its channel; 0: no record track.
    virtual void SetRecordTrack(int track) = 0;
    // The play switch, also for a song that is playing.
    virtual void SetPlayFlag(int track, bool play) = 0;
    // Instrument 0 (none) or General MIDI program + 1, also for a playing song.
    virtual void SetInstrument(int track, WORD instrument) = 0;
    // Channel 1-16 or 127 (none); MIDI thru follows the record track's.
    virtual void SetChannel(int track, BYTE channel) = 0;
    virtual void SetTrackName(int track, const std::string& name) = 0;
    // A menu command of the frame (the Wide Track Name and Wide Instrument settings).
    virtual void RunCommand(int id) = 0;
};
