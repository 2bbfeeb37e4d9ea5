/*
 * Computes the on-screen piano's geometry and scroll positions in plain integers. CKeyLayout keeps
 * one rectangle per note and rebuilds them all in Layout whenever SetRange or SetSize changes the
 * range or size; GetKeyRect and HitTest only read that cache. ShownRange and ScrollFirstKey serve
 * the Keyboard window's scroll bar.
 */
#include "keyboard/key_layout.h"

#include "shell/ids.h"

#include <algorithm>

bool IsBlackKey(int note) {
    // Normalising the remainder keeps negative notes in 0 to 11, so -1 counts as 11.
    switch (((note % 12) + 12) % 12) {
    case 1:
    case 3:
    case 6:
    case 8:
    case 10:
        return true;
    default:
        return false;
    }
}

char KeyLetter(int note) {
    static constexpr char kLetters[12] = {'C', 0, 'D', 0, 'E', 'F', 0, 'G', 0, 'A', 0, 'B'};
    return kLetters[((note % 12) + 12) % 12];
}

std::string NoteName(int note) {
    static constexpr const char* kNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                               "F#", "G",  "G#", "A",  "A#", "B"};
    // The octave is note / 12 - 1, so note 60 gives C4.
    return std::string(kNames[((note % 12) + 12) % 12]) + std::to_string(note / 12 - 1);
}

int CountWhiteKeys(int firstKey, int keyCount) {
    int count = 0;
    for (int n = firstKey; n < firstKey + keyCount; ++n)
        count += IsBlackKey(n) ? 0 : 1;
    return count;
}

void CKeyLayout::SetRange(int keyCount, int firstKey) {
    m_firstKey = std::clamp(firstKey, 0, NOTE_COUNT - 1);
    // Clamped after the first key, so the count fits what lies above it: first key 120 with 36
    // keys keeps 8.
    m_keyCount = std::clamp(keyCount, 0, NOTE_COUNT - m_firstKey);
    Layout();
}

void CKeyLayout::SetSize(int width, int height) {
    m_width = std::max(width, 0);
    m_height = std::max(height, 0);
    Layout();
}

void CKeyLayout::Layout() {
    // Cleared first, so notes that have left the range report empty rectangles.
    m_rects.fill(KeyRect{});
    m_whiteCount = CountWhiteKeys(m_firstKey, m_keyCount);
    // Without a white key, or with fewer pixels than white keys, there is no key width to lay
    // out with: nothing is drawn and nothing is hit.
    m_whiteWidth = m_whiteCount > 0 ? m_width / m_whiteCount : 0;
    const int w = m_whiteWidth;
    if (w == 0)
        return;
    const int blackBottom = GetBlackKeyBottom();
    // x is the right edge of the next white key, so a black key sits over x - w, the right edge of
    // the white key before it. With w = 14, the first black key spans 10 to 18 around the edge at
    // 14.
    int x = w;
    for (int n = m_firstKey; n < m_firstKey + m_keyCount; ++n) {
        if (IsBlackKey(n)) {
            // Centred on the right edge of the white key before it, 2/3 as wide.
            m_rects[std::size_t(n)] = KeyRect{x - w - w / 3, 0, x - w + w / 3, blackBottom};
        } else {
            m_rects[std::size_t(n)] = KeyRect{x - w, 0, x, m_height};
            x += w;
        }
    }
}

KeyRect CKeyLayout::GetKeyRect(int note) const {
    if (note < 0 || note >= NOTE_COUNT)
        return {};
    return m_rects[std::size_t(note)];
}

BYTE CKeyLayout::HitTest(int x, int y) const {
    const int w = m_whiteWidth;
    if (w == 0)
        return NO_KEY;
    // Estimate the lowest note that can lie under x from the white keys to its left; the
    // keys from there up to 11 semitones above are the candidates.
    int e = (m_firstKey % 12) * 5 / 7 + (m_firstKey / 12) * 7 + std::max(x, 0) / w;
    // For first key 48, x = 0 and w = 14: e starts at 28, becomes 48, then 45, and is raised to
    // 48, so the candidates are 48 to 58.
    e = e + (e / 7) * 5;
    if (e >= 3)
        e -= 3;
    e = std::max(e, m_firstKey);
    const int end = std::min(m_firstKey + m_keyCount, e + 11);
    // Black keys are tried first because they lie over the upper parts of the white keys.
    for (int n = e; n < end; ++n)
        if (IsBlackKey(n) && m_rects[std::size_t(n)].Contains(x, y))
            return BYTE(n);
    for (int n = e; n < end; ++n)
        if (!IsBlackKey(n) && m_rects[std::size_t(n)].Contains(x, y))
            return BYTE(n);
    return NO_KEY;
}

KeyRange ShownRange(int firstKey, int keyCount) {
    int a = firstKey;
    // Note 0 has nothing below it, so std::max keeps a at 0 or above.
    if (IsBlackKey(std::max(a - 1, 0)))
        a = std::max(a - 1, 0);
    int last = a + keyCount - 1;
    // Remainders 0, 2, 5, 7 and 9 are the white keys with a black key to their right. First key 50
    // with 36 keys moves to 49; the last key, 84, becomes 85, giving a count of 37.
    switch (last % 12) {
    case 0:
    case 2:
    case 5:
    case 7:
    case 9:
        last = std::min(last + 1, NOTE_COUNT - 1);
        break;
    default:
        break;
    }
    return KeyRange{last - a + 1, a};
}

int ScrollFirstKey(UINT code, int thumb, int firstKey, int keyCount, int lastFirstKey) {
    int d = 0;
    switch (code) {
    case SB_LINEUP:
        d = -1;
        break;
    case SB_LINEDOWN:
        d = 1;
        break;
    case SB_PAGEUP:
        d = -keyCount;
        // A page step is always at least one key, even for a count of 0 or 1.
        if (d >= -1)
            d = -1;
        break;
    case SB_PAGEDOWN:
        d = keyCount;
        if (keyCount == 0)
            d = 1;
        break;
    case SB_THUMBTRACK:
        d = thumb - firstKey;
        break;
    case SB_TOP:
        d = -firstKey;
        break;
    case SB_BOTTOM:
        d = lastFirstKey - firstKey;
        break;
    default:
        break;
    }
    // The step is limited so the first key stays within 0 to lastFirstKey.
    d = std::max(std::min(d, lastFirstKey - firstKey), -firstKey);
    if (d == 0)
        return firstKey;
    int first = firstKey + d;
    // A black first key moves one more note in the direction of travel, held inside the same
    // limits.
    if (IsBlackKey(first))
        first = d > 0 ? std::min(first + 1, lastFirstKey) : std::max(first - 1, 0);
    return first;
}
