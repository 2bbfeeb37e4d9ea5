#include "shell/transport_bar.h"

#include "shell/engine_events.h"
#include "shell/ids.h"
#include "shell/main_frame.h"
#include "shell/panel.h"
#include "song/song.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QSvgRenderer>
#include <algorithm>

// ---- Picture buttons ----------------------------------------------------------------------

CBitmapButton::CBitmapButton(const QString& caption, QWidget* parent)
    : QAbstractButton(parent), m_caption(caption) {
    setObjectName(caption);
    setAccessibleName(caption);
    setFocusPolicy(Qt::TabFocus);
    DialogUnits du(parent);
    setFixedSize(du.X(27), du.Y(16));
}

QSize CBitmapButton::sizeHint() const {
    return size();
}

void CBitmapButton::paintEvent(QPaintEvent*) {
    QChar look = isDown() ? u'D' : (hasFocus() ? u'F' : u'U');
    QSvgRenderer svg(QStringLiteral(":/cantorix/buttons/%1%2.svg").arg(m_caption, look));
    QPainter p(this);
    svg.render(&p, QRectF(rect()));
}

DialogUnits::DialogUnits(const QWidget* w) {
    QFontMetrics fm(w ? w->font() : QFont());
    m_baseX = fm.averageCharWidth();
    m_baseY = fm.height();
}

namespace {

// The white frame around a display, etched against a shadow line so it shows on light
// palettes too.
void DrawWhiteFrame(QPainter& p, const QRect& r, const QPalette& pal) {
    p.setBrush(Qt::NoBrush);
    p.setPen(pal.color(QPalette::Dark));
    p.drawRect(r.adjusted(0, 0, -2, -2));
    p.setPen(Qt::white);
    p.drawRect(r.adjusted(1, 1, -1, -1));
}

QFont SwissFont(int pixelHeight) {
    QFont f;
    f.setStyleHint(QFont::SansSerif);
    f.setFamily("Sans Serif");
    f.setPixelSize(pixelHeight);
    return f;
}

} // namespace

// ---- Tempo display ------------------------------------------------------------------------

class CTempoBox : public QWidget {
public:
    CTempoBox(CTransportBar* bar) : QWidget(bar), m_bar(bar) {
        setObjectName("tempo");
        DialogUnits du(bar);
        // Dialog-unit places, widened where the font needs more room.
        QFontMetrics fm(SwissFont(13));
        int labelWidth = std::max(du.X(18), fm.horizontalAdvance("Tempo") + 1);
        int valueWidth = std::max(du.X(16), fm.horizontalAdvance("300") + 1);
        int lineHeight = std::max(du.Y(8), fm.height());
        m_label = QRect(du.X(2), du.Y(3), labelWidth, lineHeight);
        m_value = QRect(du.X(2), m_label.bottom() + 1 + du.Y(2), valueWidth, lineHeight);
        int height = std::max(du.Y(25), m_value.bottom() + 1 + du.Y(3));
        m_arrows = QRect(m_label.right() + 1 + du.X(5), du.Y(1), du.X(10), height - 2 * du.Y(1));
        setFixedSize(m_arrows.right() + 1 + du.X(4), height);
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
        p.drawText(m_value.right() + 1 - fm.horizontalAdvance(text), m_value.top() + fm.ascent(),
                   text);
    }

private:
    CTransportBar* m_bar;
};

// ---- Position display ---------------------------------------------------------------------

class CPositionBox : public QWidget {
public:
    CPositionBox(CTransportBar* bar) : QWidget(bar), m_bar(bar) {
        setObjectName("position");
        DialogUnits du(bar);
        QFontMetrics fs(SwissFont(11));
        QFontMetrics fb(SwissFont(15));
        int textWidth = std::max(fs.horizontalAdvance("Measure Beat Clock"),
                                 fb.horizontalAdvance("    000 : 00 : 000"));
        setFixedSize(std::max(du.X(57), textWidth + 12),
                     std::max(du.Y(25), 10 + fs.height() + fb.height() + 4));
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
    }

private:
    CTransportBar* m_bar;
};

// ---- The bar ------------------------------------------------------------------------------

CTransportBar::CTransportBar(QWidget* parent) : QWidget(parent) {
    setObjectName("transportBar");
    setAttribute(Qt::WA_OpaquePaintEvent);
    DialogUnits du(this);
    m_btnRecord = new CBitmapButton("RECORD", this);
    m_btnRewind = new CBitmapButton("REWIND", this);
    m_btnStop = new CBitmapButton("STOP", this);
    m_btnPlay = new CBitmapButton("PLAY", this);
    m_btnKeyboard = new CBitmapButton("KEYBOAR", this);
    m_btnTrack = new CBitmapButton("TRACK", this);
    m_btnRecord->setToolTip(tr("Record"));
    m_btnRewind->setToolTip(tr("Rewind"));
    m_btnStop->setToolTip(tr("Stop"));
    m_btnPlay->setToolTip(tr("Play"));
    m_btnKeyboard->setToolTip(tr("Keyboard"));
    m_btnTrack->setToolTip(tr("Track View"));

    auto* tempo = new CTempoBox(this);
    m_tempoBox = tempo;
    m_arrows = new QScrollBar(Qt::Vertical, tempo);
    m_arrows->setObjectName("tempoArrows");
    m_arrows->setRange(0, 2);
    m_arrows->setValue(1);
    m_arrows->setGeometry(tempo->m_arrows);
    m_arrows->setFocusPolicy(Qt::NoFocus);
    connect(m_arrows, &QScrollBar::actionTriggered, this, [this](int action) {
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
        OnVScroll(code);
        // The bar only reports arrows; its own thumb stays in the middle.
        m_arrows->setSliderPosition(1);
    });
    m_positionBox = new CPositionBox(this);

    // Horizontal placement follows the original dialog-unit layout.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(du.X(7), du.Y(2), du.X(4), du.Y(2));
    row->setSpacing(du.X(1));
    row->addWidget(m_btnRecord);
    row->addWidget(m_btnRewind);
    row->addWidget(m_btnStop);
    row->addWidget(m_btnPlay);
    row->addSpacing(du.X(31) - row->spacing());
    row->addWidget(m_tempoBox);
    row->addSpacing(du.X(27) - row->spacing());
    row->addWidget(m_btnKeyboard);
    row->addWidget(m_btnTrack);
    row->addSpacing(du.X(34) - row->spacing());
    row->addWidget(m_positionBox);
    row->addStretch(1);
    m_barHeight =
        std::max(du.Y(29), std::max(m_tempoBox->height(), m_positionBox->height()) + 2 * du.Y(2));
    resize(width(), m_barHeight);

    connect(m_btnRecord, &QAbstractButton::clicked, this,
            [this] { OnButton(WM_TRANSPORT_RECORD); });
    connect(m_btnRewind, &QAbstractButton::clicked, this,
            [this] { OnButton(WM_TRANSPORT_REWIND); });
    connect(m_btnPlay, &QAbstractButton::clicked, this, [this] { OnButton(WM_TRANSPORT_PLAY); });
    connect(m_btnStop, &QAbstractButton::clicked, this, [this] { OnButton(WM_TRANSPORT_STOP); });
    connect(m_btnKeyboard, &QAbstractButton::clicked, this,
            [this] { OnButton(WM_TRANSPORT_KEYBOARD); });
    connect(m_btnTrack, &QAbstractButton::clicked, this, [this] { OnButton(WM_TRANSPORT_TRACK); });
}

BOOL CTransportBar::Create(CMainFrame* frame) {
    if (!frame)
        return FALSE;
    m_pOwner = frame;
    m_height = m_barHeight;
    // Whatever may move a tempo event makes the display look again.
    if (CEngineEvents* events = frame->GetEngineEvents()) {
        for (auto signal : {&CEngineEvents::songReplaced, &CEngineEvents::songEdited})
            connect(events, signal, this, [this] { ForgetTempoMap(); });
        connect(events, &CEngineEvents::takeMerged, this, [this] { ForgetTempoMap(); });
    }
    return TRUE;
}

const CTempoMap& CTransportBar::TempoMap(const CSong& song) const {
    if (!m_tempoMap || m_tempoMapSong != &song) {
        m_tempoMap.emplace(song);
        m_tempoMapSong = &song;
    }
    return *m_tempoMap;
}

void CTransportBar::ForgetTempoMap() {
    m_tempoMap.reset();
    m_tempoMapSong = nullptr;
    ShowTempo();
}

QString CTransportBar::TempoText() const {
    const CSong* song = m_pOwner ? m_pOwner->GetSong() : nullptr;
    if (!song)
        return QString();
    const CTempoMap& map = TempoMap(*song);
    if (!map.HasChanges())
        return QString::asprintf("%d", song->GetTempo());
    const TimeSignature& ts = song->GetTimeSignature();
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

BOOL CTransportBar::SetPosition(int measure, int beat, int clock) {
    if (m_pOwner)
        m_pOwner->OnPositionMeasure(measure);
    return m_position.Set(measure, beat, clock);
}

QString CTransportBar::PositionText() const {
    return QString::asprintf("    %03d : %02d : %03d", m_position.m_measure, m_position.m_beat,
                             m_position.m_clock);
}

void CTransportBar::ShowPosition() {
    m_positionBox->repaint();
    // The tempo in force may change with the position.
    if (m_tempoMap && m_tempoMap->GetChanges().size() > 1)
        m_tempoBox->repaint();
}

void CTransportBar::ShowTempo() {
    m_tempoBox->repaint();
}

void CTransportBar::OnVScroll(UINT code) {
    CSong* song = m_pOwner ? m_pOwner->GetSong() : nullptr;
    if (!song)
        return;
    int delta = code == SB_LINEUP ? 1 : code == SB_LINEDOWN ? -1 : 0;
    WORD v = WORD(song->GetTempo() + delta);
    if (v >= MIN_TEMPO && v <= MAX_TEMPO) {
        song->SetTempo(v);
        ForgetTempoMap(); // every tempo event moved with the base tempo
    }
}

void CTransportBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));
    DrawPanelFrame(p, CPanelWnd::kBorderX, CPanelWnd::kBorderY, width(), height());
}
