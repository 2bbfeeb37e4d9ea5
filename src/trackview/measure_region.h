// The selected region of the measure grid: a rectangle of measures × tracks, chosen by a click,
// a drag or a Shift+click, and reported to the Edit commands. No drawing here: every change
// says which cells changed their highlight, and the view repaints just those.
#pragma once

#include <vector>

// Cells from measure m1 to m2 of tracks t1 to t2, all inclusive, m1 <= m2 and t1 <= t2.
struct CellBlock {
    int m1 = 0;
    int m2 = 0;
    int t1 = 0;
    int t2 = 0;
    bool operator==(const CellBlock&) const = default;
};

class CMeasureRegion {
public:
    // While a drag runs, (left, top) is the anchor and (right, bottom) the cell under the
    // pointer, in either order; otherwise left <= right and top <= bottom. All 0: no region.
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    bool IsEmpty() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    bool IsTracking() const { return m_tracking; }
    bool Contains(int measure, int track) const;
    // The region in order.
    CellBlock Block() const;

    // The button went down on (measure, track). Without shift the cell becomes the anchor;
    // with shift the region reaches from its kept top-left cell to this one. `changed` gets
    // the cells whose highlight changed.
    void BeginDrag(int measure, int track, bool shift, std::vector<CellBlock>* changed);
    // The pointer moved to (measure, track) during a drag: only the cells that enter or leave
    // the rectangle go into `changed`.
    void DragTo(int measure, int track, std::vector<CellBlock>* changed);
    // The button came up on (measure, track): the region spans the anchor and that cell, in
    // order. Nothing changes on screen.
    void EndDrag(int measure, int track);
    // Sets the region at once (keyboard selection); `changed` as above.
    void Select(int anchorMeasure, int anchorTrack, int measure, int track,
                std::vector<CellBlock>* changed);
    void Clear() { *this = CMeasureRegion(); }

private:
    bool m_tracking = false;
};
