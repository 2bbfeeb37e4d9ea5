// What went wrong at the engine's edges (reading and writing files, starting a recording,
// opening a device), as a value. The engine returns these and shows nothing; the program and
// the command-line tool turn them into the user's message through the one table in
// engine_error.cpp (ErrorText) and show it (ReportEngineError).
#pragma once

#include <string>
#include <utility>

enum class EngineError {
    None,
    // Standard MIDI Files
    FileOpen,          // the file cannot be opened for reading
    FileNotMidi,       // not a Standard MIDI File, or a broken one
    FileTruncated,     // the file ends before what it announces (or a read failed)
    FileTimeBased,     // SMPTE division
    FileTooManyTracks, // warning: more track chunks than tracks; the song holds the first ones
    FileLowMemory,     // too little memory left before a track chunk
    FileCreate,        // the file cannot be created
    FileNotRegular,    // a device, pipe or folder stands where the file would go
    FileBadLink,       // the path is a link that leads to no file
    FileWrite,         // writing or committing the file failed
    OutOfMemory,       // memory ran out
    // Recording
    NoRecordTrack,    // no track is chosen to record into
    NoInputDevice,    // warning: no MIDI input is open; only the on-screen keyboard records
    InputStopFailed,  // the inputs could not be stopped to restart their clocks
    InputStartFailed, // an input could not be started
    // MIDI output
    NoOutputDevice, // there is no output device to open
    OutputDevice,   // the device did not open (or close); the platform's text is in `text`
    OutputSilent,   // warning: the device opened but plays nothing; the reason is in `text`
    // Audio export
    EndOfSong,        // nothing to play
    SoundFontMissing, // the SoundFont asked for is not there
    NoSoundFont,      // no SoundFont was found at all
    SynthFailed,      // the built-in synthesizer did not start; the reason is in `text`
};

struct EngineResult {
    EngineError error = EngineError::None;
    // A file error's reason from the system: an errno value, MMIO_NOT_REGULAR_FILE, or 0 when
    // none is known.
    int systemError = 0;
    // The platform's own text (device errors, the synthesizer's), or the reason of a file
    // error that the system does not give as an errno (the audio file library's).
    std::string text;
    // The file concerned, when it is another than the one the caller works on (the SoundFont
    // of an export).
    std::string file;

    EngineResult() = default;
    EngineResult(EngineError e, int system = 0) : error(e), systemError(system) {}
    EngineResult(EngineError e, std::string platformText)
        : error(e), text(std::move(platformText)) {}

    // The operation did what was asked, maybe with a warning to show.
    bool Ok() const;
    explicit operator bool() const { return Ok(); }
    // Something to tell the user (an error or a warning).
    bool HasMessage() const { return error != EngineError::None; }
};

// The system's message for a code: the first line the user sees ("" for None; for the device
// codes a caption of the platform's text).
const char* ErrorMessage(EngineError error);
// MB_ICONHAND for errors, MB_ICONEXCLAMATION for warnings.
unsigned ErrorStyle(EngineError error);

// A system error (errno, or MMIO_NOT_REGULAR_FILE) as a short lower-case reason.
std::string SystemErrorReason(int error);
// The reason shown after a file error's message: the content's (not a MIDI file, more than 99
// tracks...), else the system's.
std::string FileErrorReason(const EngineResult& result);

// The whole text shown for `result` ("" for None): the message, and for a file error a line
// with `path` and the reason; the platform's text after the message (for the device codes it
// is the whole message).
std::string ErrorText(const EngineResult& result, const std::string& path = {});

// Tells the user through ReportError (ReportOutOfMemory for OutOfMemory); nothing for None.
// For the program and the command-line tool: the engine itself never calls it.
void ReportEngineError(const EngineResult& result, const std::string& path = {});
