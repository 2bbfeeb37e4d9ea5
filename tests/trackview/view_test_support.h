// A created frame over the fake engine with the real Track View in its MDI area, shown at a
// fixed size, and the mouse and keyboard as the view receives them.
#pragma once

#include "shell_test_support.h"

#include "shell/engine_events.h"
#include "shell/transport_bar.h"
#include "trackview/frame_host.h"
#include "trackview/track_view.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QtTest>

struct ViewFixture {
    CapturingReporter reporter;
    PLAYBACKBLOCK block{};
    FrameFixture f{[this](FakeMidi& m) { m.block = &block; }};
    CTrackView* view = nullptr;

    ViewFixture() {
        view = static_cast<CTrackView*>(CreateTrackView(*f.frame));
        f.frame->AttachTrackView(view);
        f.frame->resize(1200, 800);
        f.frame->show();
        f.frame->MaximizeChild(view);
        QCoreApplication::processEvents();
    }

    CSong& Song() { return *f.frame->GetSong(); }
    QWidget* Viewport() { return view->viewport(); }
    const GridGeometry& Geo() { return view->Geometry(); }
    int Position() { return f.frame->GetTransportBar()->GetMeasure(); }
    MeasureRect Region() {
        MeasureRect r;
        view->GetRegion(&r);
        return r;
    }
    // The song changed behind the view's back, as an Edit command changes it.
    void Edited() {
        emit f.frame->GetEngineEvents()->songEdited();
        view->Relayout();
    }
    void AddNote(int track, DWORD tick) {
        CEventList& list = Song().GetTrack(WORD(track))->GetEventList();
        list.InsertSorted(CMidiEvent(tick, 0x90, 60, 100, BYTE(track)));
        list.InsertSorted(CMidiEvent(tick + 100, 0x80, 60, 0, BYTE(track)));
    }

    // The middle of a measure cell, and of a property cell.
    QPoint Cell(int measure, int track) {
        const GridGeometry& g = Geo();
        return QPoint(int(g.MeasureLeft(measure)) + g.MeasureWidth() / 2,
                      g.RowTop(track) + g.rowHeight / 2);
    }
    QPoint PropertyCell(int column, int row) {
        return QPoint(view->Columns().ColumnLeft(column) + 6,
                      Geo().RowTop(row) + Geo().rowHeight / 2);
    }

    void Mouse(QEvent::Type type, QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease
                                             ? Qt::MouseButtons()
                                             : Qt::MouseButtons(Qt::LeftButton);
        QMouseEvent e(type, QPointF(p), QPointF(Viewport()->mapToGlobal(p)), button, buttons, mods);
        QApplication::sendEvent(Viewport(), &e);
    }
    void Press(QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        Mouse(QEvent::MouseButtonPress, p, mods);
    }
    void Move(QPoint p) { Mouse(QEvent::MouseMove, p); }
    void Release(QPoint p) { Mouse(QEvent::MouseButtonRelease, p); }
    void Click(QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        Press(p, mods);
        Release(p);
    }
};

inline bool operator==(const MeasureRect& a, const MeasureRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

inline char* toString(const MeasureRect& r) {
    return QTest::toString(
        QString::asprintf("measures %d-%d, tracks %d-%d", r.left, r.right, r.top, r.bottom));
}

namespace {

// Runs `action` on the modal dialog once it is up, polling a bounded number of times.
void PollForModal(const std::function<void(QDialog*)>& action, int triesLeft) {
    if (auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
        action(dlg);
    else if (triesLeft > 0)
        QTimer::singleShot(10, [action, triesLeft] { PollForModal(action, triesLeft - 1); });
}

[[maybe_unused]] void WhenModalShown(std::function<void(QDialog*)> action) {
    QTimer::singleShot(0, [action = std::move(action)] { PollForModal(action, 199); });
}

} // namespace
