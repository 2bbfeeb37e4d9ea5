// The Track View's geometry without any drawing: rows, property columns, the measure grid,
// the scroll positions and ranges, and what a pointer position or an update rectangle covers.
// Every pixel/row/measure conversion of the view is here. Measures are plain ints throughout
// (a song can be far longer than 32,767 or 65,535 measures); pixel positions of far-away cells
// are computed in 64 bits.
#pragma once

#include "platform/types.h"

#include <cstdint>

// Rows: 0 is the header, 1-99 the tracks.
constexpr int kLastRow = 99;
constexpr int kRowCount = kLastRow + 1;

struct GridGeometry {
    int rowHeight = 19;  // H
    int gridLeft = 0;    // G: the summed widths of the property columns
    int clientWidth = 0; // the viewport
    int clientHeight = 0;
    int vScroll = 0; // rows scrolled out at the top
    int hScroll = 0; // measures scrolled out on the left

    // W: one measure's width.
    int MeasureWidth() const { return rowHeight > 5 ? rowHeight - 4 : 1; }
    // Left edge of the first visible measure cell (the grid's 4-pixel inset).
    int CellsLeft() const { return gridLeft + 4; }
    int GridWidth() const { return clientWidth > gridLeft ? clientWidth - gridLeft : 0; }

    // Measure under x: (x - G - 5) / W + hScroll + 1, truncating, so the leftmost pixel column
    // of a cell counts to the measure on its left, except in the first visible cell. Less than
    // 1 only when the view is not scrolled and x lies well left of the grid.
    std::int64_t MeasureAt(int x) const;
    // Row under y, 0 when above the header; may exceed 99.
    int RowAt(int y) const;

    // Left pixel of measure m's cell (its cell spans W pixels) and top pixel of row r.
    std::int64_t MeasureLeft(std::int64_t measure) const;
    int RowTop(int row) const { return (row - vScroll) * rowHeight; }

    // Whole measures that fit in the grid (signed, may be 0 or less for a narrow window).
    int WholeMeasures() const;
    // The last measure with any pixel in view.
    std::int64_t LastVisibleMeasure() const;
    int VScrollMax() const;
    // Reaches two measures past the song's end.
    int HScrollMax(std::uint64_t measureCount) const;

    // Scroll deltas for the scroll-bar codes (SB_...); pos is the thumb's position for
    // SB_THUMBTRACK.
    int VScrollDelta(UINT code, int pos) const;
    int HScrollDelta(UINT code, int pos, int hScrollMax) const;

    // Rows and measures an update rectangle (inclusive pixel bounds) touches. Empty ranges have
    // first > last.
    struct Span {
        std::int64_t first = 1;
        std::int64_t last = 0;
        bool Empty() const { return first > last; }
    };
    Span RowsIn(int top, int bottom) const;
    Span MeasuresIn(int left, int right) const;
};
