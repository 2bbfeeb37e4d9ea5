/*
 * Draws the panel frame and implements the status line, which paints its text inside that frame
 * and exposes it to accessibility tools. CPanelWnd fills its client area and calls DrawPanelFrame.
 * CStatusLine does the same, then draws its text clipped to the client area. A factory installed
 * once lets assistive tools read it as a status bar named by its text, and SetText announces each
 * change.
 */
#include "shell/panel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QGuiApplication>
#include <QPainter>

namespace {

// The status line reads as a status bar whose name is the prompt it shows.
class CStatusLineAccessible final : public QAccessibleWidget {
public:
    explicit CStatusLineAccessible(CStatusLine* line)
        : QAccessibleWidget(line, QAccessible::StatusBar) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name || t == QAccessible::Value)
            return static_cast<CStatusLine*>(object())->Text();
        return QAccessibleWidget::text(t);
    }
};

// Qt offers every object's class name to each installed factory; returning nullptr leaves every
// object that is not a status line to other factories and Qt's default.
QAccessibleInterface* StatusLineFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("CStatusLine") && object && object->isWidgetType())
        return new CStatusLineAccessible(static_cast<CStatusLine*>(object));
    return nullptr;
}

} // namespace

bool DrawPanelFrame(QPainter& painter, int cx, int cy, int w, int h) {
    if (!painter.isActive())
        return false;
    const QPalette pal = QGuiApplication::palette();
    QColor frame = pal.color(QPalette::WindowText);
    painter.fillRect(0, 0, w, cy, frame);
    // The side edges span only between the top and bottom bands, h - 2*cy high, so corners are
    // painted once; with h 20 and cy 1 they run from y 1 for 18 pixels.
    painter.fillRect(0, cy, cx, h - 2 * cy, frame);
    painter.fillRect(0, h - cy, w, cy, frame);
    painter.fillRect(w - cx, cy, cx, h - 2 * cy, frame);
    painter.fillRect(cx, cy, w - 2 * cx, cy, Qt::white);
    painter.fillRect(cx, h - 2 * cy, w - 2 * cx, cy, pal.color(QPalette::Dark));
    return true;
}

CPanelWnd::CPanelWnd(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(false);
    // Qt does not clear the widget before painting, so paintEvent covers every pixel itself with
    // the client fill and the frame.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QRect CPanelWnd::ClientRect() const {
    // Inside the frame plus its light and shadow lines: two borders at top and bottom, one at the
    // sides; a 100x20 panel gives x 1, y 2, 98x16.
    return rect().adjusted(kBorderX, 2 * kBorderY, -kBorderX, -2 * kBorderY);
}

void CPanelWnd::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(ClientRect(), palette().color(QPalette::Button));
    DrawPanelFrame(p, kBorderX, kBorderY, width(), height());
}

CStatusLine::CStatusLine(QWidget* parent) : CPanelWnd(parent) {
    m_font = font();
    m_font.setPixelSize(13);
    m_font.setStyleHint(QFont::SansSerif);
    setObjectName("statusLine");
    // The static initializer installs the factory once per process, however many status lines are
    // made.
    static const bool accessible = [] {
        QAccessible::installFactory(&StatusLineFactory);
        return true;
    }();
    (void)accessible;
}

void CStatusLine::SetText(const QString& text) {
    // Unchanged text returns early, with no repaint and no accessibility event.
    if (text == m_text)
        return;
    m_text = text;
    update();
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

void CStatusLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QRect client = ClientRect();
    p.fillRect(client, palette().color(QPalette::Button));
    DrawPanelFrame(p, kBorderX, kBorderY, width(), height());
    p.setFont(m_font);
    p.setPen(palette().color(QPalette::ButtonText));
    p.setClipRect(client);
    p.drawText(client.adjusted(8, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, m_text);
}
