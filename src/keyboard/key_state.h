// The keys' state apart from their drawing: which notes are down and why, the channel and
// velocity of the notes, and the note-on and note-off messages the keys send. No Qt.
//
// A note sounds while anything holds it: the left mouse button, a right-click latch, computer
// keys (counted, several keys may hold one note) or an assistive tool's press. It sends its
// note-on when the first holder takes it and its note-off when the last one lets go, so two
// ways of holding one note never cut each other off. Notes shown from elsewhere (MIDI input)
// are kept apart: they light a key but never send anything.
#pragma once

#include "keyboard/key_layout.h"

#include <array>

// Who hears what the keys do.
class IKeyListener {
public:
    virtual ~IKeyListener() = default;
    // A key went down or up: `message` is a ready short message (status in the low byte,
    // note in the second, velocity in the third), as midiOutShortMsg takes it.
    virtual void NoteOn(DWORD message) = 0;
    virtual void NoteOff(DWORD message) = 0;
    // The key looks different now (pressed, released, lit by input).
    virtual void KeyChanged(int note) = 0;
};

class CKeyState {
public:
    explicit CKeyState(IKeyListener* listener = nullptr) : m_listener(listener) {}
    void SetListener(IKeyListener* listener) { m_listener = listener; }

    // Channel 0-15 of the notes sent; anything else leaves the channel as it is.
    void SetChannel(int channel);
    BYTE GetChannel() const { return m_channel; }
    void SetVelocity(BYTE velocity) { m_velocity = velocity; }
    BYTE GetVelocity() const { return m_velocity; }
    DWORD NoteOnMessage(int note) const;
    DWORD NoteOffMessage(int note) const;

    // Left button down on `note` (NO_KEY: on no key).
    void MouseDown(BYTE note);
    // The pointer moved with the left button down and is over `note`: the button's key goes
    // up and this one down. Over no key, the button keeps its key.
    void MouseSlide(BYTE note);
    // The left button went up, wherever the pointer is: its key goes up (also a latched one).
    void MouseUp();
    // Right button on `note`: a sounding key goes up, a silent one goes down and stays down.
    void ToggleLatch(BYTE note);
    // A computer key (or Space on the focus key) went down or up on `note`.
    void KeyDown(BYTE note);
    void KeyUp(BYTE note);
    // An assistive tool's press: the note goes down, and up with Unpress.
    void Press(BYTE note);
    void Unpress(BYTE note);

    // What the pointer and the computer keys hold goes up, with notifications (the window lost
    // the focus). Latched notes stay down.
    void ReleaseHeld();
    // Every key goes up and every light goes out, without notifications.
    void ReleaseAll();
    // A message from elsewhere shown on the keys: a note-on lights its key, a note-off (or a
    // note-on with velocity 0) puts it out; other messages change nothing. Sends nothing.
    void ShowMessage(DWORD message);

    // Drawn pressed: sounding from here or lit by input.
    bool IsPressed(int note) const;
    bool IsSounding(int note) const;
    bool IsLatched(int note) const;
    bool IsLit(int note) const;
    // The key most recently pressed.
    BYTE GetLastKey() const { return m_lastKey; }

private:
    enum : BYTE { HOLD_MOUSE = 1, HOLD_LATCH = 2, HOLD_PRESS = 4 };
    struct Key {
        BYTE holders = 0;  // HOLD_* bits
        BYTE keyHolds = 0; // computer keys holding it
        bool lit = false;  // shown from input
    };
    static bool Sounding(const Key& k) { return k.holders != 0 || k.keyHolds != 0; }
    // Changes a key and tells the listener what follows from it.
    template <class Change> void Update(BYTE note, Change change);

    IKeyListener* m_listener;
    std::array<Key, NOTE_COUNT> m_keys{};
    BYTE m_channel = 0;
    BYTE m_velocity = 64;
    BYTE m_lastKey = 0;
    BYTE m_mouseKey = NO_KEY;
};
