// The Track View's Qt-free parts: geometry and scrolling arithmetic, the region's drag rules and
// the index of occupied measures.
#include "song/measure_clip.h"
#include "song/song.h"
#include "trackview/grid_geometry.h"
#include "trackview/measure_index.h"
#include "trackview/measure_region.h"

#include <gtest/gtest.h>
#include <set>
#include <tuple>

namespace {

// H 19 (W 15), property columns 300 pixels wide, an 800 × 400 viewport.
GridGeometry Geo(int hScroll = 0, int vScroll = 0, int width = 800, int height = 400) {
    GridGeometry g;
    g.rowHeight = 19;
    g.gridLeft = 300;
    g.clientWidth = width;
    g.clientHeight = height;
    g.hScroll = hScroll;
    g.vScroll = vScroll;
    return g;
}

} // namespace

// ---- Geometry --------------------------------------------------------------------------------

struct PointerCase {
    int x;
    int hScroll;
    std::int64_t measure;
};

class PointerToMeasure : public testing::TestWithParam<PointerCase> {};

TEST_P(PointerToMeasure, FivePixelRule) {
    const PointerCase c = GetParam();
    EXPECT_EQ(Geo(c.hScroll).MeasureAt(c.x), c.measure);
}

// Cells start at G + 4 = 304 and are 15 wide: measure 1 is 304-318, measure 2 319-333.
INSTANTIATE_TEST_SUITE_P(
    Cases, PointerToMeasure,
    testing::Values(PointerCase{304, 0, 1},         // first pixel of the first visible cell
                    PointerCase{300, 0, 1},         // the inset before it counts to it too
                    PointerCase{318, 0, 1},         // last pixel of measure 1
                    PointerCase{319, 0, 1},         // leftmost column of measure 2 counts left
                    PointerCase{320, 0, 2},         // then measure 2
                    PointerCase{334, 0, 2},         // leftmost column of measure 3 counts left
                    PointerCase{304, 10, 11},       // first visible cell when scrolled
                    PointerCase{319, 10, 11},       // and its right neighbour's first column
                    PointerCase{320, 70000, 70002}, // far beyond 16 bits
                    PointerCase{100, 0, -12}));     // far left of the grid (callers clamp)

TEST(GridGeometry, CellsAndRows) {
    const GridGeometry g = Geo(3, 2);
    EXPECT_EQ(g.MeasureWidth(), 15);
    EXPECT_EQ(g.MeasureLeft(4), 304);
    EXPECT_EQ(g.MeasureLeft(5), 319);
    EXPECT_EQ(g.RowTop(2), 0);
    EXPECT_EQ(g.RowTop(3), 19);
    EXPECT_EQ(g.RowAt(0), 2);
    EXPECT_EQ(g.RowAt(18), 2);
    EXPECT_EQ(g.RowAt(19), 3);
    EXPECT_EQ(Geo().RowAt(-5), 0);
    // Far measures do not overflow a 32-bit pixel position.
    EXPECT_EQ(Geo().MeasureLeft(300000000), 304 + std::int64_t(299999999) * 15);
}

TEST(GridGeometry, VisibleMeasuresAndRanges) {
    // 800 - 304 = 496 pixels of cells: 33 whole measures and a part of the 34th.
    GridGeometry g = Geo(5);
    EXPECT_EQ(g.WholeMeasures(), 33);
    EXPECT_EQ(g.LastVisibleMeasure(), 39);
    // 400 / 19 = 21 rows fit: 100 - 21.
    EXPECT_EQ(g.VScrollMax(), 79);
    // Grid 500 wide: 33 measures fit; a song of 100 measures scrolls to 100 - 33 + 2.
    EXPECT_EQ(g.HScrollMax(100), 69);
    EXPECT_EQ(g.HScrollMax(0), 0); // empty song
    EXPECT_EQ(g.HScrollMax(70000), 69969);
    // A window taller than 100 rows does not scroll.
    EXPECT_EQ(Geo(0, 0, 800, 2000).VScrollMax(), 0);
    // Narrower than the property columns: no grid at all.
    EXPECT_EQ(Geo(0, 0, 200, 400).GridWidth(), 0);
}

struct ScrollCase {
    const char* name;
    bool horizontal;
    UINT code;
    int pos;
    int scroll;
    int width;
    int delta;
};

class ScrollCodes : public testing::TestWithParam<ScrollCase> {};

TEST_P(ScrollCodes, Delta) {
    const ScrollCase c = GetParam();
    GridGeometry g = Geo(c.horizontal ? c.scroll : 0, c.horizontal ? 0 : c.scroll, c.width);
    const int d = c.horizontal ? g.HScrollDelta(c.code, c.pos, 69) : g.VScrollDelta(c.code, c.pos);
    EXPECT_EQ(d, c.delta) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, ScrollCodes,
                         testing::Values(ScrollCase{"line up", false, 0, 0, 5, 800, -1},
                                         ScrollCase{"line down", false, 1, 0, 5, 800, 1},
                                         ScrollCase{"page up", false, 2, 0, 5, 800, -21},
                                         ScrollCase{"page down", false, 3, 0, 5, 800, 21},
                                         ScrollCase{"thumb position ignored", false, 4, 30, 5, 800,
                                                    0},
                                         ScrollCase{"thumb track", false, 5, 30, 5, 800, 25},
                                         ScrollCase{"top", false, 6, 0, 5, 800, -5},
                                         ScrollCase{"bottom", false, 7, 0, 5, 800, 74},
                                         ScrollCase{"end scroll", false, 8, 0, 5, 800, 0},
                                         ScrollCase{"line left", true, 0, 0, 5, 800, -2},
                                         ScrollCase{"line right", true, 1, 0, 5, 800, 2},
                                         ScrollCase{"page left", true, 2, 0, 40, 800, -33},
                                         ScrollCase{"page right", true, 3, 0, 5, 800, 33},
                                         ScrollCase{"thumb track right", true, 5, 12, 5, 800, 7},
                                         ScrollCase{"home", true, 6, 0, 40, 800, -40},
                                         ScrollCase{"end", true, 7, 0, 40, 800, 29},
                                         ScrollCase{"narrow page left", true, 2, 0, 5, 200, -1},
                                         ScrollCase{"narrow page right", true, 3, 0, 5, 200, 1}),
                         [](const testing::TestParamInfo<ScrollCase>& i) {
                             std::string n = i.param.name;
                             for (char& ch : n)
                                 if (ch == ' ')
                                     ch = '_';
                             return n;
                         });

TEST(GridGeometry, UpdateRectangleToRowsAndMeasures) {
    const GridGeometry g = Geo(10, 3);
    GridGeometry::Span rows = g.RowsIn(0, 399);
    EXPECT_EQ(rows.first, 3);
    EXPECT_EQ(rows.last, 24);
    rows = g.RowsIn(38, 38);
    EXPECT_EQ(rows.first, 5);
    EXPECT_EQ(rows.last, 5);
    EXPECT_EQ(Geo(0, 90).RowsIn(0, 399).last, 99); // nothing below track 99
    GridGeometry::Span m = g.MeasuresIn(0, 799);
    EXPECT_EQ(m.first, 11);
    EXPECT_EQ(m.last, 44);
    m = g.MeasuresIn(319, 333); // exactly the second visible cell
    EXPECT_EQ(m.first, 12);
    EXPECT_EQ(m.last, 12);
    EXPECT_TRUE(g.MeasuresIn(0, 250).Empty()); // property columns only
}

// ---- Region ----------------------------------------------------------------------------------

namespace {

using Cells = std::set<std::pair<int, int>>;

Cells CellsOf(int m1, int m2, int t1, int t2) {
    Cells c;
    for (int m = std::min(m1, m2); m <= std::max(m1, m2); ++m)
        for (int t = std::min(t1, t2); t <= std::max(t1, t2); ++t)
            c.insert({m, t});
    return c;
}

// Cells flipped an odd number of times by the changed blocks.
Cells Flipped(const std::vector<CellBlock>& blocks) {
    Cells c;
    for (const CellBlock& b : blocks)
        for (const auto& cell : CellsOf(b.m1, b.m2, b.t1, b.t2))
            if (!c.erase(cell))
                c.insert(cell);
    return c;
}

Cells SymmetricDifference(const Cells& a, const Cells& b) {
    Cells out;
    for (const auto& c : a)
        if (!b.count(c))
            out.insert(c);
    for (const auto& c : b)
        if (!a.count(c))
            out.insert(c);
    return out;
}

} // namespace

TEST(MeasureRegion, DragBackwardsIsStoredInOrder) {
    CMeasureRegion r;
    std::vector<CellBlock> changed;
    r.BeginDrag(5, 3, false, &changed);
    EXPECT_TRUE(r.IsTracking());
    r.DragTo(2, 1, &changed);
    r.EndDrag(2, 1);
    EXPECT_FALSE(r.IsTracking());
    EXPECT_EQ(r.Block(), (CellBlock{2, 5, 1, 3}));
    EXPECT_EQ(r.left, 2);
    EXPECT_EQ(r.bottom, 3);
}

TEST(MeasureRegion, ShiftClickExtendsFromTheTopLeftCell) {
    struct Case {
        int m, t;
        CellBlock expected;
    };
    for (const Case& c : {Case{8, 6, {2, 8, 1, 6}}, Case{1, 1, {1, 2, 1, 1}}}) {
        CMeasureRegion r;
        std::vector<CellBlock> changed;
        // A region 2..5 × 1..3 dragged from its bottom-right corner.
        r.BeginDrag(5, 3, false, &changed);
        r.DragTo(2, 1, &changed);
        r.EndDrag(2, 1);
        r.BeginDrag(c.m, c.t, true, &changed);
        r.EndDrag(c.m, c.t);
        EXPECT_EQ(r.Block(), c.expected) << c.m << "," << c.t;
    }
}

// Every drag step flips exactly the cells that enter or leave the rectangle (a cell named by
// two blocks flips back), whichever way the pointer goes, across the anchor and back included.
TEST(MeasureRegion, DragRepaintsExactlyTheChangedCells) {
    const std::vector<std::pair<int, int>> path = {{6, 4}, {8, 4}, {8, 7}, {3, 7}, {3, 2}, {6, 2},
                                                   {5, 4}, {9, 1}, {1, 9}, {5, 4}, {5, 5}};
    CMeasureRegion r;
    std::vector<CellBlock> changed;
    r.BeginDrag(5, 4, false, &changed);
    EXPECT_EQ(Flipped(changed), CellsOf(5, 5, 4, 4));
    Cells shown = CellsOf(5, 5, 4, 4);
    for (const auto& [m, t] : path) {
        changed.clear();
        r.DragTo(m, t, &changed);
        const Cells now = CellsOf(5, m, 4, t);
        EXPECT_EQ(Flipped(changed), SymmetricDifference(shown, now)) << m << "," << t;
        shown = now;
        EXPECT_TRUE(r.Contains(5, 4)); // the anchor stays selected
    }
}

TEST(MeasureRegion, ButtonUpWithoutDragChangesNothing) {
    CMeasureRegion r;
    r.EndDrag(4, 4);
    EXPECT_TRUE(r.IsEmpty());
}

// ---- Index of occupied measures --------------------------------------------------------------

namespace {

void Add(CSong& song, int track, DWORD time, BYTE status, BYTE d1 = 60, BYTE d2 = 100) {
    song.GetTrack(WORD(track))->GetEventList().InsertSorted(CMidiEvent(time, status, d1, d2));
}

std::vector<DWORD> Marks(const CSongMeasureIndex& index, int track) {
    return index.Track(track).Measures();
}

} // namespace

TEST(MeasureIndex, MarksFollowTheMarkRules) {
    CSong song;
    song.InitNew();                  // 4/4: 960 ticks a measure
    Add(song, 1, 0, 0x90);           // measure 1
    Add(song, 1, 959, 0x80, 60, 0);  // note off in measure 1
    Add(song, 1, 960, 0x80, 60, 0);  // a note off alone in measure 2
    Add(song, 1, 1920, 0x90, 62, 0); // a zero-velocity note on (a note off) alone in measure 3
    Add(song, 1, 2880, 0xB0, 7, 90); // a controller marks measure 4
    Add(song, 1, 3840, 0x90);        // exactly the first tick of measure 5
    Add(song, 2, 4799, 0x90);        // the last tick of measure 5
    CSongMeasureIndex index;
    EXPECT_EQ(index.Update(song), 99);
    EXPECT_EQ(Marks(index, 1), (std::vector<DWORD>{1, 4, 5}));
    EXPECT_EQ(Marks(index, 2), (std::vector<DWORD>{5}));
    EXPECT_TRUE(Marks(index, 3).empty());
    EXPECT_FALSE(index.Track(1).Holds(2));
    EXPECT_EQ(index.Update(song), 0); // nothing changed: nothing walked again
}

TEST(MeasureIndex, FollowsEditsTakesAndTheTimeSignature) {
    CSong song;
    song.InitNew();
    for (DWORD m = 0; m < 8; ++m)
        Add(song, 1, m * 960, 0x90);
    CSongMeasureIndex index;
    index.Update(song);

    // Cut - Delete Hole of measures 2-3 moves the later measures left.
    CMeasureClip clip;
    clip.CutDeleteHole(song, 1, 1, 2, 3);
    EXPECT_EQ(index.Update(song), 1);
    EXPECT_EQ(Marks(index, 1), (std::vector<DWORD>{1, 2, 3, 4, 5, 6}));

    // A paste into track 4 at measure 10.
    ASSERT_TRUE(clip.Paste(song, 4, 10));
    EXPECT_EQ(index.Update(song), 1);
    EXPECT_EQ(Marks(index, 4), (std::vector<DWORD>{10, 11}));

    // A shift of times in place.
    song.GetTrack(4)->ShiftFrom(0, 960);
    EXPECT_TRUE(index.UpdateTrack(song, 4));
    EXPECT_EQ(Marks(index, 4), (std::vector<DWORD>{11, 12}));

    // 2/4: measures of 480 ticks.
    song.SetTimeSignature(2, 4);
    index.Update(song);
    EXPECT_EQ(Marks(index, 4), (std::vector<DWORD>{21, 23}));

    // A running playback's end marker is not music.
    song.GetTrack(4)->GetEventList().AddTail(
        CMidiEvent(20000, STATUS_END_MARKER, END_MARKER_DATA1, END_MARKER_DATA2));
    index.Update(song);
    EXPECT_EQ(Marks(index, 4), (std::vector<DWORD>{21, 23}));
}

TEST(MeasureIndex, AnotherSongIsNeverTakenForTheOldOne) {
    CSongMeasureIndex index;
    auto a = std::make_unique<CSong>();
    a->InitNew();
    Add(*a, 1, 0, 0x90);
    index.Update(*a);
    auto b = std::make_unique<CSong>();
    b->InitNew();
    Add(*b, 1, 960, 0x90); // the same number of edits as the old track
    index.Update(*b);
    EXPECT_EQ(Marks(index, 1), (std::vector<DWORD>{2}));
}

TEST(MeasureIndex, FarEndOfALongSong) {
    CSong song;
    song.InitNew();
    const DWORD far = 70000;
    Add(song, 7, (far - 1) * 960, 0x90);
    Add(song, 7, DWORD(0xFFFFFFFD), 0x90); // the last tick a song can hold
    CSongMeasureIndex index;
    index.Update(song);
    EXPECT_EQ(Marks(index, 7), (std::vector<DWORD>{far, 0xFFFFFFFDu / 960 + 1}));
    EXPECT_EQ(index.Track(7).FirstAtOrAfter(far), 0u);
    EXPECT_EQ(index.Track(7).FirstAtOrAfter(far + 1), 1u);
}
