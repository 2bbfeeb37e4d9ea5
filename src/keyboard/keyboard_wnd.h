// The Keyboard window: the MDI child "Keyboard" that hosts one keyboard control over its whole
// client area, scrolls the shown part of the 128 notes with its horizontal scroll bar, sends
// every note played on it to the MIDI output and, while recording, into the take. Closing it
// only minimizes it; the transport bar's Keyboard button brings it back.
#pragma once

#include "keyboard/keyboard_host.h"
#include "shell/views.h"

#include <QMdiSubWindow>
#include <memory>

class CKeyboardControl;
class CMainFrame;
class QScrollBar;

class CKeyboardWnd final : public QMdiSubWindow, public IKeyboardWnd {
    Q_OBJECT
public:
    explicit CKeyboardWnd(std::unique_ptr<IKeyboardHost> host, QWidget* parent = nullptr);
    ~CKeyboardWnd() override;

    QWidget* GetWindow() override { return this; }
    // Channel 0-15 of the notes played here (the record track's).
    void SetChannel(BYTE channel) override;

    // Scrolls the keyboard: a scroll code (SB_LINEUP … SB_BOTTOM) and, for SB_THUMBTRACK, the
    // thumb's position.
    void OnHScroll(UINT code, int pos);
    // A note went down or up on the control: play it and, while recording, record it.
    void OnNote(DWORD message);
    // A message from MIDI input: its note lights up on the keys while it sounds.
    void ShowInput(DWORD message);

    CKeyboardControl* GetControl() const { return m_control; }
    QScrollBar* GetScrollBar() const { return m_scrollBar; }
    int GetFirstKey() const { return m_firstKey; }

    static constexpr int kKeyCount = 24;
    static constexpr int kFirstKey = 48;
    static constexpr int kLastFirstKey = 128 - kKeyCount;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetControlRange();
    void OnScrollAction(int action);
    // Scrolls so `note` is shown, if it is not.
    void ShowNote(int note);

    std::unique_ptr<IKeyboardHost> m_host;
    CKeyboardControl* m_control = nullptr;
    QScrollBar* m_scrollBar = nullptr;
    int m_keyCount = kKeyCount;
    int m_firstKey = kFirstKey;
    int m_lastFirstKey = kLastFirstKey;
    int m_wheelDelta = 0; // wheel movement not yet a whole step
};

// Makes the Keyboard window in the frame's MDI area, wired to the frame's engine and events
// (the factory the application installs); nullptr when it cannot be made.
IKeyboardWnd* CreateKeyboardWnd(CMainFrame& frame);
