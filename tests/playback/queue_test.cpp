// The ring, the locked blocks and the queue builder, without a timer.
#include "platform/test/test_midi_out.h"
#include "playback/queue_builder.h"
#include "rtshared/locked_memory.h"
#include "song/song.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>

namespace {

struct RingDeleter {
    void operator()(EVENTRING* r) const { FreeRing(r); }
};
using RingPtr = std::unique_ptr<EVENTRING, RingDeleter>;

std::vector<QUEUEREC> Drain(EVENTRING* ring) {
    std::vector<QUEUEREC> out;
    QUEUEREC r;
    while (RingRead(ring, &r))
        out.push_back(r);
    return out;
}

TEST(LockedMemory, BlocksAreZeroedAlignedAndNameThemselves) {
    PLAYBACKBLOCK* b = AllocLockedBlock<PLAYBACKBLOCK>();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->hMem, static_cast<void*>(b));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % 64, 0u);
    EXPECT_EQ(b->wTempo.load(), 0);
    EXPECT_EQ(b->fPlay[99].load(), 0);
    FreeLockedBlock(b);
    EXPECT_EQ(AllocRing(0, 12), nullptr);
}

TEST(Ring, WrapsAndKeepsOrder) {
    RingPtr ring(AllocRing(3, sizeof(QUEUEREC)));
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring->lpEnd - ring->lpBase, 36);
    // Move both pointers to the last place, so the next write into the empty ring wraps.
    QUEUEREC r{};
    for (DWORD i = 0; i < 2; ++i) {
        r.dwMessage = i;
        ASSERT_TRUE(QueueWrite(ring.get(), r));
        ASSERT_TRUE(RingRead(ring.get(), &r));
    }
    EXPECT_EQ(ring->lpWrite, ring->lpBase + 24);
    r.dwMessage = 7;
    QueueWrite(ring.get(), r);
    EXPECT_EQ(ring->lpWrite, ring->lpBase);
    r.dwMessage = 8;
    QueueWrite(ring.get(), r);
    EXPECT_FALSE(ring->fFull.load());
    r.dwMessage = 9;
    QueueWrite(ring.get(), r); // the third record fills it
    EXPECT_TRUE(ring->fFull.load());
    r.dwMessage = 10;
    EXPECT_FALSE(QueueWrite(ring.get(), r)) << "a full ring must not overwrite unread records";
    auto got = Drain(ring.get());
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].dwMessage, 7u);
    EXPECT_EQ(got[2].dwMessage, 9u);

    QueueWrite(ring.get(), r);
    RingReset(ring.get());
    EXPECT_EQ(ring->dwCount.load(), 0u);
    EXPECT_EQ(ring->lpRead, ring->lpWrite);
    EXPECT_FALSE(RingRead(ring.get(), &r));
}

class QueueBuilderTest : public ::testing::Test {
protected:
    QueueBuilderTest() : ring(AllocRing(QUEUE_CAPACITY, sizeof(QUEUEREC))) { song.InitNew(); }
    void Add(WORD track, DWORD time, BYTE status, BYTE d1 = 0, BYTE d2 = 0) {
        song.GetTrack(track)->GetEventList().InsertSorted(
            CMidiEvent(time, status, d1, d2, BYTE(track)));
    }
    // What StartPlayback does to the song and the builder, without a device or a timer.
    void Begin(DWORD start = 0, bool metronome = false) {
        cursors = MakeCursors(song.GetTrackList());
        builder.Begin(&song.GetTrackList(), start, 4, 4);
        useMetronome = metronome;
    }
    const CMidiEvent* Next(DWORD start = 0) {
        return NextEvent(cursors, start, useMetronome ? &metronome : nullptr);
    }

    CSong song;
    RingPtr ring;
    CQueueBuilder builder;
    std::vector<CTrackCursor> cursors;
    CMetronomeSource metronome;
    bool useMetronome = false;
};

TEST_F(QueueBuilderTest, OneEventIsQueuedOnceWithDistanceZero) {
    Add(1, 100, 0x90, 60, 100);
    Begin();
    const CMidiEvent* e = Next();
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(builder.QueueEvent(ring.get(), e));
    EXPECT_EQ(ring->dwCount.load(), 0u) << "the first event only primes the slot";
    EXPECT_EQ(Next(), nullptr);
    builder.QueueEvent(ring.get(), nullptr);
    builder.QueueEvent(ring.get(), nullptr);
    auto got = Drain(ring.get());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].dwDelta, 0u);
    EXPECT_EQ(got[0].dwMessage, 0x643C90u) << "channel 1 substituted into 0x90";
    EXPECT_EQ(got[0].wTrack, 1);
}

TEST_F(QueueBuilderTest, RecordsCarryTheDistanceToTheNextAndTracksPlayInNumberOrder) {
    Add(3, 240, 0x80, 60, 0);
    Add(2, 240, 0x90, 64, 90);
    Add(2, 0, 0x90, 60, 90);
    Begin();
    builder.FillQueue(ring.get());
    auto got = Drain(ring.get());
    ASSERT_GE(got.size(), 5u);
    // The metronome (track 100) ticks on every beat and comes after the tracks on a tie.
    const std::pair<WORD, DWORD> expected[] = {{2, 0}, {100, 240}, {2, 0}, {3, 0}, {100, 240}};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(got[i].wTrack, expected[i].first) << i;
        EXPECT_EQ(got[i].dwDelta, expected[i].second) << i;
    }
}

TEST(QueueRecord, ChannelIsSubstitutedOnlyIntoChannelMessages) {
    struct {
        BYTE status, channel, expected;
    } cases[] = {{0x92, 5, 0x94}, {0x92, 127, 0x92}, {0xB0, 16, 0xBF},
                 {0xFC, 5, 0xFC}, {0xF1, 3, 0xF1},   {0xE7, 1, 0xE0}};
    for (auto c : cases) {
        const CMidiEvent e(0, c.status, 1, 2, 4);
        EXPECT_EQ(MakeQueueRecord(e, 0, c.channel).dwMessage & 0xFF, c.expected) << int(c.status);
    }
}

// The marker comes after the song's last event, with the first of the tracks that end last,
// before the metronome's tick of its tick; the song itself is not touched.
TEST_F(QueueBuilderTest, EndMarkerIsGeneratedAfterTheSongsLastEvent) {
    Add(3, 4798, 0x80, 60, 0);
    Add(7, 4798, 0x80, 61, 0);
    const std::vector<CMidiEvent> before(song.GetTrack(3)->GetEventList().begin(),
                                         song.GetTrack(3)->GetEventList().end());
    std::vector<CTrackCursor> cursors = MakeCursors(song.GetTrackList());
    CEndMarkerSource marker;
    marker.Begin(song.GetTrackList(), 4700);
    ASSERT_TRUE(marker.IsArmed());
    CMetronomeSource ticks;
    ticks.Begin(song.GetTrackList(), 4700, 4, 4, marker.GetTick() + 1);
    std::vector<std::tuple<DWORD, BYTE, BYTE>> got; // time, status, track
    while (const CMidiEvent* e = NextEvent(cursors, 4700, &ticks, nullptr, &marker)) {
        got.emplace_back(e->GetTime(), e->GetStatus(), e->GetTrack());
        if (got.size() == 5)
            break;
    }
    const std::vector<std::tuple<DWORD, BYTE, BYTE>> expected{{4798, 0x80, 3},
                                                              {4798, 0x80, 7},
                                                              {4800, STATUS_END_MARKER, 3},
                                                              {4800, STATUS_METRONOME_TICK, 100},
                                                              {5040, STATUS_METRONOME_TICK, 100}};
    EXPECT_EQ(got, expected);
    EXPECT_EQ(std::vector<CMidiEvent>(song.GetTrack(3)->GetEventList().begin(),
                                      song.GetTrack(3)->GetEventList().end()),
              before);

    // The builder queues it as the whole marker message.
    builder.Begin(&song.GetTrackList(), 0, 4, 4, {}, {}, true);
    builder.FillQueue(ring.get());
    DWORD time = 0;
    int markers = 0;
    for (const QUEUEREC& r : Drain(ring.get())) {
        if ((r.dwMessage & 0xFFFFFF) == END_MARKER_MESSAGE) {
            EXPECT_EQ(time, 4800u);
            ++markers;
        }
        time += r.dwDelta;
    }
    EXPECT_EQ(markers, 1);

    // An empty song ends at tick 1; a playback from after the marker has none.
    CSong empty;
    empty.InitNew();
    marker.Begin(empty.GetTrackList(), 0);
    ASSERT_NE(marker.Peek(), nullptr);
    EXPECT_EQ(marker.GetTick(), 1u);
    EXPECT_EQ(marker.Peek()->GetTrack(), 1);
    marker.Begin(song.GetTrackList(), 4801);
    EXPECT_EQ(marker.Peek(), nullptr);
}

// Only the tracks with both an instrument and a channel get a program change at the start.
TEST(Instruments, AreSentForTheTracksWithAnInstrumentAndAChannel) {
    CSong song;
    song.InitNew();
    song.GetTrack(2)->SetInstrument(41);
    song.GetTrack(3)->SetInstrument(41);
    song.GetTrack(3)->SetChannel(NO_CHANNEL, FALSE);
    song.GetTrack(20)->SetInstrument(1); // tracks after 16 have no channel
    song.GetTrack(20)->SetChannel(10, FALSE);
    CTestMidiOut out;
    SendInstruments(song.GetTrackList(), &out);
    EXPECT_EQ(out.Messages(), (std::vector<DWORD>{0x28C1, 0x00C9}));
}

TEST(TrackCursor, StepsOverMetaEventsAndYieldsTheTracksChannel) {
    CTrack track;
    track.SetChannel(5, FALSE);
    CEventList& list = track.GetEventList();
    const std::vector<BYTE> text{'t', 'x', 't'}, sysex{0x7E, 0xF7};
    list.AddTail(CMidiEvent::MakeMeta(0, 0x03, text));
    list.AddTail(CMidiEvent(0, 0x90, 60, 100));
    list.AddTail(CMidiEvent::MakeSysEx(10, 0xF0, sysex));
    list.AddTail(CMidiEvent::MakeMeta(20, 0x06, text));
    list.AddTail(CMidiEvent(20, 0x80, 60, 0));
    list.AddTail(CMidiEvent::MakeMeta(30, 0x05, text));
    const std::vector<CMidiEvent> before(list.begin(), list.end());

    CTrackCursor skipping(track);
    EXPECT_EQ(skipping.SkipTo(5)->GetTime(), 10u);
    EXPECT_EQ(skipping.TakeNext()->GetTime(), 10u);
    EXPECT_EQ(skipping.SkipTo(21), nullptr) << "only a meta event lies after 20";

    std::vector<CTrackCursor> cursors{CTrackCursor(track)};
    std::vector<DWORD> played;
    BYTE channel = 0;
    while (const CMidiEvent* e = NextEvent(cursors, 0, nullptr, &channel)) {
        EXPECT_FALSE(e->IsMeta());
        EXPECT_EQ(channel, 5);
        played.push_back(e->GetTime());
    }
    EXPECT_EQ(played, (std::vector<DWORD>{0, 10, 20}));
    EXPECT_EQ(cursors[0].TakeNext(), nullptr);
    // Playing reads the track: its events stay exactly as they were.
    EXPECT_EQ(std::vector<CMidiEvent>(list.begin(), list.end()), before);

    CTrack blank;
    CTrackCursor empty(blank);
    EXPECT_EQ(empty.SkipTo(0), nullptr);
    EXPECT_EQ(empty.TakeNext(), nullptr);
}

TEST_F(QueueBuilderTest, StartingAfterTheLastEventYieldsNothing) {
    Add(1, 100, 0x90, 60, 100);
    Begin(101);
    EXPECT_EQ(Next(101), nullptr);
    builder.FillQueue(ring.get());
    for (const QUEUEREC& r : Drain(ring.get()))
        ASSERT_EQ(r.wTrack, 100) << "only metronome ticks remain";
}

TEST_F(QueueBuilderTest, FillStopsAtSixHundredAndTopsUpWhatWasRead) {
    for (DWORD t = 0; t < 1000; ++t)
        Add(1, t * 10, 0x90, 60, BYTE(t % 2 ? 0 : 90));
    Begin();
    builder.FillQueue(ring.get());
    EXPECT_EQ(ring->dwCount.load(), 600u);
    EXPECT_TRUE(ring->fFull.load());
    builder.FillQueue(ring.get()); // a refill with no room writes nothing
    EXPECT_EQ(ring->dwCount.load(), 600u);
    QUEUEREC r;
    for (int i = 0; i < 50; ++i)
        RingRead(ring.get(), &r);
    builder.FillQueue(ring.get());
    EXPECT_EQ(ring->dwCount.load(), 600u);
    // Everything arrives once, in order, the last with distance 0.
    std::vector<QUEUEREC> all;
    for (;;) {
        auto part = Drain(ring.get());
        if (part.empty())
            break;
        all.insert(all.end(), part.begin(), part.end());
        builder.FillQueue(ring.get());
    }
    // 1000 notes and 800 metronome ticks (200 measures), less the 50 read above.
    EXPECT_EQ(all.size(), 1800u - 50u);
    EXPECT_EQ(all.back().dwDelta, 0u);
    DWORD tick = 480, notes = 0; // the 50 records read were the notes and beats before 480
    for (const QUEUEREC& r : all) {
        if (r.wTrack == 1) {
            ASSERT_EQ(tick % 10, 0u);
            ++notes;
        }
        tick += r.dwDelta;
    }
    EXPECT_EQ(tick, 800u * 240 - 240);
    EXPECT_GT(notes, 900u);
}

TEST_F(QueueBuilderTest, MetronomeTicksFollowTheTracksAndStopAtTheLimit) {
    // 3/4 empty song: 200 measures of 720 ticks, 600 beats, the last at 143760.
    CMetronomeSource m;
    m.Begin(song.GetTrackList(), 0, 3, 4);
    DWORD count = 0, last = 0;
    for (const CMidiEvent* t; (t = m.Peek()); m.Advance()) {
        last = t->GetTime();
        EXPECT_EQ(t->GetStatus(), 0xF1);
        EXPECT_EQ(t->GetTrack(), 100);
        ++count;
    }
    EXPECT_EQ(count, 600u);
    EXPECT_EQ(last, 143760u);

    // Ticks before the start are skipped; a tick at a track event's time comes after it.
    Add(5, 480, 0x90, 60, 90);
    Begin(300, true);
    metronome.Begin(song.GetTrackList(), 300, 4, 4);
    const CMidiEvent* e = Next(300);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetTrack(), 5);
    e = Next(300);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetTrack(), 100);
    EXPECT_EQ(e->GetTime(), 480u);
}

TEST_F(QueueBuilderTest, AnAbsurdTickDoesNotMakePlaybackAllocatePerBeat) {
    Add(1, 0, 0x90, 60, 90);
    Add(1, 0xFFFFFF00u, 0x80, 60, 0);
    CTrackList& tracks = song.GetTrackList();
    struct NullOut : IPlaybackOutput {
        BOOL StartPlayback(CTrackList&, const PlayRequest&, WORD, WORD, WORD) override {
            return TRUE;
        }
        void StopPlayback() override {}
        std::atomic<WORD>* GetTempoWord() override { return nullptr; }
    } out;
    ASSERT_TRUE(tracks.Play(&out, PlayRequest{}, 120, 4, 4));
    ASSERT_EQ(tracks.GetCount(), 100u);
    EXPECT_EQ(song.GetTrack(100)->GetEventCount(), 0u) << "ticks are generated, not stored";
    // The beats still run to the song's end.
    metronome.Begin(tracks, 0xFFFFF000u, 4, 4);
    const CMidiEvent* t = metronome.Peek();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetTime(), 0xFFFFF000u);
    tracks.Stop(&out, nullptr);
    EXPECT_EQ(tracks.GetCount(), 99u);
}

TEST_F(QueueBuilderTest, PlayFlagsAndInstrumentsComeFromTheTracks) {
    song.GetTrack(3)->SetPlay();
    song.GetTrack(99)->SetPlay();
    song.GetTrack(4)->SetInstrument(0x105); // only the low byte is shared
    PLAYBACKBLOCK* b = AllocLockedBlock<PLAYBACKBLOCK>();
    FillPlayFlags(song.GetTrackList(), *b);
    FillInstrumentFlags(song.GetTrackList(), *b);
    EXPECT_EQ(b->fPlay[3].load(), 1);
    EXPECT_EQ(b->fPlay[99].load(), 1);
    EXPECT_EQ(b->fPlay[4].load(), 0);
    EXPECT_EQ(b->bInstrument[4].load(), 5);
    EXPECT_EQ(b->bInstrument[3].load(), 0);
    FreeLockedBlock(b);
}

TEST_F(QueueBuilderTest, TheQueueIsSizedByTheDensestHalfSecondFromTheStart) {
    // At 120 bpm in 4/4 half a second is 240 ticks, with two metronome ticks in it.
    EXPECT_EQ(QueueCapacityFor(song.GetTrackList(), 0, 4, 120), QUEUE_CAPACITY) << "empty song";
    for (DWORD t = 0; t < 100; ++t)
        Add(1, t * 10, 0x90, 60, 100); // sparse: 24 events per half second
    // A burst of 2000 events inside 240 ticks, far into the song, in two tracks.
    for (DWORD i = 0; i < 1000; ++i) {
        Add(2, 5000 + i % 239, 0x90, 60, 100);
        Add(3, 5000 + i % 239, 0x80, 60, 0);
    }
    const DWORD extra = 240 / 240 + 1 + REFILL_EVERY;
    EXPECT_EQ(QueueCapacityFor(song.GetTrackList(), 0, 4, 120), 2000 + extra);
    EXPECT_EQ(QueueCapacityFor(song.GetTrackList(), 5239, 4, 120), QUEUE_CAPACITY)
        << "only what plays from the start counts";
    // Twice the tempo: twice the ticks in half a second.
    EXPECT_EQ(QueueCapacityFor(song.GetTrackList(), 0, 4, 240), 2000 + 480 / 240 + 1 + 50);
    for (DWORD i = 0; i < 300000; ++i)
        song.GetTrack(4)->GetEventList().AddTail(CMidiEvent(9000, 0xB0, 7, 100, 4));
    EXPECT_EQ(QueueCapacityFor(song.GetTrackList(), 0, 4, 120), QUEUE_MAX_CAPACITY);
}

} // namespace
