// The Track View: the song's 99 tracks as rows, their property columns fixed on the left and
// the measure grid scrolling on the right, with the selected region and the song-position
// mark. An MDI child of the frame; it plugs in through ITrackView and reaches the program only
// through its ITrackViewHost. It keeps no song or track pointer between calls.
//
// track_view.cpp: layout, scrolling, painting and the frame's operations;
// track_view_input.cpp: mouse and keyboard; track_view_commands.cpp: the property cells'
// actions and dialogs; track_view_accessible.cpp: the view as a table for assistive
// technology.
#pragma once

#include "shell/views.h"
#include "trackview/columns.h"
#include "trackview/grid_geometry.h"
#include "trackview/measure_index.h"
#include "trackview/track_view_host.h"

#include <QAbstractScrollArea>
#include <memory>

class CTrackView : public QAbstractScrollArea, public ITrackView {
    Q_OBJECT
public:
    explicit CTrackView(std::unique_ptr<ITrackViewHost> host, QWidget* parent = nullptr);
    ~CTrackView() override;

    // ITrackView.
    QWidget* GetWindow() override { return this; }
    void OnHScroll(UINT code, int pos) override;
    void OnVScroll(UINT code, int pos) override;
    void Relayout() override;
    void SelectFirstCell() override;
    int GetLastVisibleMeasure() override;
    int GetFirstVisibleMeasure() override { return m_geo.hScroll + 1; }
    void SetCurrentMeasure(int measure) override;
    void GetRegion(MeasureRect* region) override;
    void InvalidateTrackRow(int track) override;
    bool IsTrackNameWide() override { return m_columns.IsTrackNameWide(); }
    void SetTrackNameWide(bool wide) override { m_columns.SetTrackNameWide(wide); }
    bool IsInstrumentWide() override { return m_columns.IsInstrumentWide(); }
    void SetInstrumentWide(bool wide) override { m_columns.SetInstrumentWide(wide); }

    ITrackViewHost& Host() { return *m_host; }
    const GridGeometry& Geometry() const { return m_geo; }
    const CTrackColumnList& Columns() const { return m_columns; }
    const CSongMeasureIndex& Index() const { return m_index; }
    const CMeasureRegion& Region() const { return m_columns.Grid().Region(); }
    int MarkMeasure() const { return m_markMeasure; }
    int HScrollMax() const { return m_hScrollMax; }
    int VScrollMax() const { return m_geo.VScrollMax(); }

    // Paints `area` of the view (the paint event and the benchmark).
    void PaintArea(QPainter& painter, const QRect& area);

    // The keyboard's cell: a property column 0-5 or the grid (6) in track 1-99; in the grid
    // also the measure.
    struct Cell {
        int column = kPropertyColumns;
        int track = 1;
        int measure = 1;
        bool operator==(const Cell&) const = default;
    };
    Cell CurrentCell() const { return m_cursor; }
    // Acts on a property cell as a click does (dialogs for name, instrument and channel,
    // switches for Rec and Ply).
    void ActivateCell(int column, int track);

    // Measure columns the table shows to assistive technology: the song, two measures past
    // its end, and whatever is in view or selected beyond that.
    int MeasureColumnCount() const;
    // The text of a cell as assistive technology reads it (row 1-99, column 0-5 or a measure
    // column from 6 on).
    QString AccessibleCellText(int track, int column) const;

signals:
    // The keyboard cell or the selected region changed (assistive technology follows).
    void cursorMoved();
    void selectionChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildColumns();
    void UpdateScrollRanges(int cx, int cy);
    void ScrollRows(int delta);
    void ScrollMeasures(int delta);
    void UpdateCells(const std::vector<CellBlock>& blocks);
    void UpdateCell(int column, int track);
    QRect CellRect(int column, int track) const;
    QRect MeasureCellRect(std::int64_t measure, int track) const;
    void RefreshIndex();

    // Mouse on the grid.
    void GridButtonDown(int row, int px, bool shift);
    void GridMouseMove(int px, int py);
    void GridButtonUp(int px, int py);

    // Keyboard.
    void MoveCursor(int dColumn, int dTrack, bool extend);
    void SetCursor(const Cell& cell);
    void EnsureVisible(const Cell& cell);

    // Property cells.
    void ClickName(int track);
    void ClickInstrument(int track);
    void ClickChannel(int track);
    void ClickRecord(int track);
    void ClickPlay(int track);

    std::unique_ptr<ITrackViewHost> m_host;
    CTrackColumnList m_columns;
    CSongMeasureIndex m_index;
    GridGeometry m_geo;
    int m_hScrollMax = 0;
    int m_prevMarkMeasure = 0;
    int m_markMeasure = 0;
    int m_instrumentMode = 0;
    Cell m_cursor;
    // Where a keyboard selection started (the other corner follows the cursor).
    int m_anchorMeasure = 1;
    int m_anchorTrack = 1;
    bool m_settingScroll = false;
};
