// The seven columns of the Track View, left to right: Track Name, Instrument, Ch, Rec, Ply,
// Trk and the measure grid. Each draws its cells (row 0 is the header, rows 1-99 the tracks);
// the property columns also act on a click or Enter in their cells (track_view_commands.cpp).
#pragma once

#include "trackview/grid_geometry.h"
#include "trackview/measure_region.h"

#include <QFont>
#include <QPalette>
#include <QString>
#include <array>

class CSong;
class CSongMeasureIndex;
class CTrack;
class CTrackView;
class QPainter;

// What one paint needs: the rows and measures to draw and the song.
struct DrawContext {
    QPainter* painter = nullptr;
    const GridGeometry* geometry = nullptr;
    const CSong* song = nullptr;
    const CSongMeasureIndex* index = nullptr;
    QPalette palette;
    QFont font;
    int firstRow = 0;
    int lastRow = -1;
    std::int64_t firstMeasure = 1;
    std::int64_t lastMeasure = 0;
    int instrumentMode = 0; // 0: General MIDI names, 1: numbers
};

// What the columns are, in display order.
enum class ColumnKind { Name, Instrument, Channel, Record, Play, Number, Grid };
constexpr int kPropertyColumns = 6;

class CListColumn {
public:
    CListColumn(ColumnKind kind, const char* title, const char* accessibleName)
        : m_kind(kind), m_title(QString::fromLatin1(title)),
          m_accessibleName(QString::fromLatin1(accessibleName)) {}
    virtual ~CListColumn() = default;

    // Width from the header font: the title's width plus 8.
    void Init(const QFontMetrics& metrics);
    int GetWidth() const { return m_width; }
    // Sets the normal width too; negative counts as 0.
    void SetWidth(int w);
    bool IsWide() const { return m_wide; }
    // Wide is 1¾ times the normal width.
    void SetWide(bool wide);
    ColumnKind Kind() const { return m_kind; }
    const QString& Title() const { return m_title; }
    // The column's name for assistive technology ("Track Name", "Ch", ...).
    const QString& AccessibleName() const { return m_accessibleName; }

    // Header text and the sunken frame of every row in range.
    virtual void Draw(const DrawContext& dc, int x) const;

protected:
    void DrawFrames(const DrawContext& dc, int x, int width) const;

private:
    ColumnKind m_kind;
    QString m_title;
    QString m_accessibleName;
    int m_width = 0;
    int m_baseWidth = 0;
    bool m_wide = false;
};

// A column that shows one property of each track as text.
class CTextColumn : public CListColumn {
public:
    using CListColumn::CListColumn;
    void Draw(const DrawContext& dc, int x) const override;
    // The text of a track's cell.
    QString CellText(const CTrack& track, int instrumentMode) const;
};

// The measure grid: the header row's measure numbers and song-position mark, each track's
// measure marks and the selected region.
class CMeasureGrid : public CListColumn {
public:
    CMeasureGrid() : CListColumn(ColumnKind::Grid, " ", "") {}
    void Draw(const DrawContext& dc, int x) const override;

    CMeasureRegion& Region() { return m_region; }
    const CMeasureRegion& Region() const { return m_region; }
    // Header cell of the song-position mark for measure m; empty when the header row is
    // scrolled away or the cell lies left of the visible grid.
    static QRect MarkRect(const GridGeometry& g, std::int64_t measure);
    static void DrawMark(QPainter& p, const QPalette& pal, const QRect& r);

private:
    void DrawNumbers(const DrawContext& dc, int rowTop) const;
    void DrawMarks(const DrawContext& dc, int track, int rowTop) const;
    void DrawRegionRow(const DrawContext& dc, int track, int rowTop) const;

    CMeasureRegion m_region;
};

class CTrackColumnList {
public:
    CTrackColumnList();
    // Fixes H and the column widths from the header font.
    void BuildColumns(const QFont& headerFont);

    int GridLeft() const;
    void SetGridWidth(int w) { m_grid.SetWidth(w); }
    int GetRowHeight() const { return m_rowHeight; }
    const QFont& HeaderFont() const { return m_headerFont; }

    void DrawAll(const DrawContext& dc) const;
    // Column index 0-6 under x, or -1 right of all columns; `left` gets its left edge.
    int ColumnAt(int x, int* left) const;
    int ColumnLeft(int column) const;
    CListColumn& Column(int i) { return *m_columns[std::size_t(i)]; }
    const CListColumn& Column(int i) const { return *m_columns[std::size_t(i)]; }
    const CTextColumn& TextColumn(int i) const { return *m_text[std::size_t(i)]; }

    CMeasureGrid& Grid() { return m_grid; }
    const CMeasureGrid& Grid() const { return m_grid; }
    bool IsTrackNameWide() const { return m_name.IsWide(); }
    void SetTrackNameWide(bool wide) { m_name.SetWide(wide); }
    bool IsInstrumentWide() const { return m_instrument.IsWide(); }
    void SetInstrumentWide(bool wide) { m_instrument.SetWide(wide); }

private:
    CTextColumn m_name;
    CTextColumn m_instrument;
    CTextColumn m_channel;
    CTextColumn m_record;
    CTextColumn m_play;
    CTextColumn m_number;
    CMeasureGrid m_grid;
    std::array<CListColumn*, 7> m_columns;
    std::array<CTextColumn*, kPropertyColumns> m_text;
    QFont m_headerFont;
    int m_rowHeight = 19;
};
