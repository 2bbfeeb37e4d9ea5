// The reader on byte streams built inline: what it loads, and how it refuses broken files.
#include "midifile_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace midifile_test;

namespace {

// These texts are compared word for word with ErrorText of the reader's result. All but kTooMany
// go with a refused file; kTooMany comes with a load that still succeeds.
const char* kCannotRead = "Cannot read file.";
const char* kShortRead = "Can't read from file.";
const char* kTimeBased = "Time-based MIDI files cannot be read.";
const char* kTooMany = "This file contains more tracks than can be loaded at one time.  Excess "
                       "tracks will be ignored.";

// A format 1 file: a conductor chunk with a tempo, then one note on channel 1.
Bytes SimpleFile() {
    // Division 96 with a tempo of 500000 microseconds per quarter, which the song shows as 120.
    // The note off follows the note on by 0x60 = 96 file ticks, one quarter, which becomes song
    // tick 240. End of Track is dropped, so track 1 holds two events, and the meta-only first
    // chunk becomes the conductor.
    return Cat({Header(1, 2, 96), Chunk({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}),
                Chunk({0x00, 0x90, 0x3C, 0x64, 0x60, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00})});
}

// Track bytes (division 240, so file ticks are song ticks) whose note ons reach `last` by the
// largest deltas a 4-byte number holds; running status carries the later ones.
Bytes LongGapsTo(std::uint64_t last) {
    // Each delta is written in the padded four-byte form: bits 27 to 21, 20 to 14 and 13 to 7,
    // each with the continuation bit set even when zero, then the low seven bits. For last =
    // 0x10000000 the loop writes a delta of 0x0FFFFFFF, then 0x80 0x80 0x80 0x01 for the remaining
    // tick. For last = 0 it writes nothing.
    Bytes out;
    bool first = true;
    for (std::uint64_t t = 0; t < last;) {
        // 0x0FFFFFFF is the largest value four seven-bit groups carry, so no delta needs a fifth
        // byte, which the reader refuses.
        const std::uint64_t delta = std::min<std::uint64_t>(last - t, 0x0FFFFFFF);
        for (int shift = 21; shift > 0; shift -= 7)
            out.push_back(BYTE(0x80 | ((delta >> shift) & 0x7F)));
        out.push_back(BYTE(delta & 0x7F));
        // Only the first event carries the 0x90 status. The rest rely on running status, so each
        // later event is four delta bytes and two data bytes.
        if (first)
            out.push_back(0x90);
        out.insert(out.end(), {0x3C, 0x64});
        first = false;
        // The loop stops with t equal to last, so the final note on lands exactly at tick last.
        t += delta;
    }
    return out;
}

// One refused input. Its name becomes the test's parameter name, so it must stay a valid
// identifier and be unique in the list.
struct BadCase {
    const char* name;
    Bytes bytes;
    const char* message; // the one message shown; nullptr for none
};

// There is no fixture state: each case builds its file inline and loads it through LoadBytes.
class MalformedFile : public ::testing::TestWithParam<BadCase> {};

// Every case must fail with exactly one message. Loading also expects nothing to reach the global
// reporter, so a reader that reports through it as well as through its result fails here even when
// the message matches.
TEST_P(MalformedFile, IsRefusedWithItsMessage) {
    const BadCase& c = GetParam();
    const Loaded r = LoadBytes(c.bytes);
    EXPECT_FALSE(r.ok);
    // ASSERT stops the case before errors is indexed when no message came back.
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0], c.message);
}

// A note on at delta 0 (channel 1, key 0x3C, velocity 0x64). It is the smallest body the refusals
// below wrap in otherwise valid chunks.
const Bytes kNote = {0x00, 0x90, 0x3C, 0x64};

// Input that ends before what it promised gives the short-read text: Empty, MissingChunk, or a
// length past the end, even 0xFFFFFFFF. Bytes that are present but wrong give Cannot read: a wrong
// tag, header length 4 instead of 6, division 0, a fifth length byte, a data byte with no status,
// a zero tempo, or a time past MAX_FILE_SONG_TIME. A division with its top bit set, as 0xE728, is
// time-based. The last argument names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Reader, MalformedFile,
    ::testing::Values(
        BadCase{"Empty", {}, kShortRead},
        BadCase{"NotMidi", Text("MThxhello there, not a midi file"), kCannotRead},
        BadCase{"TruncatedHeader", Cat({Text("MThd"), BE32(6), {0, 1, 0}}), kShortRead},
        BadCase{"HeaderLengthTooShort", Cat({Text("MThd"), BE32(4), {0, 0, 0, 0, 0, 96}}),
                kCannotRead},
        BadCase{"SmpteDivision", Cat({Header(1, 1, 0xE728), Chunk(kNote)}), kTimeBased},
        BadCase{"DivisionZero", Cat({Header(0, 1, 0), Chunk(kNote)}), kCannotRead},
        BadCase{"MissingChunk", Cat({Header(1, 2, 96), Chunk(kNote)}), kShortRead},
        BadCase{"TruncatedChunkHeader", Cat({Header(0, 1, 96), Text("MTrk"), {0, 0}}), kShortRead},
        BadCase{"ChunkLongerThanFile", Cat({Header(0, 1, 96), Text("MTrk"), BE32(100), kNote}),
                kShortRead},
        BadCase{"HugeChunkLength", Cat({Header(0, 1, 96), Text("MTrk"), BE32(0xFFFFFFFF), kNote}),
                kShortRead},
        BadCase{"EventCutOff", Cat({Header(0, 1, 96), Text("MTrk"), BE32(3), {0x00, 0x90, 0x3C}}),
                kShortRead},
        BadCase{"HugeMetaLength",
                Cat({Header(0, 1, 96), Chunk({0x00, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0x7F, 'x'})}),
                kShortRead},
        BadCase{"HugeNameLength",
                Cat({Header(0, 1, 96), Chunk({0x00, 0xFF, 0x03, 0xFF, 0xFF, 0xFF, 0x7F, 'a'})}),
                kShortRead},
        BadCase{"HugeSysexLength",
                Cat({Header(0, 1, 96), Chunk({0x00, 0xF0, 0xFF, 0xFF, 0xFF, 0x7F, 0x7E})}),
                kShortRead},
        BadCase{"FiveByteDelta",
                Cat({Header(0, 1, 96), Chunk({0x81, 0x80, 0x80, 0x80, 0x00, 0x90, 0x3C, 0x64})}),
                kCannotRead},
        BadCase{"FiveByteMetaLength",
                Cat({Header(0, 1, 96), Chunk({0x00, 0xFF, 0x01, 0x80, 0x80, 0x80, 0x80, 0x00})}),
                kCannotRead},
        BadCase{"DataByteBeforeAnyStatus",
                Cat({Header(0, 1, 96), Chunk({0x00, 0x3C, 0x64, 0x00, 0x90, 0x3C, 0x64})}),
                kCannotRead},
        BadCase{"RunningStatusAfterOnlyMeta",
                Cat({Header(0, 1, 96), Chunk({0x00, 0xFF, 0x01, 0x00, 0x00, 0x3C, 0x64})}),
                kCannotRead},
        BadCase{"RunningStatusOfDatalessMessage",
                Cat({Header(0, 1, 96), Chunk({0x00, 0xF8, 0x00, 0x3C})}), kCannotRead},
        // The chunk ends after the key: the status byte behind it is no velocity.
        BadCase{
            "MessageCutOffByChunkEnd",
            Cat({Header(0, 1, 96), Text("MTrk"), BE32(3), {0x00, 0x90, 0x3C, 0x90, 0x3C, 0x64}}),
            kCannotRead},
        BadCase{"TempoZero",
                Cat({Header(0, 1, 96), Chunk({0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00})}),
                kCannotRead},
        BadCase{"TimeBeyondLimit",
                // Division 1: one file tick is 240 song ticks.
                Cat({Header(0, 1, 1), Chunk({0xFF, 0xFF, 0xFF, 0x7F, 0x90, 0x3C, 0x64})}),
                kCannotRead},
        BadCase{"DeltasSummingBeyondLimit",
                Cat({Header(0, 1, 240), Chunk(LongGapsTo(MAX_FILE_SONG_TIME + 1))}), kCannotRead},
        BadCase{"RiffWithoutSmf", Riff("RMID", RiffChunk("LIST", Text("INFOxxxx"))), kCannotRead},
        BadCase{"RiffOfOtherForm", Riff("WAVE", RiffChunk("data", SimpleFile())), kCannotRead},
        BadCase{"RiffDataChunkWithoutHeader", Riff("RMID", RiffChunk("data", Text("MTrkxxxx"))),
                kCannotRead},
        BadCase{
            "RiffTruncatedInsideData",
            Cat({Text("RIFF"), LE32(200), Text("RMID"), Text("data"), LE32(100), Header(0, 1, 96)}),
            kShortRead}),
    [](const auto& info) { return std::string(info.param.name); });

// A data byte with its top bit set is read as 0x7F rather than refused, in every data place: both
// pitch-bend bytes, the single program byte, and a velocity reached by running status. In
// StatusByteWhereDataBelongs the 0x90 after the key is clamped as the velocity, and the 0x00 after
// it is the next delta.
TEST(Reader, DataBytesAboveTheRangeAreClampedTo127) {
    struct Case {
        const char* name;
        Bytes body;
        std::vector<CMidiEvent> events;
    };
    const Case cases[] = {
        {"Velocity", {0x00, 0x90, 0x3C, 0xCC}, {{0, 0x90, 0x3C, 0x7F, 1}}},
        {"UnderRunningStatus",
         {0x00, 0x90, 0x3C, 0x40, 0x60, 0x3E, 0xCC},
         {{0, 0x90, 0x3C, 0x40, 1}, {240, 0x90, 0x3E, 0x7F, 1}}},
        {"BothBytes", {0x00, 0xE0, 0xFF, 0x80}, {{0, 0xE0, 0x7F, 0x7F, 1}}},
        {"Program", {0x00, 0xC5, 0x99}, {{0, 0xC5, 0x7F, 0x00, 1}}},
        // Inside the chunk a status byte in a data place is a value too, as peers read it.
        {"StatusByteWhereDataBelongs",
         {0x00, 0x90, 0x3C, 0x90, 0x00, 0x3C, 0x00},
         {{0, 0x90, 0x3C, 0x7F, 1}, {0, 0x90, 0x3C, 0x00, 1}}},
        // The last byte of the chunk is still the message's own.
        {"LastByteOfChunk", {0x00, 0xB0, 0x07, 0xFF}, {{0, 0xB0, 0x07, 0x7F, 1}}},
    };
    for (const Case& c : cases) {
        const Loaded r = LoadBytes(Cat({Header(0, 1, 96), Chunk(c.body)}));
        ASSERT_TRUE(r.ok) << c.name;
        EXPECT_TRUE(r.errors.empty()) << c.name;
        // Format 0's only chunk lands on track 1. Its events are compared in order, with time 240
        // for the 0x60 delta at division 96.
        const CEventList& list = r.song->GetTrack(1)->GetEventList();
        EXPECT_EQ(std::vector<CMidiEvent>(list.begin(), list.end()), c.events) << c.name;
    }
    // The clamped program 127 gives instrument 128. GetInstrument is the program plus one, as
    // program 0x18 gives 25 in the next test.
    const Loaded program = LoadBytes(Cat({Header(0, 1, 96), Chunk(cases[3].body)}));
    EXPECT_EQ(program.song->GetTrack(1)->GetInstrument(), 128);
}

// Three chunks at division 480. The first is meta-only: a name, tempo 120, 3/4, then a second
// tempo of 60. The second has a program change and a note on channel 6; the third has a named note
// on channel 10. The delta 0x83 0x60 is 480 file ticks, one quarter, so 240 song ticks. The drum
// note off at 0x60 = 96 file ticks becomes 96 * 240 / 480 = 48.
TEST(Reader, LoadsNotesNameTempoAndDerivedProperties) {
    const Bytes file =
        Cat({Header(1, 3, 480), Chunk({0x00, 0xFF, 0x03, 0x04, 'S',  'o',  'n',  'g',  0x00, 0xFF,
                                       0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x58, 0x04, 0x03,
                                       0x02, 0x18, 0x08, 0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}),
             Chunk({0x00, 0xC5, 0x18, 0x00, 0x95, 0x3C, 0x64, 0x83, 0x60, 0x3C, 0x00, 0x00, 0xFF,
                    0x2F, 0x00}),
             Chunk({0x00, 0xFF, 0x03, 0x05, 'D', 'r', 'u', 'm', 's', 0x00, 0x99, 0x24, 0x7F, 0x60,
                    0x89, 0x24, 0x00})});
    const Loaded r = LoadBytes(file);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.errors.empty());
    CSong& s = *r.song;
    EXPECT_EQ(s.GetTempo(), 120); // the first tempo only
    EXPECT_EQ(s.GetTimeSignature().numerator, 3);
    EXPECT_EQ(s.GetTimeSignature().denominator, 4);
    // The meta-only first chunk and the next chunk both land on track 1.
    CTrack* t1 = s.GetTrack(1);
    EXPECT_EQ(t1->GetName(), "Song");
    EXPECT_EQ(t1->GetChannel(), 6);
    // Program 0x18 = 24, plus one.
    EXPECT_EQ(t1->GetInstrument(), 25);
    EXPECT_TRUE(t1->GetPlay());
    // Program change, note on and note off. End of Track is not kept, and the conductor's events
    // are not on the track.
    ASSERT_EQ(t1->GetEventCount(), 3u);
    EXPECT_EQ(*t1->GetEvent(2), CMidiEvent(0, 0x95, 0x3C, 0x64, 1));
    EXPECT_EQ(*t1->GetEvent(3), CMidiEvent(240, 0x95, 0x3C, 0x00, 1)); // running status
    CTrack* t2 = s.GetTrack(2);
    EXPECT_EQ(t2->GetName(), "Drums");
    EXPECT_EQ(t2->GetChannel(), 10);
    // With no program change in this chunk the instrument stays 0.
    EXPECT_EQ(t2->GetInstrument(), 0);
    EXPECT_TRUE(t2->GetEvent(1)->IsMeta(META_TRACK_NAME)); // kept where the name stood
    EXPECT_EQ(t2->GetEvent(3)->GetTime(), 48u);
    // The conductor takes no track number, so the three chunks fill only tracks 1 and 2. Track 3
    // has no events and does not play.
    EXPECT_FALSE(s.GetTrack(3)->GetPlay());
}

// A chunk using more than one channel gets NO_CHANNEL. With two different programs the track's
// instrument stays 0, while the event list keeps each message's own status.
TEST(Reader, DerivesChannelAndInstrumentPerChunk) {
    // Format 0 on two channels, with two program changes.
    const Bytes file = Cat({Header(0, 1, 96), Chunk({0x00, 0xC2, 0x05, 0x00, 0x92, 0x40, 0x40, 0x00,
                                                     0xC3, 0x07, 0x00, 0x93, 0x43, 0x40})});
    const Loaded r = LoadBytes(file);
    ASSERT_TRUE(r.ok);
    CTrack* t = r.song->GetTrack(1);
    EXPECT_EQ(t->GetChannel(), NO_CHANNEL);
    EXPECT_EQ(t->GetInstrument(), 0);
    // Event 4 is the second note on: events are counted from 1, in file order.
    EXPECT_EQ(t->GetEvent(4)->GetStatus(), 0x93); // events keep their own channel
}

// Each delta is one quarter in its division: 0x60 = 96, 0x83 0x60 = 3 * 128 + 96 = 480, and 0x87
// 0x68 = 7 * 128 + 104 = 1000. All become song tick 240, so a file tick is scaled by 240 /
// division.
TEST(Reader, ConvertsDivisionToSongTicks) {
    for (WORD division : {96, 480, 1000}) {
        const Bytes delta = division == 96    ? Bytes{0x60}
                            : division == 480 ? Bytes{0x83, 0x60}
                                              : Bytes{0x87, 0x68};
        const Loaded r = LoadBytes(Cat(
            {Header(0, 1, division), Chunk(Cat({{0x00, 0x90, 0x3C, 0x64}, delta, {0x3C, 0}}))}));
        ASSERT_TRUE(r.ok) << division;
        EXPECT_EQ(r.song->GetTrack(1)->GetEvent(2)->GetTime(), 240u) << division;
    }
}

// Tempo is 60,000,000 divided by the microseconds per quarter, capped at 300. 120000 gives 500,
// cut to 300; 0xFFFFFF gives about 3.58, kept as 3. A tempo event of length 2 is not taken, so the
// 600000 of the next one gives 100. One of length 4 uses its first three bytes, 500000, for 120.
TEST(Reader, TempoEdgeCases) {
    struct Case {
        Bytes tempoEvents;
        WORD expected;
    };
    const Case cases[] = {
        {{0x00, 0xFF, 0x51, 0x03, 0x01, 0xD4, 0xC0}, 300}, // 120000 us: 500 bpm
        {{0x00, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF}, 3},   // slowest: 3 bpm
        {{0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1, 0x00, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0}, 100},
        {{0x00, 0xFF, 0x51, 0x04, 0x07, 0xA1, 0x20, 0x55, 0x00, 0x90, 0x3C, 0x64}, 120},
    };
    for (const Case& c : cases) {
        const Loaded r = LoadBytes(Cat({Header(0, 1, 96), Chunk(c.tempoEvents)}));
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.song->GetTempo(), c.expected);
    }
    // A longer tempo event keeps the following events in step, and is kept whole.
    const Loaded r = LoadBytes(Cat({Header(0, 1, 96), Chunk(cases[3].tempoEvents)}));
    ASSERT_EQ(r.song->GetTrack(1)->GetEventCount(), 2u);
    EXPECT_EQ(*r.song->GetTrack(1)->GetEvent(1),
              CMidiEvent::MakeMeta(0, 0x51, Bytes{0x07, 0xA1, 0x20, 0x55}, 1));
    EXPECT_EQ(r.song->GetTrack(1)->GetMessageCount(), 1u);
}

// A time-signature event: delta, numerator, power of two of the denominator.
Bytes TimeSig(Bytes delta, BYTE numerator, BYTE power) {
    // 0x18 and 0x08 fill the event's last two fields; only numerator and power vary. Power 2 means
    // a denominator of 4.
    return Cat({delta, {0xFF, 0x58, 0x04, numerator, power, 0x18, 0x08}});
}

// Each signature counts from its own time to the next change, and the last one counts to the end
// of the longest track; the longest span sets the song's meter. 0x81 0x70 is 240, 0x89 0x60 is
// 1248 and 0x92 0x60 is 2400 file ticks, equal to song ticks at division 240. Numerators 1 to 16
// and denominators up to 64 are taken. An out-of-range signature on its own leaves 4/4.
TEST(Reader, TheSongTakesTheTimeSignatureHeldLongest) {
    // Division 240: file ticks are song ticks. 0x87 0x68 is a delta of 1000.
    const Bytes note = {0x00, 0x90, 0x3C, 0x64};
    const Bytes noteOffAt2400 = {0x92, 0x60, 0x80, 0x3C, 0x00}; // delta 2400
    struct Case {
        const char* name;
        Bytes conductor; // first chunk, meta events only
        Bytes track;
        TimeSignature expected;
    };
    // In the pickup case, 1/4 holds 240 ticks and 3/4 holds 2160. In the tie, 6/8 (0 to 1248) and
    // 2/4 (1248 to the last note off at 2496) both hold 1248, and the earlier wins. In the last
    // case, 2/4 holds 1000 and 5/4, from 1000 to 2400, holds 1400.
    const Case cases[] = {
        {"None", {}, Cat({note, noteOffAt2400}), {4, 4}},
        {"One", TimeSig({0x00}, 3, 2), Cat({note, noteOffAt2400}), {3, 4}},
        {"PickupMeasureDoesNotSetTheMeter",
         Cat({TimeSig({0x00}, 1, 2), TimeSig({0x81, 0x70}, 3, 2)}), // 1/4, then 3/4 at 240
         Cat({note, noteOffAt2400}),
         {3, 4}},
        {"TieGoesToTheEarliest",
         Cat({TimeSig({0x00}, 6, 3), TimeSig({0x89, 0x60}, 2, 2)}), // 6/8, then 2/4 at 1248
         Cat({note, {0x89, 0x60, 0x80, 0x3C, 0x00, 0x89, 0x60, 0x3E, 0x00}}), // ends at 2496
         {6, 8}},
        {"LastChangeReachesTheEndOfTheLongestTrack",
         Cat({TimeSig({0x00}, 2, 2), TimeSig({0x87, 0x68}, 5, 2)}), // 2/4, 5/4 at 1000
         Cat({note, noteOffAt2400}),
         {5, 4}},
        {"NumeratorTooLarge", TimeSig({0x00}, 17, 2), note, {4, 4}},
        {"NumeratorZero", TimeSig({0x00}, 0, 2), note, {4, 4}},
        {"DenominatorTooSmall", TimeSig({0x00}, 3, 7), note, {4, 4}}, // x/128
        {"SmallestAndLargest", TimeSig({0x00}, 16, 6), note, {16, 64}},
        {"ChangeInsideATrack", {}, Cat({TimeSig({0x00}, 7, 3), note}), {7, 8}},
    };
    for (const Case& c : cases) {
        // An empty conductor is replaced by a single empty text event. The header's two chunks are
        // then still there, and the first still has no notes.
        const Bytes first = c.conductor.empty() ? Bytes{0x00, 0xFF, 0x01, 0x00} : c.conductor;
        const Loaded r = LoadBytes(Cat({Header(1, 2, 240), Chunk(first), Chunk(c.track)}));
        ASSERT_TRUE(r.ok) << c.name;
        EXPECT_EQ(r.song->GetTimeSignature().numerator, c.expected.numerator) << c.name;
        EXPECT_EQ(r.song->GetTimeSignature().denominator, c.expected.denominator) << c.name;
        // Without tempo events a file plays 120 quarters a minute, counted in the meter's beats
        // (at most 300).
        EXPECT_EQ(r.song->GetTempo(), std::min(120 * c.expected.denominator / 4, 300)) << c.name;
    }
}

// Every kind of meta and SysEx event, known or not, is kept with its data bytes and its time.
// LongUnknown's length 0x81 0x48 is 128 + 72 = 200, the size of big, so a two-byte length is read
// whole. A SysEx keeps its closing 0xF7 among its bytes; an escape keeps 0xF7 as its status.
TEST(Reader, KeepsMetaAndSysExEventsWithTheirBytes) {
    struct Case {
        const char* name;
        Bytes event; // after its delta time
        CMidiEvent kept;
    };
    // The kept event sits 0x60 = 96 file ticks after the note at division 96, which is song tick
    // 240.
    auto meta = [](BYTE type, Bytes b) { return CMidiEvent::MakeMeta(240, type, b, 1); };
    const Bytes big(200, 0x42);
    const Case cases[] = {
        {"Text", {0xFF, 0x01, 0x02, 'h', 'i'}, meta(0x01, Text("hi"))},
        {"Copyright", {0xFF, 0x02, 0x01, 'c'}, meta(0x02, Text("c"))},
        {"InstrumentName", {0xFF, 0x04, 0x03, 'S', 'a', 'x'}, meta(0x04, Text("Sax"))},
        {"Lyric", {0xFF, 0x05, 0x02, 'l', 'a'}, meta(0x05, Text("la"))},
        {"Marker", {0xFF, 0x06, 0x00}, meta(0x06, {})},
        {"CuePoint", {0xFF, 0x07, 0x01, 'x'}, meta(0x07, Text("x"))},
        {"ChannelPrefix", {0xFF, 0x20, 0x01, 0x05}, meta(0x20, {0x05})},
        {"Port", {0xFF, 0x21, 0x01, 0x02}, meta(0x21, {0x02})},
        {"SmpteOffset", {0xFF, 0x54, 0x05, 0x41, 0, 0, 0, 0}, meta(0x54, {0x41, 0, 0, 0, 0})},
        {"KeySignature", {0xFF, 0x59, 0x02, 0xFE, 0x01}, meta(0x59, {0xFE, 0x01})},
        {"SequencerSpecific", {0xFF, 0x7F, 0x03, 0x00, 0x00, 0x41}, meta(0x7F, {0, 0, 0x41})},
        {"UnknownType", {0xFF, 0x60, 0x02, 0x01, 0x02}, meta(0x60, {0x01, 0x02})},
        {"LongUnknown", Cat({{0xFF, 0x61, 0x81, 0x48}, big}), meta(0x61, big)},
        {"SysEx",
         {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7},
         CMidiEvent::MakeSysEx(240, 0xF0, Bytes{0x7E, 0x7F, 0x09, 0x01, 0xF7}, 1)},
        {"SysExEscape",
         {0xF7, 0x02, 0xF3, 0x01},
         CMidiEvent::MakeSysEx(240, 0xF7, Bytes{0xF3, 0x01}, 1)},
    };
    for (const Case& c : cases) {
        // Division 96: a note, the event a beat later, a note off; then End of Track.
        const Loaded r = LoadBytes(
            Cat({Header(0, 1, 96), Chunk(Cat({{0x00, 0x90, 0x3C, 0x64, 0x60},
                                              c.event,
                                              {0x00, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00}}))}));
        ASSERT_TRUE(r.ok) << c.name;
        CTrack* t = r.song->GetTrack(1);
        ASSERT_EQ(t->GetEventCount(), 3u) << c.name; // End of Track is not kept
        EXPECT_EQ(*t->GetEvent(2), c.kept) << c.name;
        // Running status goes on across the kept event.
        EXPECT_EQ(*t->GetEvent(3), CMidiEvent(240, 0x90, 0x3C, 0x00, 1)) << c.name;
        // Format 0's only chunk has notes, so it is a track, and the song's conductor stays empty.
        EXPECT_TRUE(r.song->GetConductor().IsEmpty()) << c.name;
        // Only the two notes count as messages; the kept meta or SysEx event does not.
        EXPECT_EQ(t->GetMessageCount(), 2u) << c.name;
    }
}

// A first chunk holding only meta and SysEx events goes to the song's conductor. That gives four
// events, with End of Track dropped and the marker at 0x60 = 96 file ticks, song tick 240.
// Conductor events carry 0 where track events carry 1.
TEST(Reader, AFirstChunkOfMetaEventsIsTheSongsConductor) {
    const Bytes conductor = {0x00, 0xFF, 0x03, 0x04, 'C',  'o',  'n',  'd',  0x00, 0xFF,
                             0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xF0, 0x01, 0xF7, 0x60,
                             0xFF, 0x06, 0x01, 'A',  0x00, 0xFF, 0x2F, 0x00};
    const Bytes track = {0x00, 0x90, 0x3C, 0x64, 0x60, 0x3C, 0x00};
    // The conductor's events, name included, are the song's; track 1 still takes its name
    // unless the next chunk names it.
    const Loaded r = LoadBytes(Cat({Header(1, 2, 96), Chunk(conductor), Chunk(track)}));
    ASSERT_TRUE(r.ok);
    const CEventList& c = r.song->GetConductor();
    ASSERT_EQ(c.GetCount(), 4u);
    EXPECT_EQ(c.GetHead(), CMidiEvent::MakeMeta(0, 0x03, Text("Cond"), 0));
    EXPECT_EQ(*std::next(c.begin(), 2), CMidiEvent::MakeSysEx(0, 0xF0, Bytes{0xF7}, 0));
    EXPECT_EQ(c.GetTail(), CMidiEvent::MakeMeta(240, 0x06, Text("A"), 0));
    // The conductor's name event names track 1. Track 1 itself holds only the second chunk's note
    // on and note off.
    EXPECT_EQ(r.song->GetTrack(1)->GetName(), "Cond");
    EXPECT_EQ(r.song->GetTrack(1)->GetEventCount(), 2u);
    EXPECT_EQ(r.song->GetTempo(), 120);

    // An empty name is a name too.
    const Loaded empty = LoadBytes(
        Cat({Header(1, 2, 96), Chunk({0x00, 0xFF, 0x03, 0x00}), Chunk({0x00, 0x90, 0x3C, 0x64})}));
    ASSERT_TRUE(empty.ok);
    EXPECT_EQ(empty.song->GetTrack(1)->GetName(), "");
    EXPECT_EQ(empty.song->GetConductor().GetHead(), CMidiEvent::MakeMeta(0, 0x03, {}, 0));

    // A first chunk with notes is track 1: its meta events stay there, its name is the track's.
    const Loaded f0 = LoadBytes(Cat({Header(0, 1, 96), Chunk(Cat({conductor, track}))}));
    // Here the conductor bytes end with End of Track, yet the note bytes after it are still read
    // in the same chunk.
    ASSERT_TRUE(f0.ok);
    EXPECT_TRUE(f0.song->GetConductor().IsEmpty());
    const CTrack* t = f0.song->GetTrack(1);
    EXPECT_EQ(t->GetName(), "Cond");
    EXPECT_EQ(t->GetEventCount(), 4u + 2u); // name, tempo, SysEx, marker and the note
    // The tempo event stays second in the track's list, in file order.
    EXPECT_TRUE(std::next(t->GetEventList().begin())->IsMeta(META_TEMPO));
}

// Chunk 1 is an empty text event, so chunks 2 and 3 become tracks 1 and 2. Each holds a text, two
// names and a note, four events, and the last name, B, names the track.
TEST(Reader, EveryNameEventStaysInItsPlaceAndTheLastNamesTheTrack) {
    // Text, two names and a note; saved, the track's name goes where the last name stood.
    const Bytes body = {0x00, 0xFF, 0x01, 0x01, 't', 0x00, 0xFF, 0x03, 0x01, 'A',
                        0x00, 0xFF, 0x03, 0x01, 'B', 0x00, 0x90, 0x3C, 0x64};
    const Loaded r = LoadBytes(
        Cat({Header(1, 3, 240), Chunk({0x00, 0xFF, 0x01, 0x00}), Chunk(body), Chunk(body)}));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.song->GetTrack(1)->GetName(), "B");
    EXPECT_EQ(r.song->GetTrack(1)->GetEventCount(), 4u);
    r.song->GetTrack(2)->SetName("Renamed");
    TempDir dir;
    CMidiFile file;
    // Writing goes through a real file in the temporary folder, which is removed with dir.
    ASSERT_TRUE(file.Write(*r.song, (dir / "out.mid").string()));
    const Bytes out = ReadFileBytes(dir / "out.mid");
    // Track 1's text, both names and note appear unchanged, byte for byte, in the written file.
    EXPECT_NE(std::search(out.begin(), out.end(), body.begin(), body.end()), out.end());
    const Bytes renamed = {0x00, 0xFF, 0x01, 0x01, 't', 0x00, 0xFF, 0x03, 0x01, 'A', 0x00,
                           0xFF, 0x03, 0x07, 'R',  'e', 'n',  'a',  'm',  'e',  'd'};
    // On track 2 the text and the first name A are kept, and the new name, length 7, takes the
    // place of B.
    EXPECT_NE(std::search(out.begin(), out.end(), renamed.begin(), renamed.end()), out.end());
    // Reading the written file gives both names back: B from the unchanged events, Renamed from
    // the rewritten one.
    const Loaded back = LoadPath((dir / "out.mid").string());
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.song->GetTrack(1)->GetName(), "B");
    EXPECT_EQ(back.song->GetTrack(2)->GetName(), "Renamed");
}

// At division 960, file tick t becomes song tick t * 240 / 960 rounded down, so file ticks 0 to 3
// are song tick 0. A note off that would fall on its note on's song tick, though later in the
// file, is moved one song tick on. In VelocityZeroOffToo the on is at file 4 (tick 1) and the off
// at file 6 (1.5, so 1) moves to 2. In LaterEventsOfTheTickGoFirst the control change at file 2
// stays at 0, ahead of the moved off; the note on at file 5 is tick 1, after it.
TEST(Reader, FineFilesRoundedDownKeepEveryNoteLongerThanNothing) {
    // Division 960: four file ticks make one song tick.
    struct Case {
        const char* name;
        Bytes body;
        std::vector<CMidiEvent> events;
    };
    const Case cases[] = {
        {"OffMovesOneTickLater",
         {0x00, 0x90, 0x3C, 0x64, 0x01, 0x80, 0x3C, 0x40},
         {{0, 0x90, 0x3C, 0x64, 1}, {1, 0x80, 0x3C, 0x40, 1}}},
        {"VelocityZeroOffToo",
         {0x04, 0x91, 0x3C, 0x64, 0x02, 0x3C, 0x00},
         {{1, 0x91, 0x3C, 0x64, 1}, {2, 0x91, 0x3C, 0x00, 1}}},
        {"LaterEventsOfTheTickGoFirst",
         {0x00, 0x90, 0x3C, 0x64, 0x01, 0x80, 0x3C, 0x40, 0x01, 0xB0, 0x07, 0x50, 0x03, 0x90, 0x3E,
          0x64},
         {{0, 0x90, 0x3C, 0x64, 1},
          {0, 0xB0, 0x07, 0x50, 1},
          {1, 0x80, 0x3C, 0x40, 1},
          {1, 0x90, 0x3E, 0x64, 1}}},
        {"AnOffOfTheSameFileTickStays", // the file's own zero-length note
         {0x00, 0x90, 0x3C, 0x64, 0x00, 0x80, 0x3C, 0x40},
         {{0, 0x90, 0x3C, 0x64, 1}, {0, 0x80, 0x3C, 0x40, 1}}},
        {"OtherKeysAndChannelsStay",
         {0x00, 0x90, 0x3C, 0x64, 0x01, 0x80, 0x3D, 0x40, 0x01, 0x81, 0x3C, 0x40},
         {{0, 0x90, 0x3C, 0x64, 1}, {0, 0x80, 0x3D, 0x40, 1}, {0, 0x81, 0x3C, 0x40, 1}}},
    };
    for (const Case& c : cases) {
        const Loaded r = LoadBytes(Cat({Header(0, 1, 960), Chunk(c.body)}));
        ASSERT_TRUE(r.ok) << c.name;
        const CEventList& list = r.song->GetTrack(1)->GetEventList();
        EXPECT_EQ(std::vector<CMidiEvent>(list.begin(), list.end()), c.events) << c.name;
    }
}

// Channel messages in the middle of a chunk are read by a quicker path than the ones in its last
// few bytes. Each body is read as it stands (its end by the careful path) and followed by a
// text event (all of it by the quick path): at every division, both give the same.
TEST(Reader, ChannelMessagesReadTheSameAnywhereInTheChunk) {
    struct Case {
        const char* name;
        Bytes body;
    };
    const Case cases[] = {
        {"Note", {0x00, 0x90, 0x3C, 0x64}},
        {"ClampedVelocity", {0x00, 0x90, 0x3C, 0xCC}},
        {"RunningStatusClamped", {0x00, 0x90, 0x3C, 0x40, 0x60, 0x3E, 0xCC}},
        {"PitchBendBothClamped", {0x00, 0xE0, 0xFF, 0x80}},
        {"ProgramClamped", {0x00, 0xC5, 0x99}},
        {"ChannelPressureRunning", {0x00, 0xD3, 0x40, 0x10, 0x50}},
        {"SecondProgramUnknown", {0x00, 0xC0, 0x05, 0x00, 0xC0, 0x06}},
        {"ChannelConflict", {0x00, 0x90, 0x3C, 0x40, 0x00, 0x91, 0x3C, 0x40}},
        {"StatusWhereDataBelongs", {0x00, 0x90, 0x3C, 0x90, 0x00, 0x3C, 0x00}},
        {"FourByteDelta", {0xFF, 0xFF, 0xFF, 0x7F, 0x90, 0x3C, 0x64}},
        {"TwoByteDeltas", {0x81, 0x00, 0x90, 0x3C, 0x64, 0x83, 0x60, 0x3C, 0x00}},
        {"SysExBetween", {0x00, 0x90, 0x3C, 0x64, 0x00, 0xF0, 0x02, 0x7E, 0xF7, 0x00, 0x3C, 0x00}},
        {"SystemCommonRunning", {0x00, 0xF3, 0x05, 0x00, 0x06, 0x00, 0x90, 0x3C, 0x64}},
        {"NoteOfNoLengthWhenFine",
         {0x00, 0x90, 0x3C, 0x64, 0x01, 0x80, 0x3C, 0x40, 0x01, 0xB0, 0x07, 0x50, 0x03, 0x90, 0x3E,
          0x64}},
        {"ZeroVelocityOffWhenFine", {0x04, 0x91, 0x3C, 0x64, 0x02, 0x3C, 0x00}},
        // The last event of each is read by the careful path unless the text event follows.
        {"TextAfterANote", {0x00, 0x90, 0x3C, 0x64, 0x00, 0xFF, 0x01, 0x03, 'a', 'b', 'c'}},
        {"SysExAfterANote", {0x00, 0x90, 0x3C, 0x64, 0x05, 0xF0, 0x03, 0x7E, 0x7F, 0xF7}},
        {"EscapeAfterANote", {0x00, 0x90, 0x3C, 0x64, 0x83, 0x00, 0xF7, 0x02, 0x01, 0x02}},
        {"EmptyMetaAfterANote", {0x00, 0x90, 0x3C, 0x64, 0x00, 0xFF, 0x7F, 0x00}},
        {"RunningStatusAcrossKeptEvents",
         {0x00, 0x90, 0x3C, 0x64, 0x00, 0xF0, 0x01, 0xF7, 0x00, 0xFF, 0x01, 0x00, 0x00, 0x3C,
          0x00}},
        {"MarkerAfterAMovedNoteOff",
         {0x00, 0x90, 0x3C, 0x64, 0x01, 0x80, 0x3C, 0x40, 0x01, 0xFF, 0x06, 0x02, 'm', 'k'}},
        {"NameTempoAndMeterAmongNotes",
         {0x00, 0x90, 0x3C, 0x64, 0x00, 0xFF, 0x03, 0x02, 'n',  'm',  0x00, 0xFF, 0x51, 0x03,
          0x07, 0xA1, 0x20, 0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08, 0x10, 0x3C, 0x00}},
        {"OnlyKeptEvents", {0x00, 0xFF, 0x01, 0x01, 'x', 0x10, 0xF0, 0x01, 0xF7}},
        {"FiveByteMetaLength", {0x00, 0xFF, 0x01, 0x80, 0x80, 0x80, 0x80, 0x00}},
        {"FiveByteDelta", {0x81, 0x80, 0x80, 0x80, 0x00, 0x90, 0x3C, 0x64}},
        {"DataBeforeStatus", {0x00, 0x3C, 0x64, 0x00, 0x90, 0x3C, 0x64}},
        {"RunningStatusAfterMeta", {0x00, 0xFF, 0x01, 0x00, 0x00, 0x3C, 0x64}},
    };
    // A text event of 16 'p' bytes, 20 bytes in all. Placed after each body, it moves the body's
    // last events away from the chunk end.
    const Bytes pad = Cat({{0x00, 0xFF, 0x01, 0x10}, Bytes(16, 'p')});
    // Drops text events of exactly 16 bytes, the pad. No case holds a text of that length, so only
    // the pad is dropped.
    auto events = [](const CEventList& list) {
        std::vector<CMidiEvent> out;
        for (const CMidiEvent& e : list) {
            if (!e.IsMeta(0x01) || e.GetBytes().size() != 16)
                out.push_back(e);
        }
        return out;
    };
    for (const Case& c : cases) {
        // Division 1 makes one file tick 240 song ticks, so FourByteDelta there is the
        // TimeBeyondLimit refusal, and both paths must refuse it alike. Division 960 reaches the
        // moved note-off cases.
        for (WORD division : {1, 96, 120, 240, 384, 480, 960}) {
            const Loaded careful = LoadBytes(Cat({Header(0, 1, division), Chunk(c.body)}));
            const Loaded quick =
                LoadBytes(Cat({Header(0, 1, division), Chunk(Cat({c.body, pad}))}));
            const std::string name = std::string(c.name) + " at " + std::to_string(division);
            ASSERT_EQ(quick.ok, careful.ok) << name;
            EXPECT_EQ(quick.errors, careful.errors) << name;
            // A refused pair must agree on the message; its song is not compared further.
            if (!careful.ok)
                continue;
            const CTrack* a = quick.song->GetTrack(1);
            const CTrack* b = careful.song->GetTrack(1);
            EXPECT_EQ(events(a->GetEventList()), events(b->GetEventList())) << name;
            EXPECT_EQ(events(quick.song->GetConductor()), events(careful.song->GetConductor()))
                << name;
            EXPECT_EQ(a->GetName(), b->GetName()) << name;
            EXPECT_EQ(quick.song->GetTempo(), careful.song->GetTempo()) << name;
            EXPECT_EQ(a->GetChannel(), b->GetChannel()) << name;
            EXPECT_EQ(a->GetInstrument(), b->GetInstrument()) << name;
        }
    }
}

// The length 0x87 0x68 = 1000 is read in full, so the note after it is found (one message). The
// name is cut to MAX_TRACK_NAME_BYTES.
TEST(Reader, LongNameIsBounded) {
    Bytes name(1000, 'n');
    const Bytes body = Cat({{0x00, 0xFF, 0x03, 0x87, 0x68}, name, {0x00, 0x90, 0x3C, 0x64}});
    const Loaded r = LoadBytes(Cat({Header(0, 1, 96), Chunk(body)}));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.song->GetTrack(1)->GetName(), std::string(MAX_TRACK_NAME_BYTES, 'n'));
    EXPECT_EQ(r.song->GetTrack(1)->GetMessageCount(), 1u);
    // A zero byte ends the name.
    const Loaded z =
        LoadBytes(Cat({Header(0, 1, 96), Chunk({0x00, 0xFF, 0x03, 0x04, 'a', 'b', 0, 'c'})}));
    EXPECT_EQ(z.song->GetTrack(1)->GetName(), "ab");
}

// In chunk 1, a note on 0x91, a text event, then a note by running status, which takes 0x91 as
// event 3. Chunk 2 starts with data bytes and takes the same status from the chunk before.
TEST(Reader, RunningStatusSpansMetaEventsAndChunksButNotFiles) {
    const Bytes file =
        Cat({Header(1, 2, 96),
             Chunk({0x00, 0x91, 0x3C, 0x64, 0x00, 0xFF, 0x01, 0x00, 0x00, 0x3E, 0x64}),
             Chunk({0x00, 0x40, 0x64})});
    auto song = NewSong();
    CMidiFile file1;
    ASSERT_TRUE(file1.ReadMemory(*song, file.data(), file.size()));
    EXPECT_EQ(song->GetTrack(1)->GetEvent(3)->GetStatus(), 0x91); // after the kept text
    EXPECT_EQ(song->GetTrack(2)->GetEvent(1)->GetStatus(), 0x91);
    // The same reader object: a next file may not lean on the last file's status.
    const Bytes second = Cat({Header(0, 1, 96), Chunk({0x00, 0x3C, 0x64})});
    auto song2 = NewSong();
    // The data byte before any status is refused as FileNotMidi. It is not read with the 0x91 left
    // over from the first file.
    EXPECT_EQ(file1.ReadMemory(*song2, second.data(), second.size()).error,
              EngineError::FileNotMidi);
}

// The meta-only first chunk is the conductor and takes no track number. 100 chunks therefore fill
// tracks 1 to 99 with no message, and track 1 gets the conductor's name. With 101 note chunks the
// load succeeds but reports kTooMany once, and the tracks up to 99 are still filled.
TEST(Reader, TrackNumberingAndExcessChunks) {
    const Bytes metaOnly = {0x00, 0xFF, 0x03, 0x01, 'C'};
    const Bytes note = {0x00, 0x90, 0x3C, 0x64};
    auto build = [&](const Bytes& first, int chunks) {
        Bytes f = Cat({Header(1, WORD(chunks), 96), Chunk(first)});
        for (int i = 1; i < chunks; ++i)
            f = Cat({f, Chunk(note)});
        return f;
    };
    const Loaded shifted = LoadBytes(build(metaOnly, 100));
    ASSERT_TRUE(shifted.ok);
    EXPECT_TRUE(shifted.errors.empty());
    EXPECT_EQ(shifted.song->GetTrack(99)->GetEventCount(), 1u);
    EXPECT_EQ(shifted.song->GetTrack(1)->GetName(), "C");

    const Loaded excess = LoadBytes(build(note, 101));
    EXPECT_TRUE(excess.ok);
    EXPECT_EQ(excess.errors, std::vector<std::string>{kTooMany});
    EXPECT_EQ(excess.song->GetTrack(99)->GetEventCount(), 1u);
}

TEST(Reader, OddButValidLayouts) {
    const Bytes note = {0x00, 0x90, 0x3C, 0x64};
    // End of Track ends nothing; a longer header is skipped; a header announcing no chunks
    // gives an empty song.
    const Bytes cases[] = {
        Cat({Header(0, 1, 96), Chunk(Cat({{0x00, 0xFF, 0x2F, 0x00}, note}))}),
        Cat({Text("MThd"), BE32(8), {0, 0, 0, 1, 0, 96, 0xAA, 0xBB}, Chunk(note)}),
    };
    for (const Bytes& b : cases) {
        const Loaded r = LoadBytes(b);
        ASSERT_TRUE(r.ok);
        // In both layouts the one note is the track's only event: End of Track is dropped, and the
        // extra header bytes are not read as events.
        EXPECT_EQ(r.song->GetTrack(1)->GetEventCount(), 1u);
    }
    // A header alone, promising zero chunks, loads with no track in use.
    const Loaded empty = LoadBytes(Header(1, 0, 96));
    EXPECT_TRUE(empty.ok);
    EXPECT_EQ(empty.song->GetUsedTrackCount(), 0);
}

// Chunks whose tag is not exactly MTrk, lower case included, are skipped whole by their length and
// do not count toward the header's chunk count. In BetweenTracks the header says two while three
// chunks are present. A foreign chunk after the last promised track is left alone without a
// message. Instrument 0 shows the garbage's program change never reached track 1.
TEST(Reader, OnlyTrackChunksAreTracks) {
    const Bytes note = {0x00, 0x90, 0x3C, 0x64};
    const Bytes garbage = {0x00, 0xC3, 0x05, 0x81, 0x90, 0x3E, 0x40}; // would load as events
    struct Case {
        const char* name;
        Bytes file;
        DWORD track1Events;
        DWORD track2Events;
    };
    const Case cases[] = {
        {"BeforeTheTrack", Cat({Header(0, 1, 96), Chunk(garbage, "XTrk"), Chunk(note)}), 1, 0},
        {"BetweenTracks",
         Cat({Header(1, 2, 96), Chunk(note), Chunk(garbage, "MThd"), Chunk(Cat({note, note}))}), 1,
         2},
        {"EmptyAndLowerCase",
         Cat({Header(1, 2, 96), Chunk({}, "JUNK"), Chunk(note), Chunk(garbage, "mtrk"),
              Chunk(note)}),
         1, 1},
        {"AfterTheLastTrack", Cat({Header(0, 1, 96), Chunk(note), Chunk(garbage, "XTrk")}), 1, 0},
    };
    for (const Case& c : cases) {
        const Loaded r = LoadBytes(c.file);
        ASSERT_TRUE(r.ok) << c.name;
        EXPECT_TRUE(r.errors.empty()) << c.name;
        EXPECT_EQ(r.song->GetTrack(1)->GetEventCount(), c.track1Events) << c.name;
        EXPECT_EQ(r.song->GetTrack(2)->GetEventCount(), c.track2Events) << c.name;
        EXPECT_EQ(r.song->GetTrack(1)->GetInstrument(), 0) << c.name;
    }
    // Nothing but other chunks where the header promises a track: the track is missing.
    const Loaded none = LoadBytes(Cat({Header(0, 1, 96), Chunk(garbage, "XTrk")}));
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.errors, std::vector<std::string>{kShortRead});
}

// Three layouts: SMF straight after the RMID form type, inside a data chunk, and after a LIST
// chunk. INFOabc is seven bytes, so RiffChunk adds a pad byte and the data chunk starts at an even
// offset; the load shows that pad is skipped.
TEST(Reader, ReadsBothRiffLayouts) {
    const Bytes smf = SimpleFile();
    const Bytes layouts[] = {
        Riff("RMID", smf),                    // header right after type
        Riff("RMID", RiffChunk("data", smf)), // the common layout
        Riff("RMID", Cat({RiffChunk("LIST", Text("INFOabc")), RiffChunk("data", smf)})),
    };
    for (const Bytes& b : layouts) {
        const Loaded r = LoadBytes(b);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.song->GetTempo(), 120);
        EXPECT_EQ(r.song->GetTrack(1)->GetEventCount(), 2u);
        EXPECT_EQ(r.song->GetTrack(1)->GetEvent(2)->GetTime(), 240u);
    }
}

// The last note lands exactly at MAX_FILE_SONG_TIME and is kept. One tick more is refused in
// DeltasSummingBeyondLimit.
TEST(Reader, TimeAtTheLimitIsAccepted) {
    const Loaded r = LoadBytes(Cat({Header(0, 1, 240), Chunk(LongGapsTo(MAX_FILE_SONG_TIME))}));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.song->GetTrack(1)->GetEventList().GetTail().GetTime(), MAX_FILE_SONG_TIME);
}

// A missing file, a folder and a named pipe all give the same open failure. A pipe with no writer
// would block an ordinary open for reading, so this also checks that the read returns.
TEST(Reader, FileErrors) {
    TempDir dir;
    const Loaded missing = LoadPath((dir / "nothing.mid").string());
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.errors, std::vector<std::string>{"Failed to open file."});
    const Loaded folder = LoadPath(dir.path.string());
    EXPECT_FALSE(folder.ok);
    EXPECT_EQ(folder.errors, std::vector<std::string>{"Failed to open file."});
    // A pipe is refused at once, not waited on for a writer.
    ASSERT_EQ(::mkfifo((dir / "fifo.mid").c_str(), 0600), 0);
    const Loaded fifo = LoadPath((dir / "fifo.mid").string());
    EXPECT_FALSE(fifo.ok);
    EXPECT_EQ(fifo.errors, std::vector<std::string>{"Failed to open file."});
    // A real file with SimpleFile's bytes loads by path just as it does from memory.
    WriteFileBytes(dir / "ok.mid", SimpleFile());
    const Loaded ok = LoadPath((dir / "ok.mid").string());
    EXPECT_TRUE(ok.ok);
    EXPECT_EQ(ok.song->GetTrack(1)->GetEventCount(), 2u);
}

} // namespace

namespace {

// The text length 0x89 0x93 0x70 is 9 * 16384 + 19 * 128 + 112 = 150000. Then come 40000 note ons,
// each with delta 1 and its own status, key i & 0x7F and velocity 0x40.
TEST(Reader, ReadsFromDiskAcrossBufferBoundaries) {
    // A long text event is read past the read buffer; many events are read across buffer
    // refills.
    Bytes body = {0x00, 0xFF, 0x01, 0x89, 0x93, 0x70}; // 150,000 bytes of text
    body.resize(body.size() + 150000, 't');
    for (int i = 0; i < 40000; ++i)
        body.insert(body.end(), {0x01, 0x90, BYTE(i & 0x7F), 0x40});
    TempDir dir;
    WriteFileBytes(dir / "big.mid", Cat({Header(0, 1, 240), Chunk(body)}));
    const Loaded r = LoadPath((dir / "big.mid").string());
    ASSERT_TRUE(r.ok);
    const CTrack* t = r.song->GetTrack(1);
    // The text event plus 40000 notes.
    ASSERT_EQ(t->GetEventCount(), 40001u);
    EXPECT_EQ(t->GetEventList().GetHead().GetBytes().size(), 150000u);
    // At division 240 the notes sit at song ticks 1 to 40000, so the last one, i = 39999, is at
    // 40000.
    EXPECT_EQ(t->GetEventList().GetTail(), CMidiEvent(40000, 0x90, (39999 & 0x7F), 0x40, 1));
}

} // namespace
