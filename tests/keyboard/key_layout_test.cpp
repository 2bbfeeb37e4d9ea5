// The key geometry: layout of a range, the hit test (checked against every key's rectangle
// over many ranges and sizes), the ranges and sizes that leave no key width, and the Keyboard
// window's scroll position and shown range.
#include "keyboard/key_layout.h"
#include "shell/ids.h"

#include <gtest/gtest.h>

namespace {

CKeyLayout Layout(int keyCount, int firstKey, int width, int height) {
    CKeyLayout layout;
    layout.SetRange(keyCount, firstKey);
    layout.SetSize(width, height);
    return layout;
}

TEST(KeyLayout, FreshControlShowsThreeOctavesFromC) {
    CKeyLayout layout;
    EXPECT_EQ(layout.GetKeyCount(), 36);
    EXPECT_EQ(layout.GetFirstKey(), 48);
    EXPECT_EQ(layout.GetWhiteCount(), 21);
    EXPECT_TRUE(layout.IsShown(83));
    EXPECT_FALSE(layout.IsShown(84));
    EXPECT_EQ(layout.HitTest(0, 0), NO_KEY); // no size yet
}

struct RectCase {
    int keyCount, firstKey, width, height;
    int note;
    KeyRect rect;
};

class KeyRects : public ::testing::TestWithParam<RectCase> {};

TEST_P(KeyRects, KeyLiesWhereExpected) {
    const RectCase& c = GetParam();
    EXPECT_EQ(Layout(c.keyCount, c.firstKey, c.width, c.height).GetKeyRect(c.note), c.rect);
}

INSTANTIATE_TEST_SUITE_P(Ranges, KeyRects,
                         ::testing::Values(
                             // 24 keys from C at 280 px: 14 white keys of 20 px; black keys w/3 = 6
                             // either side of the edge and 2/3 of the height.
                             RectCase{24, 48, 280, 90, 48, {0, 0, 20, 90}},
                             RectCase{24, 48, 280, 90, 49, {14, 0, 26, 60}},
                             RectCase{24, 48, 280, 90, 50, {20, 0, 40, 90}},
                             RectCase{24, 48, 280, 90, 71, {260, 0, 280, 90}},
                             // Leftover pixels stay to the right of the last key.
                             RectCase{24, 48, 293, 90, 71, {260, 0, 280, 90}},
                             // A black first key is centred on x = 0.
                             RectCase{25, 49, 280, 90, 49, {-6, 0, 6, 60}},
                             RectCase{25, 49, 280, 90, 50, {0, 0, 20, 90}},
                             // Notes outside the range have no rectangle.
                             RectCase{24, 48, 280, 90, 47, {}}, RectCase{24, 48, 280, 90, 72, {}},
                             RectCase{24, 48, 280, 90, 200, {}},
                             RectCase{24, 48, 280, 90, -1, {}}));

struct HitCase {
    int x, y;
    BYTE note;
};

class HitTest24At280 : public ::testing::TestWithParam<HitCase> {};

TEST_P(HitTest24At280, FindsTheKeyUnderThePoint) {
    const HitCase& c = GetParam();
    EXPECT_EQ(Layout(24, 48, 280, 90).HitTest(c.x, c.y), c.note) << c.x << "," << c.y;
}

INSTANTIATE_TEST_SUITE_P(Points, HitTest24At280,
                         ::testing::Values(HitCase{0, 0, 48}, HitCase{10, 80, 48},
                                           // C# over C and over D: the black key wins.
                                           HitCase{15, 10, 49}, HitCase{25, 59, 49},
                                           // Below the black keys the white ones answer.
                                           HitCase{15, 60, 48}, HitCase{25, 60, 50},
                                           // The last key and beyond it.
                                           HitCase{279, 89, 71}, HitCase{280, 10, NO_KEY},
                                           HitCase{10, 90, NO_KEY}, HitCase{10, -1, NO_KEY},
                                           HitCase{-1, 10, NO_KEY}, HitCase{5000, 10, NO_KEY}));

// Every point of every range at a few sizes hits exactly the key whose rectangle holds it,
// black keys first: the hit test's shortcut over a few candidate keys never misses one.
TEST(KeyLayout, HitTestAgreesWithTheKeyRectanglesEverywhere) {
    int checked = 0;
    for (int first = 0; first < NOTE_COUNT; first += 1) {
        for (int count : {1, 2, 5, 12, 24, 25, 36, 128}) {
            if (first + count > NOTE_COUNT)
                continue;
            const int whites = CountWhiteKeys(first, count);
            for (int width : {whites, 7 * whites + 3, 280}) {
                const CKeyLayout layout = Layout(count, first, width, 90);
                if (layout.GetWhiteWidth() == 0)
                    continue;
                for (int x = -10; x < width + 10; ++x) {
                    for (int y : {0, 59, 60, 89}) {
                        BYTE expected = NO_KEY;
                        for (bool black : {true, false})
                            for (int n = first; n < first + count && expected == NO_KEY; ++n)
                                if (IsBlackKey(n) == black && layout.GetKeyRect(n).Contains(x, y))
                                    expected = BYTE(n);
                        ASSERT_EQ(layout.HitTest(x, y), expected)
                            << "range " << count << " from " << first << ", width " << width
                            << ", point " << x << "," << y;
                        ++checked;
                    }
                }
            }
        }
    }
    EXPECT_GT(checked, 0);
}

// Ranges and sizes with no key width draw nothing and hit nothing.
struct EmptyCase {
    int keyCount, firstKey, width;
};
class NoKeyWidth : public ::testing::TestWithParam<EmptyCase> {};

TEST_P(NoKeyWidth, DrawsAndHitsNothing) {
    const EmptyCase& c = GetParam();
    const CKeyLayout layout = Layout(c.keyCount, c.firstKey, c.width, 90);
    EXPECT_EQ(layout.GetWhiteWidth(), 0);
    for (int n = 0; n < NOTE_COUNT; ++n)
        EXPECT_TRUE(layout.GetKeyRect(n).IsEmpty()) << n;
    for (int x = -5; x < c.width + 5; ++x)
        EXPECT_EQ(layout.HitTest(x, 10), NO_KEY);
}

INSTANTIATE_TEST_SUITE_P(Cases, NoKeyWidth,
                         ::testing::Values(EmptyCase{1, 49, 280}, // one black key only
                                           EmptyCase{0, 48, 280}, // no key at all
                                           EmptyCase{24, 48, 13}, // fewer pixels than whites
                                           EmptyCase{24, 48, 0}));

TEST(KeyLayout, RangeIsKeptInsideTheNotes) {
    CKeyLayout layout;
    layout.SetRange(36, 120);
    EXPECT_EQ(layout.GetFirstKey(), 120);
    EXPECT_EQ(layout.GetKeyCount(), 8);
    layout.SetRange(255, 255);
    EXPECT_EQ(layout.GetFirstKey(), 127);
    EXPECT_EQ(layout.GetKeyCount(), 1);
    layout.SetSize(100, 90);
    EXPECT_EQ(layout.HitTest(50, 80), 127);
}

TEST(KeyNames, NamesAndLetters) {
    EXPECT_EQ(NoteName(60), "C4");
    EXPECT_EQ(NoteName(61), "C#4");
    EXPECT_EQ(NoteName(0), "C-1");
    EXPECT_EQ(NoteName(127), "G9");
    EXPECT_EQ(KeyLetter(60), 'C');
    EXPECT_EQ(KeyLetter(71), 'B');
    EXPECT_EQ(KeyLetter(70), 0);
}

// ---- The Keyboard window's scroll position -------------------------------------------------

struct RangeCase {
    int firstKey;
    KeyRange shown;
};
class ShownRanges : public ::testing::TestWithParam<RangeCase> {};

TEST_P(ShownRanges, AddsTheBlackKeysAtTheEdges) {
    EXPECT_EQ(ShownRange(GetParam().firstKey, 24), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Positions, ShownRanges,
    ::testing::Values(RangeCase{48, {24, 48}},   // C to B, two octaves
                      RangeCase{50, {25, 49}},   // C# at the left edge and at the right edge
                      RangeCase{104, {24, 104}}, // the last position: 104-127
                      RangeCase{0, {24, 0}}, RangeCase{53, {24, 53}}, // F to E
                      RangeCase{55, {25, 54}}));                      // G: F# before it

struct ScrollCase {
    UINT code;
    int thumb;
    int firstKey;
    int expected;
};
class ScrollSteps : public ::testing::TestWithParam<ScrollCase> {};

TEST_P(ScrollSteps, MovesTheFirstKey) {
    const ScrollCase& c = GetParam();
    EXPECT_EQ(ScrollFirstKey(c.code, c.thumb, c.firstKey, 24, 104), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ScrollSteps,
    ::testing::Values(ScrollCase{SB_LINEDOWN, 0, 48, 50}, // 49 is black: on to D
                      ScrollCase{SB_LINEUP, 0, 50, 48},   // 49 is black: back to C
                      ScrollCase{SB_LINEUP, 0, 0, 0}, ScrollCase{SB_LINEDOWN, 0, 104, 104},
                      ScrollCase{SB_LINEDOWN, 0, 103, 104}, // G# may stand at the right end
                      ScrollCase{SB_PAGEDOWN, 0, 48, 72}, ScrollCase{SB_PAGEUP, 0, 48, 24},
                      ScrollCase{SB_PAGEUP, 0, 10, 0}, ScrollCase{SB_PAGEDOWN, 0, 96, 104},
                      ScrollCase{SB_THUMBTRACK, 61, 48, 62}, ScrollCase{SB_THUMBTRACK, 49, 60, 48},
                      ScrollCase{SB_THUMBTRACK, 500, 48, 104}, ScrollCase{SB_TOP, 0, 60, 0},
                      ScrollCase{SB_BOTTOM, 0, 60, 104}, ScrollCase{SB_THUMBPOSITION, 70, 48, 48},
                      ScrollCase{SB_ENDSCROLL, 70, 48, 48}));

} // namespace
