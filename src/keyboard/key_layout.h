// The geometry of the on-screen piano, without Qt: which notes are white or black, where each
// key of a range lies for a given size, which key a point hits, and how the Keyboard window's
// scroll position turns into the range the control shows.
#pragma once

#include "platform/types.h"

#include <array>
#include <string>

constexpr int NOTE_COUNT = 128;
// The hit test's answer for "no key here".
constexpr BYTE NO_KEY = 255;

// A key's area in client coordinates; left and top inside, right and bottom outside.
struct KeyRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool operator==(const KeyRect&) const = default;
};

// Note mod 12 is 1, 3, 6, 8 or 10.
bool IsBlackKey(int note);
// 'C', 'D', 'E', 'F', 'G', 'A' or 'B' for a white key, 0 for a black key.
char KeyLetter(int note);
// "C4" for note 60, "C#4" for 61, "C-1" for 0.
std::string NoteName(int note);
// White keys among first … first + count − 1.
int CountWhiteKeys(int firstKey, int keyCount);

class CKeyLayout {
public:
    // A fresh control shows 36 keys from note 48 and has no size yet.
    CKeyLayout() { Layout(); }

    // The range is kept inside the 128 notes: the first key at most 127, the count at most
    // what lies above it.
    void SetRange(int keyCount, int firstKey);
    void SetSize(int width, int height);

    int GetKeyCount() const { return m_keyCount; }
    int GetFirstKey() const { return m_firstKey; }
    int GetWhiteCount() const { return m_whiteCount; }
    // Width of a white key; 0 when no key can be drawn (no white key in range, or fewer
    // pixels than white keys).
    int GetWhiteWidth() const { return m_whiteWidth; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }

    bool IsShown(int note) const { return note >= m_firstKey && note < m_firstKey + m_keyCount; }
    // The key's rectangle; empty for a note out of range, not shown, or when nothing can be
    // drawn.
    KeyRect GetKeyRect(int note) const;
    // Top of the white key's label band and the bottom of the black keys: 2/3 of the height.
    int GetBlackKeyBottom() const { return 2 * m_height / 3; }

    // The note under (x, y): black keys win where they overlap white keys. NO_KEY for none.
    BYTE HitTest(int x, int y) const;

private:
    void Layout();

    int m_keyCount = 36;
    int m_firstKey = 48;
    int m_whiteCount = 0;
    int m_whiteWidth = 0;
    int m_width = 0;
    int m_height = 0;
    std::array<KeyRect, NOTE_COUNT> m_rects{};
};

// ---- The Keyboard window's scrolling -----------------------------------------------------

// The range the control shows for a scroll position: one black key more at the left when the
// note below the first key is black (it overlaps the first white key), and one more at the right
// when the last key has a black key to its right.
struct KeyRange {
    int keyCount = 0;
    int firstKey = 0;
    bool operator==(const KeyRange&) const = default;
};
KeyRange ShownRange(int firstKey, int keyCount);

// The new scroll position (first key) after a scroll code (SB_LINEUP … SB_BOTTOM) with the
// thumb at `thumb`: limited to 0 … lastFirstKey, and moved off a black key in the direction of
// the step.
int ScrollFirstKey(UINT code, int thumb, int firstKey, int keyCount, int lastFirstKey);
