// File errors name the file and the reason below the message the reader or writer gives.
#include "midifile/file_errors.h"
#include "midifile_test_support.h"
#include "platform/mmio.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using namespace midifile_test;

TEST(FileErrors, ReasonTable) {
    struct Case {
        const char* message;
        int error;
        const char* reason;
    };
    const Case cases[] = {
        {"Failed to open file.", ENOENT, "no such file or folder"},
        {"Failed to open file.", EACCES, "permission denied"},
        {"Failed to open file.", EISDIR, "is a folder"},
        {"Failed to open file.", MMIO_NOT_REGULAR_FILE, "not a regular file"},
        {"Cannot write output file.", EROFS, "read-only file system"},
        {"Can't write to file.", ENOSPC, "no space left on the device"},
        {"Can't write to file.", EIO, "input/output error"},
        {"Can't read from file.", 0, "the file ends too early"},
        {"Can't read from file.", EIO, "input/output error"},
        // The content is the reason, whatever the system said last.
        {"Cannot read file.", 0, "not a Standard MIDI File"},
        {"Cannot read file.", ENOENT, "not a Standard MIDI File"},
        {"Time-based MIDI files cannot be read.", 0, "its times are in SMPTE frames, not in beats"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileErrorReason(c.message, c.error), c.reason) << c.message << " " << c.error;
}

// Reads `path` as the program does, with the scope around the reader.
std::vector<std::string> ReadErrors(const std::string& path) {
    CapturingReporter reporter;
    auto song = NewSong();
    CMidiFile file;
    CFileErrorScope scope(path);
    EXPECT_FALSE(file.Read(*song, path));
    return reporter.errors;
}

TEST(FileErrors, ReadFailuresNameFileAndReason) {
    TempDir dir;
    const std::string missing = (dir / "missing.mid").string();
    const std::string text = (dir / "text.mid").string();
    const std::string cut = (dir / "cut.mid").string();
    const std::string smpte = (dir / "smpte.mid").string();
    WriteFileBytes(text, Text("not a midi file at all"));
    WriteFileBytes(cut, Cat({Header(1, 2, 96), Chunk({0x00, 0x90, 0x3C, 0x64})}));
    WriteFileBytes(smpte, Header(0, 1, 0xE728));
    struct Case {
        std::string path;
        std::string expected;
    };
    const Case cases[] = {
        {missing, "Failed to open file.\n" + missing + ": no such file or folder"},
        {dir.path.string(), "Failed to open file.\n" + dir.path.string() + ": is a folder"},
        {text, "Cannot read file.\n" + text + ": not a Standard MIDI File"},
        {cut, "Can't read from file.\n" + cut + ": the file ends too early"},
        {smpte, "Time-based MIDI files cannot be read.\n" + smpte +
                    ": its times are in SMPTE frames, not in beats"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadErrors(c.path), std::vector<std::string>{c.expected}) << c.path;
}

// A named pipe without a writer is refused at once instead of waiting for one.
TEST(FileErrors, NamedPipeIsRefusedWithoutWaiting) {
    TempDir dir;
    const std::string pipe = (dir / "pipe.mid").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(ReadErrors(pipe),
              std::vector<std::string>{"Failed to open file.\n" + pipe + ": not a regular file"});
}

TEST(FileErrors, WriteIntoMissingFolderNamesIt) {
    TempDir dir;
    const std::string target = (dir / "no" / "song.mid").string();
    CapturingReporter reporter;
    auto song = NewSong();
    CMidiFile file;
    {
        CFileErrorScope scope(target);
        EXPECT_FALSE(file.Write(*song, target));
    }
    EXPECT_EQ(reporter.errors, std::vector<std::string>{"Cannot write output file.\n" + target +
                                                        ": no such file or folder"});
    // Outside the scope messages are plain again.
    ReportError("Cannot write output file.");
    EXPECT_EQ(reporter.errors.back(), "Cannot write output file.");
}

} // namespace
