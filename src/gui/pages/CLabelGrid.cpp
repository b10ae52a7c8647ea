/*
 * Keeps a second table view, m_labels, over the grid's left edge so that column 0 stays in place
 * while the other columns scroll sideways. The overlay shares the grid's model and selection
 * model. The constructor and ConnectHeader make it follow the grid: its row heights, column 0's
 * width and its vertical scroll position track the grid's. SyncLabelColumn copies the rest
 * whenever rows or columns are inserted, and PlaceLabelColumn sizes the overlay after every resize
 * and geometry update. FitRowsToTexts makes rows and the header taller for word-wrapped texts,
 * measured with TextRoom.
 */
#include "pages/CLabelGrid.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

namespace kel {

CLabelGrid::CLabelGrid(QWidget* parent) : QTableWidget(parent), m_labels(new QTableView(this)) {
    setHorizontalScrollMode(ScrollPerPixel);
    // With one model and one selection model, a cell selected in either view is selected in both,
    // and column 0's texts appear in the overlay without being copied.
    m_labels->setModel(model());
    m_labels->setSelectionModel(selectionModel());
    m_labels->setFocusPolicy(Qt::NoFocus);
    m_labels->setFrameShape(QFrame::NoFrame);
    m_labels->setEditTriggers(NoEditTriggers);
    m_labels->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_labels->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Labels take more lines rather than more width; the rows are made tall enough for them.
    m_labels->setWordWrap(true);
    m_labels->verticalHeader()->hide();
    m_labels->horizontalHeader()->setSectionsClickable(false);
    m_labels->horizontalHeader()->setHighlightSections(false);
    m_labels->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The overlay must be drawn above the grid's own column 0, which it hides.
    viewport()->stackUnder(m_labels);
    for (QHeaderView* h : {horizontalHeader(), m_labels->horizontalHeader()})
        h->setDefaultAlignment(Qt::AlignCenter | Qt::Alignment(QFlag(Qt::TextWordWrap)));

    ConnectHeader();
    connect(verticalHeader(), &QHeaderView::sectionResized, this,
            [this](int section, int, int size) { m_labels->setRowHeight(section, size); });
    // The two scroll bars set each other; an unchanged value emits no signal, so the exchange
    // stops after one round.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, m_labels->verticalScrollBar(),
            &QScrollBar::setValue);
    connect(m_labels->verticalScrollBar(), &QScrollBar::valueChanged, verticalScrollBar(),
            &QScrollBar::setValue);
    // Inserted columns would show up in the overlay and inserted rows would get default heights;
    // resyncing hides the columns and copies the heights again.
    connect(model(), &QAbstractItemModel::columnsInserted, this, [this] { SyncLabelColumn(); });
    connect(model(), &QAbstractItemModel::rowsInserted, this, [this] { SyncLabelColumn(); });
    SyncLabelColumn();
}

// Called again from SetHeaders because a new header carries none of the old one's connections.
// Only column 0's width matters to the overlay.
void CLabelGrid::ConnectHeader() {
    connect(horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int section, int, int size) {
                if (section == 0) {
                    m_labels->setColumnWidth(0, size);
                    PlaceLabelColumn();
                }
            });
}

// setColumnCount and setRowCount emit the inserts that run SyncLabelColumn, so the overlay is set
// up before the items arrive. No item gets ItemIsEditable.
void CLabelGrid::Rebuild(const QStringList& headers, const QStringList& labels) {
    setColumnCount(headers.size());
    setHorizontalHeaderLabels(headers);
    setRowCount(labels.size());
    for (int r = 0; r < labels.size(); ++r) {
        for (int c = 0; c < headers.size(); ++c) {
            auto* item = new QTableWidgetItem(c == 0 ? labels[r] : QString());
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            if (c > 0)
                item->setTextAlignment(Qt::AlignCenter);
            else
                item->setToolTip(labels[r]); // for a word too long even for a line of its own
            setItem(r, c, item);
        }
    }
}

// Both new headers get the same wrapped, centred alignment so the overlay's title lines up with
// the grid's.
void CLabelGrid::SetHeaders(QHeaderView* grid, QHeaderView* labels) {
    setHorizontalHeader(grid);
    m_labels->setHorizontalHeader(labels);
    labels->setSectionsClickable(false);
    for (QHeaderView* h : {grid, labels})
        h->setDefaultAlignment(Qt::AlignCenter | Qt::Alignment(QFlag(Qt::TextWordWrap)));
    ConnectHeader();
    SyncLabelColumn();
}

// Copies the section sizes first so that rows added later in the overlay start at the grid's
// height. Only column 0 stays visible in the overlay.
void CLabelGrid::SyncLabelColumn() {
    m_labels->verticalHeader()->setMinimumSectionSize(verticalHeader()->minimumSectionSize());
    m_labels->verticalHeader()->setDefaultSectionSize(verticalHeader()->defaultSectionSize());
    for (int c = 1; c < model()->columnCount(); ++c)
        m_labels->setColumnHidden(c, true);
    for (int r = 0; r < model()->rowCount(); ++r)
        m_labels->setRowHeight(r, rowHeight(r));
    if (model()->columnCount() > 0)
        m_labels->setColumnWidth(0, columnWidth(0));
    m_labels->setShowGrid(showGrid());
    PlaceLabelColumn();
}

void CLabelGrid::PlaceLabelColumn() {
    const bool any = model()->columnCount() > 0;
    m_labels->setVisible(any);
    if (!any)
        return;
    // The overlay reaches from the top of the header to the bottom of the cell area, inset by the
    // frame, so its header covers the grid's first header section.
    const int header = horizontalHeader()->isVisible() ? horizontalHeader()->height() : 0;
    m_labels->horizontalHeader()->setFixedHeight(header);
    m_labels->setGeometry(frameWidth(), frameWidth(), columnWidth(0),
                          viewport()->height() + header);
}

// Example: column 0 is 120 wide and the base scroll leaves a cell's left edge at 80, so 40 pixels
// are covered. The scroll value drops by 40 and the cell then starts at the overlay's right edge.
// Column 0 itself is never covered.
void CLabelGrid::scrollTo(const QModelIndex& index, ScrollHint hint) {
    QTableWidget::scrollTo(index, hint);
    if (index.column() < 1)
        return;
    const int covered = columnWidth(0) - visualRect(index).left();
    if (covered > 0)
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - covered);
}

int CLabelGrid::TextRoom(int columnWidth) const {
    // The item view draws a cell's text inside a margin on either side and the grid line on the
    // right; a little less than what is left keeps a measured fit a real one.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    // Example: a focus-frame margin of 2 gives margin 3, so a 100-pixel column leaves 100 - 6 - 3
    // = 91. A very narrow column still gets at least 1.
    return std::max(1, columnWidth - 2 * margin - 3);
}

void CLabelGrid::FitRowsToTexts(int least) {
    constexpr int kLineRoom = 8; // above and below the text, as the single-line rows have it
    // Tall enough that the bounding rectangle is limited only by the width.
    constexpr int kTall = 1 << 16;
    auto needed = [this](const QFontMetrics& fm, int width, const QString& text) {
        return fm.boundingRect(QRect(0, 0, TextRoom(width), kTall),
                               Qt::AlignCenter | Qt::TextWordWrap, text)
                   .height() +
               kLineRoom;
    };
    const QFontMetrics fm = fontMetrics();
    for (int r = 0; r < rowCount(); ++r) {
        int height = least;
        for (int c = 0; c < columnCount(); ++c) {
            const QTableWidgetItem* cell = item(r, c);
            if (cell && !cell->text().isEmpty())
                height = std::max(height, needed(fm, columnWidth(c), cell->text()));
        }
        // Setting only the rows that change avoids needless sectionResized signals, each of which
        // resizes the matching overlay row.
        if (rowHeight(r) != height)
            setRowHeight(r, height);
    }
    QHeaderView* header = horizontalHeader();
    const QFontMetrics hfm = header->fontMetrics();
    int headerHeight = hfm.height() + kLineRoom;
    for (int c = 0; c < columnCount(); ++c)
        if (const QTableWidgetItem* title = horizontalHeaderItem(c))
            headerHeight = std::max(headerHeight, needed(hfm, columnWidth(c), title->text()));
    // Raising the header's minimum height and re-running updateGeometries moves the cell area down
    // and re-places the overlay to the new header height.
    if (header->minimumHeight() != headerHeight) {
        header->setMinimumHeight(headerHeight);
        updateGeometries();
    }
}

void CLabelGrid::resizeEvent(QResizeEvent* event) {
    QTableWidget::resizeEvent(event);
    PlaceLabelColumn();
    // Emitted after the overlay is placed, so listeners see the new viewport size.
    emit viewportResized();
}

void CLabelGrid::updateGeometries() {
    QTableWidget::updateGeometries();
    // Header or scroll-bar changes land here; the overlay must follow them.
    PlaceLabelColumn();
}

} // namespace kel
