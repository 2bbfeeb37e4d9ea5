/*
 * Turns an EngineError into the user's text and box style by looking it up in one table. Each row
 * gives the message, where a file error's reason comes from, a fallback reason, the style, and
 * whether the outcome still counts as success. Row finds a code's row by a linear scan. ErrorText
 * builds the text: for rows without a file, the message followed by the platform's text; for file
 * rows, the message and a line naming the file and the reason FileErrorReason picks.
 * ReportEngineError shows that text through ReportError.
 */
#include "platform/engine_error.h"

#include "platform/mmio.h"
#include "platform/report.h"

#include <cerrno>
#include <cstring>

namespace {

// Where the reason after a file error's message comes from.
enum class Reason {
    NotAFile, // no file line at all
    System,   // the system's error; `reason` when the system gave none
    Content,  // always `reason`: the file is not what it should be
};

// One row per code; Row returns a reference into the static table, so the message and reason
// pointers stay valid for the whole run.
struct ErrorRow {
    EngineError error;
    const char* message; // "" for the device codes: the platform's text is shown
    Reason source;
    const char* reason;
    unsigned style;
    bool warning; // the operation went on
};

// Every message the engine's edges can give, in the words the user sees.
constexpr ErrorRow kErrors[] = {
    {EngineError::None, "", Reason::NotAFile, "", MB_OK, true},
    {EngineError::FileOpen, "Failed to open file.", Reason::System, "unknown error", MB_ICONHAND,
     false},
    {EngineError::FileNotMidi, "Cannot read file.", Reason::Content, "not a Standard MIDI File",
     MB_ICONHAND, false},
    {EngineError::FileTruncated, "Can't read from file.", Reason::System, "the file ends too early",
     MB_ICONHAND, false},
    {EngineError::FileTimeBased, "Time-based MIDI files cannot be read.", Reason::Content,
     "its times are in SMPTE frames, not in beats", MB_ICONHAND, false},
    {EngineError::FileTooManyTracks,
     "This file contains more tracks than can be loaded at one time.  Excess tracks will be "
     "ignored.",
     Reason::Content, "more than 99 tracks", MB_ICONHAND, true},
    {EngineError::FileLowMemory, "Cannot read file.", Reason::Content, "out of memory", MB_ICONHAND,
     false},
    {EngineError::FileCreate, "Cannot write output file.", Reason::System, "unknown error",
     MB_ICONHAND, false},
    {EngineError::FileNotRegular,
     "Cannot write output file: a device, pipe or folder of that name is in the way.",
     Reason::Content, "not a regular file", MB_ICONHAND, false},
    {EngineError::FileBadLink, "Cannot write output file: it is a link that leads to no file.",
     Reason::Content, "broken link", MB_ICONHAND, false},
    {EngineError::FileWrite, "Can't write to file.", Reason::System, "unknown error", MB_ICONHAND,
     false},
    {EngineError::OutOfMemory, "Out of Memory", Reason::NotAFile, "", MB_SYSTEMMODAL | MB_ICONHAND,
     false},
    {EngineError::NoRecordTrack, "Please select a track to record first.", Reason::NotAFile, "",
     MB_ICONHAND, false},
    {EngineError::NoInputDevice,
     "No MIDI input device is open: only notes played on the on-screen keyboard will be "
     "recorded.",
     Reason::NotAFile, "", MB_ICONEXCLAMATION, true},
    {EngineError::InputStopFailed, "MIDI Input Error.", Reason::NotAFile, "", MB_ICONHAND, false},
    {EngineError::InputStartFailed, "Can't start MIDI Input.", Reason::NotAFile, "", MB_ICONHAND,
     false},
    {EngineError::NoOutputDevice,
     "No MIDI Output Devices were detected.  Please ensure that your audio card is correctly "
     "installed.",
     Reason::NotAFile, "", MB_ICONHAND, false},
    {EngineError::OutputDevice, "", Reason::NotAFile, "", MB_ICONHAND, false},
    {EngineError::OutputSilent, "", Reason::NotAFile, "", MB_ICONEXCLAMATION, true},
    {EngineError::EndOfSong, "End Of Song", Reason::NotAFile, "", MB_ICONHAND, false},
    {EngineError::SoundFontMissing, "The SoundFont cannot be loaded.", Reason::System,
     "unknown error", MB_ICONHAND, false},
    {EngineError::NoSoundFont, "No SoundFont was found for the built-in synthesizer.",
     Reason::NotAFile, "", MB_ICONHAND, false},
    {EngineError::SynthFailed, "The built-in synthesizer did not start: ", Reason::NotAFile, "",
     MB_ICONHAND, false},
};

// `message`, then a line with `path` and `reason`.
std::string FileErrorText(const std::string& message, const std::string& path,
                          const std::string& reason) {
    // For example "Failed to open file.", "/tmp/a.mid" and "no such file or folder" give two
    // lines: the message, then "/tmp/a.mid: no such file or folder".
    return message + "\n" + path + ": " + reason;
}

// A code missing from the table gets the None row: empty message, MB_OK style and Ok true.
const ErrorRow& Row(EngineError error) {
    for (const ErrorRow& row : kErrors) {
        if (row.error == error)
            return row;
    }
    return kErrors[0];
}

} // namespace

// True for None and the three rows marked as warnings (FileTooManyTracks, NoInputDevice,
// OutputSilent), false for every other code.
bool EngineResult::Ok() const {
    return Row(error).warning;
}

const char* ErrorMessage(EngineError error) {
    return Row(error).message;
}

unsigned ErrorStyle(EngineError error) {
    return Row(error).style;
}

std::string SystemErrorReason(int error) {
    switch (error) {
    case ENOENT:
        return "no such file or folder";
    case EACCES:
    case EPERM:
        return "permission denied";
    case EISDIR:
        return "is a folder";
    // MMIO_NOT_REGULAR_FILE is not an errno but is taken here, as systemError may hold it.
    case MMIO_NOT_REGULAR_FILE:
        return "not a regular file";
    case ENOSPC:
        return "no space left on the device";
    case EDQUOT:
        return "disk quota exceeded";
    case EROFS:
        return "read-only file system";
    case ENOTDIR:
        return "a part of the path is not a folder";
    case ENAMETOOLONG:
        return "the name is too long";
    case ENOMEM:
        return "out of memory";
    default: {
        // Any other code takes strerror's text with its first letter lowered, only when the second
        // letter is not also a capital, so "Permission denied" becomes lower case while a leading
        // all-capital word is kept.
        std::string text = std::strerror(error);
        if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' &&
            !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z'))
            text[0] = char(text[0] - 'A' + 'a');
        return text;
    }
    }
}

std::string FileErrorReason(const EngineResult& result) {
    // The platform's text wins, then the errno's wording, then the row's fixed reason; Content
    // rows always use the fixed reason. FileOpen with systemError ENOENT and no text gives "no
    // such file or folder"; with neither it gives "unknown error".
    const ErrorRow& row = Row(result.error);
    if (row.source == Reason::System && !result.text.empty())
        return result.text;
    if (row.source == Reason::System && result.systemError != 0)
        return SystemErrorReason(result.systemError);
    return row.reason;
}

std::string ErrorText(const EngineResult& result, const std::string& path) {
    const ErrorRow& row = Row(result.error);
    // The platform's own words follow the message (or are the message, for the devices).
    if (row.source == Reason::NotAFile)
        return row.message + result.text;
    // A file named in the result, such as an export's SoundFont, takes the place of the caller's
    // path; with neither, the message stands alone without a reason line.
    const std::string& file = result.file.empty() ? path : result.file;
    if (file.empty())
        return row.message;
    return FileErrorText(row.message, file, FileErrorReason(result));
}

void ReportEngineError(const EngineResult& result, const std::string& path) {
    // None shows nothing and OutOfMemory only the memory box; FileLowMemory shows that box and
    // then falls through to the full text with file and reason.
    switch (result.error) {
    case EngineError::None:
        return;
    case EngineError::OutOfMemory:
        ReportOutOfMemory();
        return;
    case EngineError::FileLowMemory:
        // The memory box first, then which file could not be read.
        ReportOutOfMemory();
        break;
    default:
        break;
    }
    ReportError(ErrorText(result, path), ErrorStyle(result.error));
}
