#include "region_test_util.h"
#include "song/adjust_region.h"
#include "song/measure_clip.h"
#include "song/song_hooks.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

class Region : public ::testing::Test {
protected:
    void SetUp() override { song.InitNew(); }
    CTrack& Track(WORD n) { return *song.GetTrack(n); }
    Events Of(WORD n) { return Contents(Track(n).GetEventList()); }

    CSong song;
    CMeasureClip clip;
};

TEST_F(Region, CopyTakesTheRegionsTicksRelativeToItsStart) {
    Fill(Track(1), {Cc(959, 1), Cc(960, 2), Cc(2879, 3), Cc(2880, 4)});
    Track(1).GetEventList().GetHead().SetPlayChannel(5);
    const Events before = Of(1);

    clip.CopyRegion(song, 1, 2, 2, 3);
    ASSERT_EQ(clip.GetListCount(), 2u);
    EXPECT_EQ(clip.GetLength(), 1920u);
    EXPECT_EQ(Contents(clip.GetList(0)), (Events{Cc(0, 2), Cc(1919, 3)}));
    EXPECT_TRUE(clip.GetList(1).IsEmpty());
    EXPECT_EQ(clip.GetList(0).GetHead().GetTrack(), 1); // every field is kept
    EXPECT_EQ(Of(1), before);

    // A new copy replaces the old one.
    clip.CopyRegion(song, 1, 1, 1, 1);
    ASSERT_EQ(clip.GetListCount(), 1u);
    EXPECT_EQ(Contents(clip.GetList(0)), (Events{Cc(959, 1)}));
    EXPECT_EQ(clip.GetList(0).GetHead().GetPlayChannel(), 5);
}

enum class Op { Copy, LeaveHole, DeleteHole };

// One track in 4/4: the song before, the region's measures, the operation, then the song
// after and the copied list.
struct CutCase {
    const char* name;
    Events song;
    WORD firstMeasure, lastMeasure;
    Op op;
    Events after, copied;
};

TEST_F(Region, CopyAndCutTable) {
    const Events beganBefore = {On(900, 60), Off(1000, 60)};
    const Events endsAfter = {On(1900, 60), Off(2100, 60), Cc(2500, 1)};
    const Events endsInside = {On(900, 60), Cc(1200, 7), Off(1500, 60), On(2000, 62),
                               Off(2100, 62)};
    const CutCase cases[] = {
        {"began before, copy", beganBefore, 2, 2, Op::Copy, beganBefore, {}},
        {"began before, leave hole", beganBefore, 2, 2, Op::LeaveHole, beganBefore, {}},
        {"began before, delete hole",
         beganBefore,
         2,
         2,
         Op::DeleteHole,
         {On(900, 60), Off(960, 60)},
         {}},
        {"ends after, copy", endsAfter, 2, 2, Op::Copy, endsAfter, {On(940, 60), Off(1140, 60)}},
        {"ends after, leave hole",
         endsAfter,
         2,
         2,
         Op::LeaveHole,
         {Cc(2500, 1)},
         {On(940, 60), Off(1140, 60)}},
        {"ends after, delete hole",
         endsAfter,
         2,
         2,
         Op::DeleteHole,
         {Cc(1540, 1)},
         {On(940, 60), Off(1140, 60)}},
        {"delete hole of measure 1",
         {Cc(500, 1), Cc(1000, 2)},
         1,
         1,
         Op::DeleteHole,
         {Cc(40, 2)},
         {Cc(500, 1)}},
        {"bounds",
         {Cc(959, 1), Cc(960, 2), Cc(2879, 3), Cc(2880, 4)},
         2,
         3,
         Op::DeleteHole,
         {Cc(959, 1), Cc(960, 4)},
         {Cc(0, 2), Cc(1919, 3)}},
        // The end of a note begun before the hole stays ahead of the events that move back.
        {"end inside the hole",
         endsInside,
         2,
         2,
         Op::DeleteHole,
         {On(900, 60), Off(960, 60), On(1040, 62), Off(1140, 62)},
         {Cc(240, 7)}},
        {"held note",
         {On(1000, 60), Cc(1100, 1), Off(3000, 61)},
         2,
         2,
         Op::LeaveHole,
         {Off(3000, 61)},
         {On(40, 60), Cc(140, 1)}},
        {"first measure after last", endsAfter, 3, 2, Op::DeleteHole, endsAfter, {}},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        song.InitNew();
        Fill(Track(1), c.song);
        switch (c.op) {
        case Op::Copy:
            clip.CopyRegion(song, 1, 1, c.firstMeasure, c.lastMeasure);
            break;
        case Op::LeaveHole:
            clip.CutLeaveHole(song, 1, 1, c.firstMeasure, c.lastMeasure);
            break;
        case Op::DeleteHole:
            clip.CutDeleteHole(song, 1, 1, c.firstMeasure, c.lastMeasure);
            break;
        }
        EXPECT_EQ(Of(1), c.after);
        EXPECT_TRUE(Track(1).GetEventList().IsTimeOrdered());
        ASSERT_EQ(clip.GetListCount(), 1u);
        EXPECT_EQ(Contents(clip.GetList(0)), c.copied);
    }
}

TEST_F(Region, CutsTouchOnlyTheRegionsTracks) {
    for (WORD n = 1; n <= 4; ++n)
        Fill(Track(n), {Cc(100, BYTE(n)), Cc(2000, BYTE(n))});
    clip.CutDeleteHole(song, 2, 3, 1, 1);
    EXPECT_EQ(clip.GetListCount(), 2u);
    EXPECT_EQ(Of(1), (Events{Cc(100, 1), Cc(2000, 1)}));
    EXPECT_EQ(Of(2), (Events{Cc(1040, 2)}));
    EXPECT_EQ(Of(3), (Events{Cc(1040, 3)}));
    EXPECT_EQ(Of(4), (Events{Cc(100, 4), Cc(2000, 4)}));

    clip.CopyRegion(song, 3, 2, 1, 1); // first track after the last: nothing
    EXPECT_TRUE(clip.IsEmpty());
}

TEST_F(Region, PasteReplacesTheDestinationMeasures) {
    // Track 1: a note in measure 4, one from measure 4 into 5, one inside 5, one from 5 into 6,
    // one in 6. The clip: one measure of track 2.
    Fill(Track(1), {On(2900, 60), Off(3000, 60), On(3800, 62), On(3900, 64), Off(3900, 62),
                    Off(4000, 64), On(4700, 65), On(4850, 67), Off(4900, 65), Off(4950, 67)});
    Fill(Track(2), {On(10, 70), Off(20, 70)});
    clip.CopyRegion(song, 2, 2, 1, 1);
    ASSERT_TRUE(clip.Paste(song, 1, 5));
    EXPECT_EQ(Of(1), (Events{On(2900, 60), Off(3000, 60), On(3800, 62), On(3850, 70), Off(3860, 70),
                             Off(3900, 62), On(4850, 67), Off(4950, 67)}));
    for (const CMidiEvent& e : Track(1).GetEventList())
        EXPECT_EQ(e.GetTrack(), 1);
    EXPECT_EQ(clip.GetListCount(), 1u); // the clip can be pasted again
    EXPECT_EQ(Contents(clip.GetList(0)), (Events{On(10, 70), Off(20, 70)}));
}

TEST_F(Region, PasteStopsAfterTrack99AndEmptyListsClear) {
    Fill(Track(1), {Cc(5, 1)});
    Fill(Track(98), {Cc(1000, 98)});
    Fill(Track(99), {Cc(1000, 99)});
    clip.CopyRegion(song, 1, 3, 1, 1);
    ASSERT_TRUE(clip.Paste(song, 99, 2));
    EXPECT_EQ(Of(99), (Events{Cc(965, 1)}));
    EXPECT_EQ(Track(99).GetEventList().GetHead().GetTrack(), 99);
    EXPECT_EQ(Of(98), (Events{Cc(1000, 98)}));

    // Track 3 was empty: its list clears measure 2 of track 98.
    ASSERT_TRUE(clip.Paste(song, 96, 2));
    EXPECT_TRUE(Track(98).GetEventList().IsEmpty());
}

TEST_F(Region, PasteKeepsTheOrderOfOneTick) {
    // A take as the recording merge hands it over, in the order it was played: a note struck
    // and released in one tick, and a key re-struck in one tick.
    CTrack take;
    Fill(take,
         {On(0, 60), Off(0, 60), Cc(0, 1), On(100, 62), Off(200, 62), On(200, 62), Off(300, 62)});
    CMeasureClip merge(FALSE);
    merge.AddTakeList(take);
    EXPECT_EQ(merge.GetLength(), 301u);
    EXPECT_EQ(&merge.GetList(0), &take.GetEventList()); // the take's own list
    // Track 1 holds a note of the same key that ends where the take begins.
    Fill(Track(1), {On(800, 60), Off(960, 60)});
    ASSERT_TRUE(merge.Paste(song, 1, 2));
    EXPECT_EQ(Of(1), (Events{On(800, 60), Off(960, 60), On(960, 60), Off(960, 60), Cc(960, 1),
                             On(1060, 62), Off(1160, 62), On(1160, 62), Off(1260, 62)}));

    // A copied region comes back in the order it was taken.
    const Events taken = Of(1);
    clip.CopyRegion(song, 1, 1, 1, 2);
    ASSERT_TRUE(clip.Paste(song, 2, 1));
    EXPECT_EQ(Of(2), taken);
}

TEST_F(Region, AnEmptyTakeChangesNothing) {
    Fill(Track(1), {On(0, 60), Off(100, 60), Cc(5000, 1)});
    const Events before = Of(1);
    CTrack take;
    CMeasureClip merge(FALSE);
    merge.AddTakeList(take);
    ASSERT_EQ(merge.GetLength(), 0u);
    ASSERT_TRUE(merge.Paste(song, 1, 1)); // a clip of no length clears nothing
    EXPECT_EQ(Of(1), before);
}

TEST_F(Region, OwningClipCopiesAHandedInList) {
    CTrack take;
    Fill(take, {Cc(3, 1)});
    clip.AddTakeList(take);
    take.GetEventList().RemoveAll();
    EXPECT_EQ(Contents(clip.GetList(0)), (Events{Cc(3, 1)}));
    clip.DeleteAll();
    EXPECT_TRUE(clip.IsEmpty());
    EXPECT_EQ(clip.GetLength(), 0u);
}

TEST_F(Region, PasteRepeatedlyStepsByTheClipsMeasures) {
    Fill(Track(1), {Cc(0, 1), Cc(1919, 2)});
    clip.CopyRegion(song, 1, 1, 1, 2);
    ASSERT_EQ(clip.GetMeasureCount(song), 2u);
    ASSERT_TRUE(clip.PasteRepeatedly(song, 5, 10, 3));
    EXPECT_EQ(Of(5), (Events{Cc(8640, 1), Cc(10559, 2), Cc(10560, 1), Cc(12479, 2), Cc(12480, 1),
                             Cc(14399, 2)}));
    ASSERT_TRUE(clip.PasteRepeatedly(song, 6, 1, 0));
    EXPECT_TRUE(Track(6).GetEventList().IsEmpty());
}

TEST_F(Region, PastesThatWouldPassTheLastTickAreRefused) {
    // A thousand measures of 16/1; the 280th copy would end past the 32-bit tick range.
    song.SetTimeSignature(16, 1);
    Fill(Track(1), {Cc(0, 1)});
    clip.CopyRegion(song, 1, 1, 1, 1000);
    EXPECT_FALSE(clip.PasteRepeatedly(song, 2, 1, 300));
    const Events pasted = Of(2);
    ASSERT_EQ(pasted.size(), 279u);
    for (std::size_t i = 0; i < pasted.size(); ++i)
        EXPECT_EQ(pasted[i].time, DWORD(i) * 15360000u) << i; // nothing wrapped to the start

    // A copied note off far after its region keeps a paste from fitting.
    song.SetTimeSignature(4, 4);
    Fill(Track(3), {On(0, 60), Off(0xFFFFFF00u, 60)});
    clip.CopyRegion(song, 3, 3, 1, 1);
    Fill(Track(4), {Cc(1000, 4)});
    EXPECT_FALSE(clip.Paste(song, 4, 2));
    EXPECT_EQ(Of(4), (Events{Cc(1000, 4)}));
    EXPECT_TRUE(clip.Paste(song, 4, 1));
    EXPECT_FALSE(clip.Paste(song, 4, 0));
}

TEST_F(Region, MeasureCountFollowsTheTimeSignature) {
    EXPECT_EQ(clip.GetMeasureCount(song), 0u);
    clip.CopyRegion(song, 1, 1, 2, 3);
    EXPECT_EQ(clip.GetMeasureCount(song), 2u);
    song.SetTimeSignature(3, 4);
    EXPECT_EQ(clip.GetMeasureCount(song), 3u);
    song.SetTimeSignature(16, 1);
    EXPECT_EQ(clip.GetMeasureCount(song), 1u);
}

struct CursorCount {
    static inline int shown = 0, depth = 0;
    static void Begin() { ++shown, ++depth; }
    static void End() { --depth; }
};

TEST_F(Region, LongOperationsShowTheWaitCursor) {
    SongHooks& hooks = GetSongHooks();
    const SongHooks saved = hooks;
    hooks.beginWaitCursor = &CursorCount::Begin;
    hooks.endWaitCursor = &CursorCount::End;
    const std::function<void()> ops[] = {
        [&] { clip.CopyRegion(song, 1, 1, 1, 1); },
        [&] { clip.CutLeaveHole(song, 1, 1, 1, 1); },
        [&] { clip.CutDeleteHole(song, 1, 1, 1, 1); },
        [&] { (void)clip.Paste(song, 1, 1); },
        [&] { (void)clip.PasteRepeatedly(song, 1, 1, 2); },
        [&] {
            AdjustRegion(song, 1, 1, 1, 1, ADJUST_PITCH, {0, 1});
        },
        [&] { clip.DeleteAll(); },
    };
    for (const auto& op : ops) {
        SCOPED_TRACE(&op - ops);
        CursorCount::shown = 0;
        op();
        EXPECT_GT(CursorCount::shown, 0);
        EXPECT_EQ(CursorCount::depth, 0);
    }
    CursorCount::shown = 0;
    (void)clip.GetMeasureCount(song);
    EXPECT_EQ(CursorCount::shown, 0);
    hooks = saved;
}

// AdjustRegion over track 1 in 4/4, measure 2 (ticks 960-1919) unless stated.
struct AdjustCase {
    const char* name;
    Events song;
    WORD mode;
    AdjustAmounts amounts;
    Events after;
    WORD firstTrack = 1, lastTrack = 1;
};

TEST_F(Region, AdjustRegionTable) {
    const Events notes = {On(900, 50),       On(1000, 60, 30), Off(1100, 50), Off(1200, 60),
                          On(1300, 10, 120), Off(2000, 10),    On(2000, 70)};
    const AdjustCase cases[] = {
        {"volume up is limited to 127",
         notes,
         ADJUST_VOLUME,
         {20, 99},
         {On(900, 50), On(1000, 60, 50), Off(1100, 50), Off(1200, 60), On(1300, 10, 127),
          Off(2000, 10), On(2000, 70)}},
        // A note on at velocity 0 would be a note off: the note would vanish.
        {"volume down keeps the note",
         notes,
         ADJUST_VOLUME,
         {-50, 0},
         {On(900, 50), On(1000, 60, 1), Off(1100, 50), Off(1200, 60), On(1300, 10, 70),
          Off(2000, 10), On(2000, 70)}},
        {"volume leaves note offs alone",
         {{1000, 0x80, 60, 64}, {1001, 0x90, 60, 0}},
         ADJUST_VOLUME,
         {20, 0},
         {{1000, 0x80, 60, 64}, {1001, 0x90, 60, 0}}},
        // The note off of the note begun before the region keeps its key; the note off after
        // the region follows its note on.
        {"pitch up",
         notes,
         ADJUST_PITCH,
         {0, 12},
         {On(900, 50), On(1000, 72, 30), Off(1100, 50), Off(1200, 72), On(1300, 22, 120),
          Off(2000, 22), On(2000, 70)}},
        {"pitch down stops at 0",
         notes,
         ADJUST_PITCH,
         {0, -20},
         {On(900, 50), On(1000, 40, 30), Off(1100, 50), Off(1200, 40), On(1300, 0, 120),
          Off(2000, 0), On(2000, 70)}},
        {"pitch up stops at 127",
         {On(1000, 100), Off(1100, 100)},
         ADJUST_PITCH,
         {0, 100},
         {On(1000, 127), Off(1100, 127)}},
        // An octave up must not hand the lower note's re-keyed end to the upper note.
        {"overlapping octave",
         {On(1000, 60), On(1010, 72), Off(1100, 60), Off(1200, 72)},
         ADJUST_PITCH,
         {0, 12},
         {On(1000, 72), On(1010, 84), Off(1100, 72), Off(1200, 84)}},
        {"mode 3", notes, 3, {20, 12}, notes},
        {"first track after last", notes, ADJUST_PITCH, {0, 12}, notes, 2, 1},
    };
    for (const AdjustCase& c : cases) {
        SCOPED_TRACE(c.name);
        song.InitNew();
        Fill(Track(1), c.song);
        AdjustRegion(song, c.firstTrack, c.lastTrack, 2, 2, c.mode, c.amounts);
        EXPECT_EQ(Of(1), c.after);
    }
}

TEST_F(Region, AdjustRegionCoversItsTracksAndMeasures) {
    for (WORD n = 1; n <= 3; ++n)
        Fill(Track(n),
             {On(0, 60), Off(10, 60), On(1000, 60), Off(1010, 60), On(2000, 60), Off(2010, 60)});
    AdjustRegion(song, 2, 3, 1, 2, ADJUST_PITCH, {0, 1});
    EXPECT_EQ(Of(1)[2].data1, 60);
    for (WORD n = 2; n <= 3; ++n)
        EXPECT_EQ(Of(n), (Events{On(0, 61), Off(10, 61), On(1000, 61), Off(1010, 61), On(2000, 60),
                                 Off(2010, 60)}));
    EXPECT_FALSE(song.IsChanged()); // the commands mark the song
}

} // namespace
