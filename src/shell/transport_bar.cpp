/*
 * Builds the transport bar: SVG picture buttons, a tempo display with scroll arrows and a
 * measure:beat:clock display, sized in font-based dialog units. Clicks become messages or commands
 * for the owning CMainFrame, which Create must set first. Clicking or typing on a display opens an
 * inline editor over its value. Enter applies it through SetTempo or the frame's MoveToPosition,
 * and the editor closes through one shared callback. The tempo shown at the position comes from a
 * cached tempo map, which is dropped whenever the song is replaced, edited or has a take merged.
 */
#include "shell/transport_bar.h"

#include "shell/engine_events.h"
#include "shell/ids.h"
#include "shell/main_frame.h"
#include "shell/panel.h"
#include "song/song.h"

#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSvgRenderer>
#include <QWheelEvent>
#include <algorithm>
#include <functional>
#include <utility>

// ---- Picture buttons ----------------------------------------------------------------------

CBitmapButton::CBitmapButton(const QString& caption, const QString& name, QWidget* parent)
    : QAbstractButton(parent), m_caption(caption) {
    // The caption doubles as the object name and picks the SVG files in paintEvent; name becomes
    // the tooltip and the accessible name.
    setObjectName(caption);
    setAccessibleName(name);
    setToolTip(name);
    setFocusPolicy(Qt::TabFocus);
    // The size is fixed at 27 by 16 dialog units of the parent's font, so the buttons grow with
    // larger fonts.
    DialogUnits du(parent);
    setFixedSize(du.X(27), du.Y(16));
}

QSize CBitmapButton::sizeHint() const {
    return size();
}

void CBitmapButton::SetLit(bool lit) {
    if (lit == m_lit)
        return;
    m_lit = lit;
    // Assistive technology reads the lit state as the button being pressed.
    setCheckable(m_toggle || lit);
    // A plain button is checkable only while lit, so when unlit it reads as an ordinary button; a
    // toggle stays checkable either way.
    setChecked(lit);
    update();
}

void CBitmapButton::SetToggle() {
    m_toggle = true;
    setCheckable(true);
    setChecked(m_lit);
}

void CBitmapButton::paintEvent(QPaintEvent*) {
    // The look letter is D when pressed or lit, F when focused, and U otherwise; for example, a
    // lit PLAY button loads :/cantorix/buttons/PLAYD.svg.
    QChar look = isDown() || m_lit ? u'D' : (hasFocus() ? u'F' : u'U');
    QSvgRenderer svg(QStringLiteral(":/cantorix/buttons/%1%2.svg").arg(m_caption, look));
    QPainter p(this);
    // A button that cannot be used now (Loop while the song runs) shows faded.
    if (!isEnabled())
        p.setOpacity(0.5);
    svg.render(&p, QRectF(rect()));
}

DialogUnits::DialogUnits(const QWidget* w) {
    // The base sizes come from the widget's font, or from a default QFont when w is null.
    QFontMetrics fm(w ? w->font() : QFont());
    m_baseX = fm.averageCharWidth();
    m_baseY = fm.height();
}

namespace {

// The white frame around a display, etched against a shadow line so it shows on light
// palettes too.
void DrawWhiteFrame(QPainter& p, const QRect& r, const QPalette& pal) {
    // A dark outline starts at the top-left corner and a white one sits a pixel toward the
    // bottom-right, so the frame looks cut into the surface.
    p.setBrush(Qt::NoBrush);
    p.setPen(pal.color(QPalette::Dark));
    p.drawRect(r.adjusted(0, 0, -2, -2));
    p.setPen(Qt::white);
    p.drawRect(r.adjusted(1, 1, -1, -1));
}

QFont SwissFont(int pixelHeight) {
    // A pixel size rather than a point size, so the text matches the pixel rectangles computed
    // around it.
    QFont f;
    f.setStyleHint(QFont::SansSerif);
    f.setFamily("Sans Serif");
    f.setPixelSize(pixelHeight);
    return f;
}

} // namespace

// A value typed over a display: Enter applies (the owner decides whether it closes), Escape
// or leaving it cancels.
class CInlineEditor : public QLineEdit {
public:
    CInlineEditor(QWidget* parent, std::function<void()> cancel)
        : QLineEdit(parent), m_cancel(std::move(cancel)) {}

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Escape) {
            e->accept();
            Cancel();
            return;
        }
        QLineEdit::keyPressEvent(e);
        // Enter stays here: the display underneath would take it as "edit again".
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
            e->accept();
    }
    void focusOutEvent(QFocusEvent* e) override {
        QLineEdit::focusOutEvent(e);
        // A menu or a popup taking the keyboard for a moment is not leaving.
        if (e->reason() != Qt::PopupFocusReason && e->reason() != Qt::MenuBarFocusReason)
            Cancel();
    }

private:
    // std::exchange clears m_cancel before calling it, so a later focus-out while the editor is
    // being deleted cannot run the callback a second time.
    void Cancel() {
        if (auto cancel = std::exchange(m_cancel, nullptr))
            cancel();
    }
    std::function<void()> m_cancel;
};

// ---- Tempo display ------------------------------------------------------------------------

class CTempoBox : public QWidget {
public:
    // The label, value and arrow rectangles are computed once here in widget coordinates;
    // paintEvent, the editor and the scroll bar placed by CTransportBar all use them.
    CTempoBox(CTransportBar* bar) : QWidget(bar), m_bar(bar) {
        setObjectName("tempo");
        setAccessibleName(QStringLiteral("Tempo"));
        DialogUnits du(bar);
        // Dialog-unit places, widened where the font needs more room.
        QFontMetrics fm(SwissFont(13));
        // Each size takes the larger of the dialog-unit size and what the 13-pixel font needs,
        // such as the width of "Tempo" plus one pixel.
        int labelWidth = std::max(du.X(18), fm.horizontalAdvance("Tempo") + 1);
        int valueWidth = std::max(du.X(16), fm.horizontalAdvance("300") + 1);
        int lineHeight = std::max(du.Y(8), fm.height());
        m_label = QRect(du.X(2), du.Y(3), labelWidth, lineHeight);
        m_value = QRect(du.X(2), m_label.bottom() + 1 + du.Y(2), valueWidth, lineHeight);
        int height = std::max(du.Y(25), m_value.bottom() + 1 + du.Y(3));
        // The arrow strip starts 5 units to the right of the label and spans the full height less
        // one unit at the top and one at the bottom.
        m_arrows = QRect(m_label.right() + 1 + du.X(5), du.Y(1), du.X(10), height - 2 * du.Y(1));
        setFixedSize(m_arrows.right() + 1 + du.X(4), height);
        setFocusPolicy(Qt::StrongFocus);
        setToolTip(tr("Tempo: click to type, or use the wheel or the arrows"));
    }
    QRect m_arrows;
    QRect m_label;
    QRect m_value;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Button));
        DrawWhiteFrame(p, rect(), palette());
        const QString text = m_bar->TempoText();
        p.setFont(SwissFont(13));
        p.setPen(palette().color(QPalette::ButtonText));
        QFontMetrics fm(p.font());
        p.drawText(m_label.left(), m_label.top() + fm.ascent(), "Tempo");
        // The value is right-aligned to the value rectangle, so 60 and 120 end at the same x.
        p.drawText(m_value.right() + 1 - fm.horizontalAdvance(text), m_value.top() + fm.ascent(),
                   text);
        if (hasFocus()) {
            p.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
            p.drawRect(m_value.adjusted(-2, -1, 1, 0));
        }
    }
    void wheelEvent(QWheelEvent* e) override {
        // Wheel deltas accumulate across events. Each full 120 (one notch) moves the tempo by one,
        // up for positive values, and any remainder carries over to the next event.
        m_wheel += e->angleDelta().y();
        while (m_wheel >= 120) {
            m_bar->OnVScroll(SB_LINEUP);
            m_wheel -= 120;
        }
        while (m_wheel <= -120) {
            m_bar->OnVScroll(SB_LINEDOWN);
            m_wheel += 120;
        }
        e->accept();
    }
    // Any click opens the editor; BeginTempoEdit ignores the click while an editor is already
    // open.
    void mousePressEvent(QMouseEvent*) override { m_bar->BeginTempoEdit(); }
    void keyPressEvent(QKeyEvent* e) override {
        // A digit opens the editor holding just that digit, Enter opens it with the current tempo,
        // and Up or Down step the tempo by one.
        if (e->key() >= Qt::Key_0 && e->key() <= Qt::Key_9)
            m_bar->BeginTempoEdit(e->text());
        else if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
            m_bar->BeginTempoEdit();
        else if (e->key() == Qt::Key_Up)
            m_bar->OnVScroll(SB_LINEUP);
        else if (e->key() == Qt::Key_Down)
            m_bar->OnVScroll(SB_LINEDOWN);
        else
            QWidget::keyPressEvent(e);
    }

private:
    CTransportBar* m_bar;
    int m_wheel = 0;
};

// ---- Position display ---------------------------------------------------------------------

class CPositionBox : public QWidget {
public:
    // The box is sized to fit the label and the widest expected value, and is at least 57 by 25
    // dialog units. The height term mirrors the offsets of 7 and 10 pixels used in paintEvent.
    CPositionBox(CTransportBar* bar) : QWidget(bar), m_bar(bar) {
        setObjectName("position");
        setAccessibleName(QStringLiteral("Position"));
        DialogUnits du(bar);
        QFontMetrics fs(SwissFont(11));
        QFontMetrics fb(SwissFont(15));
        int textWidth = std::max(fs.horizontalAdvance("Measure Beat Clock"),
                                 fb.horizontalAdvance("    000 : 00 : 000"));
        setFixedSize(std::max(du.X(57), textWidth + 12),
                     std::max(du.Y(25), 10 + fs.height() + fb.height() + 4));
        setFocusPolicy(Qt::StrongFocus);
        setToolTip(tr("Position: click to type measure:beat:clock"));
    }
    // Where the value is drawn (the editor goes there).
    QRect ValueRect() const {
        // The rectangle starts 8 pixels plus the label height from the top and is inset 4 pixels
        // on each side, so it covers the large text drawn in paintEvent.
        QFontMetrics fs(SwissFont(11));
        QFontMetrics fb(SwissFont(15));
        return QRect(4, 8 + fs.height(), width() - 8, fb.height() + 4);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QRect r = rect();
        p.fillRect(r, palette().color(QPalette::Button));
        DrawWhiteFrame(p, r, palette());
        p.setClipRect(r);
        p.setPen(palette().color(QPalette::ButtonText));

        QFont small = SwissFont(11);
        QFontMetrics fs(small);
        int mh = fs.height();
        QString label = "Measure Beat Clock";
        int w = fs.horizontalAdvance(label);
        p.setFont(small);
        p.drawText(r.left() + (r.width() - w) / 2, r.top() + 7 + fs.ascent(), label);

        QFont big = SwissFont(15);
        QFontMetrics fb(big);
        QString text = m_bar->PositionText();
        w = fb.horizontalAdvance(text);
        p.setFont(big);
        p.drawText(r.left() + (r.width() - w) / 2, r.top() + 10 + mh + fb.ascent(), text);
        if (hasFocus()) {
            p.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
            p.drawRect(ValueRect().adjusted(0, 0, -1, -1));
        }
    }
    void mousePressEvent(QMouseEvent*) override { m_bar->BeginPositionEdit(); }
    void keyPressEvent(QKeyEvent* e) override {
        // Unlike the tempo box, a digit opens the editor with the whole current position selected,
        // and the digit itself is not entered.
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter ||
            (e->key() >= Qt::Key_0 && e->key() <= Qt::Key_9))
            m_bar->BeginPositionEdit();
        else
            QWidget::keyPressEvent(e);
    }

private:
    CTransportBar* m_bar;
};

// ---- The bar ------------------------------------------------------------------------------

CTransportBar::CTransportBar(QWidget* parent) : QWidget(parent) {
    setObjectName("transportBar");
    // paintEvent fills the whole rectangle itself, so Qt does not need to clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    DialogUnits du(this);
    // The first argument picks the SVG files by caption; the second is the tooltip and the
    // accessible name.
    m_btnRecord = new CBitmapButton("RECORD", tr("Record"), this);
    m_btnRewind = new CBitmapButton("REWIND", tr("Rewind"), this);
    m_btnStop = new CBitmapButton("STOP", tr("Stop"), this);
    m_btnPlay = new CBitmapButton("PLAY", tr("Play"), this);
    m_btnLoop = new CBitmapButton("LOOP", tr("Loop"), this);
    m_btnLoop->SetToggle();
    m_btnLoop->setToolTip(
        tr("Loop: play the selected measures, or the whole song, over and over (not when "
           "recording)"));
    m_btnLoop->setAccessibleDescription(m_btnLoop->toolTip());
    m_btnKeyboard = new CBitmapButton("KEYBOAR", tr("Keyboard"), this);
    m_btnTrack = new CBitmapButton("TRACK", tr("Track View"), this);

    auto* tempo = new CTempoBox(this);
    m_tempoBox = tempo;
    // The scroll bar is a child of the tempo box and sits on its arrows rectangle. A range of 0 to
    // 2 with the thumb at 1 leaves one step each way, and OnArrow puts the thumb back at 1 after
    // every action.
    m_arrows = new QScrollBar(Qt::Vertical, tempo);
    m_arrows->setObjectName("tempoArrows");
    m_arrows->setRange(0, 2);
    m_arrows->setValue(1);
    m_arrows->setGeometry(tempo->m_arrows);
    m_arrows->setFocusPolicy(Qt::NoFocus);
    connect(m_arrows, &QScrollBar::actionTriggered, this, &CTransportBar::OnArrow);
    m_positionBox = new CPositionBox(this);

    // Horizontal placement follows the original dialog-unit layout.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(du.X(7), du.Y(2), du.X(4), du.Y(2));
    row->setSpacing(du.X(1));
    row->addWidget(m_btnRecord);
    row->addWidget(m_btnRewind);
    row->addWidget(m_btnStop);
    row->addWidget(m_btnPlay);
    row->addWidget(m_btnLoop);
    row->addSpacing(du.X(31) - row->spacing());
    row->addWidget(m_tempoBox);
    row->addSpacing(du.X(27) - row->spacing());
    row->addWidget(m_btnKeyboard);
    row->addWidget(m_btnTrack);
    row->addSpacing(du.X(34) - row->spacing());
    row->addWidget(m_positionBox);
    row->addStretch(1);
    // The bar is at least 29 units high, and taller when a display plus 2 units above and below
    // needs more.
    m_barHeight =
        std::max(du.Y(29), std::max(m_tempoBox->height(), m_positionBox->height()) + 2 * du.Y(2));
    resize(width(), m_barHeight);

    // Every button except Loop posts a transport message through OnButton. Loop runs the
    // ID_SET_LOOP command instead, and its lit picture changes only through SetLoop.
    connect(m_btnRecord, &QAbstractButton::clicked, this,
            [this] { OnButton(WM_TRANSPORT_RECORD); });
    connect(m_btnRewind, &QAbstractButton::clicked, this,
            [this] { OnButton(WM_TRANSPORT_REWIND); });
    connect(m_btnPlay, &QAbstractButton::clicked, this, [this] { OnButton(WM_TRANSPORT_PLAY); });
    connect(m_btnStop, &QAbstractButton::clicked, this, [this] { OnButton(WM_TRANSPORT_STOP); });
    connect(m_btnLoop, &QAbstractButton::clicked, this, [this] {
        if (m_pOwner)
            m_pOwner->OnCommand(ID_SET_LOOP);
    });
    connect(m_btnKeyboard, &QAbstractButton::clicked, this,
            [this] { OnButton(WM_TRANSPORT_KEYBOARD); });
    connect(m_btnTrack, &QAbstractButton::clicked, this, [this] { OnButton(WM_TRANSPORT_TRACK); });
}

// Fails only for a null frame; until it succeeds m_pOwner is null, and every handler that reaches
// the frame does nothing.
bool CTransportBar::Create(CMainFrame* frame) {
    if (!frame)
        return false;
    m_pOwner = frame;
    m_height = m_barHeight;
    // Whatever may move a tempo event makes the display look again.
    if (CEngineEvents* events = frame->GetEngineEvents()) {
        for (auto signal : {&CEngineEvents::songReplaced, &CEngineEvents::songEdited})
            connect(events, signal, this, [this] { ForgetTempoMap(); });
        connect(events, &CEngineEvents::takeMerged, this, [this] { ForgetTempoMap(); });
    }
    return true;
}

const CTempoMap& CTransportBar::TempoMap(const CSong& song) const {
    // The map is rebuilt when none is cached or when the frame now holds a different song object.
    // The cache members are changed from this const method, so TempoText can fill them.
    if (!m_tempoMap || m_tempoMapSong != &song) {
        m_tempoMap.emplace(song);
        m_tempoMapSong = &song;
    }
    return *m_tempoMap;
}

void CTransportBar::ForgetTempoMap() {
    // The map is dropped and the display repainted, so the next paint rebuilds the map from the
    // song as it now is.
    m_tempoMap.reset();
    m_tempoMapSong = nullptr;
    ShowTempo();
}

QString CTransportBar::TempoText() const {
    const CSong* song = m_pOwner ? m_pOwner->GetSong() : nullptr;
    if (!song)
        return QString();
    const CTempoMap& map = TempoMap(*song);
    // Without tempo changes the song's base tempo is shown directly, and no tick conversion takes
    // place.
    if (!map.HasChanges())
        return QString::asprintf("%d", song->GetTempo());
    const TimeSignature& ts = song->GetTimeSignature();
    // With changes, the position is turned into ticks under the song's time signature and looked
    // up in the map; for example, measure 3, beat 1, clock 0 gives two measures' worth of ticks.
    return QString::asprintf("%d",
                             map.GetTempoAt(m_position.GetTicks(ts.numerator, ts.denominator)));
}

QAbstractButton* CTransportBar::Button(int id) const {
    switch (id) {
    case 101:
        return m_btnRecord;
    case 111:
        return m_btnRewind;
    case 102:
        return m_btnPlay;
    case 103:
        return m_btnStop;
    case 116:
        return m_btnLoop;
    case 114:
        return m_btnKeyboard;
    case 115:
        return m_btnTrack;
    default:
        return nullptr;
    }
}

void CTransportBar::OnButton(UINT message) {
    if (m_pOwner)
        m_pOwner->PostTransportMessage(message);
}

bool CTransportBar::SetPosition(int measure, int beat, int clock) {
    if (m_pOwner)
        m_pOwner->OnPositionMeasure(measure);
    return m_position.Set(measure, beat, clock);
}

QString CTransportBar::PositionText() const {
    // The format uses four leading spaces and zero padding: measure 5, beat 2, clock 30 reads "
    // 005 : 02 : 030", and larger values widen past the padding.
    return QString::asprintf("    %03d : %02d : %03d", m_position.m_measure, m_position.m_beat,
                             m_position.m_clock);
}

void CTransportBar::ShowPosition() {
    // Assistive technology reads the value as the display's description.
    m_positionBox->setAccessibleDescription(PositionText().trimmed());
    m_positionBox->repaint();
    // The tempo in force may change with the position.
    if (m_tempoMap && m_tempoMap->GetChanges().size() > 1)
        m_tempoBox->repaint();
}

void CTransportBar::ShowTempo() {
    CSong* song = m_pOwner ? m_pOwner->GetSong() : nullptr;
    m_tempoBox->setAccessibleDescription(song ? QString::number(song->GetTempo()) : QString());
    m_tempoBox->repaint();
}

void CTransportBar::OnVScroll(UINT code, int step) {
    CSong* song = m_pOwner ? m_pOwner->GetSong() : nullptr;
    if (!song)
        return;
    int delta = code == SB_LINEUP ? step : code == SB_LINEDOWN ? -step : 0;
    int v = song->GetTempo() + delta;
    if (step > 1) // a held arrow stops at the ends instead of refusing the last stretch
        v = std::clamp(v, int(MIN_TEMPO), int(MAX_TEMPO));
    // Out-of-range single steps are refused, so at MAX_TEMPO one step up changes nothing; a step
    // of 10 from five below MAX_TEMPO is clamped to MAX_TEMPO instead.
    if (v >= MIN_TEMPO && v <= MAX_TEMPO)
        SetTempo(v);
}

bool CTransportBar::SetTempo(int bpm) {
    CSong* song = m_pOwner ? m_pOwner->GetSong() : nullptr;
    if (!song || bpm < MIN_TEMPO || bpm > MAX_TEMPO)
        return false;
    song->SetTempo(WORD(bpm));
    ForgetTempoMap(); // every tempo event moved with the base tempo
    m_pOwner->SongModified();
    ShowTempo();
    return true;
}

// A held arrow repeats every few tens of milliseconds; the longer it is held, the bigger
// the steps: 1 for the first ten repeats, then 5, then 10.
void CTransportBar::OnArrow(int action) {
    // Qt slider actions are translated into the scroll codes OnVScroll takes: SingleStepSub is the
    // up arrow and SingleStepAdd the down arrow.
    UINT code = SB_ENDSCROLL;
    if (action == QAbstractSlider::SliderSingleStepSub)
        code = SB_LINEUP;
    else if (action == QAbstractSlider::SliderSingleStepAdd)
        code = SB_LINEDOWN;
    else if (action == QAbstractSlider::SliderPageStepSub)
        code = SB_PAGEUP;
    else if (action == QAbstractSlider::SliderPageStepAdd)
        code = SB_PAGEDOWN;
    else if (action == QAbstractSlider::SliderMove)
        code = SB_THUMBTRACK;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // A repeat is the same action within 250 ms while the left button is still down; anything else
    // resets the count to 0.
    const bool repeat = action == m_lastArrowAction && now - m_lastArrowMs < 250 &&
                        (QApplication::mouseButtons() & Qt::LeftButton);
    m_arrowRepeats = repeat ? m_arrowRepeats + 1 : 0;
    m_lastArrowAction = action;
    m_lastArrowMs = now;
    // Repeats 0 to 9 step by 1, repeats 10 to 24 by 5, and repeat 25 onward by 10; for example,
    // the twelfth repeat moves the tempo by 5.
    OnVScroll(code, m_arrowRepeats >= 25 ? 10 : m_arrowRepeats >= 10 ? 5 : 1);
    // The bar only reports arrows; its own thumb stays in the middle.
    m_arrows->setSliderPosition(1);
}

void CTransportBar::SetLoop(bool on) {
    m_btnLoop->SetLit(on);
}

void CTransportBar::EnableLoop(bool enable) {
    m_btnLoop->setEnabled(enable);
}

void CTransportBar::ShowRunning(bool playing, bool recording) {
    // Play is lit only during plain playback; while recording, only Record is lit.
    m_btnPlay->SetLit(playing && !recording);
    m_btnRecord->SetLit(recording);
}

QLineEdit* CTransportBar::MakeEditor(QWidget* box, const QRect& r, const QString& text,
                                     std::function<void()> cancel) {
    auto* edit = new CInlineEditor(box, std::move(cancel));
    edit->setGeometry(r);
    edit->setText(text);
    edit->selectAll();
    edit->setAlignment(Qt::AlignCenter);
    edit->show();
    edit->setFocus();
    return edit;
}

void CTransportBar::BeginTempoEdit(const QString& start) {
    CSong* song = m_pOwner ? m_pOwner->GetSong() : nullptr;
    // Only one editor at a time: a second click or digit while m_tempoEdit exists does nothing.
    if (!song || m_tempoEdit)
        return;
    // close serves both as the cancel path and as the end of a successful Enter. The null check
    // makes a second call do nothing, and deleteLater lets a handler still running inside the
    // editor finish.
    auto close = [this] {
        if (!m_tempoEdit)
            return;
        m_tempoEdit->deleteLater();
        m_tempoEdit = nullptr;
        m_tempoBox->update();
    };
    auto* box = static_cast<CTempoBox*>(m_tempoBox);
    m_tempoEdit = MakeEditor(box, box->m_value.adjusted(-3, -2, 3, 2),
                             start.isEmpty() ? QString::number(song->GetTempo()) : start, close);
    m_tempoEdit->setObjectName("tempoEditor");
    m_tempoEdit->setAccessibleName(tr("Tempo"));
    m_tempoEdit->setValidator(new QIntValidator(MIN_TEMPO, MAX_TEMPO, m_tempoEdit));
    // When started by a digit, the text is that digit with the cursor after it, so typing
    // continues the number: 1, then 2, then 0 gives 120.
    if (!start.isEmpty())
        m_tempoEdit->deselect();
    // The validator lets only 1-300 through Enter.
    connect(m_tempoEdit, &QLineEdit::returnPressed, this, [this, close] {
        // Either the focus change or the close call below closes the editor; close checks
        // m_tempoEdit, so whichever comes second does nothing.
        SetTempo(m_tempoEdit->text().toInt());
        m_tempoBox->setFocus();
        close();
    });
}

bool CTransportBar::ParsePosition(const QString& text, int* measure, int* beat, int* clock) {
    // Accepts measure, measure:beat or measure:beat:clock, with optional spaces, up to 7, 3 and 4
    // digits. For example, " 12 : 3 " gives 12, 3, 0 and "12" gives 12, 1, 0, while signs or
    // letters fail.
    static const QRegularExpression re(
        QStringLiteral("^\\s*(\\d{1,7})\\s*(?::\\s*(\\d{1,3})\\s*(?::\\s*(\\d{1,4})\\s*)?)?$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return false;
    *measure = m.captured(1).toInt();
    *beat = m.captured(2).isEmpty() ? 1 : m.captured(2).toInt();
    *clock = m.captured(3).isEmpty() ? 0 : m.captured(3).toInt();
    return true;
}

void CTransportBar::BeginPositionEdit() {
    if (!m_pOwner || m_positionEdit)
        return;
    auto close = [this] {
        if (!m_positionEdit)
            return;
        m_positionEdit->deleteLater();
        m_positionEdit = nullptr;
        m_positionBox->update();
    };
    auto* box = static_cast<CPositionBox*>(m_positionBox);
    // The editor opens with the compact form, such as 5:2:30, which ParsePosition reads back as
    // the same values.
    m_positionEdit = MakeEditor(box, box->ValueRect(),
                                QString("%1:%2:%3")
                                    .arg(m_position.m_measure)
                                    .arg(m_position.m_beat)
                                    .arg(m_position.m_clock),
                                close);
    m_positionEdit->setObjectName("positionEditor");
    m_positionEdit->setAccessibleName(tr("Position"));
    connect(m_positionEdit, &QLineEdit::returnPressed, this, [this, close] {
        int measure = 0, beat = 0, clock = 0;
        // Parsing checks only the form and the digit counts; whether the values fit the song is
        // left to MoveToPosition.
        if (!ParsePosition(m_positionEdit->text(), &measure, &beat, &clock) ||
            !m_pOwner->MoveToPosition(measure, beat, clock)) {
            // Stays open with the text selected, so the user can correct it.
            m_positionEdit->selectAll();
            QApplication::beep();
            return;
        }
        m_positionBox->setFocus();
        close();
    });
}

// Fills every pixel, as the opaque-paint attribute set in the constructor requires, then draws the
// panel frame with the panel windows' border sizes.
void CTransportBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));
    DrawPanelFrame(p, CPanelWnd::kBorderX, CPanelWnd::kBorderY, width(), height());
}
