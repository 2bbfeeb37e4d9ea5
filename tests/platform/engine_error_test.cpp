// The one table of the engine's error codes: each code's message as the user sees it, whether
// the operation went on, and the reason a file error gives after the file's name.
#include "platform/engine_error.h"
#include "platform/mmio.h"
#include "platform/report.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Replaces the installed error reporter for its lifetime and puts the previous one back on
// destruction. It records each shown text, and a style only for Error calls; an out-of-memory
// report adds a marker text but no style, so the two vectors can differ in length.
struct Capture final : ErrorReporter {
    Capture() { previous = SetErrorReporter(this); }
    ~Capture() override { SetErrorReporter(previous); }
    void Error(const std::string& text, unsigned style) override {
        shown.push_back(text);
        styles.push_back(style);
    }
    void OutOfMemory() override { shown.push_back("<Out of Memory box>"); }
    std::vector<std::string> shown;
    std::vector<unsigned> styles;
    ErrorReporter* previous = nullptr;
};

TEST(EngineErrors, EveryCodeHasItsMessage) {
    struct Row {
        EngineError error;
        const char* text;
        bool ok;
        unsigned style;
    };
    // FileNotMidi and FileLowMemory share the text "Cannot read file."; only the reason after a
    // file name tells them apart.
    const Row rows[] = {
        {EngineError::None, "", true, MB_OK},
        {EngineError::FileOpen, "Failed to open file.", false, MB_ICONHAND},
        {EngineError::FileNotMidi, "Cannot read file.", false, MB_ICONHAND},
        {EngineError::FileTruncated, "Can't read from file.", false, MB_ICONHAND},
        {EngineError::FileTimeBased, "Time-based MIDI files cannot be read.", false, MB_ICONHAND},
        {EngineError::FileTooManyTracks,
         "This file contains more tracks than can be loaded at one time.  Excess tracks will be "
         "ignored.",
         true, MB_ICONHAND},
        {EngineError::FileLowMemory, "Cannot read file.", false, MB_ICONHAND},
        {EngineError::FileCreate, "Cannot write output file.", false, MB_ICONHAND},
        {EngineError::FileNotRegular,
         "Cannot write output file: a device, pipe or folder of that name is in the way.", false,
         MB_ICONHAND},
        {EngineError::FileBadLink, "Cannot write output file: it is a link that leads to no file.",
         false, MB_ICONHAND},
        {EngineError::FileWrite, "Can't write to file.", false, MB_ICONHAND},
        {EngineError::OutOfMemory, "Out of Memory", false, MB_SYSTEMMODAL | MB_ICONHAND},
        {EngineError::NoRecordTrack, "Please select a track to record first.", false, MB_ICONHAND},
        {EngineError::NoInputDevice,
         "No MIDI input device is open: only notes played on the on-screen keyboard will be "
         "recorded.",
         true, MB_ICONEXCLAMATION},
        {EngineError::InputStopFailed, "MIDI Input Error.", false, MB_ICONHAND},
        {EngineError::InputStartFailed, "Can't start MIDI Input.", false, MB_ICONHAND},
        {EngineError::NoOutputDevice,
         "No MIDI Output Devices were detected.  Please ensure that your audio card is "
         "correctly installed.",
         false, MB_ICONHAND},
        // The device codes show the platform's own text.
        {EngineError::OutputDevice, "", false, MB_ICONHAND},
        {EngineError::OutputSilent, "", true, MB_ICONEXCLAMATION},
        {EngineError::EndOfSong, "End Of Song", false, MB_ICONHAND},
        {EngineError::SoundFontMissing, "The SoundFont cannot be loaded.", false, MB_ICONHAND},
        {EngineError::NoSoundFont, "No SoundFont was found for the built-in synthesizer.", false,
         MB_ICONHAND},
        {EngineError::SynthFailed, "The built-in synthesizer did not start: ", false, MB_ICONHAND},
    };
    for (const Row& row : rows) {
        const EngineResult r(row.error);
        EXPECT_EQ(ErrorText(r), row.text) << int(row.error);
        EXPECT_EQ(ErrorMessage(row.error), std::string(row.text)) << int(row.error);
        EXPECT_EQ(r.Ok(), row.ok) << int(row.error);
        // The style depends on the code alone; OutOfMemory adds MB_SYSTEMMODAL to the hand icon.
        EXPECT_EQ(ErrorStyle(row.error), row.style) << int(row.error);
    }
    // Given a detail string, OutputDevice shows just that string, while SynthFailed appends it to
    // its message, which ends in ": " for this; a file code given a file name shows message,
    // newline, name, ": " and the string.
    EXPECT_EQ(ErrorText({EngineError::OutputDevice, std::string("The device is busy.")}),
              "The device is busy.");
    EXPECT_EQ(ErrorText({EngineError::SynthFailed, std::string("no audio driver")}),
              "The built-in synthesizer did not start: no audio driver");
    // A file reason that is no errno (the audio file library's own words).
    EXPECT_EQ(ErrorText({EngineError::FileWrite, std::string("disk full")}, "/a.ogg"),
              "Can't write to file.\n/a.ogg: disk full");
}

// A result built with a system error number yields a lower-case reason: errno values map to fixed
// words, 0 on FileOpen gives "unknown error", FileTruncated with 0 blames the short file but with
// an errno reports that instead, and content errors ignore the number.
TEST(EngineErrors, FileReasons) {
    struct Case {
        EngineError error;
        int system;
        const char* reason;
    };
    const Case cases[] = {
        {EngineError::FileOpen, ENOENT, "no such file or folder"},
        {EngineError::FileOpen, EACCES, "permission denied"},
        {EngineError::FileOpen, EISDIR, "is a folder"},
        {EngineError::FileOpen, MMIO_NOT_REGULAR_FILE, "not a regular file"},
        {EngineError::FileOpen, 0, "unknown error"},
        {EngineError::FileCreate, EROFS, "read-only file system"},
        {EngineError::FileWrite, ENOSPC, "no space left on the device"},
        {EngineError::FileWrite, EIO, "input/output error"},
        {EngineError::FileTruncated, 0, "the file ends too early"},
        {EngineError::FileTruncated, EIO, "input/output error"},
        // The content is the reason, whatever the system said last.
        {EngineError::FileNotMidi, 0, "not a Standard MIDI File"},
        {EngineError::FileNotMidi, ENOENT, "not a Standard MIDI File"},
        {EngineError::FileTimeBased, 0, "its times are in SMPTE frames, not in beats"},
        {EngineError::FileTooManyTracks, 0, "more than 99 tracks"},
        {EngineError::FileLowMemory, 0, "out of memory"},
    };
    for (const Case& c : cases) {
        const EngineResult r(c.error, c.system);
        EXPECT_EQ(FileErrorReason(r), c.reason) << int(c.error) << " " << c.system;
        // Every file text is the message, a newline, the path, ": " and the reason; FileOpen with
        // ENOENT gives "Failed to open file.\n/songs/a.mid: no such file or folder".
        EXPECT_EQ(ErrorText(r, "/songs/a.mid"),
                  std::string(ErrorMessage(c.error)) + "\n/songs/a.mid: " + c.reason);
    }
    // Errors that concern no file get no file line.
    EXPECT_EQ(ErrorText(EngineError::NoRecordTrack, "/songs/a.mid"),
              "Please select a track to record first.");
}

// An empty result shows nothing; OutOfMemory shows only the memory box and drops the file name;
// FileLowMemory shows the box and then a file error. That makes four texts but only two styles.
TEST(EngineErrors, ReportShowsWhatTheCodeSays) {
    Capture capture;
    ReportEngineError({});
    EXPECT_TRUE(capture.shown.empty());
    ReportEngineError(EngineError::OutOfMemory, "/a.mid");
    // Too little memory before a track: the memory box, then which file was not read.
    ReportEngineError(EngineError::FileLowMemory, "/a.mid");
    ReportEngineError(EngineError::NoInputDevice);
    EXPECT_EQ(capture.shown, (std::vector<std::string>{"<Out of Memory box>", "<Out of Memory box>",
                                                       "Cannot read file.\n/a.mid: out of memory",
                                                       ErrorMessage(EngineError::NoInputDevice)}));
    // Only Error calls record a style: the hand icon for the file text and the exclamation icon
    // for the missing input device.
    EXPECT_EQ(capture.styles, (std::vector<unsigned>{MB_ICONHAND, MB_ICONEXCLAMATION}));
}

} // namespace
