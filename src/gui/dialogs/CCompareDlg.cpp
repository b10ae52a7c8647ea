/*
 * Builds a read-only, sortable table of setting differences, a summary line, and three buttons:
 * Download, Use Module and Close. Fill loads the rows and sizes the columns before the constructor
 * sizes the dialog from them. Download and Use Module both go through Choose, which stores the
 * choice and ends the dialog. Ask resets the choice, runs the dialog modally and returns what was
 * stored, so Close or Escape yield None.
 */
#include "dialogs/CCompareDlg.h"

#include "common/LocalizerAdapters.h"
#include "common/QtText.h"
#include "dialogs/DialogSupport.h"
#include "i18n/FormatText.h"
#include "i18n/PieLocalizer.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace kel {

namespace {

// A cell that shows one text and sorts by a number: station numbers and channels ("CH2" before
// "CH13", "Y7" before "Y10") sort as numbers, not as texts.
class NumberSortedItem : public QTableWidgetItem {
public:
    // Keeps the sort key in Qt::UserRole. Sorting uses only that key, so "CH2" with key 2 sorts
    // before "CH13" with key 13.
    NumberSortedItem(const QString& text, int key) : QTableWidgetItem(text) {
        setData(Qt::UserRole, key);
    }
    bool operator<(const QTableWidgetItem& other) const override {
        return data(Qt::UserRole).toInt() < other.data(Qt::UserRole).toInt();
    }
};

// Clears ItemIsEditable, so cells can be selected but not edited. Returns the item so it can be
// used inline in setItem.
QTableWidgetItem* ReadOnly(QTableWidgetItem* item) {
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

} // namespace

CCompareDlg::CCompareDlg(const std::vector<SettingDifference>& differences,
                         const PieLang::PieLocalizer& localizer, QWidget* parent, int modules)
    : QDialog(parent) {
    setObjectName("CompareDlg");
    setWindowIcon(AppIcon());
    setWindowTitle(ToQ(localizer.GetExtString("compare-title")));

    m_table = new QTableWidget(0, kColumns, this);
    SetCtrlId(m_table, kIdTable);
    m_table->setHorizontalHeaderLabels({
        ToQ(localizer.GetExtString("compare-col-station")),
        ToQ(localizer.GetExtString("compare-col-setting")),
        ToQ(localizer.GetExtString("compare-col-channel")),
        ToQ(localizer.GetExtString("compare-col-project")),
        ToQ(localizer.GetExtString("compare-col-module")),
    });
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setWordWrap(false);
    m_table->setAlternatingRowColors(true);
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 8);
    m_table->horizontalHeader()->setHighlightSections(false);
    m_table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    m_summary = new QLabel(this);
    SetCtrlId(m_summary, kIdSummary);
    m_summary->setWordWrap(true);

    auto* buttons = new QDialogButtonBox(this);
    m_download = buttons->addButton(ToQ(localizer.GetExtString("compare-download")),
                                    QDialogButtonBox::ActionRole);
    m_useModule = buttons->addButton(ToQ(localizer.GetExtString("compare-use-module")),
                                     QDialogButtonBox::ActionRole);
    QPushButton* close = buttons->addButton(ToQ(localizer.GetExtString("compare-close")),
                                            QDialogButtonBox::RejectRole);
    SetCtrlId(m_download, kIdDownload);
    SetCtrlId(m_useModule, kIdUseModule);
    SetCtrlId(close, kIdClose);
    // Enter must never write to the line or into the project: Close is the default.
    m_download->setAutoDefault(false);
    // Pressing Enter must never trigger a write. These two buttons lose auto-default so that only
    // Close responds to Enter.
    m_useModule->setAutoDefault(false);
    close->setDefault(true);
    connect(m_download, &QPushButton::clicked, this, [this] { Choose(Choice::DownloadProject); });
    connect(m_useModule, &QPushButton::clicked, this, [this] { Choose(Choice::UseModule); });
    // Close and Escape reach reject, which leaves m_choice at the None that Ask set.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 12);
    layout->setSpacing(10);
    layout->addWidget(m_table, 1);
    layout->addWidget(m_summary);
    layout->addWidget(buttons);

    // Filled before sizing, because the width below is summed from the columns Fill sized.
    Fill(differences);
    const bool any = !differences.empty();
    m_download->setEnabled(any);
    m_useModule->setEnabled(any);
    // When there are differences, the summary is their count formatted into "compare-count".
    // Otherwise it is the "agree" text, chosen by the number of modules.
    m_summary->setText(
        any ? ToQ(FormatText(localizer.GetExtString("compare-count"), {differences.size()}))
            : ToQ(localizer.GetExtString(modules > 1 ? "compare-agree-all" : "compare-agree")));

    // With nothing to list the table stays away: the dialog is the line and the buttons.
    m_table->setVisible(any);
    close->setFocus();
    // With no rows the table is hidden, so the size is fixed rather than computed from the table.
    if (!any) {
        FixDialogSize(this, 420);
        return;
    }
    // Big enough for every column's texts and every row, within the screen.
    const QMargins margins = layout->contentsMargins();
    // The width is the table frame, plus the layout margins, plus a scroll bar, plus every column.
    // For example, 2 + 16 + 16 + 16 + 600 gives 650.
    const int frame = m_table->frameWidth() * 2;
    const int scrollBar = m_table->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    int width = frame + margins.left() + margins.right() + scrollBar;
    for (int c = 0; c < kColumns; ++c)
        width += m_table->columnWidth(c);
    const int tableHeight = frame + m_table->horizontalHeader()->sizeHint().height() +
                            m_table->rowCount() * m_table->verticalHeader()->defaultSectionSize();
    // The dialog's size hint minus the table's hint is what the summary, buttons and margins need.
    // Adding the full table height makes room for every row.
    const int height = sizeHint().height() - m_table->sizeHint().height() + tableHeight;
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    // Caps the size at 90% of the screen's free area. Without a screen the fallback is 1200x800.
    const QSize room = screen ? screen->availableGeometry().size() * 9 / 10 : QSize(1200, 800);
    // Width is clamped between 560 and the room available, height between 260 and the room. The
    // inner max keeps each upper bound at or above its lower bound on small screens.
    resize(std::clamp(std::max(width, sizeHint().width()), 560, std::max(560, room.width())),
           std::clamp(height, 260, std::max(260, room.height())));
}

void CCompareDlg::Fill(const std::vector<SettingDifference>& differences) {
    // Sorting is turned off while filling. Otherwise the table could reorder rows as cells arrive,
    // and later setItem calls for the same row would land in other rows.
    m_table->setSortingEnabled(false);
    m_table->setRowCount(static_cast<int>(differences.size()));
    int row = 0;
    for (const SettingDifference& d : differences) {
        auto* station = new NumberSortedItem(QString::number(d.station), d.station);
        station->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_table->setItem(row, kColStation, ReadOnly(station));
        m_table->setItem(row, kColSetting, ReadOnly(new QTableWidgetItem(ToQ(d.setting))));
        m_table->setItem(row, kColChannel,
                         ReadOnly(new NumberSortedItem(ToQ(d.channelLabel), d.channel)));
        m_table->setItem(row, kColProject, ReadOnly(new QTableWidgetItem(ToQ(d.projectValue))));
        m_table->setItem(row, kColModule, ReadOnly(new QTableWidgetItem(ToQ(d.moduleValue))));
        ++row;
    }
    m_table->resizeColumnsToContents();
    // The header texts need room too, with the sort arrow beside them.
    QHeaderView* header = m_table->horizontalHeader();
    // A line height plus 12 pixels of room for the sort arrow. Each column is widened to fit its
    // title when the title is wider than its contents.
    const int arrowRoom = header->fontMetrics().height() + 12;
    for (int c = 0; c < kColumns; ++c) {
        const QString title = m_table->horizontalHeaderItem(c)->text();
        m_table->setColumnWidth(
            c, std::max(m_table->columnWidth(c),
                        header->fontMetrics().horizontalAdvance(title) + arrowRoom));
    }
    header->setStretchLastSection(true);
    // Rows stay in the order they came (station by station, as the pages list the settings)
    // until a column header is clicked.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    m_table->setSortingEnabled(true);
}

void CCompareDlg::Choose(Choice choice) {
    m_choice = choice;
    // None ends the dialog as Rejected; either real choice ends it as Accepted.
    done(choice == Choice::None ? Rejected : Accepted);
}

CCompareDlg::Choice CCompareDlg::Ask() {
    // The reset means a dialog that is asked again does not return its previous choice.
    m_choice = Choice::None;
    exec();
    return m_choice;
}

QString CCompareDlg::Summary() const {
    return m_summary->text();
}

} // namespace kel
