#include "pages/CBaseConfig.h"

#include "common/LocalizerAdapters.h"
#include "common/OffListValue.h"
#include "common/QtText.h"
#include "data/CKelADData.h"
#include "data/CKelIOData.h"
#include "i18n/FormatText.h"
#include "i18n/PieLocalizer.h"
#include "pages/CDiffEdit.h"
#include "pages/CLabelGrid.h"
#include "pages/PageSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace kel {

namespace {

constexpr int kNumberMin = -32768;
constexpr int kNumberMax = 32767;
// Grid geometry the page was drawn with. The label columns keep their width (labels wrap); the
// channel columns share the grid's width (see FitColumns).
constexpr int kAnalogLabelWidth = 120;
constexpr int kAnalogChannelWidth = 90;
constexpr int kDigitalLabelWidth = 80;
constexpr int kMinRowHeight = 18;
constexpr int kCellPadding = 12;
// Each value cell keeps the value it shows, so a cell that shows a value its list does not hold
// ("9 (not in the list)") stores that value again, whatever the language's wording of it.
constexpr int kValueRole = Qt::UserRole;

const char* const kAnalogRowKeys[] = {"main-input-config", "channel-mode", "sample-avg-count",
                                      "zero-digit-count", "digital-max"};
const char* const kAi24RowKeys[] = {"ext-input-config", "channel-mode", "sample-avg-count",
                                    "zero-digit-count", "digital-max"};
const char* const kAio24RowKeys[] = {"ext-output-config", "channel-mode", "output-channel-val",
                                     "zero-digit-count", "digital-max"};

std::int16_t* FieldOf(ChannelGroup& g, int field) {
    switch (field) {
    case 0:
        return g.mode;
    case 1:
        return g.avgCount;
    case 2:
        return g.zeroValue;
    default:
        return g.digitalMax;
    }
}

QComboBox* MakeList(QWidget* parent, int id) {
    auto* list = new QComboBox(parent);
    SetCtrlId(list, id);
    list->hide();
    return list;
}

} // namespace

CBaseConfig::CBaseConfig(const PieLang::PieLocalizer& loc, QWidget* parent)
    : QWidget(parent), m_loc(loc), m_focusWatcher(new FocusLossWatcher(this)) {
    m_grid = new CLabelGrid(this);
    SetCtrlId(m_grid, kIdGrid);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setShowGrid(true);
    m_grid->setWordWrap(true); // a list text too long for its column takes a second line
    m_grid->setTabKeyNavigation(false);
    m_grid->verticalHeader()->hide();
    m_grid->horizontalHeader()->setSectionsClickable(false);
    m_grid->horizontalHeader()->setHighlightSections(false);

    // The editors live on the grid's viewport, so they sit on a cell's own coordinates.
    QWidget* cells = m_grid->viewport();
    m_modeList = MakeList(cells, kIdModeList);
    m_outputModeList = MakeList(cells, kIdOutputModeList);
    m_onOffList = MakeList(cells, kIdOnOffList);
    m_edit = new CDiffEdit(cells);
    SetCtrlId(m_edit, kIdEdit);
    m_edit->hide();
    // The dialog framework shows the int member's 0 in the edit when the page is created.
    m_edit->setText(QStringLiteral("0"));

    m_rangeLine = new QLabel(this);
    SetCtrlId(m_rangeLine, kIdRangeLine);
    m_rangeLine->setMinimumHeight(m_rangeLine->fontMetrics().height() + 6);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);
    layout->addWidget(m_grid, 1);
    layout->addWidget(m_rangeLine);

    QtDialogTarget target(this);
    m_loc.ApplyDialog(&target, "BaseConfig");
    m_rangeFormat = m_loc.GetTipString("tip-input-range");
    m_rangeLine->clear();
    // A list over a narrow cell opens wide enough to show its items whole.
    for (QComboBox* list : {m_modeList, m_outputModeList, m_onOffList})
        list->view()->setMinimumWidth(list->view()->sizeHintForColumn(0) + kCellPadding);

    m_rowHeight = std::max(kMinRowHeight, fontMetrics().height() + 8);
    m_grid->verticalHeader()->setMinimumSectionSize(kMinRowHeight);
    m_grid->verticalHeader()->setDefaultSectionSize(m_rowHeight);
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_grid->horizontalHeader()->setMinimumHeight(
        m_grid->horizontalHeader()->fontMetrics().height() + 8);

    for (QComboBox* list : {m_modeList, m_outputModeList, m_onOffList}) {
        list->installEventFilter(this);
        connect(list, qOverload<int>(&QComboBox::activated), this,
                [this, list](int) { OnListChosen(list); });
        m_focusWatcher->Watch(list, [this](QWidget* w) {
            // A list that loses the focus goes away without storing.
            if (w == m_activeEditor) {
                w->hide();
                m_activeEditor = nullptr;
            }
        });
    }
    m_edit->installEventFilter(this);
    m_focusWatcher->Watch(m_edit, [this](QWidget*) { OnEditorFocusLost(); });
    connect(m_edit, &CDiffEdit::commitRequested, this, [this] {
        if (CommitPendingEdit())
            m_grid->setFocus();
    });
    m_grid->installEventFilter(this);
    cells->installEventFilter(this);
    m_grid->LabelColumn()->viewport()->installEventFilter(this);

    // Keep the editor on its cell when the grid scrolls or a column changes width.
    connect(m_grid->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { PlaceEditor(); });
    connect(m_grid->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { PlaceEditor(); });
    connect(m_grid->horizontalHeader(), &QHeaderView::sectionResized, this,
            [this] { PlaceEditor(); });
    // Only the grid's own contents are used here: the station may already be gone when a
    // closing window resizes the page.
    connect(m_grid, &CLabelGrid::viewportResized, this, [this] { FitColumns(); });
}

CBaseConfig::~CBaseConfig() = default;

void CBaseConfig::SetStation(CQorDataBase* data) {
    HideEditors();
    m_editing = false;
    m_invalid = false;
    m_data = data;
    if (m_data)
        Refill();
}

void CBaseConfig::Refill() {
    m_rangeLine->clear();
    m_row = m_col = -1;
    BuildGrid();
    FillCells();
}

void CBaseConfig::BuildGrid() {
    m_grid->clear();
    m_grid->setRowCount(0);
    m_grid->setColumnCount(0);
    if (!m_data)
        return;

    QStringList headers;
    QStringList labels;
    m_digitalGrid = dynamic_cast<CKelIOData*>(m_data) != nullptr;
    if (m_digitalGrid) {
        headers << ToQ(m_loc.GetSpeString("elem-config"));
        for (int i = 0; i < m_data->GetChannelCount(); ++i)
            headers << QStringLiteral("Y%1").arg(i, 0, 8);
        labels << ToQ(m_loc.GetSpeString("y-output"));
    } else {
        headers << QStringLiteral("A");
        for (int i = 1; i <= m_data->GetChannelCount(); ++i)
            headers << QString(QChar('A' + i));
        for (const char* key : kAnalogRowKeys)
            labels << ToQ(m_loc.GetSpeString(key));
        if (m_data->m_nModel == kModelAi24)
            for (const char* key : kAi24RowKeys)
                labels << ToQ(m_loc.GetSpeString(key));
        if (m_data->m_nModel == kModelAio24)
            for (const char* key : kAio24RowKeys)
                labels << ToQ(m_loc.GetSpeString(key));
    }
    m_grid->Rebuild(headers, labels);
}

void CBaseConfig::FillCells() {
    if (!m_data)
        return;
    for (int r = 0; r < m_grid->rowCount(); ++r)
        for (int c = 1; c < m_grid->columnCount(); ++c) {
            QTableWidgetItem* cell = m_grid->item(r, c);
            int value = 0;
            cell->setText(CellTextOf(r, c, &value));
            cell->setData(kValueRole, value);
        }
    FitColumns();
}

void CBaseConfig::FitColumns() {
    const int channels = m_grid->columnCount() - 1;
    if (channels < 0 || m_grid->rowCount() == 0)
        return;
    const bool digital = m_digitalGrid;
    const int labelWidth = digital ? kDigitalLabelWidth : kAnalogLabelWidth;
    m_grid->setColumnWidth(0, labelWidth);
    if (channels > 0) {
        // The channels share the room the labels leave: the analog ones up to the width the page
        // was drawn with, the digital ones all of it. None gets so narrow that a number or an
        // on/off text is cut; a longer list text takes a second line.
        const QFontMetrics fm = m_grid->fontMetrics();
        int least = fm.horizontalAdvance(QStringLiteral("-32768"));
        if (digital)
            for (int i = 0; i < m_onOffList->count(); ++i)
                least = std::max(least, fm.horizontalAdvance(m_onOffList->itemText(i)));
        least += kCellPadding;
        const int share = (m_grid->viewport()->width() - labelWidth) / channels;
        const int width = std::max(least, digital ? share : std::min(kAnalogChannelWidth, share));
        for (int c = 1; c <= channels; ++c)
            if (m_grid->columnWidth(c) != width)
                m_grid->setColumnWidth(c, width);
    }
    m_grid->FitRowsToTexts(m_rowHeight);
}

CBaseConfig::RowInfo CBaseConfig::InfoOf(int row) const {
    RowInfo info;
    if (!m_data)
        return info;
    if (dynamic_cast<CKelIOData*>(m_data)) {
        if (row == 0)
            info.kind = RowInfo::OnOff;
        return info;
    }
    int base = 0;
    if (row >= 5) {
        if (m_data->m_nModel == kModelAi24)
            info.group = CKelADData::kExtInputs;
        else if (m_data->m_nModel == kModelAio24)
            info.group = CKelADData::kExtOutputs;
        else
            return info;
        base = 5;
    } else {
        info.group = CKelADData::kMainInputs;
    }
    info.field = row - base - 1;
    const bool output = info.group == CKelADData::kExtOutputs;
    switch (info.field) {
    case 0:
        info.kind = output ? RowInfo::OutputModes : RowInfo::InputModes;
        break;
    case 1:
        info.kind = RowInfo::Number;
        if (!output) {
            info.min = 1;
            info.max = 64;
            info.def = 8;
        }
        break;
    case 2:
        info.kind = RowInfo::Number;
        break;
    case 3:
        info.kind = RowInfo::Number;
        info.def = output ? 2000 : 5000;
        break;
    default:
        info.field = -1; // the channel-label row
        break;
    }
    return info;
}

QComboBox* CBaseConfig::ListOf(RowInfo::Kind kind) const {
    switch (kind) {
    case RowInfo::InputModes:
        return m_modeList;
    case RowInfo::OutputModes:
        return m_outputModeList;
    case RowInfo::OnOff:
        return m_onOffList;
    default:
        return nullptr;
    }
}

QString CBaseConfig::ListText(const QComboBox* list, int value) const {
    // Item m shows the value m; any other value is shown as itself.
    if (value >= 0 && value < list->count() && !IsOffListItem(list, value))
        return list->itemText(value);
    return NotInListText(m_loc, QString::number(value));
}

QString CBaseConfig::CellTextOf(int row, int column, int* value) const {
    const int ch = column - 1;
    if (auto* io = dynamic_cast<CKelIOData*>(m_data)) {
        const int v = io->m_yConfig[ch];
        *value = v;
        return ListText(m_onOffList, v);
    }
    auto* ad = dynamic_cast<CKelADData*>(m_data);
    if (!ad)
        return {};
    const RowInfo info = InfoOf(row);
    if (info.group < 0)
        return {};
    if (info.field < 0) {
        // Channel labels: the extension inputs are channels 13-24, the outputs count from 1.
        const int first = info.group == CKelADData::kExtInputs ? 13 : 1;
        return QStringLiteral("CH%1").arg(first + ch);
    }
    const int v = FieldOf(ad->m_group[info.group], info.field)[ch];
    *value = v;
    if (QComboBox* list = ListOf(info.kind))
        return ListText(list, v);
    return QString::number(v);
}

void CBaseConfig::StoreCell(int row, int column) {
    if (!m_data || row < 0 || column < 1 || column > m_data->GetChannelCount())
        return;
    const int v = m_grid->item(row, column)->data(kValueRole).toInt();
    if (auto* io = dynamic_cast<CKelIOData*>(m_data)) {
        if (row == 0)
            io->m_yConfig[column - 1] = static_cast<std::uint16_t>(v);
        return;
    }
    auto* ad = dynamic_cast<CKelADData*>(m_data);
    const RowInfo info = InfoOf(row);
    if (!ad || info.group < 0 || info.field < 0)
        return;
    FieldOf(ad->m_group[info.group], info.field)[column - 1] = static_cast<std::int16_t>(v);
}

void CBaseConfig::HideEditors() {
    // Hand the focus to the grid first, so hiding a focused editor does not send it elsewhere.
    if (m_activeEditor && IsInside(QApplication::focusWidget(), m_activeEditor))
        m_grid->setFocus();
    for (QWidget* w : {static_cast<QWidget*>(m_modeList), static_cast<QWidget*>(m_outputModeList),
                       static_cast<QWidget*>(m_onOffList), static_cast<QWidget*>(m_edit)})
        w->hide();
    m_activeEditor = nullptr;
}

void CBaseConfig::PlaceEditor() {
    if (!m_activeEditor || m_row < 0 || m_col < 0)
        return;
    // Inside the cell's grid lines (drawn on its right and bottom edge).
    const QRect cell = m_grid->visualRect(m_grid->model()->index(m_row, m_col));
    m_activeEditor->setGeometry(cell.adjusted(0, 0, -1, -1));
}

void CBaseConfig::ShowRange(const RowInfo& info) {
    if (info.kind == RowInfo::Number)
        m_rangeLine->setText(ToQ(FormatText(m_rangeFormat, {info.min, info.max, info.def})));
    else
        m_rangeLine->clear();
}

void CBaseConfig::StartEdit(int row, int column) {
    if (!m_data || row < 0 || row >= m_grid->rowCount() || column < 1 ||
        column > m_data->GetChannelCount() || column >= m_grid->columnCount())
        return;
    HideEditors();
    m_editing = false;
    m_row = row;
    m_col = column;
    m_grid->setCurrentCell(row, column);

    const RowInfo info = InfoOf(row);
    QWidget* editor = nullptr;
    const QString text = m_grid->item(row, column)->text();
    if (QComboBox* list = ListOf(info.kind)) {
        // A value the list does not hold is offered as itself, so the list opens on what the
        // cell shows and leaving it as it is keeps the value.
        DropOffListItem(list);
        SelectListValue(list, list->findText(text, Qt::MatchExactly),
                        m_grid->item(row, column)->data(kValueRole).toInt(), m_loc);
        editor = list;
    } else if (info.kind == RowInfo::Number) {
        m_min = info.min;
        m_max = info.max;
        m_def = info.def;
        m_edit->setText(text);
        m_edit->selectAll();
        editor = m_edit;
    }
    if (!editor) {
        ShowRange(info);
        return;
    }
    m_grid->scrollToItem(m_grid->item(row, column));
    m_activeEditor = editor;
    PlaceEditor();
    editor->show();
    editor->raise();
    editor->setFocus();
    m_editing = editor == m_edit;
    ShowRange(info);
}

void CBaseConfig::OnListChosen(QComboBox* list) {
    if (list != m_activeEditor || m_row < 0)
        return;
    QTableWidgetItem* cell = m_grid->item(m_row, m_col);
    int value = 0;
    if (!IsOffListItem(list, -1, &value))
        value = LeadingInt(list->currentText());
    cell->setText(list->currentText());
    cell->setData(kValueRole, value);
    m_grid->FitRowsToTexts(m_rowHeight); // a longer text may need another line
    m_grid->setFocus();
    list->hide();
    m_activeEditor = nullptr;
    StoreCell(m_row, m_col);
}

bool CBaseConfig::CommitPendingEdit() {
    if (!m_editing || !m_data) {
        m_invalid = false;
        return true;
    }
    m_invalid = false;
    int value = 0;
    const IntCheck result = CheckInt(m_edit->text(), m_min, m_max, value);
    if (result != IntCheck::Ok) {
        // Flag first: focus changes while the message is up must find the entry refused.
        m_invalid = true;
        if (!m_checking) {
            m_checking = true;
            ExchangeInt(this, m_loc, m_edit->text(), m_min, m_max, value);
            m_checking = false;
        }
        m_edit->setFocus();
        return false;
    }
    m_grid->item(m_row, m_col)->setText(QString::number(value));
    m_grid->item(m_row, m_col)->setData(kValueRole, value);
    m_editing = false;
    if (m_edit->hasFocus())
        m_grid->setFocus();
    m_edit->hide();
    m_activeEditor = nullptr;
    m_min = kNumberMin;
    m_max = kNumberMax;
    StoreCell(m_row, m_col);
    return true;
}

bool CBaseConfig::OnKillActive() {
    if (!m_data)
        return true;
    return CommitPendingEdit();
}

void CBaseConfig::OnEditorFocusLost() {
    if (!m_editing || m_checking)
        return;
    if (m_invalid && !IsInside(QApplication::focusWidget(), this)) {
        m_edit->setFocus();
        return;
    }
    CommitPendingEdit();
}

bool CBaseConfig::HandleArrow(int key) {
    // Leaving the cell commits a pending number first; a refused number keeps it.
    if (m_editing && !CommitPendingEdit())
        return true;
    if (m_activeEditor) {
        m_grid->setFocus();
        m_activeEditor->hide();
        m_activeEditor = nullptr;
    }
    m_grid->setFocus();
    if (m_invalid || !m_data || m_grid->rowCount() == 0 || m_data->GetChannelCount() == 0)
        return true;
    int row = m_row;
    int col = m_col;
    if (row < 0 || col < 1) {
        row = std::min(1, m_grid->rowCount() - 1);
        col = 1;
    } else {
        switch (key) {
        case Qt::Key_Down:
            if (row + 1 < m_grid->rowCount())
                ++row;
            break;
        case Qt::Key_Up:
            if (row > 0)
                --row;
            break;
        case Qt::Key_Left:
            if (col > 1)
                --col;
            break;
        case Qt::Key_Right:
            if (col + 1 < m_grid->columnCount() && col < m_data->GetChannelCount())
                ++col;
            break;
        default:
            break;
        }
    }
    StartEdit(row, col);
    return true;
}

bool CBaseConfig::HandleGridClick(const QPoint& pos) {
    if (!m_data)
        return true;
    // A click elsewhere takes a pending number first; a refused one keeps the editor and the
    // click is ignored. An open list goes away without storing.
    if (m_editing && !CommitPendingEdit())
        return true;
    if (m_activeEditor) {
        m_grid->setFocus();
        m_activeEditor->hide();
        m_activeEditor = nullptr;
    }
    const QModelIndex index = m_grid->indexAt(pos);
    if (index.isValid() && index.column() >= 1 && index.column() <= m_data->GetChannelCount()) {
        StartEdit(index.row(), index.column());
    } else {
        m_rangeLine->clear();
    }
    return true;
}

bool CBaseConfig::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const int k = key->key();
        const bool arrow =
            k == Qt::Key_Up || k == Qt::Key_Down || k == Qt::Key_Left || k == Qt::Key_Right;
        // Alt+Down still opens a list.
        if (arrow && !(key->modifiers() & Qt::AltModifier))
            return HandleArrow(k);
    } else if ((watched == m_grid->viewport() || watched == m_grid->LabelColumn()->viewport()) &&
               (event->type() == QEvent::MouseButtonPress ||
                event->type() == QEvent::MouseButtonDblClick)) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return true;
        if (event->type() == QEvent::MouseButtonDblClick)
            return true;
        // The label column is never edited: a click there counts as one outside the cells.
        if (watched != m_grid->viewport())
            return HandleGridClick(QPoint(-1, -1));
        return HandleGridClick(mouse->position().toPoint());
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kel
