// cantorix-cli as a user runs it: exit statuses, messages, and the dump and info formats.
#include "midifile/midifile_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace midifile_test;

namespace {

// Runs the binary that CANTORIX_CLI names, with args appended to one command string. Its path is
// in single quotes so that a path with spaces stays one word.
RunResult Cli(const std::string& args, const TempDir& dir) {
    return RunCommand(std::string("'") + CANTORIX_CLI + "' " + args, dir);
}

// Applies the same single quoting to file paths passed as arguments.
std::string Quote(const std::filesystem::path& p) {
    return "'" + p.string() + "'";
}

// Conductor with a tempo of 100 and a marker, then a named track with a program change and a
// note on channel 3, and a second track on two channels with a lyric and a SysEx message.
Bytes SampleFile() {
    // Header(1, 3, 96) is followed by exactly three chunks, one for each track it declares.
    return Cat({Header(1, 3, 96),
                Chunk({0x00, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0, 0x30, 0xFF, 0x06, 0x01, 'A'}),
                Chunk({0x00, 0xFF, 0x03, 0x06, 'Q',  '"',  'x',  '\\', 0xE9, 0x01,
                       0x00, 0xC2, 0x05, 0x00, 0x92, 0x3C, 0x64, 0x60, 0x3C, 0x00}),
                Chunk({0x00, 0x90, 0x40, 0x40, 0x30, 0x91, 0x41, 0x40, 0x00, 0xF8, 0x00,
                       0xFF, 0x05, 0x02, 'l',  'a',  0x00, 0xF0, 0x03, 0x7E, 0x7F, 0xF7})});
}

TEST(Cli, DumpPrintsTheSongAsLoaded) {
    TempDir dir;
    WriteFileBytes(dir / "a.mid", SampleFile());
    const RunResult r = Cli("dump " + Quote(dir / "a.mid"), dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "tempo 100\n"
                     "timesig 4/4\n"
                     "conductor events 2\n"
                     "  0 meta 51 09 27 c0\n"
                     "  120 meta 06 \"A\"\n"
                     "track 1 name \"Q\\\"x\\\\\\xe9\\x01\" channel 3 instrument 6 play 1 "
                     "record 1 events 3\n"
                     "  0 meta 03 \"Q\\\"x\\\\\\xe9\\x01\"\n"
                     "  0 c2 05\n"
                     "  0 92 3c 64\n"
                     "  240 92 3c 00\n"
                     "track 2 name \" \" channel * instrument 0 play 1 record 0 events 3\n"
                     "  0 90 40 40\n"
                     "  120 91 41 40\n"
                     "  120 f8\n"
                     "  120 meta 05 \"la\"\n"
                     "  120 sysex f0 7e 7f f7\n");
}

TEST(Cli, AWaltzStaysAWaltz) {
    TempDir dir;
    WriteFileBytes(
        dir / "waltz.mid",
        Cat({Header(0, 1, 96), Chunk({0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08, 0x00, 0x90,
                                      0x3C, 0x64, 0x81, 0x20, 0x3C, 0x00})}));
    const RunResult r = Cli("dump " + Quote(dir / "waltz.mid"), dir);
    EXPECT_EQ(r.status, 0);
    // Compares everything before the first "track", so the dump must begin with exactly these two
    // lines.
    EXPECT_EQ(r.out.substr(0, r.out.find("track")), "tempo 120\ntimesig 3/4\n");
    // The song is saved and dumped again to check that 3/4 survives the writer.
    ASSERT_EQ(Cli("convert " + Quote(dir / "waltz.mid") + " " + Quote(dir / "b.mid"), dir).status,
              0);
    EXPECT_NE(Cli("dump " + Quote(dir / "b.mid"), dir).out.find("timesig 3/4\n"),
              std::string::npos);
}

TEST(Cli, RenderReplacesOnlyPlainFiles) {
    TempDir dir;
    WriteFileBytes(dir / "a.mid", SampleFile());
    // A FIFO occupies the output name. Render must refuse it with status 1 and leave it a FIFO
    // rather than replacing it.
    ASSERT_EQ(::mkfifo((dir / "fifo.wav").c_str(), 0600), 0);
    const RunResult toFifo =
        Cli("render " + Quote(dir / "a.mid") + " " + Quote(dir / "fifo.wav"), dir);
    EXPECT_EQ(toFifo.status, 1);
    EXPECT_NE(toFifo.err.find("a device, pipe or folder of that name is in the way"),
              std::string::npos)
        << toFifo.err;
    EXPECT_EQ(std::filesystem::status(dir / "fifo.wav").type(), std::filesystem::file_type::fifo);
    // A link is followed: the link stays, the file it names gets the sound.
    WriteFileBytes(dir / "old.wav", Text("old"));
    // The relative target resolves next to the link, that is, to old.wav in the same folder.
    std::filesystem::create_symlink("old.wav", dir / "link.wav");
    const RunResult toLink =
        Cli("render " + Quote(dir / "a.mid") + " " + Quote(dir / "link.wav"), dir);
    ASSERT_EQ(toLink.status, 0) << toLink.err;
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.wav"));
    const Bytes wav = ReadFileBytes(dir / "old.wav");
    // The file must hold at least the 44 bytes of a basic WAV header and start with "RIFF".
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
}

TEST(Cli, InfoSummarisesTheSong) {
    TempDir dir;
    WriteFileBytes(dir / "a.mid", SampleFile());
    const RunResult r = Cli("info " + Quote(dir / "a.mid"), dir);
    EXPECT_EQ(r.status, 0);
    // Each line is checked as a substring, so the order and any other lines are free.
    for (const char* part :
         {"Tempo:          100 bpm\n", "Time signature: 4/4\n", "Measures:       1\n",
          "Length:         0.600 s\n", "Tracks:         2\n",
          "channel 3  Chorused Piano  3 events\n", "channel *  None  3 events\n"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part << "\nin:\n" << r.out;
}

TEST(Cli, InfoLengthFollowsTheTempoMap) {
    TempDir dir;
    // Eight beats at 120, then eight at 60 (division 96: 0x86 0x00 is 768 ticks).
    WriteFileBytes(dir / "rit.mid",
                   Cat({Header(1, 2, 96),
                        Chunk({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x86, 0x00, 0xFF, 0x51,
                               0x03, 0x0F, 0x42, 0x40}),
                        Chunk({0x00, 0x90, 0x3C, 0x64, 0x8C, 0x00, 0x80, 0x3C, 0x40})}));
    const RunResult r = Cli("info " + Quote(dir / "rit.mid"), dir);
    EXPECT_EQ(r.status, 0) << r.err;
    // Eight beats at 120 take 4 s and eight at 60 take 8 s, so 12.000 s shows that info walks the
    // tempo changes. "Tempo:" still reports the starting 120.
    for (const char* part :
         {"Tempo:          120 bpm\n", "Tempo changes:  1\n", "Length:         12.000 s\n"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part << "\nin:\n" << r.out;
}

TEST(Cli, ConvertSavesAsTheProgramDoes) {
    TempDir dir;
    WriteFileBytes(dir / "a.mid", SampleFile());
    const RunResult r = Cli("convert " + Quote(dir / "a.mid") + " " + Quote(dir / "b.mid"), dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes out = ReadFileBytes(dir / "b.mid");
    ASSERT_GE(out.size(), 14u);
    // The written header keeps the format and track count of the input, but with division 240
    // instead of 96.
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 14), Header(1, 3, 240));
    // Reading the copy gives the same dump, apart from the time signature that the writer
    // states where the file left it to the default.
    const RunResult a = Cli("dump " + Quote(dir / "a.mid"), dir);
    const RunResult b = Cli("dump " + Quote(dir / "b.mid"), dir);
    const std::string stated = "conductor events 3\n  0 meta 58 04 02 18 08\n";
    std::string expected = a.out;
    // 19 is the length of "conductor events 2\n". The saved file gains one time-signature event,
    // so that line becomes the two lines of stated.
    expected.replace(expected.find("conductor events 2\n"), 19, stated);
    EXPECT_EQ(b.out, expected);
    // A second save changes nothing more.
    ASSERT_EQ(Cli("convert " + Quote(dir / "b.mid") + " " + Quote(dir / "c.mid"), dir).status, 0);
    // Converting the converted file must give identical bytes, so a second save is a fixed point.
    EXPECT_EQ(ReadFileBytes(dir / "c.mid"), out);
}

TEST(Cli, ExitStatuses) {
    TempDir dir;
    WriteFileBytes(dir / "bad.mid", Text("not a midi file"));
    // The header declares 101 tracks and 101 chunks follow, two more than the 99 that load. The
    // dump still succeeds with status 0 and a warning.
    Bytes many = Header(1, 101, 96);
    for (int i = 0; i < 101; ++i)
        many = Cat({many, Chunk({0x00, 0x90, 0x3C, 0x64})});
    WriteFileBytes(dir / "many.mid", many);
    WriteFileBytes(dir / "ok.mid", SampleFile());
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // Status 2 is for command-line mistakes, 1 for file errors, and 0 for success, warnings
    // included.
    struct Case {
        std::string args;
        int status;
        std::string err; // expected start of standard error
    };
    // none.mid is never created and the folder "no" does not exist, so these paths fail to open.
    const std::string none = (dir / "none.mid").string();
    const std::string bad = (dir / "bad.mid").string();
    const std::string noFolder = (dir / "no" / "x.mid").string();
    const std::string manyPath = (dir / "many.mid").string();
    const Case cases[] = {
        {"", 2, "usage: cantorix-cli"},
        {"frobnicate x", 2, "cantorix-cli: unknown command 'frobnicate'"},
        // Wrong arguments are named before the usage.
        {"dump", 2, "cantorix-cli: missing FILE\nusage: cantorix-cli dump FILE"},
        {"info a b", 2, "cantorix-cli: unexpected argument 'b'\nusage: cantorix-cli info FILE"},
        {"info --full a", 2, "cantorix-cli: unknown option '--full'\n"},
        {"convert x", 2, "cantorix-cli: missing OUT\nusage: cantorix-cli convert IN OUT"},
        {"devices now", 2, "cantorix-cli: unexpected argument 'now'\n"},
        {"play", 2, "cantorix-cli: missing FILE\n"},
        {"play a.mid --from", 2, "cantorix-cli: '--from' needs a value\n"},
        {"play a.mid --loud", 2, "cantorix-cli: unknown option '--loud'\n"},
        {"render a.mid", 2, "cantorix-cli: missing OUT\n"},
        {"render a.mid b.wav --soundfont", 2, "cantorix-cli: '--soundfont' needs a value\n"},
        {"record out.mid --track 0", 2, "cantorix-cli: '0' is not a valid value for --track\n"},
        {"record out.mid --seconds", 2, "cantorix-cli: '--seconds' needs a value\n"},
        // File errors name the file and the reason after the message.
        {"dump " + Quote(none), 1, "Failed to open file.\n" + none + ": no such file or folder\n"},
        {"info " + Quote(bad), 1, "Cannot read file.\n" + bad + ": not a Standard MIDI File\n"},
        {"convert " + Quote(bad) + " " + Quote(dir / "x.mid"), 1,
         "Cannot read file.\n" + bad + ": not a Standard MIDI File\n"},
        {"convert " + Quote(dir / "ok.mid") + " " + Quote(noFolder), 1,
         "Cannot write output file.\n" + noFolder + ": no such file or folder\n"},
        {"convert " + Quote(dir / "ok.mid") + " " + Quote(dir / "fifo"), 1,
         "Cannot write output file: a device, pipe or folder of that name is in the way.\n"},
        {"info " + Quote(dir / "fifo"), 1, "Failed to open file.\n"},
        {"dump " + Quote(manyPath), 0,
         "This file contains more tracks than can be loaded at one time.  Excess tracks will "
         "be ignored.\n" +
             manyPath + ": more than 99 tracks\n"},
    };
    for (const Case& c : cases) {
        const RunResult r = Cli(c.args, dir);
        EXPECT_EQ(r.status, c.status) << c.args;
        // Only the start of standard error is compared, so any text after the expected part is
        // allowed.
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.args << "\n" << r.err;
    }
    // The failed convert from bad.mid must leave no output file behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "x.mid"));
}

} // namespace
