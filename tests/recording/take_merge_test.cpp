// The song's side of a recording: starting the take for the record track, converting time
// stamps, and merging the take where it was played.
#include "recording/take_clock.h"
#include "recording_test_util.h"
#include "song/musical_time.h"
#include "song/transport.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

// Records what the song asks of the input side; the test plays the take itself.
class FakeInput final : public IRecordingInput {
public:
    EngineResult StartRecording(WORD num, WORD den, WORD tempo_, WORD track_) override {
        take = CEventList();
        started = true;
        numerator = num;
        denominator = den;
        tempo = tempo_;
        track = track_;
        recording = true;
        return {};
    }
    WORD GetRecordTrackNumber() const override { return track; }
    bool IsRecording() const override { return recording; }
    void TempoChanged(WORD tempo_) override { tempoChanges.push_back(tempo_); }
    void StopRecording() override { recording = false; }
    CEventList ReleaseTake() override { return std::exchange(take, CEventList()); }
    void TakeMerged(WORD) override {}
    void SetThruDevice(HMIDIOUT) override {}

    // A take event `ms` after the start, at the recording's time signature and tempo.
    void Play(DWORD ms, DWORD msg) {
        take.AddTail(CMidiEvent(MillisecondsToTicks(ms, denominator, tempo), BYTE(msg),
                                BYTE(msg >> 8), BYTE(msg >> 16), BYTE(track)));
    }

    CEventList take;
    bool started = false; // StartRecording was called
    WORD numerator = 0, denominator = 0, tempo = 0, track = 0;
    bool recording = false;
    std::vector<WORD> tempoChanges;
};

TEST(TimeStampTicks, ConvertsWithTheSongsTimeSignatureAndTempo) {
    struct Case {
        DWORD ms;
        WORD denominator;
        WORD tempo;
        DWORD ticks;
    };
    const Case cases[] = {
        {1000, 4, 120, 480},
        {1000, 4, 60, 240}, // 3/4 at 60: the numerator plays no part
        {1000, 8, 120, 240},
        {1000, 2, 120, 960},
        {1, 4, 120, 0},
        // Past 2^32 / (240 × 120) ms a 32-bit product wraps; these must not.
        {149131, 4, 120, 71582},
        {3600000, 4, 120, 1728000},         // an hour
        {3600000, 1, 300, 17280000},        // an hour at the fastest tempo in whole notes
        {0xFFFFFFFFu, 1, 300, 0xFFFFFFFFu}, // beyond the last tick: saturates
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MillisecondsToTicks(c.ms, c.denominator, c.tempo), c.ticks)
            << c.ms << " ms at " << c.tempo << " in /" << c.denominator;
    }
}

TEST(TakeClock, EachStampIsTimedWithTheTempoInForceThen) {
    struct Case {
        const char* what;
        WORD denominator;
        WORD tempo;
        std::vector<std::pair<DWORD, WORD>> changes; // (ms, tempo)
        std::vector<std::pair<DWORD, DWORD>> stamps; // (ms, ticks)
    };
    const Case cases[] = {
        {"one tempo: as the single formula",
         4,
         120,
         {},
         {{0, 0}, {1000, 480}, {149131, 71582}, {0xFFFFFFFFu, 2061584301u}}},
        {"beyond the last tick: saturates", 1, 300, {{1000, 299}}, {{0xFFFFFFFFu, 0xFFFFFFFFu}}},
        {"slower from 1 s", 4, 120, {{1000, 60}}, {{500, 240}, {1000, 480}, {2000, 720}}},
        {"faster, then back",
         8,
         60,
         {{1000, 120}, {3000, 60}},
         {{999, 119}, {2000, 360}, {4000, 720}}},
        {"two changes in one millisecond: the last holds",
         4,
         120,
         {{1000, 300}, {1000, 60}},
         {{2000, 720}}},
        {"a late stamp from before the change", 4, 120, {{1000, 240}}, {{999, 479}}},
    };
    for (const Case& c : cases) {
        CTakeClock clock;
        clock.Start(c.denominator, c.tempo);
        for (auto [ms, tempo] : c.changes)
            clock.ChangeTempo(ms, tempo);
        for (auto [ms, ticks] : c.stamps)
            EXPECT_EQ(clock.Ticks(ms), ticks) << c.what << ", " << ms << " ms";
    }
}

// A stamp finer than a millisecond (a JACK port's, from its frame) decides the tick where
// whole milliseconds cannot: at 120 in 4/4 a tick lasts 2.083333 ms.
TEST(TakeClock, TheFractionOfAMillisecondCountsToo) {
    const struct {
        DWORD ms, fractionNs, ticks;
    } cases[] = {{2, 0, 0},       {2, 83'332, 0},        {2, 83'334, 1},
                 {4, 166'666, 1}, {4, 166'667, 2},       {999, 999'999, 479},
                 {1000, 0, 480},  {1000, 1'999'999, 480}}; // a fraction is below 1 ms
    CTakeClock clock;
    clock.Start(4, 120);
    for (const auto& c : cases)
        EXPECT_EQ(clock.Ticks(c.ms, c.fractionNs), c.ticks) << c.ms << " ms + " << c.fractionNs;
}

TEST(TakeClock, TheSongTellsTheRecordingOfEveryTempoChange) {
    CSong song;
    song.InitNew();
    FakeInput input;
    song.SetTempo(100); // not recording: nobody to tell
    ASSERT_TRUE(song.StartRecording(&input, 1, 0));
    song.SetTempo(90);
    song.SetTempo(400); // limited to 300
    input.StopRecording();
    song.SetTempo(80);
    EXPECT_EQ(input.tempoChanges, (std::vector<WORD>{90, 300}));
}

class TakeTest : public ::testing::Test {
protected:
    void SetUp() override { song.InitNew(); }
    CTrack& Track(WORD n) { return *song.GetTrack(n); }
    void Start(WORD measure, DWORD tick) {
        ASSERT_TRUE(song.StartRecording(&input, measure, tick));
        ASSERT_TRUE(input.started);
    }
    void StopAndMerge() {
        input.StopRecording();
        song.GetTrackList().MergeTake(input.ReleaseTake());
    }
    CSong song;
    FakeInput input;
    CapturedErrors errors;
};

TEST_F(TakeTest, WithoutRecordTrackNothingStarts) {
    Track(1).ClearRecord();
    song.SetChanged(FALSE);
    EXPECT_EQ(song.StartRecording(&input, 1).error, EngineError::NoRecordTrack);
    EXPECT_TRUE(errors.texts.empty()) << "the song shows nothing itself";
    EXPECT_FALSE(input.started);
}

TEST_F(TakeTest, StartsTheTakeForTheRecordTrack) {
    Track(1).ClearRecord();
    Track(7).SetRecord();
    song.SetTimeSignature(3, 4);
    song.SetTempo(90);
    song.SetChanged(FALSE);
    Start(2, 720);
    EXPECT_TRUE(song.IsChanged());
    EXPECT_EQ(input.track, 7);
    EXPECT_EQ(input.numerator, 3);
    EXPECT_EQ(input.denominator, 4);
    EXPECT_EQ(input.tempo, 90);
    EXPECT_TRUE(errors.texts.empty());
}

TEST_F(TakeTest, TakeStartedAtAMeasureLandsInIt) {
    Start(5, MeasureStartTick(5, 960));
    input.Play(1000, 0x403C90);
    input.Play(1500, 0x003C80);
    StopAndMerge();
    EXPECT_EQ(Events(Track(1)), (std::vector<Ev>{{4320, 0x90, 60}, {4560, 0x80, 60}}));
    EXPECT_TRUE(input.take.IsEmpty());
}

TEST_F(TakeTest, TakeStartedInsideAMeasureLandsWherePlayed) {
    // Old notes in measure 5 before and after the start at beat 3 (tick 4320).
    auto& ev = Track(1).GetEventList();
    ev.InsertSorted(NoteOn(3840, 50));
    ev.InsertSorted(NoteOff(4000, 50));
    ev.InsertSorted(NoteOn(4400, 52));
    ev.InsertSorted(NoteOff(4500, 52));
    Start(5, 4320);
    input.Play(0, 0x403C90);   // on the start beat
    input.Play(500, 0x003C80); // one beat later
    StopAndMerge();
    // The take lands at the start tick; the note before the start stays; the old note inside
    // the take's span is replaced.
    EXPECT_EQ(
        Events(Track(1)),
        (std::vector<Ev>{{3840, 0x90, 50}, {4000, 0x80, 50}, {4320, 0x90, 60}, {4560, 0x80, 60}}));
}

// Overdub: the take is added and every old event stays; a take event goes before old events
// of the same time, as InsertSorted puts it.
TEST_F(TakeTest, MergeModeAddsToTheSpan) {
    auto& ev = Track(1).GetEventList();
    ev.InsertSorted(NoteOn(4320, 50));
    ev.InsertSorted(NoteOff(4400, 50));
    ev.InsertSorted(NoteOn(4500, 52));
    ev.InsertSorted(NoteOff(4600, 52));
    song.GetTrackList().SetTakeMode(TakeMode::Merge);
    Start(5, 4320);
    input.Play(0, 0x403C90);
    input.Play(500, 0x003C80);
    StopAndMerge();
    EXPECT_EQ(Events(Track(1)), (std::vector<Ev>{{4320, 0x90, 60},
                                                 {4320, 0x90, 50},
                                                 {4400, 0x80, 50},
                                                 {4500, 0x90, 52},
                                                 {4560, 0x80, 60},
                                                 {4600, 0x80, 52}}));
}

TEST_F(TakeTest, ReplacesOldNotesInItsSpanAndKeepsTheRest) {
    auto& ev = Track(1).GetEventList();
    ev.InsertSorted(NoteOn(900, 40)); // begins before the take: its end stays
    ev.InsertSorted(NoteOff(1000, 40));
    ev.InsertSorted(NoteOn(1100, 41)); // inside: replaced with its end beyond the span
    ev.InsertSorted(NoteOff(3000, 41));
    ev.InsertSorted(NoteOn(2500, 42)); // after the take's last event: stays
    ev.InsertSorted(NoteOff(2600, 42));
    Start(2, 960);
    input.Play(0, 0x403C90);
    input.Play(1000, 0x003C80); // last take event at 960 + 480 = 1440
    StopAndMerge();
    EXPECT_EQ(Events(Track(1)), (std::vector<Ev>{{900, 0x90, 40},
                                                 {960, 0x90, 60},
                                                 {1000, 0x80, 40},
                                                 {1440, 0x80, 60},
                                                 {2500, 0x90, 42},
                                                 {2600, 0x80, 42}}));
    for (const CMidiEvent& e : Track(1).GetEventList())
        EXPECT_EQ(e.GetTrack(), 1);
}

TEST_F(TakeTest, HeldKeyLeavesItsNoteOn) {
    Start(1, 0);
    input.Play(0, 0x403C90);
    input.Play(250, 0x404090); // still held at the stop
    input.Play(500, 0x003C80);
    StopAndMerge();
    EXPECT_EQ(Events(Track(1)), (std::vector<Ev>{{0, 0x90, 60}, {120, 0x90, 64}, {240, 0x80, 60}}));
}

TEST_F(TakeTest, EmptyTakeChangesNothing) {
    // From tick 0 an empty take's span would reach the last tick if it were pasted.
    auto& ev = Track(1).GetEventList();
    ev.InsertSorted(NoteOn(10, 40));
    ev.InsertSorted(NoteOff(20, 40));
    const auto before = Events(Track(1));
    Start(1, 0);
    StopAndMerge();
    EXPECT_EQ(Events(Track(1)), before);
}

TEST_F(TakeTest, MergeOrdersEqualTimesAsInsertSortedDoes) {
    // Random takes and tracks with many equal times; the merge must give exactly what pasting
    // with InsertSorted event by event gives.
    unsigned seed = 12345;
    auto next = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        song.InitNew();
        auto& ev = Track(1).GetEventList();
        for (int i = 0; i < 30; ++i)
            ev.InsertSorted(CMidiEvent(next(40) * 10, BYTE(0xB0 + next(3)), BYTE(next(5))));
        const DWORD start = next(20) * 10;
        input = FakeInput();
        Start(1, start);
        DWORD t = 0;
        for (int i = 0; i < 20; ++i) {
            t += next(3) * 10; // equal times are common
            input.take.AddTail(CMidiEvent(t, 0xA0, BYTE(i), 0, 1));
        }
        // The reference: the measure paste's steps anchored at the start tick.
        CTrack expected;
        expected.GetEventList() = ev;
        expected.ClearRange(start, start + t);
        for (const CMidiEvent& e : input.take) {
            CMidiEvent copy = e;
            copy.SetTime(e.GetTime() + start);
            expected.GetEventList().InsertSorted(copy);
        }
        StopAndMerge();
        EXPECT_EQ(Events(Track(1)), Events(expected));
    }
}

} // namespace
