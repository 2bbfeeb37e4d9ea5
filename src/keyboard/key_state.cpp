/*
 * Keeps, for each note, which sources hold it and whether incoming MIDI has lit it, and tells a
 * listener what to send and redraw. Every hold change goes through Update, which compares Sounding
 * before and after to emit one note on or off plus a redraw. ShowMessage only changes the lit flag
 * and redraws, and ReleaseAll resets everything and redraws without sending note offs. m_mouseKey
 * names the single key the mouse holds.
 */
#include "keyboard/key_state.h"

void CKeyState::SetChannel(int channel) {
    if (channel >= 0 && channel <= 15)
        m_channel = BYTE(channel);
}

DWORD CKeyState::NoteOnMessage(int note) const {
    // The status byte plus channel, then note and velocity: channel 2, note 60 and velocity 100
    // give 0x643C92.
    return DWORD(0x90 + m_channel) | DWORD(note & 0x7F) << 8 | DWORD(m_velocity) << 16;
}

DWORD CKeyState::NoteOffMessage(int note) const {
    return DWORD(0x80 + m_channel) | DWORD(note & 0x7F) << 8;
}

template <class Change> void CKeyState::Update(BYTE note, Change change) {
    // This also absorbs NO_KEY, so MouseUp with no mouse key does nothing.
    if (note >= NOTE_COUNT)
        return;
    Key& k = m_keys[note];
    const Key before = k;
    change(k);
    const bool wasSounding = Sounding(before);
    const bool sounding = Sounding(k);
    // Key state is updated even without a listener; only the notifications are skipped.
    if (!m_listener)
        return;
    if (!wasSounding && sounding)
        m_listener->NoteOn(NoteOnMessage(note));
    else if (wasSounding && !sounding)
        m_listener->NoteOff(NoteOffMessage(note));
    // A lit change alone still needs a redraw.
    if (wasSounding != sounding || before.lit != k.lit)
        m_listener->KeyChanged(note);
}

void CKeyState::MouseDown(BYTE note) {
    if (note >= NOTE_COUNT)
        return;
    m_lastKey = note;
    // Pressing a different key first releases the old one, so the mouse holds at most one key.
    if (m_mouseKey != NO_KEY && m_mouseKey != note)
        MouseUp();
    m_mouseKey = note;
    Update(note, [](Key& k) { k.holders |= HOLD_MOUSE; });
}

void CKeyState::MouseSlide(BYTE note) {
    if (note >= NOTE_COUNT || note == m_mouseKey)
        return;
    MouseUp();
    MouseDown(note);
}

void CKeyState::MouseUp() {
    const BYTE note = m_mouseKey;
    m_mouseKey = NO_KEY;
    // Clears the latch as well, so releasing the mouse over a latched key unlatches it.
    Update(note, [](Key& k) { k.holders &= BYTE(~(HOLD_MOUSE | HOLD_LATCH)); });
}

void CKeyState::ToggleLatch(BYTE note) {
    if (note >= NOTE_COUNT)
        return;
    m_lastKey = note;
    // The key leaves mouse ownership, so the following MouseUp does not undo the toggle.
    if (note == m_mouseKey)
        m_mouseKey = NO_KEY;
    Update(note, [](Key& k) {
        // A sounding key is silenced fully, including counted key holds; a silent key is held by
        // the latch alone.
        if (Sounding(k)) {
            k.holders = 0;
            k.keyHolds = 0;
        } else {
            k.holders = HOLD_LATCH;
        }
    });
}

void CKeyState::KeyDown(BYTE note) {
    if (note >= NOTE_COUNT)
        return;
    m_lastKey = note;
    Update(note, [](Key& k) {
        // Holds are counted and capped at 255, so each KeyDown needs its own KeyUp.
        if (k.keyHolds < 255)
            ++k.keyHolds;
    });
}

void CKeyState::KeyUp(BYTE note) {
    Update(note, [](Key& k) {
        if (k.keyHolds > 0)
            --k.keyHolds;
    });
}

void CKeyState::Press(BYTE note) {
    if (note < NOTE_COUNT)
        m_lastKey = note;
    Update(note, [](Key& k) { k.holders |= HOLD_PRESS; });
}

void CKeyState::Unpress(BYTE note) {
    Update(note, [](Key& k) { k.holders &= BYTE(~HOLD_PRESS); });
}

void CKeyState::ReleaseHeld() {
    m_mouseKey = NO_KEY;
    for (int n = 0; n < NOTE_COUNT; ++n)
        Update(BYTE(n), [](Key& k) {
            // Keeps only the latch bit.
            k.holders &= HOLD_LATCH;
            k.keyHolds = 0;
        });
}

void CKeyState::ReleaseAll() {
    m_mouseKey = NO_KEY;
    for (int n = 0; n < NOTE_COUNT; ++n) {
        Key& k = m_keys[std::size_t(n)];
        const bool changed = Sounding(k) || k.lit;
        k = Key{};
        if (changed && m_listener)
            m_listener->KeyChanged(n);
    }
}

void CKeyState::ShowMessage(DWORD message) {
    const BYTE status = BYTE(message) & 0xF0;
    const BYTE note = BYTE(message >> 8) & 0x7F;
    const BYTE velocity = BYTE(message >> 16) & 0x7F;
    if (status != 0x80 && status != 0x90)
        return;
    // A note on with velocity 0 counts as a note off, as in MIDI.
    const bool on = status == 0x90 && velocity != 0;
    Key& k = m_keys[note];
    if (k.lit == on)
        return;
    k.lit = on;
    if (m_listener)
        m_listener->KeyChanged(note);
}

bool CKeyState::IsPressed(int note) const {
    return IsSounding(note) || IsLit(note);
}

bool CKeyState::IsSounding(int note) const {
    return note >= 0 && note < NOTE_COUNT && Sounding(m_keys[std::size_t(note)]);
}

bool CKeyState::IsLatched(int note) const {
    return note >= 0 && note < NOTE_COUNT && (m_keys[std::size_t(note)].holders & HOLD_LATCH);
}

bool CKeyState::IsLit(int note) const {
    return note >= 0 && note < NOTE_COUNT && m_keys[std::size_t(note)].lit;
}
