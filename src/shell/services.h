// The engine behind the frame: the MIDI output and input windows with the song's start and
// stop, the measure clipboard, and the MIDI file reader and writer. The frame reaches them only
// through these, so the shell's tests can run it against a recording fake.
#pragma once

#include "platform/engine_error.h"
#include "platform/midi_out.h"
#include "platform/types.h"

#include <memory>
#include <string>

class CMidiInWnd;
class CMidiOutWnd;
class CSong;
struct PLAYBACKBLOCK;
struct PlayRequest;
struct TimeSignature;

// What the engine tells the frame, on the UI thread.
class IEngineObserver {
public:
    virtual ~IEngineObserver() = default;
    // A metronome beat of the running song; bFirst for the first after a start.
    virtual void OnBeat(bool bFirst) = 0;
    // A looping playback went round: the beat that follows is at `tick`, the loop's start.
    virtual void LoopBack(DWORD /*tick*/) {}
    // The song ended or cannot go on: stop and restore the idle interface.
    virtual void StopTransport() = 0;
    // A take was merged into this track.
    virtual void TakeMerged(WORD track) = 0;
    // A message from a MIDI input (while input is monitored).
    virtual void InputMessage(DWORD message) = 0;
};

class IMidiServices {
public:
    virtual ~IMidiServices() = default;

    // Output devices: ids 0..count-1; -1 is the mapper. False when that device is absent.
    virtual int GetOutputDeviceCount() = 0;
    virtual bool GetOutputDeviceName(int id, std::string* name) = 0;
    // Takes the device lists again (ports appear and go away while the program runs); device
    // ids may change meaning, the open output and inputs stay as they are.
    virtual void RescanDevices() {}

    // The output window: created once, opening device `id` (-2: none). Ok() when open; the
    // caller tells the user what went wrong (ReportEngineError).
    virtual EngineResult CreateOutput(int id) = 0;
    virtual EngineResult ChangeDevice(int id) = 0;
    // The input window; with thru when the output is open. What is to be told (memory, a
    // device that does not start); no input device at all is nothing to tell.
    virtual EngineResult CreateInput(bool withThru) = 0;

    // Who hears of beats, the end of the song, merged takes and input (nullptr: nobody).
    virtual void SetObserver(IEngineObserver* /*observer*/) {}
    // MIDI thru plays on this channel (1-16; 127: unchanged channels).
    virtual void SetThruChannel(BYTE /*channel*/) {}
    // Input messages reach the observer also while not recording.
    virtual void SetInputMonitoring(bool /*on*/) {}

    virtual bool IsPlaying() = 0;
    virtual bool IsRecording() = 0;
    // Metronome beeps on or off, also during playback.
    virtual void SetBeep(bool on) = 0;
    // One metronome click now (the count-in), higher on the first beat of a measure.
    virtual void Click(bool /*downbeat*/) {}

    // The song's start (CSong::Play): end marker (not when recording or looping), metronome
    // track, queue filled. False, with the song unchanged and nothing running, when it cannot
    // start.
    virtual bool Play(CSong& song, const PlayRequest& request) = 0;
    // Arms the first timer of a prepared playback.
    virtual void PostStart() = 0;
    // The song's stop: output reset, a take merged; the song as it was before Play.
    virtual void Stop(CSong& song) = 0;
    // Starts the take at startTick (the transport position, in measure `measure`); the
    // input side then starts the output. Returns what is to be told (no record track: nothing
    // started).
    virtual EngineResult StartRecording(CSong& song, WORD measure, DWORD startTick) = 0;

    // The output and input windows themselves, for the Track View and the Keyboard (null in
    // engines without them).
    virtual CMidiOutWnd* GetMidiOut() { return nullptr; }
    virtual CMidiInWnd* GetMidiIn() { return nullptr; }
    // The block shared with the output callback (the Track View writes play flags into it).
    virtual PLAYBACKBLOCK* GetPlaybackBlock() { return nullptr; }
};

// The engine this program runs on (built-in synth and system MIDI ports).
std::unique_ptr<IMidiServices> CreateMidiServices();

// The program-wide measure clipboard and the region operations.
bool ClipboardIsEmpty();
void ClipboardCopy(CSong& song, int firstTrack, int lastTrack, int firstMeasure, int lastMeasure);
void ClipboardCutLeaveHole(CSong& song, int firstTrack, int lastTrack, int firstMeasure,
                           int lastMeasure);
void ClipboardCutDeleteHole(CSong& song, int firstTrack, int lastTrack, int firstMeasure,
                            int lastMeasure);
// False, song untouched, when the measures would lie beyond the longest song.
bool ClipboardPaste(CSong& song, int track, DWORD measure);
DWORD ClipboardMeasureCount(const CSong& song);
void ClipboardClear();
// Mode 1 adds `volume` to note velocities, mode 2 `pitch` semitones to note numbers.
void AdjustSongRegion(CSong& song, int firstTrack, int lastTrack, int firstMeasure, int lastMeasure,
                      int mode, int volume, int pitch);

// Standard MIDI Files. They show nothing: the caller reports the result with the file's name.
EngineResult ReadSongFile(CSong& song, const std::string& path);
EngineResult WriteSongFile(const CSong& song, const std::string& path);

// What stands behind ReadSongFile / WriteSongFile.
class ISongFiles {
public:
    virtual ~ISongFiles() = default;
    virtual EngineResult Read(CSong& song, const std::string& path) = 0;
    virtual EngineResult Write(const CSong& song, const std::string& path) = 0;
};
// Installs another reader and writer (nullptr: the Standard MIDI File code); returns the
// previous one.
ISongFiles* SetSongFiles(ISongFiles* files);
