#include "pages/CLabelGrid.h"

#include <QHeaderView>
#include <QScrollBar>

namespace kel {

CLabelGrid::CLabelGrid(QWidget* parent) : QTableWidget(parent), m_labels(new QTableView(this)) {
    setHorizontalScrollMode(ScrollPerPixel);
    m_labels->setModel(model());
    m_labels->setSelectionModel(selectionModel());
    m_labels->setFocusPolicy(Qt::NoFocus);
    m_labels->setFrameShape(QFrame::NoFrame);
    m_labels->setEditTriggers(NoEditTriggers);
    m_labels->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_labels->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_labels->setWordWrap(false);
    m_labels->verticalHeader()->hide();
    m_labels->horizontalHeader()->setSectionsClickable(false);
    m_labels->horizontalHeader()->setHighlightSections(false);
    m_labels->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    viewport()->stackUnder(m_labels);

    ConnectHeader();
    connect(verticalHeader(), &QHeaderView::sectionResized, this,
            [this](int section, int, int size) { m_labels->setRowHeight(section, size); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, m_labels->verticalScrollBar(),
            &QScrollBar::setValue);
    connect(m_labels->verticalScrollBar(), &QScrollBar::valueChanged, verticalScrollBar(),
            &QScrollBar::setValue);
    connect(model(), &QAbstractItemModel::columnsInserted, this, [this] { SyncLabelColumn(); });
    connect(model(), &QAbstractItemModel::rowsInserted, this, [this] { SyncLabelColumn(); });
    SyncLabelColumn();
}

void CLabelGrid::ConnectHeader() {
    connect(horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int section, int, int size) {
                if (section == 0) {
                    m_labels->setColumnWidth(0, size);
                    PlaceLabelColumn();
                }
            });
}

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
            setItem(r, c, item);
        }
    }
}

void CLabelGrid::SetHeaders(QHeaderView* grid, QHeaderView* labels) {
    setHorizontalHeader(grid);
    m_labels->setHorizontalHeader(labels);
    labels->setSectionsClickable(false);
    ConnectHeader();
    SyncLabelColumn();
}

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
    const int header = horizontalHeader()->isVisible() ? horizontalHeader()->height() : 0;
    m_labels->horizontalHeader()->setFixedHeight(header);
    m_labels->setGeometry(frameWidth(), frameWidth(), columnWidth(0),
                          viewport()->height() + header);
}

void CLabelGrid::scrollTo(const QModelIndex& index, ScrollHint hint) {
    QTableWidget::scrollTo(index, hint);
    if (index.column() < 1)
        return;
    const int covered = columnWidth(0) - visualRect(index).left();
    if (covered > 0)
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - covered);
}

void CLabelGrid::resizeEvent(QResizeEvent* event) {
    QTableWidget::resizeEvent(event);
    PlaceLabelColumn();
}

void CLabelGrid::updateGeometries() {
    QTableWidget::updateGeometries();
    PlaceLabelColumn();
}

} // namespace kel
