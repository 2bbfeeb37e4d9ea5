// Files judged by software nobody here wrote: abc2midi, csvmidi/midicsv and python3-mido make
// files that Cantorix must load correctly, and must read the files that Cantorix writes.
#include "midifile_test_support.h"

#include <gtest/gtest.h>

#include <sstream>
#include <unistd.h>

using namespace midifile_test;

namespace {

// Debian's interpreter, where python3-mido lives (a python3 earlier on PATH may lack it).
const char* kPython = "/usr/bin/python3";

// A tool counts as present when its file exists and this process may execute it.
bool HaveTool(const char* path) {
    return ::access(path, X_OK) == 0;
}

// Skips the test, rather than failing it, when a tool that scripts/bootstrap installs is absent.
#define REQUIRE_TOOL(path)                                                                         \
    if (!HaveTool(path))                                                                           \
    GTEST_SKIP() << path << " is missing: run scripts/bootstrap"

// Prints every event of a file with its absolute time, as mido understands it.
const char* kMidoDump = R"(import sys, mido
mf = mido.MidiFile(sys.argv[1])
print('type', mf.type, 'division', mf.ticks_per_beat, 'tracks', len(mf.tracks))
for i, tr in enumerate(mf.tracks):
    print('track', i)
    t = 0
    for m in tr:
        t += m.time
        if not m.is_meta:
            print(t, m.hex())
        elif m.type == 'set_tempo':
            print(t, 'tempo', m.tempo)
        elif m.type == 'time_signature':
            print(t, 'timesig', m.numerator, m.denominator)
        elif m.type == 'track_name':
            print(t, 'name', m.name)
        elif m.type == 'end_of_track':
            print(t, 'end')
        else:
            print(t, m.type)
)";

// Every line ends in a newline, matching the output of the tools it is compared with.
std::string Lines(std::initializer_list<const char*> lines) {
    std::string s;
    for (const char* l : lines)
        s += std::string(l) + "\n";
    return s;
}

// One line per event: time, status and data bytes; a kept meta event shows its type and a
// kept event its bytes in brackets.
std::string DumpEvents(const CTrack& t) {
    std::ostringstream out;
    for (const CMidiEvent& e : t.GetEventList()) {
        // buf holds one field at a time; the longest, a 20-digit time plus three bytes, fits in 40
        // characters.
        char buf[40];
        // Events without stored bytes print as time, status and two data bytes, for example "0 93
        // 28 5A".
        if (!e.HasBytes()) {
            std::snprintf(buf, sizeof buf, "%lu %02X %02X %02X\n",
                          static_cast<unsigned long>(e.GetTime()), e.GetStatus(), e.GetData1(),
                          e.GetData2());
            out << buf;
            continue;
        }
        // Events with bytes print time and status, then the meta type for a meta event, then the
        // bytes in brackets: a track name prints as "0 FF 03 [42 61 ...]".
        std::snprintf(buf, sizeof buf, "%lu %02X", static_cast<unsigned long>(e.GetTime()),
                      e.GetStatus());
        out << buf;
        if (e.IsMeta()) {
            std::snprintf(buf, sizeof buf, " %02X", e.GetMetaType());
            out << buf;
        }
        out << " [";
        const char* sep = "";
        for (BYTE b : e.GetBytes()) {
            std::snprintf(buf, sizeof buf, "%s%02X", sep, b);
            out << buf;
            sep = " ";
        }
        out << "]\n";
    }
    return out.str();
}

void Add(CSong& s, WORD track, DWORD time, BYTE status, BYTE d1 = 0, BYTE d2 = 0) {
    // The event is appended at the track's tail and carries its track number; times are song
    // ticks, 240 to the beat as the dumps below show.
    s.GetTrack(track)->GetEventList().AddTail(CMidiEvent(time, status, d1, d2, BYTE(track)));
}

// A song with names, instruments, channels, a controller, pitch bend, an undefined system
// status and a long time.
std::unique_ptr<CSong> SampleSong() {
    auto s = NewSong();
    // The tempo is counted in the meter's beats, so with 6/8 it is 97 eighths a minute.
    s->SetTempo(97);
    s->SetTimeSignature(6, 8);
    s->GetTrack(1)->SetName("Piano");
    s->GetTrack(1)->SetInstrument(1);
    // Track 1 plays on channel 1, so its statuses carry a low nibble of 0.
    Add(*s, 1, 0, 0x90, 0x3C, 0x64);
    Add(*s, 1, 240, 0x80, 0x3C, 0x40);
    Add(*s, 1, 240, 0x90, 0x40, 0x64);
    Add(*s, 1, 480, 0x80, 0x40, 0x40);
    s->GetTrack(2)->SetName("Bass");
    s->GetTrack(2)->SetInstrument(34);
    Add(*s, 2, 0, 0xB1, 0x07, 0x64);
    Add(*s, 2, 120, 0x91, 0x24, 0x50);
    Add(*s, 2, 360, 0xE1, 0x00, 0x50);
    // The writer must leave this status out, so neither mido nor midicsv shows anything at time
    // 360 beyond the bend.
    Add(*s, 2, 360, 0xF5); // an undefined status other readers refuse: left out
    Add(*s, 2, 600, 0x91, 0x24, 0x00);
    s->GetTrack(3)->SetName("Drums");
    // Channel 10 puts the drum statuses at 0x99 and 0x89; this track has no instrument, so no
    // program change is written for it.
    s->GetTrack(3)->SetChannel(10, TRUE);
    Add(*s, 3, 0, 0x99, 0x24, 0x7F);
    Add(*s, 3, 60, 0x99, 0x24, 0x00);
    // A time of 100000 ticks checks that a long gap is written and read back whole.
    Add(*s, 3, 100000, 0x99, 0x26, 0x7F);
    Add(*s, 3, 100060, 0x89, 0x26, 0x40);
    return s;
}

std::filesystem::path Save(CSong& song, const TempDir& dir) {
    // Every call writes the same file name, so a second Save in one folder replaces the first
    // file.
    const auto path = dir / "cantorix.mid";
    CapturingReporter reporter;
    CMidiFile file;
    // Write's result is checked as a bool; reporter catches anything it would show.
    EXPECT_TRUE(file.Write(song, path.string()));
    return path;
}

// The written file is dumped by mido and compared event by event with what SampleSong built.
TEST(Interop, MidoReadsWhatCantorixWrites) {
    REQUIRE_TOOL(kPython);
    TempDir dir;
    auto song = SampleSong();
    const auto path = Save(*song, dir);
    WriteFileBytes(dir / "dump.py", Text(kMidoDump));
    const RunResult r = RunCommand(std::string(kPython) + " '" + (dir / "dump.py").string() +
                                       "' '" + path.string() + "'",
                                   dir);
    ASSERT_EQ(r.status, 0) << r.err;
    // 60,000,000 µs divided by 97 eighths is 618556.7 µs an eighth; the file stores a quarter, two
    // eighths, so 1237113. Instrument 1 appears as program change C0 00, instrument 34 as C1 21,
    // and the F5 event is absent.
    EXPECT_EQ(r.out, Lines({"type 1 division 240 tracks 4",
                            "track 0",
                            "0 tempo 1237113", // 97 eighths a minute
                            "0 timesig 6 8",
                            "0 end",
                            "track 1",
                            "0 name Piano",
                            "0 C0 00",
                            "0 90 3C 64",
                            "240 80 3C 40",
                            "240 90 40 64",
                            "480 80 40 40",
                            "480 end",
                            "track 2",
                            "0 name Bass",
                            "0 C1 21",
                            "0 B1 07 64",
                            "120 91 24 50",
                            "360 E1 00 50",
                            "600 91 24 00",
                            "600 end",
                            "track 3",
                            "0 name Drums",
                            "0 99 24 7F",
                            "60 99 24 00",
                            "100000 99 26 7F",
                            "100060 89 26 40",
                            "100060 end"}));
}

TEST(Interop, MidoSeesLongGapsAtTheirTime) {
    REQUIRE_TOOL(kPython);
    TempDir dir;
    auto song = NewSong();
    // 0x30000005 ticks is more than one delta time can hold in the standard's four bytes
    // (0x0FFFFFFF), yet mido's summed time must land exactly on it.
    Add(*song, 1, 0x30000005, 0x90, 0x3C, 0x64);
    const auto path = Save(*song, dir);
    WriteFileBytes(dir / "dump.py", Text(kMidoDump));
    const RunResult r = RunCommand(std::string(kPython) + " '" + (dir / "dump.py").string() +
                                       "' '" + path.string() + "'",
                                   dir);
    ASSERT_EQ(r.status, 0) << r.err;
    // Only this line is searched for, so whatever else the file holds before the note is not
    // checked.
    EXPECT_NE(r.out.find(std::to_string(0x30000005) + " 90 3C 64\n"), std::string::npos) << r.out;
}

TEST(Interop, MidicsvReadsWhatCantorixWrites) {
    REQUIRE_TOOL("/usr/bin/midicsv");
    TempDir dir;
    auto song = SampleSong();
    const auto path = Save(*song, dir);
    const RunResult r = RunCommand("midicsv '" + path.string() + "'", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    // midicsv counts channels and programs from 0, so instrument 34 shows as 33, and it gives the
    // time signature's denominator as a power of two, 3 for 8; the bend's data bytes 00 50 give 80
    // × 128 = 10240.
    EXPECT_EQ(r.out, Lines({"0, 0, Header, 1, 4, 240",
                            "1, 0, Start_track",
                            "1, 0, Tempo, 1237113",
                            "1, 0, Time_signature, 6, 3, 24, 8",
                            "1, 0, End_track",
                            "2, 0, Start_track",
                            "2, 0, Title_t, \"Piano\"",
                            "2, 0, Program_c, 0, 0",
                            "2, 0, Note_on_c, 0, 60, 100",
                            "2, 240, Note_off_c, 0, 60, 64",
                            "2, 240, Note_on_c, 0, 64, 100",
                            "2, 480, Note_off_c, 0, 64, 64",
                            "2, 480, End_track",
                            "3, 0, Start_track",
                            "3, 0, Title_t, \"Bass\"",
                            "3, 0, Program_c, 1, 33",
                            "3, 0, Control_c, 1, 7, 100",
                            "3, 120, Note_on_c, 1, 36, 80",
                            "3, 360, Pitch_bend_c, 1, 10240",
                            "3, 600, Note_on_c, 1, 36, 0",
                            "3, 600, End_track",
                            "4, 0, Start_track",
                            "4, 0, Title_t, \"Drums\"",
                            "4, 0, Note_on_c, 9, 36, 127",
                            "4, 60, Note_on_c, 9, 36, 0",
                            "4, 100000, Note_on_c, 9, 38, 127",
                            "4, 100060, Note_off_c, 9, 38, 64",
                            "4, 100060, End_track",
                            "0, 0, End_of_file"}));
}

// csvmidi builds the file from a text listing, and the loaded song must match the listing with
// times rescaled.
TEST(Interop, ReadsFilesMadeByCsvmidi) {
    REQUIRE_TOOL("/usr/bin/csvmidi");
    TempDir dir;
    WriteFileBytes(dir / "in.csv", Text(Lines({"0, 0, Header, 1, 3, 480",
                                               "1, 0, Start_track",
                                               "1, 0, Tempo, 750000",
                                               "1, 0, Time_signature, 6, 3, 24, 8",
                                               "1, 0, Text_t, \"conductor\"",
                                               "1, 0, End_track",
                                               "2, 0, Start_track",
                                               "2, 0, Title_t, \"Bass line\"",
                                               "2, 0, Program_c, 3, 33",
                                               "2, 0, Note_on_c, 3, 40, 90",
                                               "2, 480, Note_off_c, 3, 40, 0",
                                               "2, 960, Note_on_c, 3, 43, 90",
                                               "2, 1440, Note_on_c, 3, 43, 0",
                                               "2, 1440, End_track",
                                               "3, 0, Start_track",
                                               "3, 0, System_exclusive, 3, 126, 127, 247",
                                               "3, 10, Note_on_c, 9, 36, 100",
                                               "3, 20, Note_on_c, 10, 36, 0",
                                               "3, 100, Poly_aftertouch_c, 9, 36, 5",
                                               "3, 120, Channel_aftertouch_c, 9, 7",
                                               "3, 120, End_track",
                                               "0, 0, End_of_file"})));
    const RunResult r = RunCommand(
        "csvmidi '" + (dir / "in.csv").string() + "' '" + (dir / "in.mid").string() + "'", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const Loaded l = LoadPath((dir / "in.mid").string());
    ASSERT_TRUE(l.ok);
    // 750000 µs a quarter is 80 quarters a minute; in 6/8 that is 160 eighths.
    EXPECT_EQ(l.song->GetTempo(), 160); // eighths a minute: the song counts the meter's beats
    // The conductor chunk has no notes, so the bass line becomes track 1 and the third chunk track
    // 2.
    const CTrack* bass = l.song->GetTrack(1);
    EXPECT_EQ(bass->GetName(), "Bass line");
    // csvmidi's channel 3 counts from 0, so the track shows channel 4, and program 33 shows as
    // instrument 34.
    EXPECT_EQ(bass->GetChannel(), 4);
    EXPECT_EQ(bass->GetInstrument(), 34);
    // Division 480 is halved to the song's 240: 480 becomes 240, 960 becomes 480, 1440 becomes
    // 720; the note-off with velocity 0 keeps its status 83.
    EXPECT_EQ(DumpEvents(*bass),
              Lines({"0 FF 03 [42 61 73 73 20 6C 69 6E 65]", "0 C3 21 00", "0 93 28 5A",
                     "240 83 28 00", "480 93 2B 5A", "720 93 2B 00"}));
    const CTrack* drums = l.song->GetTrack(2);
    EXPECT_EQ(drums->GetChannel(), NO_CHANNEL); // channels 10 and 11 mixed
    // The SysEx bytes 126, 127, 247 come out as F0 [7E 7F F7], and the times 10, 20, 100 and 120
    // are halved to 5, 10, 50 and 60.
    EXPECT_EQ(DumpEvents(*drums), Lines({"0 F0 [7E 7F F7]", "5 99 24 64", "10 9A 24 00",
                                         "50 A9 24 05", "60 D9 07 00"}));
}

TEST(Interop, ReadsFilesMadeByAbc2midi) {
    REQUIRE_TOOL("/usr/bin/abc2midi");
    TempDir dir;
    WriteFileBytes(dir / "tune.abc",
                   Text(Lines({"X:1", "T:Little Tune", "M:3/4", "L:1/8", "Q:1/4=90", "K:D",
                               "%%MIDI channel 3", "%%MIDI program 73", "DE F2 A2|d6|]"})));
    // abc2midi's exit status is not checked; the test only needs the .mid file to exist.
    const RunResult r = RunCommand("abc2midi '" + (dir / "tune.abc").string() + "' -o '" +
                                       (dir / "tune.mid").string() + "'",
                                   dir);
    ASSERT_TRUE(std::filesystem::exists(dir / "tune.mid")) << r.out << r.err;
    const Loaded l = LoadPath((dir / "tune.mid").string());
    ASSERT_TRUE(l.ok);
    // Q:1/4=90 in 3/4 gives 90 quarter beats a minute.
    EXPECT_EQ(l.song->GetTempo(), 90);
    // The conductor chunk holds no notes, so the tune lands on track 1.
    const CTrack* t = l.song->GetTrack(1);
    EXPECT_EQ(t->GetChannel(), 3);
    // %%MIDI program 73 counts from 0, so the track's instrument is 74.
    EXPECT_EQ(t->GetInstrument(), 74);
    // Only note-ons are collected, as pairs of time and note number.
    std::vector<std::pair<DWORD, int>> notes;
    for (const CMidiEvent& e : t->GetEventList()) {
        if (e.IsNoteOn())
            notes.emplace_back(e.GetTime(), e.GetData1());
    }
    // D E F#2 A2 | d6 in eighths of 120 ticks (K:D sharpens F).
    const std::vector<std::pair<DWORD, int>> expected = {
        {0, 62}, {120, 64}, {240, 66}, {480, 69}, {720, 74}};
    EXPECT_EQ(notes, expected);
}

TEST(Interop, ReadsFilesMadeByMido) {
    REQUIRE_TOOL(kPython);
    TempDir dir;
    // The script saves a plain file and the same bytes wrapped in a RIFF RMID data chunk, padded
    // to an even length, so both forms get loaded.
    const std::string script = R"(import sys, struct, mido
mf = mido.MidiFile(type=1, ticks_per_beat=96)
c = mido.MidiTrack(); mf.tracks.append(c)
c.append(mido.MetaMessage('track_name', name='Conductor'))
c.append(mido.MetaMessage('set_tempo', tempo=468750))
t = mido.MidiTrack(); mf.tracks.append(t)
t.append(mido.MetaMessage('track_name', name='Strings'))
t.append(mido.Message('program_change', channel=4, program=48))
t.append(mido.Message('note_on', channel=4, note=55, velocity=70, time=96))
t.append(mido.MetaMessage('marker', text='here', time=10))
t.append(mido.Message('note_on', channel=4, note=55, velocity=0, time=38))
t.append(mido.Message('control_change', channel=4, control=64, value=127, time=1))
mf.save(sys.argv[1])
data = open(sys.argv[1], 'rb').read()
pad = b'\0' if len(data) % 2 else b''
body = b'RMID' + b'data' + struct.pack('<I', len(data)) + data + pad
open(sys.argv[2], 'wb').write(b'RIFF' + struct.pack('<I', len(body)) + body)
)";
    WriteFileBytes(dir / "make.py", Text(script));
    const RunResult r =
        RunCommand(std::string(kPython) + " '" + (dir / "make.py").string() + "' '" +
                       (dir / "m.mid").string() + "' '" + (dir / "m.rmi").string() + "'",
                   dir);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"m.mid", "m.rmi"}) {
        const Loaded l = LoadPath((dir / name).string());
        ASSERT_TRUE(l.ok) << name;
        // 468750 µs a quarter is 128 quarters a minute.
        EXPECT_EQ(l.song->GetTempo(), 128) << name;
        const CTrack* t = l.song->GetTrack(1);
        EXPECT_EQ(t->GetName(), "Strings") << name;
        EXPECT_EQ(t->GetChannel(), 5);
        EXPECT_EQ(t->GetInstrument(), 49);
        // Division 96 is scaled to 240: 96 becomes 240, 106 becomes 265, 144 becomes 360 and 145
        // becomes 362 (362.5 rounded down); the marker meta event keeps its place.
        EXPECT_EQ(DumpEvents(*t),
                  Lines({"0 FF 03 [53 74 72 69 6E 67 73]", "0 C4 30 00", "240 94 37 46",
                         "265 FF 06 [68 65 72 65]", "360 94 37 00", "362 B4 40 7F"}));
    }
}

// midicsv's lines of a file without its header and End_track lines, times divided by `scale`.
std::vector<std::string> CsvEvents(const std::string& csv, unsigned scale) {
    std::vector<std::string> out;
    std::istringstream in(csv);
    std::string line;
    while (std::getline(in, line)) {
        // Header lines differ in division and End_track lines are dropped; the Start_track and
        // End_of_file lines stay in the comparison.
        if (line.find("Header") != std::string::npos || line.find("End_track") != std::string::npos)
            continue;
        // a ends the chunk number and b ends the time: with scale 2, "2, 961, Note_on_c, ..."
        // becomes "2, 480, Note_on_c, ...", rounding down as the loader does.
        const auto a = line.find(", ");
        const auto b = line.find(", ", a + 2);
        const unsigned long time = std::stoul(line.substr(a + 2, b - a - 2));
        out.push_back(line.substr(0, a) + ", " + std::to_string(time / scale) + line.substr(b));
    }
    return out;
}

// Every kind of event csvmidi can write is loaded, saved and listed again, and the two listings
// must agree.
TEST(Interop, EveryKindOfEventSurvivesLoadAndSave) {
    REQUIRE_TOOL("/usr/bin/csvmidi");
    REQUIRE_TOOL("/usr/bin/midicsv");
    TempDir dir;
    // Division 480: times are halved on loading, odd ones rounded down.
    WriteFileBytes(dir / "in.csv", Text(Lines({"0, 0, Header, 1, 3, 480",
                                               "1, 0, Start_track",
                                               "1, 0, Title_t, \"Conductor\"",
                                               "1, 0, Copyright_t, \"(c) nobody\"",
                                               "1, 0, SMPTE_offset, 1, 0, 0, 0, 0",
                                               "1, 0, Tempo, 500000",
                                               "1, 0, Time_signature, 4, 2, 24, 8",
                                               "1, 0, Key_signature, -2, \"major\"",
                                               "1, 0, Marker_t, \"Verse\"",
                                               "1, 0, System_exclusive, 5, 126, 127, 9, 1, 247",
                                               "1, 1921, Cue_point_t, \"door\"",
                                               "1, 3840, Tempo, 1000000",
                                               "1, 3840, Time_signature, 3, 2, 24, 8",
                                               "1, 3840, Marker_t, \"Chorus\"",
                                               "1, 4000, Unknown_meta_event, 96, 2, 1, 2",
                                               "1, 4000, End_track",
                                               "2, 0, Start_track",
                                               "2, 0, Title_t, \"Piano\"",
                                               "2, 0, Program_c, 0, 5",
                                               "2, 0, Note_on_c, 0, 60, 100",
                                               "2, 960, Lyric_t, \"la\"",
                                               "2, 960, Note_off_c, 0, 60, 64",
                                               "2, 961, Note_on_c, 0, 62, 100",
                                               "2, 1920, Note_off_c, 0, 62, 64",
                                               "2, 9000, Note_on_c, 0, 64, 100",
                                               "2, 9600, Note_off_c, 0, 64, 64",
                                               "2, 9600, End_track",
                                               "3, 0, Start_track",
                                               "3, 0, Title_t, \"Strings\"",
                                               "3, 0, Instrument_name_t, \"Violins\"",
                                               "3, 0, MIDI_port, 1",
                                               "3, 0, Channel_prefix, 3",
                                               "3, 0, Program_c, 3, 48",
                                               "3, 0, Sequencer_specific, 3, 0, 0, 65",
                                               "3, 480, Note_on_c, 3, 67, 80",
                                               "3, 480, System_exclusive_packet, 2, 243, 1",
                                               "3, 960, Text_t, \"arco\"",
                                               "3, 1440, Tempo, 750000",
                                               "3, 1920, Note_on_c, 3, 67, 0",
                                               "3, 1920, End_track",
                                               "0, 0, End_of_file"})));
    ASSERT_EQ(RunCommand("csvmidi '" + (dir / "in.csv").string() + "' '" +
                             (dir / "in.mid").string() + "'",
                         dir)
                  .status,
              0);
    const Loaded l = LoadPath((dir / "in.mid").string());
    ASSERT_TRUE(l.ok);
    // The first tempo, 500000 µs a quarter, is 120 quarters a minute in 4/4.
    EXPECT_EQ(l.song->GetTempo(), 120);
    EXPECT_EQ(l.song->GetTimeSignature().numerator, 3); // 4/4 for 1920 ticks, 3/4 to 4800
    // The loaded song is saved to cantorix.mid beside in.mid.
    const auto path = Save(*l.song, dir);
    const RunResult in = RunCommand("midicsv '" + (dir / "in.mid").string() + "'", dir);
    const RunResult out = RunCommand("midicsv '" + path.string() + "'", dir);
    ASSERT_EQ(out.status, 0) << out.err;
    // The saved file, at division 240, is compared unchanged with the input's lines with their
    // times halved, so every event, meta event and SysEx must keep its chunk and order.
    EXPECT_EQ(CsvEvents(out.out, 1), CsvEvents(in.out, 2));
    // Read back, the saved file gives the same song settings.
    const Loaded back = LoadPath(path.string());
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.song->GetTimeSignature().numerator, 3);
    EXPECT_EQ(back.song->GetTempo(), 120);

    // One nudge of the tempo moves the whole map: the ritardando stays one.
    l.song->SetTempo(121);
    // Save reuses cantorix.mid, overwriting the file that was read back above.
    const RunResult nudged = RunCommand("midicsv '" + Save(*l.song, dir).string() + "'", dir);
    // 60,000,000 / 121 is 495867.8, written as 495867; the later 1000000 was twice 500000, and
    // 991734 is twice 495867, at 3840 halved to 1920.
    EXPECT_NE(nudged.out.find("1, 0, Tempo, 495867\n"), std::string::npos) << nudged.out;
    EXPECT_NE(nudged.out.find("1, 1920, Tempo, 991734\n"), std::string::npos) << nudged.out;
    EXPECT_NE(nudged.out.find("3, 720, Tempo, 743801\n"), std::string::npos) << nudged.out;
}

// midicsv's event lines of a file, by chunk, times in song ticks.
std::vector<std::vector<std::string>> CsvChunks(const std::string& csv) {
    std::vector<std::vector<std::string>> chunks;
    // Song ticks are 240 a beat; a listing without a Header line keeps that division.
    unsigned division = 240;
    std::istringstream in(csv);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string x; std::getline(fields, x, ',');)
            f.push_back(x.substr(x.find_first_not_of(' ')));
        if (f.size() < 3)
            continue;
        // The Header line gives format, track count and division in fields 3 to 5; chunks gets one
        // list per track.
        if (f[2] == "Header") {
            division = unsigned(std::stoul(f[5]));
            chunks.resize(std::stoul(f[4]));
            continue;
        }
        const std::size_t chunk = std::stoul(f[0]);
        // Chunk 0 holds the file-level lines, and chunk numbers beyond the header's count are
        // ignored.
        if (f[2] == "Start_track" || f[2] == "End_track" || chunk == 0 || chunk > chunks.size())
            continue;
        // Times are scaled to song ticks: with division 480, time 961 becomes 961 × 240 / 480 =
        // 480.
        std::string event = std::to_string(std::stoul(f[1]) * 240 / division);
        for (std::size_t i = 2; i < f.size(); ++i)
            event += ", " + f[i];
        // Chunks are numbered from 1 in the listing but stored from index 0.
        chunks[chunk - 1].push_back(event);
    }
    return chunks;
}

// Every example tune that abc2midi can convert is loaded, saved and compared chunk by chunk.
TEST(Interop, PublicExampleTunesKeepEveryEvent) {
    REQUIRE_TOOL("/usr/bin/abc2midi");
    REQUIRE_TOOL("/usr/bin/midicsv");
    const std::filesystem::path examples = "/usr/share/doc/abcmidi/examples";
    if (!std::filesystem::is_directory(examples))
        GTEST_SKIP() << "abcmidi's examples are not installed";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(examples)) {
        if (entry.path().extension() != ".abc")
            continue;
        TempDir dir;
        // abc2midi's status is ignored; examples it could not turn into a file are skipped just
        // below.
        RunCommand(
            "abc2midi '" + entry.path().string() + "' -o '" + (dir / "in.mid").string() + "'", dir);
        if (!std::filesystem::exists(dir / "in.mid"))
            continue;
        const Loaded l = LoadPath((dir / "in.mid").string());
        ASSERT_TRUE(l.ok) << entry.path();
        const auto saved = Save(*l.song, dir);
        // in is not const because an empty chunk may be inserted at its front.
        auto in = CsvChunks(RunCommand("midicsv '" + (dir / "in.mid").string() + "'", dir).out);
        const auto out = CsvChunks(RunCommand("midicsv '" + saved.string() + "'", dir).out);
        // A first chunk that is a track goes behind the conductor the program always writes.
        if (out.size() == in.size() + 1)
            in.insert(in.begin(), std::vector<std::string>{});
        EXPECT_EQ(out, in) << entry.path();
        ++files;
    }
    // At least one example must have been checked, so the test cannot pass with every file
    // skipped.
    EXPECT_GT(files, 0);
}

// Sample files made by other tools are read from CANTORIX_CORPUS_DIR, saved, and read again.
TEST(Interop, FilesFromOtherToolsSurviveConvertAndReload) {
    REQUIRE_TOOL("/usr/bin/midicsv");
    // Loading, saving and loading again gives the same song.
    for (const char* name : {"format1.mid", "format0.mid", "abc_tune.mid", "rmid_data.rmi"}) {
        TempDir dir;
        const Loaded a = LoadPath(std::string(CANTORIX_CORPUS_DIR) + "/" + name);
        ASSERT_TRUE(a.ok) << name;
        const auto path = Save(*a.song, dir);
        const Loaded b = LoadPath(path.string());
        ASSERT_TRUE(b.ok) << name;
        EXPECT_EQ(b.song->GetTempo(), a.song->GetTempo());
        // Every track slot from 1 to MAX_TRACKS must keep its name and its event count.
        for (WORD n = 1; n <= MAX_TRACKS; ++n) {
            EXPECT_EQ(b.song->GetTrack(n)->GetName(), a.song->GetTrack(n)->GetName());
            EXPECT_EQ(b.song->GetTrack(n)->GetEventCount(), a.song->GetTrack(n)->GetEventCount())
                << name << " track " << n;
        }
        // The saved file must also parse in midicsv.
        EXPECT_EQ(RunCommand("midicsv '" + path.string() + "'", dir).status, 0) << name;
    }
}

} // namespace
