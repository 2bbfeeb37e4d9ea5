// The Track View's mouse and keyboard.
#include "shell/ids.h"
#include "trackview/track_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>

namespace {

int ClampTrack(int row) {
    return std::clamp(row, 1, kLastRow);
}

int ClampMeasure(std::int64_t m) {
    return int(std::clamp<std::int64_t>(m, 1, INT_MAX));
}

} // namespace

// ---- Mouse ---------------------------------------------------------------------------------

void CTrackView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const QPoint pt = event->position().toPoint();
    int left = 0;
    const int column = m_columns.ColumnAt(pt.x(), &left);
    if (column < 0)
        return;
    const int row = m_geo.RowAt(pt.y());
    if (row > kLastRow)
        return;
    if (m_columns.Column(column).Kind() == ColumnKind::Grid) {
        GridButtonDown(row, pt.x(), event->modifiers() & Qt::ShiftModifier);
        return;
    }
    if (row == 0) {
        // The two wide-able headers switch their width exactly like the Settings commands.
        if (m_columns.Column(column).Kind() == ColumnKind::Name)
            m_host->RunCommand(ID_SET_WIDE_NAME);
        else if (m_columns.Column(column).Kind() == ColumnKind::Instrument)
            m_host->RunCommand(ID_SET_WIDE_INSTRUMENT);
        return;
    }
    SetCursor(Cell{column, row, m_cursor.measure});
    ActivateCell(column, row);
}

void CTrackView::mouseMoveEvent(QMouseEvent* event) {
    if (!Region().IsTracking())
        return;
    QPoint pt = event->position().toPoint();
    // Dragging out of the window pages it, once per mouse message.
    if (pt.x() > m_geo.clientWidth)
        OnHScroll(SB_PAGERIGHT, 0);
    if (pt.x() < m_geo.gridLeft) {
        pt.setX(m_geo.gridLeft + 1);
        OnHScroll(SB_PAGELEFT, 0);
    }
    if (pt.y() > m_geo.clientHeight)
        OnVScroll(SB_PAGEDOWN, 0);
    if (pt.y() < 0)
        OnVScroll(SB_PAGEUP, 0);
    GridMouseMove(pt.x(), pt.y());
}

void CTrackView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    QPoint pt = event->position().toPoint();
    // Left of the grid counts as the first visible measure, as during the drag, not as some
    // measure scrolled out of view.
    if (pt.x() < m_geo.gridLeft)
        pt.setX(m_geo.gridLeft + 1);
    GridButtonUp(pt.x(), pt.y());
}

void CTrackView::GridButtonDown(int row, int px, bool shift) {
    const int m = ClampMeasure(m_geo.MeasureAt(px));
    // A click moves the song position to the measure, but never under a running song: the
    // transport and the playback queue stay exactly where they are.
    if (!m_host->IsRunning())
        m_host->MoveToMeasure(m);
    if (row == 0)
        return;
    std::vector<CellBlock> changed;
    m_columns.Grid().Region().BeginDrag(m, row, shift, &changed);
    // During a drag (left, top) is the anchor, also the kept one of a Shift+click.
    m_anchorMeasure = Region().left;
    m_anchorTrack = Region().top;
    m_cursor = Cell{kPropertyColumns, row, m};
    UpdateCells(changed);
    emit cursorMoved();
}

void CTrackView::GridMouseMove(int px, int py) {
    const int m = ClampMeasure(m_geo.MeasureAt(px));
    const int t = ClampTrack(m_geo.RowAt(py));
    std::vector<CellBlock> changed;
    m_columns.Grid().Region().DragTo(m, t, &changed);
    if (!changed.empty()) {
        UpdateCell(kPropertyColumns, m_cursor.track);
        m_cursor = Cell{kPropertyColumns, t, m};
        UpdateCells(changed);
        emit cursorMoved();
    }
}

void CTrackView::GridButtonUp(int px, int py) {
    if (!Region().IsTracking())
        return;
    const int m = ClampMeasure(m_geo.MeasureAt(px));
    const int t = ClampTrack(m_geo.RowAt(py));
    m_columns.Grid().Region().EndDrag(m, t);
    emit selectionChanged();
}

// ---- Keyboard ------------------------------------------------------------------------------

void CTrackView::keyPressEvent(QKeyEvent* event) {
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    switch (event->key()) {
    case Qt::Key_Left:
        MoveCursor(-1, 0, shift);
        break;
    case Qt::Key_Right:
        MoveCursor(1, 0, shift);
        break;
    case Qt::Key_Up:
        MoveCursor(0, -1, shift);
        break;
    case Qt::Key_Down:
        MoveCursor(0, 1, shift);
        break;
    case Qt::Key_PageUp:
        OnVScroll(SB_PAGEUP, 0);
        break;
    case Qt::Key_PageDown:
        OnVScroll(SB_PAGEDOWN, 0);
        break;
    case Qt::Key_Home:
        OnHScroll(SB_TOP, 0);
        if (event->modifiers() & Qt::ControlModifier)
            OnVScroll(SB_TOP, 0);
        break;
    case Qt::Key_End:
        OnHScroll(SB_BOTTOM, 0);
        if (event->modifiers() & Qt::ControlModifier)
            OnVScroll(SB_BOTTOM, 0);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (m_cursor.column < kPropertyColumns)
            ActivateCell(m_cursor.column, m_cursor.track);
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void CTrackView::MoveCursor(int dColumn, int dTrack, bool extend) {
    Cell next = m_cursor;
    next.track = ClampTrack(m_cursor.track + dTrack);
    if (m_cursor.column < kPropertyColumns) {
        // Among the property columns; right of Trk is the first measure in view.
        if (extend && dColumn != 0)
            return;
        next.column = std::clamp(m_cursor.column + dColumn, 0, kPropertyColumns);
        if (next.column == kPropertyColumns && m_cursor.column != kPropertyColumns)
            next.measure = m_geo.hScroll + 1;
    } else if (dColumn < 0 && m_cursor.measure == 1) {
        if (extend)
            return;
        next.column = kPropertyColumns - 1; // left of measure 1 is Trk
    } else {
        // No further right than the view can scroll to.
        const std::int64_t last = std::int64_t(m_hScrollMax) + std::max(1, m_geo.WholeMeasures());
        next.measure =
            ClampMeasure(std::min<std::int64_t>(std::int64_t(m_cursor.measure) + dColumn,
                                                std::max<std::int64_t>(last, m_cursor.measure)));
    }
    if (next == m_cursor)
        return;
    SetCursor(next);
    if (next.column < kPropertyColumns)
        return;
    // In the grid the keyboard selects as the mouse does: the cell alone, or with Shift the
    // block from where the selection started; the song position follows.
    if (!extend) {
        m_anchorMeasure = next.measure;
        m_anchorTrack = next.track;
    }
    if (!m_host->IsRunning())
        m_host->MoveToMeasure(next.measure);
    std::vector<CellBlock> changed;
    m_columns.Grid().Region().Select(m_anchorMeasure, m_anchorTrack, next.measure, next.track,
                                     &changed);
    UpdateCells(changed);
}

void CTrackView::SetCursor(const Cell& cell) {
    viewport()->update(CellRect(m_cursor.column, m_cursor.track));
    m_cursor = cell;
    EnsureVisible(cell);
    viewport()->update(CellRect(m_cursor.column, m_cursor.track));
    emit cursorMoved();
}

void CTrackView::EnsureVisible(const Cell& cell) {
    const int rows = std::max(1, m_geo.clientHeight / m_geo.rowHeight);
    if (cell.track < m_geo.vScroll)
        ScrollRows(cell.track - m_geo.vScroll);
    else if (cell.track >= m_geo.vScroll + rows)
        ScrollRows(cell.track - (m_geo.vScroll + rows) + 1);
    if (cell.column < kPropertyColumns)
        return;
    const int whole = std::max(1, m_geo.WholeMeasures());
    if (cell.measure <= m_geo.hScroll)
        ScrollMeasures(cell.measure - 1 - m_geo.hScroll);
    else if (std::int64_t(cell.measure) > std::int64_t(m_geo.hScroll) + whole)
        ScrollMeasures(int(std::int64_t(cell.measure) - m_geo.hScroll - whole));
}
