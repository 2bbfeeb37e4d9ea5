/*
 * Keeps a rectangular selection of measures by tracks and, for each change, lists the cell blocks
 * whose highlight flips, so the view repaints only those. BeginDrag sets the anchor, or keeps it
 * under Shift. DragTo moves the far corner and reports, axis by axis, only the stretches that
 * entered or left. EndDrag puts the corners in order. Select replaces the region at once and
 * reports the old and the new block whole. All four corners at 0 mean there is no region.
 */
#include "trackview/measure_region.h"

#include <algorithm>
#include <cstdlib>

namespace {

int Sign(int v) {
    return (v > 0) - (v < 0);
}

CellBlock MakeBlock(int ma, int mb, int ta, int tb) {
    return CellBlock{std::min(ma, mb), std::max(ma, mb), std::min(ta, tb), std::max(ta, tb)};
}

// The cells of one axis that change when its far end moves from `from` to `to`, the anchor
// staying at `anchor`: up to two stretches [a, b].
void AxisChange(int anchor, int from, int to, std::vector<std::pair<int, int>>* out) {
    // Example with anchor 5: a far end moving from 8 to 3 crosses it and gives [5,5] and [3,8];
    // moving from 8 to 6 shrinks and gives [7,8]; moving from 6 to 9 grows and gives [7,9]. A far
    // end sitting on the anchor has sign 0 and never counts as crossing.
    if (Sign(anchor - from) != 0 && Sign(anchor - to) != 0 &&
        Sign(anchor - from) != Sign(anchor - to)) {
        // The far end crossed the anchor: everything on both sides flips, the anchor twice.
        out->push_back({anchor, anchor});
        // The pair can come out descending (crossing from 3 to 8 gives {8, 3}); MakeBlock orders
        // it.
        out->push_back({to, from});
    } else if (std::abs(anchor - from) > std::abs(anchor - to)) {
        // Shrinking towards the anchor.
        const int step = anchor < from ? 1 : -1;
        out->push_back({to + step, from});
    } else {
        // Growing away from it.
        const int step = anchor < to ? 1 : -1;
        out->push_back({from + step, to});
    }
}

} // namespace

bool CMeasureRegion::Contains(int measure, int track) const {
    if (IsEmpty())
        return false;
    // min and max are used because during a drag the corners can be in either order.
    return measure >= std::min(left, right) && measure <= std::max(left, right) &&
           track >= std::min(top, bottom) && track <= std::max(top, bottom);
}

CellBlock CMeasureRegion::Block() const {
    return MakeBlock(left, right, top, bottom);
}

void CMeasureRegion::BeginDrag(int measure, int track, bool shift,
                               std::vector<CellBlock>* changed) {
    const bool had = !IsEmpty();
    // The old block is reported whole, so cells that the new region leaves out lose their
    // highlight.
    if (had)
        changed->push_back(Block());
    // Shift keeps (left, top) as the anchor only when a region exists; with no region, Shift acts
    // as a plain click.
    if (!shift || !had) {
        left = measure;
        top = track;
    }
    right = measure;
    bottom = track;
    changed->push_back(Block());
    m_tracking = true;
}

void CMeasureRegion::DragTo(int measure, int track, std::vector<CellBlock>* changed) {
    if (!m_tracking || (measure == right && track == bottom))
        return;
    std::vector<std::pair<int, int>> stretches;
    if (measure != right) {
        AxisChange(left, right, measure, &stretches);
        // Measure stretches span the rows from the anchor to the new pointer row. The track
        // stretches below span the columns from the anchor to the old pointer column, because
        // right is updated only afterwards. Example, anchor (1,1), pointer (3,3) to (5,5):
        // measures 4-5 over tracks 1-5, then tracks 4-5 over measures 1-3.
        for (const auto& [a, b] : stretches)
            changed->push_back(MakeBlock(a, b, top, track));
        stretches.clear();
    }
    if (track != bottom) {
        AxisChange(top, bottom, track, &stretches);
        for (const auto& [a, b] : stretches)
            changed->push_back(MakeBlock(left, right, a, b));
    }
    right = measure;
    bottom = track;
}

void CMeasureRegion::EndDrag(int measure, int track) {
    if (!m_tracking)
        return;
    m_tracking = false;
    // Example: anchor measure 7 and release on measure 3 give left 3 and right 7. The release cell
    // becomes the far corner even if it differs from the last DragTo cell.
    if (left > measure) {
        right = left;
        left = measure;
    } else {
        right = measure;
    }
    if (top > track) {
        bottom = top;
        top = track;
    } else {
        bottom = track;
    }
}

void CMeasureRegion::Select(int anchorMeasure, int anchorTrack, int measure, int track,
                            std::vector<CellBlock>* changed) {
    if (!IsEmpty())
        changed->push_back(Block());
    // Ends any running drag, so DragTo does nothing until the next BeginDrag.
    m_tracking = false;
    left = std::min(anchorMeasure, measure);
    right = std::max(anchorMeasure, measure);
    top = std::min(anchorTrack, track);
    bottom = std::max(anchorTrack, track);
    changed->push_back(Block());
}
