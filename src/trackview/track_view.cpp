/*
 * Lays out, scrolls and paints the Track View and carries out the frame's operations on it.
 * GridGeometry does every pixel conversion and holds the scroll positions. The Qt scroll bars own
 * those positions: scrollContentsBy copies their values into the geometry and moves the pixels
 * already drawn. The song is fetched from the host on each call. The measure index is refreshed on
 * song events, on a track invalidation and again at each paint, and both drawing and the
 * accessible table read occupied measures from it.
 */
#include "trackview/track_view.h"

#include "shell/engine_events.h"
#include "shell/ids.h"
#include "song/song.h"
#include "trackview/track_view_accessible.h"

#include <QAccessible>
#include <QCloseEvent>
#include <QMdiSubWindow>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionFocusRect>
#include <algorithm>
#include <cstdlib>

namespace {

// The header font: 13 pixels, sans serif, in device-independent pixels and larger still where
// the screen asks for more than the usual 96 dots per inch.
QFont HeaderFont(const QWidget* w) {
    QFont f;
    f.setStyleHint(QFont::SansSerif);
    f.setFamily(QStringLiteral("Sans Serif"));
    // At 144 dpi the scale is 1.5 and the size 20 pixels (13 * 1.5 + 0.5 truncated); below 96 dpi
    // the size stays 13.
    const double scale = std::max(1.0, w->logicalDpiY() / 96.0);
    f.setPixelSize(int(13 * scale + 0.5));
    return f;
}

} // namespace

CTrackView::CTrackView(std::unique_ptr<ITrackViewHost> host, QWidget* parent)
    : QAbstractScrollArea(parent), m_host(std::move(host)) {
    // Assistive technology reads the view as a table. The factory must be in place before
    // anything asks for the view's interface (setting its name does), or the plain scroll-area
    // interface would be cached for it.
    static const bool accessibleTable = [] {
        // The static initializer runs once, so the factory is installed a single time however many
        // views are constructed.
        QAccessible::installFactory(&TrackViewAccessibleFactory);
        return true;
    }();
    (void)accessibleTable;
    setObjectName(QStringLiteral("trackView"));
    setWindowTitle(QStringLiteral("Track View"));
    setAccessibleName(QStringLiteral("Tracks"));
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setMouseTracking(false);
    // Bar values are rows and measures, not pixels: an arrow step moves one row or two measures.
    horizontalScrollBar()->setSingleStep(2);
    verticalScrollBar()->setSingleStep(1);
    BuildColumns();

    if (CEngineEvents* events = m_host->GetEvents()) {
        connect(events, &CEngineEvents::songReplaced, this, [this] {
            // Reset comes first, so no index built from the previous song's lists survives.
            // Relayout then rebuilds the index and recomputes the ranges for the new measure
            // count.
            m_index.Reset();
            Relayout();
        });
        connect(events, &CEngineEvents::songEdited, this, [this] {
            RefreshIndex();
            viewport()->update();
        });
    }
    // Assistive technology follows the table's cell and selection.
    connect(this, &CTrackView::cursorMoved, this, [this] {
        if (!QAccessible::isActive() || !hasFocus())
            return;
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(this);
        if (!table || !table->tableInterface())
            return;
        const int columns = kPropertyColumns + MeasureColumnCount();
        // Accessible children are numbered row by row over tracks 1-99 and the property plus
        // measure columns. With 6 property columns, measure 3 of track 2 is child columns + 6 + 2.
        const int column = m_cursor.column < kPropertyColumns
                               ? m_cursor.column
                               : kPropertyColumns + m_cursor.measure - 1;
        QAccessibleEvent event(this, QAccessible::Focus);
        event.setChild((m_cursor.track - 1) * columns + column);
        QAccessible::updateAccessibility(&event);
    });
    connect(this, &CTrackView::selectionChanged, this, [this] {
        if (!QAccessible::isActive())
            return;
        QAccessibleEvent event(this, QAccessible::SelectionWithin);
        QAccessible::updateAccessibility(&event);
    });

    // The index is built and the first grid cell chosen during construction, so the first paint
    // already has a cursor and occupied-measure marks.
    RefreshIndex();
    SelectFirstCell();
}

CTrackView::~CTrackView() = default;

void CTrackView::BuildColumns() {
    m_columns.BuildColumns(HeaderFont(this));
    // The row height follows the header font, and MeasureWidth follows from the row height.
    m_geo.rowHeight = m_columns.GetRowHeight();
    m_geo.gridLeft = m_columns.GridLeft();
}

void CTrackView::RefreshIndex() {
    if (CSong* song = m_host->GetSong())
        m_index.Update(*song);
    else
        m_index.Reset();
}

// ---- Layout and scrolling ------------------------------------------------------------------

void CTrackView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // gridLeft is read again because the column widths may have changed; the grid gets whatever
    // the property columns leave of the viewport.
    m_geo.gridLeft = m_columns.GridLeft();
    m_columns.SetGridWidth(viewport()->width() - m_geo.gridLeft);
    UpdateScrollRanges(viewport()->width(), viewport()->height());
    viewport()->update();
}

void CTrackView::UpdateScrollRanges(int cx, int cy) {
    m_geo.clientWidth = cx;
    m_geo.clientHeight = cy;
    const CSong* song = m_host->GetSong();
    m_hScrollMax = m_geo.HScrollMax(song ? song->GetMeasureCount() : 0);
    const int vMax = m_geo.VScrollMax();
    // A page is the number of whole rows that fit: 200 pixels at 19 per row gives 10.
    const int rows = cy / m_geo.rowHeight;
    // While the page steps change, m_settingScroll makes scrollContentsBy ignore any call.
    m_settingScroll = true;
    verticalScrollBar()->setPageStep(std::max(1, rows));
    horizontalScrollBar()->setPageStep(std::max(1, m_geo.WholeMeasures()));
    m_settingScroll = false;
    // Narrowing a range moves the bar's value into it; scrollContentsBy follows.
    verticalScrollBar()->setRange(0, vMax);
    horizontalScrollBar()->setRange(0, m_hScrollMax);
}

void CTrackView::Relayout() {
    m_geo.gridLeft = m_columns.GridLeft();
    m_columns.SetGridWidth(m_geo.clientWidth - m_geo.gridLeft);
    RefreshIndex();
    UpdateScrollRanges(m_geo.clientWidth, m_geo.clientHeight);
    viewport()->update();
    emit selectionChanged();
}

void CTrackView::OnVScroll(UINT code, int pos) {
    ScrollRows(m_geo.VScrollDelta(code, pos));
}

void CTrackView::OnHScroll(UINT code, int pos) {
    ScrollMeasures(m_geo.HScrollDelta(code, pos, m_hScrollMax));
}

void CTrackView::ScrollRows(int d) {
    // The delta is clamped to the range 0..VScrollMax, so setValue lands exactly on the target and
    // a zero delta skips the call.
    d = std::clamp(d, -m_geo.vScroll, m_geo.VScrollMax() - m_geo.vScroll);
    if (d == 0)
        return;
    verticalScrollBar()->setValue(m_geo.vScroll + d);
}

void CTrackView::ScrollMeasures(int d) {
    // The sum is taken in 64 bits, so a large delta cannot overflow int before it is clamped to
    // 0..m_hScrollMax.
    const std::int64_t to =
        std::clamp<std::int64_t>(std::int64_t(m_geo.hScroll) + d, 0, m_hScrollMax);
    if (to == m_geo.hScroll)
        return;
    horizontalScrollBar()->setValue(int(to));
}

// Both bars end up here: the arrows, the thumb (followed live), the page areas and the
// view's own OnHScroll / OnVScroll.
void CTrackView::scrollContentsBy(int, int) {
    // Set only while UpdateScrollRanges changes the page steps.
    if (m_settingScroll)
        return;
    const int v = verticalScrollBar()->value();
    const int h = horizontalScrollBar()->value();
    const int dv = v - m_geo.vScroll;
    const std::int64_t dh = std::int64_t(h) - m_geo.hScroll;
    m_geo.vScroll = v;
    m_geo.hScroll = h;
    // A shift of fewer than 100 rows moves the drawn pixels and lets Qt repaint the exposed strip;
    // a larger one repaints everything.
    if (dv != 0) {
        // All columns and the header row move together.
        if (std::abs(dv) < kRowCount)
            viewport()->scroll(0, -dv * m_geo.rowHeight);
        else
            viewport()->update();
    }
    if (dh != 0) {
        // Only the measure cells move; the property columns stay.
        const QRect cells(m_geo.CellsLeft(), 0, std::max(0, m_geo.clientWidth - m_geo.CellsLeft()),
                          m_geo.clientHeight);
        // Moving pixels helps only while some stay in view. With 20 whole measures visible, shifts
        // of up to 21 are scrolled and larger ones repainted.
        if (std::abs(dh) <= m_geo.WholeMeasures() + 1)
            viewport()->scroll(int(-dh * m_geo.MeasureWidth()), 0, cells);
        else
            viewport()->update(cells);
        // The header's measure numbers may run across the cells' left edge.
        viewport()->update(QRect(m_geo.gridLeft, 0, 8, m_geo.rowHeight));
    }
}

int CTrackView::GetLastVisibleMeasure() {
    const std::int64_t m = m_geo.LastVisibleMeasure();
    // Clamped because the geometry works in 64 bits while ITrackView reports an int.
    return int(std::min<std::int64_t>(m, INT_MAX));
}

// ---- The frame's operations ----------------------------------------------------------------

void CTrackView::SelectFirstCell() {
    // A click in the first visible measure of the row below the top row.
    const int px = m_geo.gridLeft + 5;
    // Without vertical scrolling, rowHeight + 2 lies just inside row 1. The clamp keeps a scrolled
    // view from passing row 99.
    const int row = std::min(m_geo.RowAt(m_geo.rowHeight + 2), kLastRow);
    // Goes through the same down and up path as a mouse click on that cell.
    GridButtonDown(row, px, false);
    GridButtonUp(px, m_geo.rowHeight + 2);
}

void CTrackView::SetCurrentMeasure(int measure) {
    // Both rectangles come from the outgoing measure, before m_markMeasure is replaced. Every
    // rectangle here is grown by one pixel on each side.
    const QRect old = CMeasureGrid::MarkRect(m_geo, m_markMeasure);
    // A measure number that the old mark crossed is drawn again with the cell before it.
    const QRect before = CMeasureGrid::MarkRect(m_geo, std::int64_t(m_markMeasure) - 1);
    m_prevMarkMeasure = m_markMeasure;
    m_markMeasure = measure;
    viewport()->update(old.united(before).adjusted(-1, -1, 1, 1));
    viewport()->update(CMeasureGrid::MarkRect(m_geo, measure).adjusted(-1, -1, 1, 1));
}

void CTrackView::GetRegion(MeasureRect* region) {
    const CellBlock b = Region().Block();
    region->left = b.m1;
    region->top = b.t1;
    region->right = b.m2;
    region->bottom = b.t2;
    // An empty region is reported as a default MeasureRect rather than through Block.
    if (Region().IsEmpty())
        *region = MeasureRect{};
}

void CTrackView::InvalidateTrackRow(int track) {
    // The ranges are recomputed first, since a change to the track may change the song's measure
    // count and so HScrollMax.
    UpdateScrollRanges(m_geo.clientWidth, m_geo.clientHeight);
    if (CSong* song = m_host->GetSong())
        m_index.UpdateTrack(*song, track);
    viewport()->update(QRect(0, m_geo.RowTop(track), m_geo.clientWidth, m_geo.rowHeight));
}

// ---- Painting ------------------------------------------------------------------------------

void CTrackView::paintEvent(QPaintEvent* event) {
    QPainter p(viewport());
    PaintArea(p, event->rect());
}

void CTrackView::PaintArea(QPainter& p, const QRect& area) {
    const QPalette pal = palette();
    // The viewport is opaque, so Qt erases nothing; the fill gives every pixel of the area a color
    // before anything is drawn.
    p.fillRect(area, pal.color(QPalette::Button));
    const CSong* song = m_host->GetSong();
    // Edits announce themselves; anything that did not is caught here, track by track.
    if (song)
        m_index.Update(*song);

    DrawContext dc;
    dc.painter = &p;
    dc.geometry = &m_geo;
    dc.song = song;
    dc.index = &m_index;
    dc.palette = pal;
    dc.font = m_columns.HeaderFont();
    dc.instrumentMode = m_instrumentMode;
    const GridGeometry::Span rows = m_geo.RowsIn(area.top(), area.bottom());
    dc.firstRow = int(rows.first);
    dc.lastRow = int(rows.last);
    const GridGeometry::Span measures = m_geo.MeasuresIn(area.left(), area.right());
    // MeasureAt can give 0 or less for x left of the grid when the view is not scrolled, so
    // drawing starts at measure 1.
    dc.firstMeasure = std::max<std::int64_t>(1, measures.first);
    dc.lastMeasure = measures.last;
    // An area that touches no row draws nothing beyond the fill.
    if (rows.Empty())
        return;
    m_columns.DrawAll(dc);
    CMeasureGrid::DrawMark(p, pal, CMeasureGrid::MarkRect(m_geo, m_markMeasure));

    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        // The focus frame sits inside the cell: 2 pixels in for a property cell, 1 pixel in for
        // the smaller measure cell.
        option.rect = CellRect(m_cursor.column, m_cursor.track).adjusted(2, 2, -2, -2);
        if (m_cursor.column == kPropertyColumns)
            option.rect = MeasureCellRect(m_cursor.measure, m_cursor.track).adjusted(1, 1, -1, -1);
        option.backgroundColor = pal.color(QPalette::Button);
        // MeasureCellRect returns an empty QRect for a measure out of view; that fails isValid and
        // no frame is drawn.
        if (option.rect.isValid() && option.rect.intersects(area))
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
    }
}

QRect CTrackView::CellRect(int column, int track) const {
    if (column >= kPropertyColumns)
        return MeasureCellRect(m_cursor.measure, track);
    return QRect(m_columns.ColumnLeft(column), m_geo.RowTop(track),
                 m_columns.Column(column).GetWidth(), m_geo.rowHeight);
}

QRect CTrackView::MeasureCellRect(std::int64_t measure, int track) const {
    const std::int64_t left = m_geo.MeasureLeft(measure);
    // Measures left of the cells or past the right edge give no rectangle, which also keeps the
    // 64-bit left within a QRect's int.
    if (left < m_geo.CellsLeft() || left > m_geo.clientWidth)
        return {};
    return QRect(int(left), m_geo.RowTop(track), m_geo.MeasureWidth(), m_geo.rowHeight);
}

void CTrackView::UpdateCell(int column, int track) {
    viewport()->update(CellRect(column, track));
}

void CTrackView::UpdateCells(const std::vector<CellBlock>& blocks) {
    const int w = m_geo.MeasureWidth();
    for (const CellBlock& b : blocks) {
        // Only the part in view is repainted.
        const std::int64_t m1 = std::max<std::int64_t>(b.m1, m_geo.hScroll + 1);
        const std::int64_t m2 = std::min<std::int64_t>(b.m2, m_geo.LastVisibleMeasure());
        const int t1 = std::max(b.t1, m_geo.vScroll);
        const int t2 = std::min(b.t2, kLastRow);
        if (m1 > m2 || t1 > t2)
            continue;
        // The cast fits because m1 was clipped to a visible measure.
        const int left = int(m_geo.MeasureLeft(m1));
        viewport()->update(
            QRect(left, m_geo.RowTop(t1), int(m2 - m1 + 1) * w, (t2 - t1 + 1) * m_geo.rowHeight));
    }
    // A non-empty list means some highlight changed, and only then is assistive technology told.
    if (!blocks.empty())
        emit selectionChanged();
}

bool CTrackView::eventFilter(QObject* watched, QEvent* event) {
    // Closing the Track View's MDI window minimizes it: the view lives as long as the frame.
    if (event->type() == QEvent::Close && watched == parentWidget()) {
        if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) {
            // ignore() keeps the subwindow open, and returning true stops the event from going
            // further.
            event->ignore();
            sub->showMinimized();
            return true;
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void CTrackView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // Only the cursor's cell is repainted, since PaintArea draws the focus frame there alone.
    viewport()->update(CellRect(m_cursor.column, m_cursor.track));
    // Announces the focused cell. On focus out nothing is sent, because the cursorMoved handler
    // requires focus.
    emit cursorMoved();
}

void CTrackView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update(CellRect(m_cursor.column, m_cursor.track));
}

// ---- What assistive technology reads ---------------------------------------------------------

int CTrackView::MeasureColumnCount() const {
    const CSong* song = m_host ? m_host->GetSong() : nullptr;
    // With no song, two measure columns remain. A 16-measure song gives at least 18.
    const std::int64_t songEnd = song ? std::int64_t(song->GetMeasureCount()) + 2 : 2;
    const std::int64_t n =
        std::max({songEnd, m_geo.LastVisibleMeasure(), std::int64_t(Region().Block().m2),
                  std::int64_t(m_cursor.measure)});
    // Capped so that adding kPropertyColumns for the table's column count cannot overflow an int.
    return int(std::min<std::int64_t>(n, INT_MAX - kPropertyColumns));
}

QString CTrackView::AccessibleCellText(int track, int column) const {
    const CSong* song = m_host->GetSong();
    const CTrack* t = song ? song->GetTrack(WORD(track)) : nullptr;
    if (!t)
        return {};
    if (column < kPropertyColumns) {
        if (column == int(ColumnKind::Number))
            return QString::number(track);
        return m_columns.TextColumn(column).CellText(*t, m_instrumentMode).trimmed();
    }
    const int measure = column - kPropertyColumns + 1;
    // The index, not the event list: reading the table costs no more than drawing it.
    const CMeasureIndex& index = m_index.Track(track);
    // When the shared index is stale, a temporary one is built from the track's list for this one
    // cell. The const method leaves m_index untouched.
    const bool current = index.IsCurrentFor(t->GetEventList(), song->GetMeasureTicks());
    CMeasureIndex fresh;
    if (!current)
        fresh.Rebuild(t->GetEventList(), song->GetMeasureTicks());
    return (current ? index : fresh).Holds(DWORD(measure)) ? QStringLiteral("notes")
                                                           : QStringLiteral("empty");
}
