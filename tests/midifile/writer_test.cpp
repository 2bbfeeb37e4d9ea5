// The writer: golden bytes, the program-change rules, numbers that need care, and saving
// that never destroys the previous file.
#include "midifile_test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace midifile_test;

namespace {

// Writes the song to out.mid in a fresh temporary directory and returns the file's bytes. The read
// runs inside the return statement, so it finishes before `dir` is destroyed. Error text is
// collected only when a list is passed and the result carries a message; the Ok check runs either
// way.
Bytes WriteSong(CSong& song, std::vector<std::string>* errors = nullptr) {
    TempDir dir;
    CMidiFile file;
    const auto path = dir / "out.mid";
    const EngineResult r = file.Write(song, path.string());
    if (errors && r.HasMessage())
        errors->push_back(ErrorText(r));
    EXPECT_TRUE(r.Ok());
    return ReadFileBytes(path);
}

// Parses bytes with the same loader used for real files, so round-trip tests check what a reader
// would actually see.
std::unique_ptr<CSong> ReadBack(const Bytes& b) {
    Loaded r = LoadBytes(b);
    EXPECT_TRUE(r.ok);
    return std::move(r.song);
}

// Appends at the tail and stores the track number as the event's last byte. Callers must therefore
// add events in time order themselves.
void Add(CSong& s, WORD track, DWORD time, BYTE status, BYTE d1 = 0, BYTE d2 = 0) {
    s.GetTrack(track)->GetEventList().AddTail(CMidiEvent(time, status, d1, d2, BYTE(track)));
}

bool Contains(const Bytes& hay, const Bytes& needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// The header says format 1, four chunks and 240 ticks per quarter (0x00F0). Only the conductor,
// tracks 1 and 2 with events and track 3 with a name produce chunks. Track 1's chunk length 0x20 =
// 32 is name 8 + program change 3 + four notes 4+4+4+5 + end 4. Instrument 1 is written as program
// 0, and status 0x94 becomes 0x91 because the track's channel 2 replaces the event's. The delta
// 240 encodes as 0x81 0x70 (1*128 + 112).
TEST(Writer, GoldenBytes) {
    auto s = NewSong();
    s->SetTimeSignature(3, 4);
    CTrack* t1 = s->GetTrack(1);
    t1->SetName("Lead");
    t1->SetChannel(2, TRUE);
    t1->SetInstrument(1);
    Add(*s, 1, 0, 0x94, 0x3C, 0x64);
    Add(*s, 1, 240, 0x94, 0x3C, 0x00);
    Add(*s, 1, 480, 0x94, 0x3E, 0x64);
    Add(*s, 1, 720, 0x84, 0x3E, 0x40);
    s->GetTrack(2)->SetChannel(NO_CHANNEL, TRUE);
    Add(*s, 2, 0, 0xB9, 0x07, 0x64);
    s->GetTrack(3)->SetName("");
    const Bytes expected = {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 4, 0, 0xF0,
        // conductor
        'M', 'T', 'r', 'k', 0, 0, 0, 0x13, 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF,
        0x58, 0x04, 0x03, 0x02, 0x18, 0x08, 0x00, 0xFF, 0x2F, 0x00,
        // track 1: name, inserted program change, notes moved to channel 2, running status
        'M', 'T', 'r', 'k', 0, 0, 0, 0x20, 0x00, 0xFF, 0x03, 0x04, 'L', 'e', 'a', 'd', 0x00, 0xC1,
        0x00, 0x00, 0x91, 0x3C, 0x64, 0x81, 0x70, 0x3C, 0x00, 0x81, 0x70, 0x3E, 0x64, 0x81, 0x70,
        0x81, 0x3E, 0x40, 0x00, 0xFF, 0x2F, 0x00,
        // track 2: no channel, so the event keeps its own
        'M', 'T', 'r', 'k', 0, 0, 0, 8, 0x00, 0xB9, 0x07, 0x64, 0x00, 0xFF, 0x2F, 0x00,
        // track 3: an empty name is still a name
        'M', 'T', 'r', 'k', 0, 0, 0, 8, 0x00, 0xFF, 0x03, 0x00, 0x00, 0xFF, 0x2F, 0x00};
    EXPECT_EQ(WriteSong(*s), expected);
}

// Only two chunks appear, because the conductor's kept events need no separate tempo. The
// conductor length 0x1E = 30 is meter 8 + name 5 + tempo 7 + marker 6 + end 4. The end-of-track
// meta added to track 1 is absent from the output; the chunk ends with the writer's own 00 FF 2F
// 00. The 0xF7 event is written with its length (01) before its data, just like 0xF0.
TEST(Writer, KeptEventsGoBackInPlace) {
    auto s = NewSong();
    CEventList& c = s->GetConductor();
    c.AddTail(CMidiEvent::MakeMeta(0, 0x03, Text("C")));
    c.AddTail(CMidiEvent::MakeMeta(0, 0x51, Bytes{0x07, 0xA1, 0x20}));
    c.AddTail(CMidiEvent::MakeMeta(240, 0x06, Text("A")));
    CEventList& t = s->GetTrack(1)->GetEventList();
    t.AddTail(CMidiEvent(0, 0x90, 0x3C, 0x64, 1));
    t.AddTail(CMidiEvent::MakeMeta(0, 0x05, Text("la"), 1));
    t.AddTail(CMidiEvent(240, 0x90, 0x3E, 0x64, 1));
    t.AddTail(CMidiEvent::MakeSysEx(480, 0xF0, Bytes{0x7E, 0xF7}, 1));
    t.AddTail(CMidiEvent::MakeSysEx(480, 0xF7, Bytes{0xF3}, 1));
    t.AddTail(CMidiEvent::MakeMeta(480, 0x2F, {}, 1)); // would end the chunk early
    const Bytes expected = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0, 0xF0,
                            // conductor: the meter the file left to the default, then the kept
                            // events (their tempo at tick 0 stands for the song's)
                            'M', 'T', 'r', 'k', 0, 0, 0, 0x1E, 0x00, 0xFF, 0x58, 0x04, 0x04, 0x02,
                            0x18, 0x08, 0x00, 0xFF, 0x03, 0x01, 'C', 0x00, 0xFF, 0x51, 0x03, 0x07,
                            0xA1, 0x20, 0x81, 0x70, 0xFF, 0x06, 0x01, 'A', 0x00, 0xFF, 0x2F, 0x00,
                            // track 1: after a kept event the next message states its status again
                            'M', 'T', 'r', 'k', 0, 0, 0, 0x1D, 0x00, 0x90, 0x3C, 0x64, 0x00, 0xFF,
                            0x05, 0x02, 'l', 'a', 0x81, 0x70, 0x90, 0x3E, 0x64, 0x81, 0x70, 0xF0,
                            0x02, 0x7E, 0xF7, 0x00, 0xF7, 0x01, 0xF3, 0x00, 0xFF, 0x2F, 0x00};
    EXPECT_EQ(WriteSong(*s), expected);
}

// The song tempo 100 becomes 60,000,000 / 100 = 600000 = 0x0927C0 microseconds per quarter. That
// is the pattern searched for; the meter pattern is the 4/4 form 04 02. A kept tempo or meter
// holds back the song's own even when it sits in track 3 or at tick 10. A tempo with one data byte
// instead of three does not.
TEST(Writer, TheSongsTempoAndMeterGiveWayToKeptOnes) {
    struct Case {
        const char* name;
        CMidiEvent kept;
        bool tempoWritten, meterWritten;
    };
    const Case cases[] = {
        {"TempoInATrack", CMidiEvent::MakeMeta(0, 0x51, Bytes{0x07, 0xA1, 0x20}, 3), false, true},
        {"LaterTempo", CMidiEvent::MakeMeta(10, 0x51, Bytes{0x07, 0xA1, 0x20}, 3), false, true},
        {"LaterMeter", CMidiEvent::MakeMeta(10, 0x58, Bytes{0x03, 0x02, 0x18, 0x08}, 3), true,
         false},
        {"BrokenTempo", CMidiEvent::MakeMeta(0, 0x51, Bytes{0x07}, 3), true, true},
        {"Meter", CMidiEvent::MakeMeta(0, 0x58, Bytes{0x03, 0x02, 0x18, 0x08}, 3), true, false},
    };
    for (const Case& c : cases) {
        auto s = NewSong();
        s->SetTempo(100);
        s->GetTrack(3)->GetEventList().AddTail(c.kept);
        const Bytes b = WriteSong(*s);
        // Index 21 is the low byte of the conductor's big-endian length, after the 14-byte header
        // and "MTrk". This holds only while that chunk is under 256 bytes.
        const std::ptrdiff_t length = b[21]; // the conductor chunk's, short here
        const Bytes conductor(b.begin() + 22, b.begin() + 22 + length);
        EXPECT_EQ(Contains(conductor, {0x00, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0}), c.tempoWritten)
            << c.name;
        EXPECT_EQ(Contains(conductor, {0x00, 0xFF, 0x58, 0x04, 0x04, 0x02}), c.meterWritten)
            << c.name;
    }
}

// The expected size is 14 header + 8 chunk header + 19 body: tempo 7, meter 8, end of track 4.
// Byte 11 is the low byte of the chunk count.
TEST(Writer, EmptySongIsTheConductorAlone) {
    auto s = NewSong();
    const Bytes b = WriteSong(*s);
    ASSERT_EQ(b.size(), 14u + 8 + 19);
    EXPECT_EQ(b[11], 1); // one chunk
}

// Seven bits go in each byte, and every byte but the last has its high bit set. So 128 becomes
// 0x81 0x00, and 0x0FFFFFFF is the largest value that fits in four bytes. The buffer allows five.
TEST(Writer, VariableLengthNumbers) {
    const std::pair<DWORD, Bytes> cases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x81, 0x00}},
        {16383, {0xFF, 0x7F}},
        {16384, {0x81, 0x80, 0x00}},
        {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const auto& [value, bytes] : cases) {
        BYTE out[5];
        const int n = EncodeVarLen(value, out);
        EXPECT_EQ(Bytes(out, out + n), bytes) << value;
    }
}

// Instrument 25 goes out as program 0x18, so the writer counts instruments from one. The program
// change at tick 0 stays in place after the controller, but its value is replaced. Status 0xB3
// reads back as channel 4.
TEST(Writer, ProgramChangeAfterControllerAtTimeZeroIsKept) {
    auto s = NewSong();
    CTrack* t = s->GetTrack(4);
    t->SetInstrument(25);
    Add(*s, 4, 0, 0xB3, 0x07, 0x64);
    Add(*s, 4, 0, 0xC3, 0x07);
    Add(*s, 4, 0, 0x93, 0x3C, 0x64);
    Add(*s, 4, 10, 0xC3, 0x30); // a later change gives way to the instrument
    const Bytes b = WriteSong(*s);
    EXPECT_TRUE(Contains(b, {0x00, 0xB3, 0x07, 0x64, 0x00, 0xC3, 0x18, 0x00, 0x93}));
    EXPECT_FALSE(Contains(b, {0xC3, 0x30}));
    auto back = ReadBack(b);
    EXPECT_EQ(back->GetTrack(4)->GetInstrument(), 25);
    EXPECT_EQ(back->GetTrack(4)->GetChannel(), 4);
}

// Saving must not rewrite the song's own events; the check after the write confirms this.
TEST(Writer, ProgramChangeRules) {
    auto s = NewSong();
    // First event a program change at time 0: written once, for the instrument; the song itself
    // is not changed by saving.
    s->GetTrack(4)->SetInstrument(25);
    Add(*s, 4, 0, 0xC3, 0x07);
    Add(*s, 4, 0, 0x93, 0x3C, 0x64);
    // No program change at time 0: one is inserted and the later one left out.
    s->GetTrack(5)->SetInstrument(41);
    Add(*s, 5, 0, 0x94, 0x3C, 0x64);
    Add(*s, 5, 100, 0xC4, 0x01);
    // Without an instrument every program change stays.
    Add(*s, 6, 0, 0xC5, 0x01);
    Add(*s, 6, 100, 0xC5, 0x02);
    const Bytes b = WriteSong(*s);
    EXPECT_EQ(s->GetTrack(4)->GetEvent(1)->GetData1(), 0x07);
    // Track 5 gets C4 28 (instrument 41) and ends right after its note, so its tick-100 program
    // change is gone. Track 6 keeps both program changes, the second as delta 0x64 = 100 under
    // running status.
    EXPECT_TRUE(Contains(b, {0x00, 0xC3, 0x18, 0x00, 0x93}));
    EXPECT_TRUE(Contains(b, {0x00, 0xC4, 0x28, 0x00, 0x94, 0x3C, 0x64, 0x00, 0xFF, 0x2F}));
    EXPECT_TRUE(Contains(b, {0x00, 0xC5, 0x01, 0x64, 0x02}));
    auto back = ReadBack(b);
    EXPECT_EQ(back->GetTrack(4)->GetInstrument(), 25);
    EXPECT_EQ(back->GetTrack(5)->GetInstrument(), 41);
    EXPECT_EQ(back->GetTrack(6)->GetInstrument(), 0);
}

// The value written is 60,000,000 / tempo, so 4 gives 15,000,000 = 0xE4E1C0 and 300 gives 200000 =
// 0x030D40. Tempos 1 to 3 would need more than 24 bits and are capped at 0xFFFFFF. That cap reads
// back as 3, since 60,000,000 / 16,777,215 is about 3.58.
TEST(Writer, TemposBelowFourTakeTheSlowestValue) {
    const std::pair<WORD, Bytes> cases[] = {{1, {0xFF, 0xFF, 0xFF}},
                                            {3, {0xFF, 0xFF, 0xFF}},
                                            {4, {0xE4, 0xE1, 0xC0}},
                                            {300, {0x03, 0x0D, 0x40}}};
    for (const auto& [tempo, bytes] : cases) {
        auto s = NewSong();
        s->SetTempo(tempo);
        const Bytes b = WriteSong(*s);
        EXPECT_TRUE(Contains(b, Cat({{0xFF, 0x51, 0x03}, bytes}))) << tempo;
        EXPECT_EQ(ReadBack(b)->GetTempo(), std::max<WORD>(tempo, 3)) << tempo;
    }
}

// The denominator is stored as a power of two, so 8 gives 3, 64 gives 6 and 1 gives 0.
TEST(Writer, TimeSignatures) {
    const std::pair<std::pair<WORD, WORD>, Bytes> cases[] = {
        {{3, 4}, {0x03, 0x02}}, {{6, 8}, {0x06, 0x03}}, {{5, 16}, {0x05, 0x04}},
        {{2, 2}, {0x02, 0x01}}, {{1, 1}, {0x01, 0x00}}, {{7, 64}, {0x07, 0x06}}};
    for (const auto& [sig, bytes] : cases) {
        auto s = NewSong();
        s->SetTimeSignature(sig.first, sig.second);
        EXPECT_TRUE(Contains(WriteSong(*s), Cat({{0xFF, 0x58, 0x04}, bytes, {0x18, 0x08}})));
    }
}

// The chunk keeps only the 0xF2 event. The gap 0x20000000 is larger than a variable-length number
// can hold, so it is split. Two empty text metas (FF 01 00), each at delta 0x0FFFFFFF, are
// followed by the note at delta 2: 2 * 0x0FFFFFFF + 2 = 0x20000000. Prefixing the body with its
// length makes the match cover the whole chunk.
TEST(Writer, LongGapsAndUnwritableStatuses) {
    auto s = NewSong();
    Add(*s, 1, 0, 0xF0); // would read back as system exclusive
    Add(*s, 1, 0, 0xFF); // would read back as a meta event
    for (BYTE undefined : {0xF4, 0xF5, 0xF9, 0xFD})
        Add(*s, 1, 0, undefined, 0x10, 0x20); // other readers refuse these statuses
    Add(*s, 1, 0, 0xF2, 0x10, 0x20);
    Add(*s, 1, 0x20000000, 0x90, 0x3C, 0x64);
    const Bytes b = WriteSong(*s);
    const Bytes expectedBody = {0x00, 0xF2, 0x10, 0x20, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF,
                                0x01, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00,
                                0x02, 0x90, 0x3C, 0x64, 0x00, 0xFF, 0x2F, 0x00};
    EXPECT_TRUE(Contains(b, Cat({BE32(DWORD(expectedBody.size())), expectedBody})));
}

// Each track t uses status 0x90 + t - 1, which is channel t. The used-track count is expected to
// be 7 although only tracks 1, 2 and 7 get notes and names.
TEST(Writer, RoundTripKeepsTracksNamesTempoAndTimes) {
    auto s = NewSong();
    s->SetTempo(97);
    for (WORD t : {1, 2, 7}) {
        s->GetTrack(t)->SetName("Track " + std::to_string(t));
        for (DWORD i = 0; i < 50; ++i) {
            Add(*s, t, i * 37, BYTE(0x90 + t - 1), BYTE(40 + i), 100);
            Add(*s, t, i * 37 + 20, BYTE(0x80 + t - 1), BYTE(40 + i), 0);
        }
    }
    auto back = ReadBack(WriteSong(*s));
    EXPECT_EQ(back->GetTempo(), 97);
    EXPECT_EQ(back->GetUsedTrackCount(), 7);
    for (WORD t = 1; t <= 7; ++t) {
        EXPECT_EQ(back->GetTrack(t)->GetName(), s->GetTrack(t)->GetName());
        if (!s->GetTrack(t)->GetEventList().IsEmpty()) { // a channel is derived from events
            EXPECT_EQ(back->GetTrack(t)->GetChannel(), s->GetTrack(t)->GetChannel());
        }
        // Read back, the name event is kept in front of the events.
        const auto& a = s->GetTrack(t)->GetEventList();
        // The list is copied, so removing the name event leaves the read-back song unchanged.
        auto c = back->GetTrack(t)->GetEventList();
        if (!c.IsEmpty() && c.GetHead().IsMeta(META_TRACK_NAME))
            c.RemoveEvent(c.begin());
        ASSERT_EQ(a.GetCount(), c.GetCount());
        auto j = c.begin();
        for (const CMidiEvent& e : a)
            EXPECT_EQ(e, *j++);
    }
}

// Counts the directory's entries, not recursively; the safe-save tests use it to prove no
// temporary file was left.
std::size_t FileCount(const std::filesystem::path& dir) {
    return std::size_t(std::distance(std::filesystem::directory_iterator(dir), {}));
}

// Writing through the link must replace the target it points to, leave the link itself in place
// and keep mode 0640. The new size is the empty song's 41 bytes plus a track chunk of 8 + 8 (one
// note and end of track).
TEST(SafeSave, ReplacesKeepingPermissionsAndLinks) {
    TempDir dir;
    const auto path = dir / "song.mid";
    WriteFileBytes(path, Text("old"));
    ::chmod(path.c_str(), 0640);
    std::filesystem::create_symlink("song.mid", dir / "link.mid");
    auto s = NewSong();
    Add(*s, 1, 0, 0x90, 0x3C, 0x64);
    CapturingReporter reporter;
    CMidiFile file;
    ASSERT_TRUE(file.Write(*s, (dir / "link.mid").string()));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.mid"));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadFileBytes(path).size(), 14u + 8 + 19 + 8 + 8);
    EXPECT_EQ(FileCount(dir.path), 2u); // no temporary file left
    EXPECT_TRUE(reporter.errors.empty());
}

TEST(SafeSave, FailuresLeaveTheOldFile) {
    TempDir dir;
    auto s = NewSong();
    CapturingReporter reporter;
    CMidiFile file;
    // A path whose parent directory does not exist fails at creation.
    EXPECT_EQ(file.Write(*s, (dir / "missing" / "x.mid").string()).error, EngineError::FileCreate);

    // A file size limit makes the writes fail part way: the old file must survive.
    const auto path = dir / "song.mid";
    WriteFileBytes(path, Text("old contents"));
    for (DWORD i = 0; i < 100000; ++i)
        Add(*s, 1, i, 0x90, BYTE(i & 0x7F), 0x40);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // With SIGXFSZ ignored, exceeding the size limit makes the write fail with EFBIG instead of
    // ending the process. The limit and handler are restored before any expectation runs. 100000
    // notes are far more than 4096 bytes.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    const EngineResult r = file.Write(*s, path.string());
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(r.error, EngineError::FileWrite);
    EXPECT_EQ(r.systemError, EFBIG);
    // The writer shows nothing itself.
    EXPECT_TRUE(reporter.errors.empty());
    EXPECT_EQ(ReadFileBytes(path), Text("old contents"));
    // Only song.mid remains, so the partial temporary file was removed.
    EXPECT_EQ(FileCount(dir.path), 1u);
}

// The fifo, the folder and a link to the fifo all give the same message. A dangling link and a
// two-link loop give the link message.
TEST(SafeSave, OnlyPlainFilesAreReplaced) {
    const std::string kNotAFile =
        "Cannot write output file: a device, pipe or folder of that name is in the way.";
    const std::string kBadLink = "Cannot write output file: it is a link that leads to no file.";
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder");
    std::filesystem::create_symlink("fifo", dir / "to-fifo");
    std::filesystem::create_symlink("nothing.mid", dir / "dangling");
    std::filesystem::create_symlink("loop-b", dir / "loop-a");
    std::filesystem::create_symlink("loop-a", dir / "loop-b");
    struct Case {
        const char* target;
        // Holds a reference to the message strings above, which outlive the case array.
        const std::string& message;
    };
    const Case cases[] = {{"fifo", kNotAFile},
                          {"folder", kNotAFile},
                          {"to-fifo", kNotAFile},
                          {"dangling", kBadLink},
                          {"loop-a", kBadLink}};
    auto s = NewSong();
    Add(*s, 1, 0, 0x90, 0x3C, 0x64);
    for (const Case& c : cases) {
        CMidiFile file;
        const EngineResult r = file.Write(*s, (dir / c.target).string());
        EXPECT_FALSE(r.Ok()) << c.target;
        EXPECT_EQ(ErrorText(r), c.message) << c.target;
    }
    // Everything is still what it was, and nothing was created beside it.
    EXPECT_EQ(std::filesystem::status(dir / "fifo").type(), std::filesystem::file_type::fifo);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));
    EXPECT_EQ(std::filesystem::read_symlink(dir / "to-fifo"), "fifo");
    EXPECT_EQ(std::filesystem::read_symlink(dir / "dangling"), "nothing.mid");
    EXPECT_FALSE(std::filesystem::exists(dir / "nothing.mid"));
    // The six entries are fifo, folder and the four links. nothing.mid was never created.
    EXPECT_EQ(FileCount(dir.path), 6u);
}

} // namespace
