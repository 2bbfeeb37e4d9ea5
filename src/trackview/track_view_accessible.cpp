/*
 * Presents the track view to assistive technology as a table whose row r is track r + 1 and whose
 * columns are the property columns followed by one column per measure. TrackViewAccessibleFactory
 * gives Qt a CTrackTableAccessible for a CTrackView widget. The first time a cell is asked for,
 * that table creates a CTrackCellAccessible, registers it with QAccessible and caches its id by
 * row and column until the table is destroyed. Cells store only their position and a guarded
 * pointer to the view, so text, geometry, state and selection are read from the view at each
 * query. Selection covers measure cells only and follows the view's measure region.
 */
#include "trackview/track_view_accessible.h"

#include "trackview/track_view.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QWindow>

namespace {

constexpr int kTrackRows = kLastRow; // table rows 0-98 are tracks 1-99

class CTrackTableAccessible;

// A single table cell. A column c at or past kPropertyColumns stands for measure c -
// kPropertyColumns + 1, so column kPropertyColumns + 2 is measure 3.
class CTrackCellAccessible final : public QAccessibleInterface,
                                   public QAccessibleTableCellInterface {
public:
    CTrackCellAccessible(CTrackView* view, int row, int column)
        : m_view(view), m_row(row), m_column(column) {}

    bool isValid() const override {
        // A cached cell goes invalid once the view is destroyed, or when the measure column count
        // shrinks below its column.
        return m_view && m_row < kTrackRows &&
               m_column < kPropertyColumns + m_view->MeasureColumnCount();
    }
    // No QObject backs a cell; Qt reaches cells only through the table.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    // Qt's lookup for the view widget yields the table interface, which also serves as table().
    QAccessibleInterface* parent() const override {
        return m_view ? QAccessible::queryAccessibleInterface(m_view.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        if (!m_view || (t != QAccessible::Name && t != QAccessible::Value))
            return {};
        // Table rows start at 0 and tracks at 1, hence m_row + 1. Name and Value report the same
        // text; other text kinds are empty.
        return m_view->AccessibleCellText(m_row + 1, m_column);
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!m_view)
            return {};
        const GridGeometry& g = m_view->Geometry();
        QRect r;
        // Property columns take their x and width from the column list; measure columns take them
        // from the grid geometry.
        if (m_column < kPropertyColumns) {
            const CTrackColumnList& cols = m_view->Columns();
            r = QRect(cols.ColumnLeft(m_column), g.RowTop(m_row + 1),
                      cols.Column(m_column).GetWidth(), g.rowHeight);
        } else {
            const std::int64_t left = g.MeasureLeft(m_column - kPropertyColumns + 1);
            // A measure scrolled out of view, left of the cells or past the client width, has no
            // rectangle.
            if (left < g.CellsLeft() || left > g.clientWidth)
                return {};
            r = QRect(int(left), g.RowTop(m_row + 1), g.MeasureWidth(), g.rowHeight);
        }
        // The rectangle is clipped to the viewport and then mapped to screen coordinates, as Qt
        // accessibility expects from rect().
        r = r.intersected(m_view->viewport()->rect());
        if (r.isEmpty())
            return {};
        return QRect(m_view->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!m_view)
            return s;
        // Only measure cells can be selected; property cells are focusable but never selected.
        s.selectable = m_column >= kPropertyColumns;
        s.selected = isSelected();
        s.focusable = true;
        const CTrackView::Cell c = m_view->CurrentCell();
        // In the grid the cursor's column is kPropertyColumns and its measure picks the cell:
        // cursor {kPropertyColumns, 5, 3} is table row 4, column kPropertyColumns + 2.
        const bool current =
            c.track == m_row + 1 &&
            (m_column < kPropertyColumns
                 ? c.column == m_column
                 : c.column == kPropertyColumns && c.measure == m_column - kPropertyColumns + 1);
        s.focused = current && m_view->hasFocus();
        s.active = current;
        // An empty rect marks a cell that is clipped away or scrolled out of view.
        if (rect().isEmpty()) {
            s.invisible = true;
            s.offscreen = true;
        }
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        return t == QAccessible::TableCellInterface
                   ? static_cast<QAccessibleTableCellInterface*>(this)
                   : nullptr;
    }

    // QAccessibleTableCellInterface.
    bool isSelected() const override {
        // The region is tested with the measure number first and the track number second, both
        // 1-based.
        return m_view && m_column >= kPropertyColumns &&
               m_view->Region().Contains(m_column - kPropertyColumns + 1, m_row + 1);
    }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return m_column; }
    int rowIndex() const override { return m_row; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

private:
    // Becomes null when the view is destroyed, which every method checks before using it.
    QPointer<CTrackView> m_view;
    int m_row;
    int m_column;
};

// The table wraps the CTrackView widget and owns the registered cell interfaces through their ids.
class CTrackTableAccessible final : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit CTrackTableAccessible(CTrackView* view)
        : QAccessibleWidget(view, QAccessible::Table, QStringLiteral("Tracks")) {}
    // Each cell interface that cellAt registered is released here, because the registry keeps it
    // until it is deleted.
    ~CTrackTableAccessible() override {
        for (QAccessible::Id id : std::as_const(m_cells))
            QAccessible::deleteAccessibleInterface(id);
    }

    CTrackView* View() const { return static_cast<CTrackView*>(object()); }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return QStringLiteral("Tracks");
        return QAccessibleWidget::text(t);
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    // Children are all cells in row-major order, so the count grows as the view gains measure
    // columns.
    int childCount() const override { return rowCount() * columnCount(); }
    QAccessibleInterface* child(int index) const override {
        const int cols = columnCount();
        if (index < 0 || cols == 0 || index >= childCount())
            return nullptr;
        // Row-major index: with 10 columns, index 23 is row 2, column 3.
        return cellAt(index / cols, index % cols);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // Only cells that offer the table-cell interface have an index, and the index inverts
        // child().
        if (!child || child->role() != QAccessible::Cell)
            return -1;
        auto* cell = static_cast<QAccessibleTableCellInterface*>(
            const_cast<QAccessibleInterface*>(child)->interface_cast(
                QAccessible::TableCellInterface));
        if (!cell)
            return -1;
        return cell->rowIndex() * columnCount() + cell->columnIndex();
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        CTrackView* view = View();
        const QPoint p = view->viewport()->mapFromGlobal(QPoint(x, y));
        if (!view->viewport()->rect().contains(p))
            return nullptr;
        const GridGeometry& g = view->Geometry();
        // RowAt gives 0 for the header row and 1 onward for tracks, so points on the header and
        // points below track kLastRow hit nothing.
        const int row = g.RowAt(p.y());
        if (row < 1 || row > kLastRow)
            return nullptr;
        int left = 0;
        const int column = view->Columns().ColumnAt(p.x(), &left);
        if (column < 0)
            return nullptr;
        if (column < kPropertyColumns)
            return cellAt(row - 1, column);
        if (p.x() < g.CellsLeft())
            return nullptr;
        // With hScroll 4, CellsLeft 200, MeasureWidth 50 and x 330, m = 4 + 1 + 130 / 50 = 7,
        // which is table column kPropertyColumns + 6.
        const std::int64_t m = g.hScroll + 1 + (p.x() - g.CellsLeft()) / g.MeasureWidth();
        return cellAt(row - 1, int(m - 1 + kPropertyColumns));
    }
    QAccessibleInterface* focusChild() const override {
        const CTrackView::Cell c = View()->CurrentCell();
        // A grid cursor on measure 3 maps back to column kPropertyColumns + 2.
        const int column =
            c.column < kPropertyColumns ? c.column : kPropertyColumns + c.measure - 1;
        return cellAt(c.track - 1, column);
    }

    // QAccessibleTableInterface.
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    // Property columns take the column's accessible name; measure columns are named by their
    // measure number.
    QString columnDescription(int column) const override {
        if (column < 0)
            return {};
        if (column < kPropertyColumns)
            return View()->Columns().Column(column).AccessibleName();
        return QString::number(column - kPropertyColumns + 1);
    }
    QString rowDescription(int row) const override { return QString::number(row + 1); }
    int columnCount() const override { return kPropertyColumns + View()->MeasureColumnCount(); }
    int rowCount() const override { return kTrackRows; }
    QAccessibleInterface* cellAt(int row, int column) const override {
        if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
            return nullptr;
        // The row goes in the high 32 bits and the column in the low 32: row 2, column 7 gives
        // 0x0000000200000007.
        const quint64 key = (quint64(row) << 32) | quint64(unsigned(column));
        auto it = m_cells.constFind(key);
        // A cell asked for again is the one registered before, so assistive tools see the same
        // object each time.
        if (it != m_cells.constEnd())
            return QAccessible::accessibleInterface(it.value());
        auto* cell = new CTrackCellAccessible(View(), row, column);
        // The registry takes ownership. Only the id is kept, for lookup and for release in the
        // destructor.
        m_cells.insert(key, QAccessible::registerAccessibleInterface(cell));
        return cell;
    }
    int selectedCellCount() const override {
        const CMeasureRegion& r = View()->Region();
        if (r.IsEmpty())
            return 0;
        const CellBlock b = r.Block();
        // Block bounds are inclusive: measures 3-5 on track 2 count 3 × 1 = 3 cells.
        return (b.m2 - b.m1 + 1) * (b.t2 - b.t1 + 1);
    }
    QList<QAccessibleInterface*> selectedCells() const override {
        QList<QAccessibleInterface*> cells;
        const CMeasureRegion& r = View()->Region();
        if (r.IsEmpty())
            return cells;
        const CellBlock b = r.Block();
        // Cells come out in track-major order. Cells beyond the current column count come back
        // null from cellAt and are left out.
        for (int t = b.t1; t <= b.t2; ++t)
            for (int m = b.m1; m <= b.m2; ++m)
                if (QAccessibleInterface* c = cellAt(t - 1, kPropertyColumns + m - 1))
                    cells << c;
        return cells;
    }
    // Whole rows and columns are neither reported nor selectable; selection exists only per cell.
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    // Cells read the view on each query, so there is no model state to update here.
    void modelChange(QAccessibleTableModelChangeEvent*) override {}

private:
    // Mutable because the const cellAt fills it on demand.
    mutable QHash<quint64, QAccessible::Id> m_cells;
};

} // namespace

// Answers only for CTrackView widgets. Any other class gets nullptr, so Qt can ask other
// factories.
QAccessibleInterface* TrackViewAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("CTrackView") && object && object->isWidgetType())
        return new CTrackTableAccessible(static_cast<CTrackView*>(object));
    return nullptr;
}
