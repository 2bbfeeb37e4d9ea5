/*
 * Converts between pixels and grid cells for the Track View and works out scroll steps. Measures
 * are numbered from 1 and rows from 0, row 0 being the header; hScroll and vScroll count the
 * measures and rows scrolled off, and CellsLeft and MeasureWidth set the horizontal scale. The
 * delta functions turn a scroll-bar code into a signed change of position for the caller to apply.
 */
#include "trackview/grid_geometry.h"

#include <algorithm>
#include <climits>

namespace {

// The scroll-bar codes of the view's OnHScroll / OnVScroll.
constexpr UINT kLineUp = 0;
constexpr UINT kLineDown = 1;
constexpr UINT kPageUp = 2;
constexpr UINT kPageDown = 3;
constexpr UINT kThumbTrack = 5;
constexpr UINT kTop = 6;
constexpr UINT kBottom = 7;

} // namespace

std::int64_t GridGeometry::MeasureAt(int x) const {
    // With gridLeft 300, width 20 and hScroll 0, x 305 gives measure 1 and x 325 gives 2; division
    // truncates toward zero, so up to 19 px left of the cells still gives hScroll + 1.
    return std::int64_t((x - gridLeft - 5) / MeasureWidth()) + hScroll + 1;
}

int GridGeometry::RowAt(int y) const {
    // Only a negative result is clamped; rows past the last are not.
    const int row = y / rowHeight + vScroll;
    return row < 0 ? 0 : row;
}

std::int64_t GridGeometry::MeasureLeft(std::int64_t measure) const {
    return CellsLeft() + (measure - hScroll - 1) * MeasureWidth();
}

int GridGeometry::WholeMeasures() const {
    // The 4 px margin mirrors LastVisibleMeasure, which also counts a partly shown measure.
    return (clientWidth - gridLeft - 4) / MeasureWidth();
}

std::int64_t GridGeometry::LastVisibleMeasure() const {
    const int span = clientWidth - gridLeft - 4;
    const int w = MeasureWidth();
    // A span of 130 with width 20 shows 6 whole measures and part of a seventh, giving hScroll +
    // 7.
    return std::int64_t(span / w) + hScroll + (span % w ? 1 : 0);
}

int GridGeometry::VScrollMax() const {
    const int rows = clientHeight > 0 ? clientHeight / rowHeight : 0;
    return std::max(0, kRowCount - rows);
}

int GridGeometry::HScrollMax(std::uint64_t measureCount) const {
    // 100 measures in a 400 px grid at 20 px give 100 − 20 + 2 = 82.
    const std::int64_t max = std::int64_t(measureCount) - GridWidth() / MeasureWidth() + 2;
    return int(std::clamp<std::int64_t>(max, 0, INT_MAX));
}

int GridGeometry::VScrollDelta(UINT code, int pos) const {
    const int page = clientHeight > 0 ? clientHeight / rowHeight : 0;
    switch (code) {
    case kLineUp:
        return -1;
    case kLineDown:
        return 1;
    case kPageUp:
        // A page is at least one row, even when the client is shorter than a row.
        return std::min(-page, -1);
    case kPageDown:
        return std::max(page, 1);
    case kThumbTrack:
        return pos - vScroll;
    case kTop:
        return -vScroll;
    case kBottom:
        return VScrollMax() - vScroll;
    // Any other code, 4 included, gives no change.
    default:
        return 0;
    }
}

int GridGeometry::HScrollDelta(UINT code, int pos, int hScrollMax) const {
    const int q = WholeMeasures();
    switch (code) {
    case kLineUp:
        // A line step moves two measures at a time.
        return -2;
    case kLineDown:
        return 2;
    case kPageUp:
        return std::min(-q, -1);
    case kPageDown:
        return std::max(q, 1);
    case kThumbTrack:
        return pos - hScroll;
    case kTop:
        return -hScroll;
    case kBottom:
        // The caller passes the maximum because the geometry does not know the song's measure
        // count.
        return hScrollMax - hScroll;
    default:
        return 0;
    }
}

GridGeometry::Span GridGeometry::RowsIn(int top, int bottom) const {
    Span s;
    // A band wholly above the view yields an empty span.
    if (bottom < top || bottom < 0)
        return s;
    // A negative top counts as 0; the last row is clamped to kLastRow.
    s.first = std::max<std::int64_t>(0, std::max(top, 0) / rowHeight + vScroll);
    s.last = std::min<std::int64_t>(kLastRow, bottom / rowHeight + vScroll);
    return s;
}

GridGeometry::Span GridGeometry::MeasuresIn(int left, int right) const {
    Span s;
    // The band is first clipped to the cells and the client area, and then measures are counted
    // from CellsLeft as in MeasureAt.
    left = std::max(left, CellsLeft());
    right = std::min(right, clientWidth - 1);
    if (right < left)
        return s;
    const int w = MeasureWidth();
    s.first = std::int64_t((left - CellsLeft()) / w) + hScroll + 1;
    s.last = std::int64_t((right - CellsLeft()) / w) + hScroll + 1;
    return s;
}
