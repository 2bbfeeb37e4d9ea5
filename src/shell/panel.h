// The panel look shared by the status line and the transport bar, and the status line.
#pragma once

#include <QString>
#include <QWidget>

class QPainter;

// Window-frame edges all round, a light line inside the top edge and a shadow line inside
// the bottom edge. cx, cy: border width and height; w, h: outer size.
bool DrawPanelFrame(QPainter& painter, int cx, int cy, int w, int h);

// A child window with a panel frame one border wide at the sides and two borders high at
// the top and bottom.
class CPanelWnd : public QWidget {
    Q_OBJECT
public:
    explicit CPanelWnd(QWidget* parent = nullptr);
    static constexpr int kBorderX = 1;
    static constexpr int kBorderY = 1;

protected:
    void paintEvent(QPaintEvent* event) override;
    // The client area inside the frame.
    QRect ClientRect() const;
};

// The one-line status text at the bottom of the frame.
class CStatusLine : public CPanelWnd {
    Q_OBJECT
public:
    explicit CStatusLine(QWidget* parent = nullptr);
    void SetText(const QString& text);
    QString Text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QFont m_font;
};
