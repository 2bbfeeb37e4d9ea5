/*
 * Draws the Track View's columns and lays them out side by side. CTrackColumnList owns six text
 * columns and the measure grid in display order; BuildColumns sizes every column from the header
 * font and fixes the row height, after which GridLeft, ColumnLeft and ColumnAt sum the current
 * widths from the left. DrawAll calls each column's Draw at its running x: every column paints its
 * header title and sunken row frames, text columns then fill the track rows from the song, and the
 * grid adds measure numbers, each track's marks from the measure index and the inverted selected
 * region. All pixel positions come from the GridGeometry in the DrawContext.
 */
#include "trackview/columns.h"

#include "song/gm_instruments.h"
#include "song/song.h"
#include "trackview/measure_index.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

namespace {

// The dark palette colour serves as the shadow side of both raised and sunken outlines.
QColor Shadow(const QPalette& pal) {
    return pal.color(QPalette::Dark);
}

// A raised outline: light top and left, shadow right and bottom (inclusive corners).
void DrawRaised(QPainter& p, const QPalette& pal, int left, int top, int right, int bottom) {
    p.setPen(Qt::white);
    p.drawLine(left, bottom, left, top);
    p.drawLine(left, top, right, top);
    // The shadow pen draws second, so the top-right and bottom-left corners, which both pens
    // touch, end in the shadow colour.
    p.setPen(Shadow(pal));
    p.drawLine(right, top, right, bottom);
    p.drawLine(right, bottom, left, bottom);
}

} // namespace

// ---- Column base ----------------------------------------------------------------------------

void CListColumn::Init(const QFontMetrics& metrics) {
    // Width and base width are set equal, which also undoes an earlier SetWide; a title 40 px
    // across gives a column of 48.
    m_wide = false;
    m_width = m_baseWidth = metrics.horizontalAdvance(m_title) + 8;
}

void CListColumn::SetWidth(int w) {
    // Both widths change, so a later SetWide(true) widens from w.
    m_width = m_baseWidth = std::max(0, w);
}

void CListColumn::SetWide(bool wide) {
    m_wide = wide;
    // Integer arithmetic: base 48 gives 48 + 36 = 84, base 50 gives 50 + 37 = 87 because 150 / 4
    // truncates.
    m_width = wide ? m_baseWidth + (3 * m_baseWidth) / 4 : m_baseWidth;
}

void CListColumn::DrawFrames(const DrawContext& dc, int x, int width) const {
    QPainter& p = *dc.painter;
    const GridGeometry& g = *dc.geometry;
    // Each frame is inset one pixel from its cell on every side: at x 0 with width 48 the lines
    // run from 1 to 47.
    const int left = x + 1;
    const int right = x + width - 1;
    for (int r = dc.firstRow; r <= dc.lastRow; ++r) {
        const int top = g.RowTop(r) + 1;
        const int bottom = g.RowTop(r) + g.rowHeight - 1;
        // Sunken: shadow top and left, light right and bottom.
        p.setPen(Shadow(dc.palette));
        p.drawLine(left, bottom, left, top);
        p.drawLine(left, top, right, top);
        // Drawn second, the light pen takes the two shared corners, the mirror of DrawRaised.
        p.setPen(Qt::white);
        p.drawLine(right, top, right, bottom);
        p.drawLine(right, bottom, left, bottom);
    }
}

void CListColumn::Draw(const DrawContext& dc, int x) const {
    QPainter& p = *dc.painter;
    const GridGeometry& g = *dc.geometry;
    // The title appears only when the repaint includes row 0 and the view is not scrolled down,
    // since otherwise the header row is off screen.
    if (dc.firstRow <= 0 && g.vScroll == 0) {
        p.setPen(dc.palette.color(QPalette::ButtonText));
        p.drawText(QPoint(x + 4, 4 + QFontMetrics(dc.font).ascent()), m_title);
    }
    // Frames use the current width, so a widened column's frames widen with it.
    DrawFrames(dc, x, m_width);
}

// ---- Property columns ----------------------------------------------------------------------

QString CTextColumn::CellText(const CTrack& track, int instrumentMode) const {
    switch (Kind()) {
    case ColumnKind::Name:
        return QString::fromStdString(track.GetName());
    case ColumnKind::Instrument:
        // Mode 0 shows the General MIDI name, or nothing when GmInstrumentName returns null; mode
        // 1 the number; any other mode leaves the cell blank.
        if (instrumentMode == 0)
            return QString::fromLatin1(GmInstrumentName(track.GetInstrument())
                                           ? GmInstrumentName(track.GetInstrument())
                                           : "");
        if (instrumentMode == 1)
            return QString::number(track.GetInstrument());
        return {};
    case ColumnKind::Channel:
        return track.GetChannel() == NO_CHANNEL ? QStringLiteral("*")
                                                : QString::number(track.GetChannel());
    case ColumnKind::Record:
        return track.GetRecord() ? QStringLiteral("R") : QString();
    case ColumnKind::Play:
        return track.GetPlay() ? QStringLiteral("P") : QString();
    case ColumnKind::Number:
        return QString::number(track.GetNumber());
    // The grid has no text, so it falls through to the empty result.
    case ColumnKind::Grid:
        break;
    }
    return {};
}

void CTextColumn::Draw(const DrawContext& dc, int x) const {
    CListColumn::Draw(dc, x);
    // Without a song, only the titles and frames are drawn.
    if (!dc.song)
        return;
    QPainter& p = *dc.painter;
    const GridGeometry& g = *dc.geometry;
    p.setPen(dc.palette.color(QPalette::ButtonText));
    // Text starts 4 px into the cell, so 6 px less than the width stops it 2 px short of the right
    // edge; very narrow columns clamp to 0.
    const int textWidth = std::max(0, GetWidth() - 6);
    // Row 0 is the header, already drawn by the base class, so track rows start at 1.
    for (int r = std::max(dc.firstRow, 1); r <= dc.lastRow; ++r) {
        const CTrack* track = dc.song->GetTrack(WORD(r));
        if (!track)
            continue;
        // The Trk column prints the row number r rather than CellText's GetNumber; the other
        // columns print CellText.
        const int rowTop = g.RowTop(r);
        // Text longer than the cell is cut at its right edge.
        p.drawText(QRect(x + 4, rowTop + 4, textWidth, g.rowHeight - 4),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                   Kind() == ColumnKind::Number ? QString::number(r)
                                                : CellText(*track, dc.instrumentMode));
    }
}

// ---- Measure grid --------------------------------------------------------------------------

void CMeasureGrid::Draw(const DrawContext& dc, int x) const {
    // Two pixels wider, so the right edge of each row's frame lies outside the view. The
    // grid's header text is a blank.
    DrawFrames(dc, x, GetWidth() + 2);
    // An empty measure range, such as DrawContext's defaults 1 and 0, leaves only the frames.
    if (dc.firstMeasure > dc.lastMeasure)
        return;
    const GridGeometry& g = *dc.geometry;
    for (int r = dc.firstRow; r <= dc.lastRow; ++r) {
        const int rowTop = g.RowTop(r);
        if (r == 0) {
            DrawNumbers(dc, rowTop);
        } else {
            // Marks are painted before the region because the region inverts whatever is already
            // there.
            DrawMarks(dc, r, rowTop);
            DrawRegionRow(dc, r, rowTop);
        }
    }
}

void CMeasureGrid::DrawNumbers(const DrawContext& dc, int rowTop) const {
    QPainter& p = *dc.painter;
    const GridGeometry& g = *dc.geometry;
    p.setPen(dc.palette.color(QPalette::ButtonText));
    const int ascent = QFontMetrics(dc.font).ascent();
    // Only odd measures carry numbers; a number may run into the even cell after it, so a
    // repaint of an even measure draws the odd one before it again.
    std::int64_t n = dc.firstMeasure % 2 ? dc.firstMeasure : dc.firstMeasure - 1;
    // With firstMeasure 6 the loop starts at 5 and draws 5, 7, 9 and so on.
    for (; n <= dc.lastMeasure; n += 2) {
        // Starting one early can reach a measure scrolled off the left: with hScroll 5 and
        // firstMeasure 6, n 5 is skipped.
        if (n - g.hScroll < 1)
            continue;
        const int nx = int(g.MeasureLeft(n)) + 2;
        p.drawText(QPoint(nx, rowTop + 4 + ascent), QString::number(n));
    }
}

void CMeasureGrid::DrawMarks(const DrawContext& dc, int track, int rowTop) const {
    if (!dc.index)
        return;
    const CMeasureIndex& index = dc.index->Track(track);
    const auto& measures = index.Measures();
    const GridGeometry& g = *dc.geometry;
    // Measures scrolled off the left are never marked; the upper bound keeps the DWORD cast below
    // from wrapping.
    const std::int64_t first = std::max<std::int64_t>(dc.firstMeasure, g.hScroll + 1);
    if (first > dc.lastMeasure || first > 0xFFFFFFFF)
        return;
    const int w = g.MeasureWidth();
    // The loop expects Measures() in ascending order: it starts at the first entry at or after
    // `first` and stops at the first past lastMeasure.
    for (std::size_t i = index.FirstAtOrAfter(DWORD(first));
         i < measures.size() && measures[i] <= dc.lastMeasure; ++i) {
        const int cellLeft = int(g.MeasureLeft(measures[i]));
        // Each mark is a raised box inset 2 px from the cell's sides and 6 px from the row's top
        // and bottom.
        DrawRaised(*dc.painter, dc.palette, cellLeft + 2, rowTop + 6, cellLeft + w - 2,
                   rowTop + g.rowHeight - 6);
    }
}

void CMeasureGrid::DrawRegionRow(const DrawContext& dc, int track, int rowTop) const {
    const CMeasureRegion& r = m_region;
    // top and bottom may be stored in either order, so the row test uses their min and max.
    if (r.IsEmpty() || track < std::min(r.top, r.bottom) || track > std::max(r.top, r.bottom))
        return;
    const GridGeometry& g = *dc.geometry;
    // Normalised, then clipped to the visible measures: region 10..3 with measures 5..8 on screen
    // fills 5..8.
    std::int64_t lo = std::min(r.left, r.right);
    std::int64_t hi = std::max(r.left, r.right);
    lo = std::max({lo, dc.firstMeasure, std::int64_t(g.hScroll) + 1});
    hi = std::min(hi, dc.lastMeasure);
    if (lo > hi)
        return;
    // The highlight inverts whole cells, frame lines and marks included.
    QPainter& p = *dc.painter;
    // save and restore keep the composition mode from leaking into the columns drawn next.
    p.save();
    // Difference with white inverts each pixel, so painting the same cells twice restores them.
    p.setCompositionMode(QPainter::CompositionMode_Difference);
    const int w = g.MeasureWidth();
    const int left = int(g.MeasureLeft(lo));
    p.fillRect(left, rowTop, int(hi - lo + 1) * w, g.rowHeight, Qt::white);
    p.restore();
}

QRect CMeasureGrid::MarkRect(const GridGeometry& g, std::int64_t measure) {
    if (g.vScroll != 0 || measure < 1)
        return {};
    const std::int64_t left = g.MeasureLeft(measure);
    // The cell is also rejected when it starts right of the client area.
    if (left < g.CellsLeft() || left > g.clientWidth)
        return {};
    // Left + 1 to left + W - 1, top 2 to H - 2, all inclusive.
    return QRect(QPoint(int(left) + 1, 2),
                 QPoint(int(left) + g.MeasureWidth() - 1, g.rowHeight - 2));
}

void CMeasureGrid::DrawMark(QPainter& p, const QPalette& pal, const QRect& r) {
    // An empty rect, as MarkRect gives for a hidden cell, draws nothing.
    if (r.isEmpty())
        return;
    DrawRaised(p, pal, r.left(), r.top(), r.right(), r.bottom());
}

// ---- Column list ---------------------------------------------------------------------------

CTrackColumnList::CTrackColumnList()
    : m_name(ColumnKind::Name, "     Track Name     ", "Track Name"),
      m_instrument(ColumnKind::Instrument, "      Instrument      ", "Instrument"),
      m_channel(ColumnKind::Channel, "Ch", "Ch"), m_record(ColumnKind::Record, "Rec", "Rec"),
      m_play(ColumnKind::Play, "Ply", "Ply"),
      m_number(ColumnKind::Number, "Trk", "Trk"), m_columns{&m_name,   &m_instrument, &m_channel,
                                                            &m_record, &m_play,       &m_number,
                                                            &m_grid},
      m_text{&m_name, &m_instrument, &m_channel, &m_record, &m_play, &m_number} {}

void CTrackColumnList::BuildColumns(const QFont& headerFont) {
    m_headerFont = headerFont;
    const QFontMetrics fm(headerFont);
    // A font 13 px high gives rows of 19.
    m_rowHeight = fm.height() + 6;
    // Every column, the grid included, takes its width from its title: the padded titles size
    // Track Name and Instrument, and the grid's blank title leaves it narrow until SetGridWidth.
    for (CListColumn* c : m_columns)
        c->Init(fm);
}

// Equal to ColumnLeft(kPropertyColumns): the six property columns precede the grid.
int CTrackColumnList::GridLeft() const {
    int x = 0;
    for (int i = 0; i < kPropertyColumns; ++i)
        x += m_columns[std::size_t(i)]->GetWidth();
    return x;
}

int CTrackColumnList::ColumnLeft(int column) const {
    int x = 0;
    // An index beyond the last column stops at the total width of all seven.
    for (int i = 0; i < column && i < int(m_columns.size()); ++i)
        x += m_columns[std::size_t(i)]->GetWidth();
    return x;
}

int CTrackColumnList::ColumnAt(int x, int* left) const {
    int l = 0;
    for (int i = 0; i < int(m_columns.size()); ++i) {
        const int w = m_columns[std::size_t(i)]->GetWidth();
        // Cells are half-open: with widths 48 and 84, x 48 falls in column 1 with left 48;
        // negative x matches nothing.
        if (x >= l && x < l + w) {
            if (left)
                *left = l;
            return i;
        }
        l += w;
    }
    return -1;
}

void CTrackColumnList::DrawAll(const DrawContext& dc) const {
    // x advances by each column's current width, so a widened column pushes every later one right.
    dc.painter->setFont(m_headerFont);
    int x = 0;
    for (const CListColumn* c : m_columns) {
        c->Draw(dc, x);
        x += c->GetWidth();
    }
}
