// The keyboard control: a piano keyboard drawn for a range of MIDI notes, played with the
// mouse (left button to play and slide, right button to latch), with the computer keyboard
// while it has the focus (two rows of letter keys as a piano, by physical key position), and
// with the arrow keys and Space on a focus key. Every key that goes down or up is told as a
// ready-made short message through noteOn and noteOff. It knows nothing of devices, songs or
// recording; the Keyboard window turns its notes into output.
//
// The geometry and the key state live in CKeyLayout and CKeyState (no Qt); this widget draws
// them and feeds them its input.
#pragma once

#include "keyboard/key_layout.h"
#include "keyboard/key_state.h"

#include <QColor>
#include <QWidget>
#include <map>

class CKeyboardControl : public QWidget, private IKeyListener {
    Q_OBJECT
public:
    explicit CKeyboardControl(QWidget* parent = nullptr);
    ~CKeyboardControl() override;

    // The notes shown: keyCount keys from firstKey (kept inside the 128 notes).
    void SetRange(int keyCount, int firstKey);
    int GetKeyCount() const { return m_layout.GetKeyCount(); }
    int GetFirstKey() const { return m_layout.GetFirstKey(); }
    // Channel 0-15 of the notes sent; another value leaves it unchanged.
    void SetChannel(int channel) { m_state.SetChannel(channel); }
    BYTE GetChannel() const { return m_state.GetChannel(); }
    void SetVelocity(BYTE velocity) { m_state.SetVelocity(velocity); }
    BYTE GetVelocity() const { return m_state.GetVelocity(); }
    void SetDarkColor(const QColor& color);
    QColor GetDarkColor() const { return m_dark; }
    void SetLightColor(const QColor& color);
    QColor GetLightColor() const { return m_light; }
    // Note numbers and letters on the white keys, where they fit.
    void SetLabels(bool on);
    bool HasLabels() const { return m_labels; }

    // A short message from elsewhere (MIDI input) shown on the keys; sends nothing.
    void ShowMessage(DWORD message) { m_state.ShowMessage(message); }
    // Every key up and every light out, without notifications.
    void ReleaseAll() { m_state.ReleaseAll(); }
    // What the pointer and the computer keys hold goes up, with notifications.
    void ReleaseHeld();

    const CKeyLayout& Layout() const { return m_layout; }
    const CKeyState& State() const { return m_state; }
    // The key under a point, or NO_KEY.
    BYTE HitTest(const QPoint& pos) const { return m_layout.HitTest(pos.x(), pos.y()); }
    QRect KeyRect(int note) const;

    // The key the arrow keys move and Space plays.
    int GetFocusKey() const { return m_focusKey; }
    void SetFocusKey(int note);
    // The note of the Z key; the Q row plays an octave above. A C from 0 to 108.
    int GetOctaveBase() const { return m_octaveBase; }
    void SetOctaveBase(int note);

    // An assistive tool's press: the note sounds for a moment.
    void PressKey(int note);
    // Whether the labels fit the current key size (numbers, letters).
    bool NumbersFit() const;
    bool LettersFit() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void noteOn(unsigned message);
    void noteOff(unsigned message);
    // The focus key or the computer keys' octave moved: the window scrolls to show `note`.
    void wantsNoteShown(int note);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void NoteOn(DWORD message) override;
    void NoteOff(DWORD message) override;
    void KeyChanged(int note) override;

    void PaintKey(class QPainter& p, int note, int textHeight);
    // The note a computer key plays (its physical position), or -1.
    int NoteForKey(const QKeyEvent& event) const;
    // Handles the arrow keys, Space and the octave keys; false for other keys.
    bool FocusKeyPress(QKeyEvent& event);

    CKeyLayout m_layout;
    CKeyState m_state;
    QColor m_dark = Qt::black;
    QColor m_light = Qt::white;
    bool m_labels = false;
    bool m_notify = true;
    int m_focusKey = 60;
    int m_octaveBase = 48;
    // Computer keys that are down, by physical key, with the note each one started.
    std::map<quint32, BYTE> m_heldKeys;
};
