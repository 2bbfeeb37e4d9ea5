#include "shell/panel.h"

#include <QGuiApplication>
#include <QPainter>

bool DrawPanelFrame(QPainter& painter, int cx, int cy, int w, int h) {
    if (!painter.isActive())
        return false;
    const QPalette pal = QGuiApplication::palette();
    QColor frame = pal.color(QPalette::WindowText);
    painter.fillRect(0, 0, w, cy, frame);
    painter.fillRect(0, cy, cx, h - 2 * cy, frame);
    painter.fillRect(0, h - cy, w, cy, frame);
    painter.fillRect(w - cx, cy, cx, h - 2 * cy, frame);
    painter.fillRect(cx, cy, w - 2 * cx, cy, Qt::white);
    painter.fillRect(cx, h - 2 * cy, w - 2 * cx, cy, pal.color(QPalette::Dark));
    return true;
}

CPanelWnd::CPanelWnd(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QRect CPanelWnd::ClientRect() const {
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
}

void CStatusLine::SetText(const QString& text) {
    m_text = text;
    update();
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
