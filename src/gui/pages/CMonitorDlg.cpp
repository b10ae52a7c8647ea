#include "pages/CMonitorDlg.h"

#include "common/LocalizerAdapters.h"
#include "common/QtText.h"
#include "data/CKelADData.h"
#include "data/CKelIOData.h"
#include "i18n/FormatText.h"
#include "i18n/PieLocalizer.h"
#include "pages/CMyListCtrl.h"
#include "workflow/StationTexts.h"

#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace kel {

const QColor CMonitorDlg::kErrorColour(255, 0, 0);
const QColor CMonitorDlg::kNormalColour(0, 0, 255);
const QColor CMonitorDlg::kStaleColour(150, 150, 150);

namespace {

constexpr int kDigitalLabelWidth = 90;
constexpr int kAnalogLabelWidth = 120;
constexpr int kMinRowHeight = 18;
constexpr int kCellPadding = 12;

struct RowSpec {
    const char* key;
    int kind; // 0 channel labels, 1..n a value row
};

} // namespace

CMonitorDlg::CMonitorDlg(const PieLang::PieLocalizer& loc, QWidget* parent)
    : QWidget(parent), m_loc(loc) {
    m_status = new QLabel(this);
    // Why a port could not be opened takes a sentence or two: it wraps rather than runs off.
    m_status->setWordWrap(true);
    SetCtrlId(m_status, kIdStatusLine);
    m_module = new QLabel(this);
    SetCtrlId(m_module, kIdModuleLine);
    m_module->hide();
    m_grid = new CMyListCtrl(this);
    SetCtrlId(m_grid, kIdGrid);
    m_grid->SetSelfPaint(true);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setShowGrid(true);
    m_grid->setWordWrap(false);
    m_grid->verticalHeader()->hide();
    m_onOffList = new QComboBox(this); // supplies the two on/off texts; never shown
    SetCtrlId(m_onOffList, kIdOnOffList);
    m_onOffList->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 4, 10, 10);
    layout->setSpacing(4);
    layout->addWidget(m_status);
    layout->addWidget(m_module);
    layout->addWidget(m_grid, 1);
    // Refit when the cell area changes, which also covers a scroll bar coming or going.
    connect(m_grid, &CLabelGrid::viewportResized, this, &CMonitorDlg::RefitColumns);

    QtDialogTarget target(this);
    m_loc.ApplyDialog(&target, "BaseConfig");
    m_status->clear();
    m_status->setMinimumHeight(m_status->fontMetrics().height() + 2);
    m_rowHeight = std::max(kMinRowHeight, fontMetrics().height() + 8);
    m_grid->verticalHeader()->setMinimumSectionSize(kMinRowHeight);
    m_grid->verticalHeader()->setDefaultSectionSize(m_rowHeight);
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_grid->horizontalHeader()->setMinimumHeight(
        m_grid->horizontalHeader()->fontMetrics().height() + 8);
}

CMonitorDlg::Shape CMonitorDlg::ShapeOf(const CQorDataBase* data) {
    Shape s;
    s.object = data;
    s.digital = dynamic_cast<const CKelIOData*>(data) != nullptr;
    s.model = data ? data->m_nModel : 0;
    return s;
}

void CMonitorDlg::TakeOver(CQorDataBase* data) {
    m_previous = m_current;
    m_current = data;
}

void CMonitorDlg::RefreshValues() {
    UpdateStatus();
    if (!m_current)
        return;
    if (!(ShapeOf(m_current) == m_built))
        BuildGrid();
    FillCells();
}

void CMonitorDlg::ClearStatus() {
    m_status->clear();
}

QString CMonitorDlg::OnOffText(int value) const {
    return m_onOffList->itemText(value == 1 ? 1 : 0);
}

void CMonitorDlg::UpdateStatus() {
    const QString module = ToQ(ModuleIdentityText(m_loc, m_current));
    m_module->setText(module);
    m_module->setVisible(!module.isEmpty());
    m_status->hide();
    if (!m_current || !m_current->m_bMonitoring) {
        m_status->clear();
        m_status->show();
        return;
    }
    std::uint16_t status = 0;
    bool analog = false;
    if (auto* ad = dynamic_cast<CKelADData*>(m_current)) {
        status = ad->m_status;
        analog = true;
    } else if (auto* io = dynamic_cast<CKelIOData*>(m_current)) {
        status = io->m_status;
    }
    QString text;
    if (!m_current->m_lineProblem.empty()) {
        // Nothing reached the module: the port is the matter, not the station.
        m_statusColour = kErrorColour;
        text = ToQ(m_current->m_lineProblem);
    } else if (!m_current->m_wrongModel.empty()) {
        // The module is another model: nothing of it is read, and the values are none of its.
        m_statusColour = kErrorColour;
        text = ToQ(m_current->m_wrongModel);
    } else if (m_current->m_noAnswerSinceMs != 0) {
        // The module's own word would be an old pass's: say since when it is silent instead.
        const QDateTime since = QDateTime::fromMSecsSinceEpoch(m_current->m_noAnswerSinceMs);
        const QString format = since.date() == QDate::currentDate()
                                   ? QStringLiteral("HH:mm:ss")
                                   : QStringLiteral("yyyy-MM-dd HH:mm:ss");
        m_statusColour = kErrorColour;
        text = ToQ(
            FormatText(m_loc.GetExtString("monitor-no-answer"), {FromQ(since.toString(format))}));
    } else {
        m_statusColour = analog && (status & 1) ? kErrorColour : kNormalColour;
        text = ToQ(m_loc.GetTipString(status ? "tip-device-error" : "tip-device-ok"));
    }
    QPalette pal = m_status->palette();
    pal.setColor(QPalette::WindowText, m_statusColour);
    m_status->setPalette(pal);
    m_status->setText(text);
    m_status->show();
}

void CMonitorDlg::BuildGrid() {
    ++m_buildCount;
    m_built = ShapeOf(m_current);
    m_grid->setUpdatesEnabled(false);
    m_grid->clear();
    m_grid->setRowCount(0);
    m_grid->setColumnCount(0);

    const int channels = m_current->GetChannelCount();
    QStringList headers{QStringLiteral("A")};
    for (int i = 1; i <= channels; ++i)
        headers << QString(QChar('A' + i));
    QStringList labels;
    if (m_built.digital) {
        labels << ToQ(m_loc.GetSpeString("elem-data")) << ToQ(m_loc.GetSpeString("x-input"))
               << ToQ(m_loc.GetSpeString("elem-data")) << ToQ(m_loc.GetSpeString("y-output"));
    } else {
        labels << ToQ(m_loc.GetSpeString("main-input-data"))
               << ToQ(m_loc.GetSpeString("sample-avg")) << ToQ(m_loc.GetSpeString("sample-cur"));
        if (m_built.model == kModelAi24)
            labels << ToQ(m_loc.GetSpeString("ext-input-data"))
                   << ToQ(m_loc.GetSpeString("sample-avg"))
                   << ToQ(m_loc.GetSpeString("sample-cur"));
        else if (m_built.model == kModelAio24)
            labels << ToQ(m_loc.GetSpeString("ext-output-data"))
                   << ToQ(m_loc.GetSpeString("output-channel-val"));
    }
    m_grid->Rebuild(headers, labels);
    // Element and channel names do not change with the values.
    for (int c = 1; c <= channels; ++c) {
        const int i = c - 1;
        if (m_built.digital) {
            m_grid->item(0, c)->setText(QStringLiteral("X%1").arg(i, 0, 8));
            m_grid->item(2, c)->setText(QStringLiteral("Y%1").arg(i, 0, 8));
        } else {
            m_grid->item(0, c)->setText(QStringLiteral("CH%1").arg(c));
            if (m_built.model == kModelAi24)
                m_grid->item(3, c)->setText(QStringLiteral("CH%1").arg(c + 12));
            else if (m_built.model == kModelAio24)
                m_grid->item(3, c)->setText(QStringLiteral("CH%1").arg(c));
        }
    }
    FitColumns();
    // Values are numbers and on/off texts the columns have room for, so only the labels can
    // need more lines; they do not change with the values.
    m_grid->FitRowsToTexts(m_rowHeight);
    m_grid->setUpdatesEnabled(true);
}

void CMonitorDlg::FillCells() {
    const int channels = std::min(m_current->GetChannelCount(), m_grid->columnCount() - 1);
    // The last values of a station that does not answer stay readable but greyed: they are not
    // live. Only a change of that state touches the cells' colour.
    // Values of a silent station are its last ones; a module of another model gave none.
    const bool stale = m_current->m_bMonitoring &&
                       (m_current->m_noAnswerSinceMs != 0 || !m_current->m_wrongModel.empty());
    // Values this monitoring never read are no last values at all: the cells stay empty.
    const bool neverRead = stale && m_current->m_lastAnswerMs == 0;
    const bool recolour = stale != m_staleShown || m_buildCount != m_staleBuild;
    m_staleShown = stale;
    m_staleBuild = m_buildCount;
    const QBrush brush = stale ? QBrush(kStaleColour) : QBrush();
    auto set = [&](int r, int c, const QString& text) {
        if (r >= m_grid->rowCount())
            return;
        QTableWidgetItem* item = m_grid->item(r, c);
        item->setText(neverRead ? QString() : text);
        if (recolour)
            item->setForeground(brush);
    };
    for (int c = 1; c <= channels; ++c) {
        const int i = c - 1;
        if (auto* io = dynamic_cast<CKelIOData*>(m_current)) {
            set(1, c, OnOffText(io->m_xState[i]));
            set(3, c, OnOffText(io->m_yState[i]));
        } else if (auto* ad = dynamic_cast<CKelADData*>(m_current)) {
            set(1, c, QString::number(ad->m_mainAvg[i]));
            set(2, c, QString::number(ad->m_mainCur[i]));
            if (m_built.model == kModelAi24) {
                set(4, c, QString::number(ad->m_extAvg[i]));
                set(5, c, QString::number(ad->m_extCur[i]));
            } else if (m_built.model == kModelAio24) {
                set(4, c, QString::number(ad->m_extOut[i]));
            }
        }
    }
}

void CMonitorDlg::FitColumns() {
    if (m_grid->columnCount() == 0)
        return;
    // The label column keeps its width; a label too long for it takes another line.
    const int labelWidth = m_built.digital ? kDigitalLabelWidth : kAnalogLabelWidth;
    m_grid->setColumnWidth(0, labelWidth);
    const int channels = m_grid->columnCount() - 1;
    if (channels == 0)
        return;
    // The channels share the room the labels leave, but never so narrowly that a value is cut.
    const QFontMetrics fm = m_grid->fontMetrics();
    int least = fm.horizontalAdvance(QStringLiteral("-32768")) + kCellPadding;
    least = std::max(least, fm.horizontalAdvance(OnOffText(0)) + kCellPadding);
    least = std::max(least, fm.horizontalAdvance(OnOffText(1)) + kCellPadding);
    const int share = (m_grid->viewport()->width() - labelWidth) / channels;
    const int width = std::max(least, share);
    for (int c = 1; c <= channels; ++c)
        if (m_grid->columnWidth(c) != width)
            m_grid->setColumnWidth(c, width);
}

void CMonitorDlg::RefitColumns() {
    // Only the grid's own contents are used: the station may be gone when a closing window
    // resizes the page.
    m_grid->setUpdatesEnabled(false);
    FitColumns();
    m_grid->setUpdatesEnabled(true);
}

} // namespace kel
