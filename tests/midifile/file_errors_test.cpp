// File errors: the reader and writer return what went wrong, and the text shown for it names
// the file and the reason below the message.
#include "midifile_test_support.h"
#include "platform/engine_error.h"
#include "platform/mmio.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace midifile_test;

// Each case must fail to load with the listed error and a two-line text: the general message, then
// the path and the reason.
TEST(FileErrors, ReadFailuresNameFileAndReason) {
    TempDir dir;
    const std::string missing = (dir / "missing.mid").string();
    const std::string text = (dir / "text.mid").string();
    const std::string cut = (dir / "cut.mid").string();
    const std::string smpte = (dir / "smpte.mid").string();
    WriteFileBytes(text, Text("not a midi file at all"));
    // The header announces two tracks, but only one chunk follows, and it holds a single note-on.
    WriteFileBytes(cut, Cat({Header(1, 2, 96), Chunk({0x00, 0x90, 0x3C, 0x64})}));
    // A division with its top bit set is an SMPTE time code rather than ticks per beat.
    WriteFileBytes(smpte, Header(0, 1, 0xE728));
    struct Case {
        std::string path;
        EngineError error;
        std::string expected;
    };
    const Case cases[] = {
        {missing, EngineError::FileOpen,
         "Failed to open file.\n" + missing + ": no such file or folder"},
        {dir.path.string(), EngineError::FileOpen,
         "Failed to open file.\n" + dir.path.string() + ": is a folder"},
        {text, EngineError::FileNotMidi,
         "Cannot read file.\n" + text + ": not a Standard MIDI File"},
        {cut, EngineError::FileTruncated,
         "Can't read from file.\n" + cut + ": the file ends too early"},
        {smpte, EngineError::FileTimeBased,
         "Time-based MIDI files cannot be read.\n" + smpte +
             ": its times are in SMPTE frames, not in beats"},
    };
    for (const Case& c : cases) {
        const Loaded r = LoadPath(c.path);
        EXPECT_FALSE(r.ok) << c.path;
        EXPECT_EQ(r.result.error, c.error) << c.path;
        EXPECT_EQ(ErrorText(r.result, c.path), c.expected) << c.path;
    }
}

// A named pipe without a writer is refused at once instead of waiting for one.
TEST(FileErrors, NamedPipeIsRefusedWithoutWaiting) {
    TempDir dir;
    const std::string pipe = (dir / "pipe.mid").string();
    // Opening a FIFO for reading blocks until a writer opens it, so a loader that waited would
    // hang the test.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const Loaded r = LoadPath(pipe);
    EXPECT_EQ(ErrorText(r.result, pipe), "Failed to open file.\n" + pipe + ": not a regular file");
}

TEST(FileErrors, WriteIntoMissingFolderNamesIt) {
    TempDir dir;
    // The folder "no" is never made, so creating the file fails with ENOENT.
    const std::string target = (dir / "no" / "song.mid").string();
    // reporter collects anything shown while Write runs; the writer only returns the error, and
    // ErrorText builds the text.
    CapturingReporter reporter;
    auto song = NewSong();
    CMidiFile file;
    const EngineResult r = file.Write(*song, target);
    EXPECT_EQ(r.error, EngineError::FileCreate);
    EXPECT_EQ(r.systemError, ENOENT);
    EXPECT_EQ(ErrorText(r, target),
              "Cannot write output file.\n" + target + ": no such file or folder");
    // The writer itself showed nothing.
    EXPECT_TRUE(reporter.errors.empty());
}

TEST(FileErrors, UnwritableFolderIsPermissionDenied) {
    // Root ignores folder permissions, so the write would succeed and the check could not fail.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes anywhere";
    TempDir dir;
    ::chmod(dir.path.c_str(), 0500);
    const std::string target = (dir / "song.mid").string();
    auto song = NewSong();
    CMidiFile file;
    const EngineResult r = file.Write(*song, target);
    ::chmod(dir.path.c_str(), 0700);
    EXPECT_EQ(r.error, EngineError::FileCreate);
    EXPECT_EQ(ErrorText(r, target), "Cannot write output file.\n" + target + ": permission denied");
}

} // namespace
