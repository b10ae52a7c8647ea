#pragma once
// A grid whose column 0 holds the row labels and stays in place while the other columns scroll
// sideways, so a user scrolled out to channel 12 still sees which row is which. The labels are
// shown by a second view over the model's column 0, laid over the grid's left edge; the grid
// itself keeps its columns as they are (column 0 included), so cell indexes do not change.

#include <QTableWidget>

namespace kel {

class CLabelGrid : public QTableWidget {
    Q_OBJECT
public:
    explicit CLabelGrid(QWidget* parent = nullptr);

    // The view that shows column 0 over the grid.
    QTableView* LabelColumn() const { return m_labels; }
    // Replaces the header of the grid and that of the label column (both drawn alike).
    void SetHeaders(QHeaderView* grid, QHeaderView* labels);
    // Rebuilds the grid: these column headers, one row per label with the label in column 0, and
    // empty read-only cells centred in the other columns.
    void Rebuild(const QStringList& headers, const QStringList& labels);
    // Scrolls so that a cell is not hidden under the label column.
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    // Gives every row the height its texts need when wrapped at word boundaries in their
    // columns' widths (at least `least`), and the headers the height their wrapped titles need,
    // so a long label or list text takes another line instead of widening its column or being
    // cut. Call after the column widths changed.
    void FitRowsToTexts(int least);
    // The width a cell's text may use in a column of this width (the item's margins and the grid
    // line taken off).
    int TextRoom(int columnWidth) const;

signals:
    // The cell area changed size (the grid was resized, or a scroll bar came or went).
    void viewportResized();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void updateGeometries() override;

private:
    void ConnectHeader();
    void SyncLabelColumn();
    void PlaceLabelColumn();

    QTableView* m_labels;
};

} // namespace kel
