#include "keyboard/keyboard_control.h"

#include "keyboard/keyboard_accessible.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QTimer>
#include <algorithm>

namespace {

// A white key of this width and a control of this height show two octaves comfortably.
constexpr int kComfortableWhiteWidth = 48;
constexpr int kComfortableHeight = 200;
// How long an assistive tool's press sounds.
constexpr int kPressMs = 300;

// Two rows of the computer keyboard as a piano, by physical position: the X key codes (Linux
// input codes + 8) of Z S X D C V G B H N J M (from the octave base) and Q 2 W 3 E R 5 T 6 Y
// 7 U (an octave above).
constexpr quint32 kRowKeyCodes[24] = {52, 39, 53, 40, 54, 55, 42, 56, 43, 57, 44, 58,
                                      24, 11, 25, 12, 26, 27, 14, 28, 15, 29, 16, 30};
// The same keys by symbol, where a platform gives no key codes.
constexpr int kRowKeys[24] = {Qt::Key_Z, Qt::Key_S, Qt::Key_X, Qt::Key_D, Qt::Key_C, Qt::Key_V,
                              Qt::Key_G, Qt::Key_B, Qt::Key_H, Qt::Key_N, Qt::Key_J, Qt::Key_M,
                              Qt::Key_Q, Qt::Key_2, Qt::Key_W, Qt::Key_3, Qt::Key_E, Qt::Key_R,
                              Qt::Key_5, Qt::Key_T, Qt::Key_6, Qt::Key_Y, Qt::Key_7, Qt::Key_U};
// Ids of held keys that are not note keys of a row (Space on the focus key), apart from key
// codes.
constexpr quint32 kSymbolId = 0x80000000u;

constexpr int kHighestOctaveBase = 108;

} // namespace

CKeyboardControl::CKeyboardControl(QWidget* parent) : QWidget(parent), m_state(this) {
    InstallKeyboardAccessibility();
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(tr("Keyboard"));
    setAccessibleDescription(
        tr("Piano keys. Arrow keys move between keys, Space plays; the letter rows Z to M and Q "
           "to U play two octaves, Page Up and Page Down shift them."));
    m_layout.SetSize(width(), height());
}

CKeyboardControl::~CKeyboardControl() {
    // Nothing is told while the widget goes away: the window around it is going too.
    m_notify = false;
    m_state.SetListener(nullptr);
}

void CKeyboardControl::SetRange(int keyCount, int firstKey) {
    m_layout.SetRange(keyCount, firstKey);
    update();
}

void CKeyboardControl::SetDarkColor(const QColor& color) {
    m_dark = color;
    update();
}

void CKeyboardControl::SetLightColor(const QColor& color) {
    m_light = color;
    update();
}

void CKeyboardControl::SetLabels(bool on) {
    m_labels = on;
    update();
}

void CKeyboardControl::ReleaseHeld() {
    m_heldKeys.clear();
    m_state.ReleaseHeld();
}

QRect CKeyboardControl::KeyRect(int note) const {
    const ::KeyRect r = m_layout.GetKeyRect(note);
    if (r.IsEmpty())
        return {};
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}

void CKeyboardControl::SetFocusKey(int note) {
    note = std::clamp(note, 0, NOTE_COUNT - 1);
    if (note == m_focusKey)
        return;
    const int old = m_focusKey;
    m_focusKey = note;
    KeyChanged(old);
    KeyChanged(note);
    emit wantsNoteShown(note);
    NotifyKeyFocus(this, note);
}

void CKeyboardControl::SetOctaveBase(int note) {
    m_octaveBase = std::clamp(note / 12 * 12, 0, kHighestOctaveBase);
    emit wantsNoteShown(m_octaveBase);
}

void CKeyboardControl::PressKey(int note) {
    if (note < 0 || note >= NOTE_COUNT)
        return;
    m_state.Press(BYTE(note));
    QTimer::singleShot(kPressMs, this, [this, note] { m_state.Unpress(BYTE(note)); });
}

bool CKeyboardControl::NumbersFit() const {
    const QFontMetrics fm(font());
    const int w = m_layout.GetWhiteWidth();
    const int h = height();
    // Both label lines below the black keys, and "127" inside a key.
    return w - 4 >= fm.horizontalAdvance(QStringLiteral("127")) &&
           h - 2 * fm.height() >= m_layout.GetBlackKeyBottom();
}

bool CKeyboardControl::LettersFit() const {
    const QFontMetrics fm(font());
    const int w = m_layout.GetWhiteWidth();
    return w - 4 >= fm.horizontalAdvance(QLatin1Char('W')) &&
           height() - fm.height() >= m_layout.GetBlackKeyBottom();
}

QSize CKeyboardControl::sizeHint() const {
    return QSize(14 * kComfortableWhiteWidth, kComfortableHeight);
}

QSize CKeyboardControl::minimumSizeHint() const {
    return QSize(0, 0);
}

// ---- Notifications from the key state -------------------------------------------------------

void CKeyboardControl::NoteOn(DWORD message) {
    if (m_notify)
        emit noteOn(message);
}

void CKeyboardControl::NoteOff(DWORD message) {
    if (m_notify)
        emit noteOff(message);
}

void CKeyboardControl::KeyChanged(int note) {
    const QRect r = KeyRect(note);
    if (!r.isEmpty())
        update(r.adjusted(-1, 0, 1, 0));
    if (m_notify)
        NotifyKeyPressed(this, note);
}

// ---- Drawing ----------------------------------------------------------------------------------

void CKeyboardControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), m_light);
    const int textHeight = QFontMetrics(font()).height();
    const int first = m_layout.GetFirstKey();
    for (int n = first; n < first + m_layout.GetKeyCount(); ++n)
        PaintKey(p, n, textHeight);
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.backgroundColor = m_light;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
    }
}

void CKeyboardControl::PaintKey(QPainter& p, int note, int textHeight) {
    const ::KeyRect r = m_layout.GetKeyRect(note);
    if (r.IsEmpty())
        return;
    const int h = m_layout.GetHeight();
    const int T = textHeight;
    const int blackBottom = m_layout.GetBlackKeyBottom();
    const QRect keyRect = KeyRect(note);
    int pressedTop;
    if (IsBlackKey(note)) {
        p.fillRect(keyRect, m_dark);
        pressedTop = std::max(blackBottom - 2 * T, r.top) + 2;
    } else {
        // The label band below the black keys: the note number above its letter.
        const QRect band(QPoint(r.left + 1, std::max(h - 2 * T + 1, blackBottom)),
                         QPoint(r.right - 2, r.bottom - 2));
        p.fillRect(band, m_light);
        if (m_labels) {
            p.setPen(m_dark);
            p.setFont(font());
            if (NumbersFit())
                p.drawText(QRect(r.left + 1, h - 2 * T, r.right - r.left - 2, T),
                           Qt::AlignHCenter | Qt::AlignTop, QString::number(note));
            if (LettersFit())
                p.drawText(QRect(r.left, h - T, r.right - r.left, T),
                           Qt::AlignHCenter | Qt::AlignTop, QString(QChar(KeyLetter(note))));
        }
        // The right edge, from the bottom of the black key on it (if any) down.
        int y0 = 0;
        const ::KeyRect next = m_layout.GetKeyRect(note + 1);
        if (note + 1 < NOTE_COUNT && IsBlackKey(note + 1) && !next.IsEmpty())
            y0 = next.bottom;
        p.setPen(QPen(m_dark, 1));
        p.drawLine(r.right, y0, r.right, r.bottom);
        pressedTop = std::max(h - 2 * T, blackBottom) + 2;
    }
    if (m_state.IsPressed(note)) {
        const QRect pressed(QPoint(r.left + 2, pressedTop), QPoint(r.right - 3, r.bottom - 3));
        if (pressed.isValid()) {
            p.setCompositionMode(QPainter::RasterOp_NotDestination);
            p.fillRect(pressed, Qt::black);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
    }
    if (note == m_focusKey && hasFocus()) {
        // A bar in the highlight colour across the focus key: above a white key's labels, at
        // the foot of a black key.
        const int bar = std::max(3, (r.right - r.left) / 10);
        const int bottom = IsBlackKey(note) ? r.bottom - 4 : pressedTop - 4;
        p.fillRect(QRect(r.left + 3, bottom - bar, r.right - r.left - 6, bar),
                   palette().color(QPalette::Highlight));
    }
}

void CKeyboardControl::resizeEvent(QResizeEvent*) {
    m_layout.SetSize(width(), height());
    update();
}

// ---- Mouse ------------------------------------------------------------------------------------

void CKeyboardControl::mousePressEvent(QMouseEvent* event) {
    const BYTE note = HitTest(event->position().toPoint());
    if (event->button() == Qt::LeftButton) {
        m_state.MouseDown(note);
    } else if (event->button() == Qt::RightButton) {
        m_state.ToggleLatch(note);
    } else {
        QWidget::mousePressEvent(event);
        return;
    }
    if (note != NO_KEY && note != m_focusKey) {
        const int old = m_focusKey;
        m_focusKey = note;
        KeyChanged(old);
        KeyChanged(note);
    }
    event->accept();
}

void CKeyboardControl::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton)
        m_state.MouseSlide(HitTest(event->position().toPoint()));
}

void CKeyboardControl::mouseReleaseEvent(QMouseEvent* event) {
    // The button's key goes up wherever the pointer is now, also outside the control: the
    // widget keeps receiving the mouse while the button that pressed on it is down.
    if (event->button() == Qt::LeftButton)
        m_state.MouseUp();
    else
        QWidget::mouseReleaseEvent(event);
}

// ---- Computer keys and focus --------------------------------------------------------------

int CKeyboardControl::NoteForKey(const QKeyEvent& event) const {
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return -1; // shortcuts stay shortcuts
    int offset = -1;
    if (event.nativeScanCode() != 0) {
        const quint32* hit =
            std::find(std::begin(kRowKeyCodes), std::end(kRowKeyCodes), event.nativeScanCode());
        if (hit != std::end(kRowKeyCodes))
            offset = int(hit - std::begin(kRowKeyCodes));
    } else {
        const int* hit = std::find(std::begin(kRowKeys), std::end(kRowKeys), event.key());
        if (hit != std::end(kRowKeys))
            offset = int(hit - std::begin(kRowKeys));
    }
    if (offset < 0)
        return -1;
    const int note = m_octaveBase + offset;
    return note < NOTE_COUNT ? note : -1;
}

static quint32 HeldKeyId(const QKeyEvent& event) {
    return event.nativeScanCode() != 0 ? event.nativeScanCode() : kSymbolId | quint32(event.key());
}

bool CKeyboardControl::FocusKeyPress(QKeyEvent& event) {
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    switch (event.key()) {
    case Qt::Key_Left:
        SetFocusKey(m_focusKey - 1);
        return true;
    case Qt::Key_Right:
        SetFocusKey(m_focusKey + 1);
        return true;
    case Qt::Key_Down:
        SetFocusKey(m_focusKey - 12);
        return true;
    case Qt::Key_Up:
        SetFocusKey(m_focusKey + 12);
        return true;
    case Qt::Key_PageDown:
    case Qt::Key_Minus:
        if (!event.isAutoRepeat())
            SetOctaveBase(m_octaveBase - 12);
        return true;
    case Qt::Key_PageUp:
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        if (!event.isAutoRepeat())
            SetOctaveBase(m_octaveBase + 12);
        return true;
    case Qt::Key_Space:
        if (!event.isAutoRepeat() && !m_heldKeys.count(kSymbolId | Qt::Key_Space)) {
            m_heldKeys[kSymbolId | Qt::Key_Space] = BYTE(m_focusKey);
            m_state.KeyDown(BYTE(m_focusKey));
        }
        return true;
    default:
        return false;
    }
}

// The main window's single-key shortcuts (Space plays the song) give way to the keys that play
// notes or move the focus key while the keyboard has the focus.
bool CKeyboardControl::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool plain =
            !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        switch (key->key()) {
        case Qt::Key_Space:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Plus:
        case Qt::Key_Minus:
        case Qt::Key_Equal:
            if (plain)
                event->accept();
            return true;
        default:
            if (plain && NoteForKey(*key) >= 0) {
                event->accept();
                return true;
            }
            break;
        }
    }
    return QWidget::event(event);
}

void CKeyboardControl::keyPressEvent(QKeyEvent* event) {
    const int note = NoteForKey(*event);
    if (note >= 0) {
        // A held key repeats; it is still one note.
        const quint32 id = HeldKeyId(*event);
        if (!event->isAutoRepeat() && !m_heldKeys.count(id)) {
            m_heldKeys[id] = BYTE(note);
            m_state.KeyDown(BYTE(note));
        }
        event->accept();
        return;
    }
    if (FocusKeyPress(*event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CKeyboardControl::keyReleaseEvent(QKeyEvent* event) {
    if (event->isAutoRepeat()) {
        event->accept();
        return;
    }
    // The note the key started, even if the octave moved since.
    const quint32 id =
        event->key() == Qt::Key_Space ? kSymbolId | Qt::Key_Space : HeldKeyId(*event);
    auto it = m_heldKeys.find(id);
    if (it == m_heldKeys.end()) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    const BYTE note = it->second;
    m_heldKeys.erase(it);
    m_state.KeyUp(note);
    event->accept();
}

void CKeyboardControl::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
    NotifyKeyFocus(this, m_focusKey);
}

void CKeyboardControl::focusOutEvent(QFocusEvent* event) {
    // Keys held while the focus goes would never see their release.
    ReleaseHeld();
    QWidget::focusOutEvent(event);
    update();
}

void CKeyboardControl::hideEvent(QHideEvent* event) {
    ReleaseHeld();
    QWidget::hideEvent(event);
}
