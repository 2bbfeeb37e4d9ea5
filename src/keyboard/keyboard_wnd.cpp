/*
 * The Keyboard MDI window: a keyboard control above a horizontal scroll bar, with each note-on and
 * note-off the control emits sent to the host and recorded through it, and MIDI input from the
 * engine lit on the keys. The scroll bar, the wheel over the keys and the control's requests to
 * show a note all go through OnHScroll. OnHScroll lets ScrollFirstKey pick the first key and then
 * narrows the control through ShownRange. Closing only minimizes the window. CreateKeyboardWnd
 * wires it into the main frame.
 */
#include "keyboard/keyboard_wnd.h"

#include "keyboard/keyboard_control.h"
#include "shell/engine_events.h"
#include "shell/ids.h"
#include "shell/main_frame.h"

#include <QCloseEvent>
#include <QIcon>
#include <QMdiArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <new>

CKeyboardWnd::CKeyboardWnd(std::unique_ptr<IKeyboardHost> host, QWidget* parent)
    : QMdiSubWindow(parent), m_host(std::move(host)) {
    setWindowTitle(tr("Keyboard"));
    setWindowIcon(QIcon(QStringLiteral(":/cantorix/buttons/KEYBOARU.svg")));
    setObjectName(QStringLiteral("keyboardWnd"));
    // Together with the ignored close, this keeps the window alive for the whole run.
    setAttribute(Qt::WA_DeleteOnClose, false);

    auto* client = new QWidget;
    client->setBackgroundRole(QPalette::Button);
    client->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(client);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_control = new CKeyboardControl(client);
    m_control->SetLabels(true);
    // The filter sees wheel events before the control does.
    m_control->installEventFilter(this);
    column->addWidget(m_control, 1);

    m_scrollBar = new QScrollBar(Qt::Horizontal, client);
    m_scrollBar->setAccessibleName(tr("Keyboard position"));
    // The bar's value is the first key shown, and a page is the key count.
    m_scrollBar->setRange(0, m_lastFirstKey);
    m_scrollBar->setPageStep(m_keyCount);
    m_scrollBar->setSingleStep(1);
    m_scrollBar->setValue(m_firstKey);
    column->addWidget(m_scrollBar);
    setWidget(client);
    // Activating the subwindow gives the control the focus, so the computer keys play at once.
    setFocusProxy(m_control);

    connect(m_scrollBar, &QAbstractSlider::actionTriggered, this, &CKeyboardWnd::OnScrollAction);
    // Both signals take the same path, since each message carries its own status.
    connect(m_control, &CKeyboardControl::noteOn, this,
            [this](unsigned message) { OnNote(message); });
    connect(m_control, &CKeyboardControl::noteOff, this,
            [this](unsigned message) { OnNote(message); });
    connect(m_control, &CKeyboardControl::wantsNoteShown, this, &CKeyboardWnd::ShowNote);
    SetControlRange();
    // Two octaves at a comfortable size when not maximized.
    resize(sizeHint());
}

CKeyboardWnd::~CKeyboardWnd() {
    // The control goes with this window; nothing it still tells may reach the host.
    m_control->disconnect(this);
    m_control->removeEventFilter(this);
}

void CKeyboardWnd::SetChannel(BYTE channel) {
    m_control->SetChannel(channel);
}

void CKeyboardWnd::SetControlRange() {
    const KeyRange range = ShownRange(m_firstKey, m_keyCount);
    m_control->SetRange(range.keyCount, range.firstKey);
}

void CKeyboardWnd::OnHScroll(UINT code, int pos) {
    const int first = ScrollFirstKey(code, pos, m_firstKey, m_keyCount, m_lastFirstKey);
    // An unchanged first key touches neither the bar nor the control.
    if (first == m_firstKey)
        return;
    m_firstKey = first;
    m_scrollBar->setValue(first);
    SetControlRange();
}

void CKeyboardWnd::OnScrollAction(int action) {
    UINT code = SB_ENDSCROLL;
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
        code = SB_LINEUP;
        break;
    case QAbstractSlider::SliderSingleStepAdd:
        code = SB_LINEDOWN;
        break;
    case QAbstractSlider::SliderPageStepSub:
        code = SB_PAGEUP;
        break;
    case QAbstractSlider::SliderPageStepAdd:
        code = SB_PAGEDOWN;
        break;
    case QAbstractSlider::SliderToMinimum:
        code = SB_TOP;
        break;
    case QAbstractSlider::SliderToMaximum:
        code = SB_BOTTOM;
        break;
    case QAbstractSlider::SliderMove:
        code = SB_THUMBTRACK;
        break;
    default:
        break;
    }
    // The scroll bar has already moved its slider by its own rule; the keyboard's rule (steps
    // that skip black keys) decides where it ends up.
    const int thumb = m_scrollBar->sliderPosition();
    m_scrollBar->setSliderPosition(m_firstKey);
    OnHScroll(code, thumb);
    // Qt applies the slider position set during actionTriggered after this slot returns, so this
    // makes the keyboard's rule win. It also restores the bar when OnHScroll returned early.
    m_scrollBar->setSliderPosition(m_firstKey);
}

void CKeyboardWnd::ShowNote(int note) {
    const KeyRange shown = ShownRange(m_firstKey, m_keyCount);
    // A note already shown scrolls nothing. Otherwise note 67, for example, scrolls to 60, or to
    // the last first key if that is lower.
    if (note >= shown.firstKey && note < shown.firstKey + shown.keyCount)
        return;
    // The note's octave from its C, or as near as the scroll range allows.
    OnHScroll(SB_THUMBTRACK, std::min(note / 12 * 12, m_lastFirstKey));
}

void CKeyboardWnd::OnNote(DWORD message) {
    if (!m_host)
        return;
    m_host->SendShortMsg(message);
    // Both calls happen for every message; the host decides whether a recording takes it.
    m_host->RecordShortMsg(message);
}

void CKeyboardWnd::ShowInput(DWORD message) {
    m_control->ShowMessage(message);
}

void CKeyboardWnd::closeEvent(QCloseEvent* event) {
    // The window lives as long as the program: closing it puts it aside.
    event->ignore();
    // Ignoring the close keeps the window, and minimizing puts it aside.
    showMinimized();
}

bool CKeyboardWnd::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_control && event->type() == QEvent::Wheel) {
        // The wheel over the keys scrolls them a key at a time.
        const auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint delta = wheel->angleDelta();
        // Fine-grained wheels (touchpads) add up to whole steps.
        m_wheelDelta += delta.x() != 0 ? -delta.x() : -delta.y();
        const int steps = m_wheelDelta / 120;
        // The remainder carries over; C++ division truncates toward zero, so -150 gives one step
        // up and keeps -30.
        m_wheelDelta -= steps * 120;
        for (int i = 0; i < std::abs(steps); ++i)
            OnHScroll(steps > 0 ? SB_LINEDOWN : SB_LINEUP, 0);
        // The wheel is consumed so the control never sees it.
        return true;
    }
    return QMdiSubWindow::eventFilter(watched, event);
}

IKeyboardWnd* CreateKeyboardWnd(CMainFrame& frame) {
    CMainFrame* f = &frame;
    // The getters look up the frame's windows at each note, so the host follows whatever output
    // and input the frame holds at that moment; the frame has to outlive the window.
    auto host = std::make_unique<CEngineKeyboardHost>([f] { return f->GetMidiOut(); },
                                                      [f] { return f->GetMidiIn(); });
    auto* wnd = new CKeyboardWnd(std::move(host));
    frame.GetMdiArea()->addSubWindow(wnd);
    // Input from the engine only lights keys and sends nothing; wnd as the context object ends the
    // connection with the window.
    QObject::connect(frame.GetEngineEvents(), &CEngineEvents::noteInput, wnd,
                     [wnd](unsigned message) { wnd->ShowInput(message); });
    wnd->show();
    return wnd;
}
