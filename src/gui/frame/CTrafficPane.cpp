/*
 * Shows the link's traffic in a dock with two tabs: a table of transactions and a health table
 * with one row per station. As a link observer, OnTransaction queues each transaction and records
 * its (port, station) pair under m_mutex. A timer then calls Flush every kFlushMs to move the
 * queue into CTrafficModel, extend the station filter list, and rebuild the health table when the
 * health counter's generation has changed. CTrafficModel keeps at most maxRows transactions,
 * dropping the oldest, and turns each one into localized cells, colours and tooltips.
 * CTrafficFilter sits between the model and the view and hides rows by station or keeps failures
 * only; copying and saving read source rows through Rows, in the order the filtered view shows
 * them.
 */
#include "frame/CTrafficPane.h"

#include "common/LocalizerAdapters.h"
#include "common/MessageBoxes.h"
#include "common/QtText.h"
#include "i18n/FormatText.h"
#include "i18n/PieLocalizer.h"
#include "i18n/TextConverter.h"
#include "link/LinkResult.h"
#include "link/ModbusLink.h"
#include "workflow/LinkTexts.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QSaveFile>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kel {

namespace {

// One localization key per model column; HeaderText indexes this array by column number, and its
// size is fixed to kColumns.
const char* const kColumnKeys[CTrafficModel::kColumns] = {
    "traffic-col-time",     "traffic-col-station",  "traffic-col-function", "traffic-col-element",
    "traffic-col-quantity", "traffic-col-result",   "traffic-col-response", "traffic-col-line",
    "traffic-col-sent",     "traffic-col-received",
};

// Indexes both kHealthKeys and the cells built in RefreshHealth, so all three must list the
// columns in the same order; kHealthColumns is their count.
enum HealthColumn {
    kHealthStation,
    kHealthTransactions,
    kHealthTimeouts,
    kHealthChecksums,
    kHealthExceptions,
    kHealthOthers,
    kHealthLineFaults,
    kHealthNoise,
    kHealthForeign,
    kHealthLast,
    kHealthMedian,
    kHealthLastFailure,
    kHealthColumns
};

const char* const kHealthKeys[kHealthColumns] = {
    "traffic-col-station",     "traffic-col-transactions", "traffic-col-timeouts",
    "traffic-col-checksums",   "traffic-col-exceptions",   "traffic-col-others",
    "traffic-col-echo-faults", "traffic-col-noise",        "traffic-col-foreign",
    "traffic-col-last",        "traffic-col-median",       "traffic-col-last-failure",
};

// Upper-case two-digit hex bytes separated by single spaces: {0x01, 0xAB} gives "01 AB", and an
// empty buffer gives an empty string.
QString Hex(const Bytes& bytes) {
    QString text;
    text.reserve(static_cast<int>(bytes.size()) * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            text += ' ';
        text +=
            QStringLiteral("%1").arg(static_cast<unsigned>(bytes[i]), 2, 16, QChar('0')).toUpper();
    }
    return text;
}

QString Milliseconds(double ms) {
    // A negative time means there is none and shows "-"; any other time gets one decimal, so 12.34
    // gives "12.3".
    return ms < 0 ? QStringLiteral("-") : QString::number(ms, 'f', 1);
}

QString TimeOfDay(std::int64_t ms) {
    // Local time of day with milliseconds; the date is dropped.
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("hh:mm:ss.zzz"));
}

// One CSV field as RFC 4180 writes it: quoted when it holds a comma, a quote or a line break.
QString CsvField(const QString& field) {
    if (!field.contains(',') && !field.contains('"') && !field.contains('\n') &&
        !field.contains('\r'))
        return field;
    // Quotes inside the field are doubled before it is wrapped: a"b becomes "a""b".
    QString quoted = field;
    quoted.replace('"', QStringLiteral("\"\""));
    return '"' + quoted + '"';
}

} // namespace

// ---- CTrafficModel ----

CTrafficModel::Kind CTrafficModel::KindOf(const LinkTransaction& t) {
    // An echo that differed was damaged on the line, whatever the call answered; one that did
    // not come is the line's fault as well.
    return t.echoFault ? kChecksum : KindOf(t.result);
}

CTrafficModel::Kind CTrafficModel::KindOf(int result) {
    // Frame errors count as checksum faults, since both mean damage on the line; any code that
    // none of these tests match falls to kOther.
    if (result == MB_OK)
        return kOk;
    if (result == MB_ERR_NO_REPLY)
        return kTimeout;
    if (result == MB_ERR_CHECKSUM || result == MB_ERR_FRAME)
        return kChecksum;
    if (IsDeviceException(result))
        return kException;
    return kOther;
}

CTrafficModel::CTrafficModel(const PieLang::PieLocalizer& localizer, int maxRows, QObject* parent)
    : QAbstractTableModel(parent), m_loc(localizer), m_maxRows(maxRows) {}

int CTrafficModel::rowCount(const QModelIndex& parent) const {
    // A flat table: only the invisible root has children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int CTrafficModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QString CTrafficModel::Text(const char* key) const {
    return ToQ(m_loc.GetExtString(key));
}

QString CTrafficModel::HeaderText(int column) const {
    // Columns outside the range give an empty header instead of reading past kColumnKeys.
    return column >= 0 && column < kColumns ? ToQ(m_loc.GetExtString(kColumnKeys[column]))
                                            : QString();
}

QVariant CTrafficModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return HeaderText(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

QString CTrafficModel::CellText(int row, int column) const {
    // Rows here are source-model rows; callers working from the filtered view map their rows
    // first.
    const LinkTransaction& t = Row(row);
    switch (column) {
    case kColTime:
        return TimeOfDay(t.timeMs);
    case kColStation:
        return QString::number(t.station);
    case kColFunction: {
        // The name comes from a key built from the function number, and an empty lookup shows the
        // code alone; function 3, for example, shows "03", or "03 " followed by its name.
        const std::string name = m_loc.GetExtString("traffic-fn-" + std::to_string(t.function));
        const QString code = QStringLiteral("%1").arg(t.function, 2, 10, QChar('0'));
        return name.empty() ? code : code + ' ' + ToQ(name);
    }
    case kColElement:
        return ToQ(t.element);
    case kColQuantity:
        return QString::number(t.quantity);
    case kColResult: {
        // Words in the user's language; the link's code and its meaning are in the tooltip.
        QString word = t.echoFault ? EchoFaultWord(t) : ToQ(LinkResultWord(m_loc, t.result));
        // A probe's word is wrapped in the traffic-scan-mark format.
        if (t.probe)
            word = ToQ(FormatText(m_loc.GetExtString("traffic-scan-mark"), {FromQ(word)}));
        return word;
    }
    case kColResponse:
        return Milliseconds(t.responseMs);
    case kColSent:
        return Hex(t.sent);
    case kColLine: {
        // Only one echo note is shown: a fault ranks above echo-while-off, which ranks above a
        // plain echo. Foreign-frame and noise counts are added after it, so an echo with two
        // foreign frames shows the echo word, a comma, then the foreign note formatted with 2.
        QStringList notes;
        if (t.echoFault)
            notes << EchoFaultWord(t);
        else if (t.echoWhileOff)
            notes << Text("traffic-line-echo-off");
        else if (!t.echo.empty())
            notes << Text("traffic-line-echo");
        if (!t.foreign.empty())
            notes << ToQ(FormatText(m_loc.GetExtString("traffic-line-foreign"),
                                    {static_cast<int>(t.foreign.size())}));
        if (!t.noise.empty())
            notes << ToQ(FormatText(m_loc.GetExtString("traffic-line-noise"),
                                    {static_cast<int>(t.noise.size())}));
        return notes.join(QStringLiteral(", "));
    }
    case kColReceived:
        return Hex(t.received);
    default:
        return QString();
    }
}

QString CTrafficModel::EchoFaultWord(const LinkTransaction& t) const {
    return ToQ(LinkResultWord(m_loc, t.echoMissing ? MB_LINE_NO_ECHO : MB_LINE_ECHO_FAULT));
}

QString CTrafficModel::LineTip(const LinkTransaction& t) const {
    QStringList lines;
    auto line = [&](const char* key, const Bytes& bytes) {
        lines << ToQ(FormatText(m_loc.GetExtString(key), {FromQ(Hex(bytes))}));
    };
    if (t.echoFault)
        line("traffic-line-echo-fault-tip", t.echo);
    else if (!t.echo.empty())
        line("traffic-line-echo-tip", t.echo);
    if (t.echoWhileOff)
        lines << Text("traffic-line-echo-off-tip");
    for (const Bytes& frame : t.foreign)
        line("traffic-line-foreign-tip", frame);
    if (!t.noise.empty())
        line("traffic-line-noise-tip", t.noise);
    // A row with nothing unusual on the line gets no tooltip; the reply bytes are added only to go
    // with the other lines.
    if (lines.isEmpty())
        return QString();
    if (!t.received.empty())
        line("traffic-line-reply-tip", t.received);
    return lines.join('\n');
}

QVariant CTrafficModel::data(const QModelIndex& index, int role) const {
    // The row is checked against rowCount as well, so an index left over from dropped rows gives
    // nothing.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const LinkTransaction& t = Row(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return CellText(index.row(), index.column());
    case Qt::ToolTipRole:
        if (index.column() == kColResult) {
            QString code = ToQ(LinkResultText(t.result));
            if (t.echoFault)
                code = Text(t.echoMissing ? "traffic-no-echo-tip" : "traffic-echo-fault-tip") +
                       '\n' + code;
            return t.probe ? code + '\n' + ToQ(m_loc.GetExtString("traffic-scan-tip")) : code;
        }
        // The hex columns repeat their full text as a tooltip.
        if (index.column() == kColSent || index.column() == kColReceived)
            return CellText(index.row(), index.column());
        if (index.column() == kColLine)
            return LineTip(t);
        return {};
    case Qt::ForegroundRole:
        // A scan's probe that met silence is no failure: grey, the scan's rows apart.
        if (t.probe)
            return QVariant(QColor(0x60, 0x60, 0x60));
        // Failed rows in dark red text, whatever the kind; the background tells the kind.
        return KindOf(t) == kOk ? QVariant() : QVariant(QColor(0xA0, 0x00, 0x00));
    case Qt::BackgroundRole:
        // Probes are coloured by whether a module answered, with an exception counting as an
        // answer, ahead of the ordinary colours by kind.
        if (t.probe)
            return t.result == MB_OK || IsDeviceException(t.result)
                       ? QVariant(QColor(0xD8, 0xEC, 0xD8)) // green: a module answered
                       : QVariant(QColor(0xEE, 0xF0, 0xF4));
        switch (KindOf(t)) {
        case kTimeout:
            return QColor(0xFF, 0xD6, 0xD6); // red: nothing came back
        case kChecksum:
            return QColor(0xFF, 0xE4, 0xC0); // orange: damaged on the line
        case kException:
            return QColor(0xFF, 0xF5, 0xB8); // yellow: the station refused
        case kOther:
            return QColor(0xE4, 0xE4, 0xE4); // grey: the port, not the station
        default:
            return {};
        }
    case Qt::TextAlignmentRole:
        if (index.column() == kColStation || index.column() == kColQuantity ||
            index.column() == kColResponse)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case Qt::UserRole:
        // Raw values: the station number in the station column, the result code in every other
        // column.
        return index.column() == kColStation ? QVariant(t.station) : QVariant(t.result);
    default:
        return {};
    }
}

void CTrafficModel::Append(std::vector<LinkTransaction> batch) {
    if (batch.empty())
        return;
    // With maxRows 5, four rows held and a batch of 3 give over = 2, so rows 0 and 1 are removed
    // and the batch goes in as rows 2 to 4; a batch of 7 is first cut to its newest 5.
    const int max = m_maxRows;
    if (static_cast<int>(batch.size()) > max)
        batch.erase(batch.begin(), batch.end() - max);
    const int incoming = static_cast<int>(batch.size());
    const int over = static_cast<int>(m_rows.size()) + incoming - max;
    if (over > 0) {
        // Rows are removed before new ones are inserted, each step inside its begin/end pair, so
        // the model never holds more than maxRows and views follow each change.
        beginRemoveRows(QModelIndex(), 0, over - 1);
        m_rows.erase(m_rows.begin(), m_rows.begin() + over);
        endRemoveRows();
    }
    const int first = static_cast<int>(m_rows.size());
    beginInsertRows(QModelIndex(), first, first + incoming - 1);
    for (LinkTransaction& t : batch)
        m_rows.push_back(std::move(t));
    endInsertRows();
}

void CTrafficModel::Clear() {
    // A model reset rather than a row removal, so the filter and the views rebuild from scratch.
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

// ---- CTrafficFilter ----

void CTrafficFilter::SetStation(int station) {
    // An unchanged value skips invalidateFilter, which would run filterAcceptsRow over every row
    // again.
    if (station == m_station)
        return;
    m_station = station;
    invalidateFilter();
}

void CTrafficFilter::SetFailuresOnly(bool on) {
    if (on == m_failuresOnly)
        return;
    m_failuresOnly = on;
    invalidateFilter();
}

bool CTrafficFilter::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
    // CTrafficPane sets a CTrafficModel as this filter's source, so the cast matches the model it
    // reads.
    const auto* model = static_cast<const CTrafficModel*>(sourceModel());
    const LinkTransaction& t = model->Row(sourceRow);
    // Station 0 means every station.
    if (m_station != 0 && t.station != m_station)
        return false;
    // The scan's probes of empty station numbers would bury the failures a user looks for.
    if (m_failuresOnly && (t.result == MB_OK || t.probe))
        return false;
    return true;
}

// ---- CTrafficPane ----

CTrafficPane::CTrafficPane(const QString& title, const PieLang::PieLocalizer& localizer,
                           QWidget* parent)
    : QDockWidget(title, parent), m_loc(localizer) {
    setObjectName("TrafficPane");
    // The table shows the filter, not the model, so view rows have to be mapped to source rows
    // before the model is read.
    m_model = new CTrafficModel(localizer, kMaxRows, this);
    m_filter = new CTrafficFilter(this);
    m_filter->setSourceModel(m_model);

    m_tabs = new QTabWidget(this);
    // Tabs on top: at the bottom they would sit on the dock's own tabs (output, traffic).
    m_tabs->setTabPosition(QTabWidget::North);
    m_tabs->setDocumentMode(true);

    // The transactions, with their tools above them.
    auto* rowsPage = new QWidget(m_tabs);
    auto* rowsLayout = new QVBoxLayout(rowsPage);
    rowsLayout->setContentsMargins(2, 2, 2, 0);
    rowsLayout->setSpacing(2);
    auto* tools = new QHBoxLayout;
    tools->setSpacing(6);
    m_pause = new QToolButton(rowsPage);
    m_pause->setCheckable(true);
    m_pause->setText(Text("traffic-pause"));
    m_pause->setToolTip(Text("traffic-pause-tip"));
    // Connected to toggled rather than clicked, so a setChecked from SetPaused also arrives here;
    // SetPaused stops the loop.
    connect(m_pause, &QToolButton::toggled, this, &CTrafficPane::SetPaused);
    auto* clear = new QToolButton(rowsPage);
    clear->setText(Text("traffic-clear"));
    connect(clear, &QToolButton::clicked, this, &CTrafficPane::Clear);
    auto* copy = new QToolButton(rowsPage);
    copy->setText(Text("traffic-copy"));
    connect(copy, &QToolButton::clicked, this, &CTrafficPane::Copy);
    auto* save = new QToolButton(rowsPage);
    save->setText(Text("traffic-save"));
    connect(save, &QToolButton::clicked, this, [this] { Save(); });
    auto* stationLabel = new QLabel(Text("traffic-station"), rowsPage);
    m_stationBox = new QComboBox(rowsPage);
    m_stationBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Each entry's data is its station number; the "all" entry holds 0, which the filter reads as
    // no station filter.
    m_stationBox->addItem(Text("traffic-station-all"), 0);
    stationLabel->setBuddy(m_stationBox);
    connect(m_stationBox, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
        Refilter([&] { m_filter->SetStation(m_stationBox->itemData(index).toInt()); });
    });
    m_failuresOnly = new QCheckBox(Text("traffic-failures-only"), rowsPage);
    connect(m_failuresOnly, &QCheckBox::toggled, this,
            [this](bool on) { Refilter([&] { m_filter->SetFailuresOnly(on); }); });
    m_status = new QLabel(rowsPage);
    for (QWidget* w : std::initializer_list<QWidget*>{m_pause, clear, copy, save})
        tools->addWidget(w);
    tools->addSpacing(12);
    tools->addWidget(stationLabel);
    tools->addWidget(m_stationBox);
    tools->addWidget(m_failuresOnly);
    tools->addSpacing(12);
    // The status label takes the remaining width.
    tools->addWidget(m_status, 1);
    rowsLayout->addLayout(tools);

    m_table = new QTableView(rowsPage);
    m_table->setModel(m_filter);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);
    m_table->setAlternatingRowColors(false);
    m_table->verticalHeader()->setVisible(false);
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 4);
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    const QFontMetrics fm = m_table->fontMetrics();
    // Starting widths in model column order, each measured on sample content in the table's font;
    // the sent and received columns have room for 17 bytes of "00 ". The user can still resize
    // every column.
    const int widths[CTrafficModel::kColumns] = {
        fm.horizontalAdvance(QStringLiteral("00:00:00.000")) + 16,
        fm.horizontalAdvance(m_model->HeaderText(CTrafficModel::kColStation)) + 24,
        fm.horizontalAdvance(QStringLiteral("16 ") + Text("traffic-fn-16")) + 16,
        fm.horizontalAdvance(QStringLiteral("D40940")) + 16,
        fm.horizontalAdvance(m_model->HeaderText(CTrafficModel::kColQuantity)) + 24,
        fm.horizontalAdvance(ToQ(FormatText(m_loc.GetExtString("traffic-scan-mark"),
                                            {FromQ(Text("traffic-result-94"))}))) +
            24,
        fm.horizontalAdvance(m_model->HeaderText(CTrafficModel::kColResponse)) + 24,
        std::max(
            fm.horizontalAdvance(m_model->HeaderText(CTrafficModel::kColLine)) + 24,
            fm.horizontalAdvance(Text("traffic-line-echo") + QStringLiteral(", ") +
                                 ToQ(FormatText(m_loc.GetExtString("traffic-line-foreign"), {1})) +
                                 QStringLiteral(", ") +
                                 ToQ(FormatText(m_loc.GetExtString("traffic-line-noise"), {2}))) +
                16),
        fm.horizontalAdvance(QStringLiteral("00 ")) * 17,
        fm.horizontalAdvance(QStringLiteral("00 ")) * 17,
    };
    for (int c = 0; c < CTrafficModel::kColumns; ++c)
        m_table->setColumnWidth(c, widths[c]);
    // WidgetShortcut limits the platform's Copy key to the time when the table has focus.
    auto* copyAction = new QAction(m_table);
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setShortcutContext(Qt::WidgetShortcut);
    connect(copyAction, &QAction::triggered, this, &CTrafficPane::Copy);
    m_table->addAction(copyAction);
    rowsLayout->addWidget(m_table, 1);
    m_tabs->addTab(rowsPage, Text("traffic-tab-rows"));

    // The link health per station.
    auto* healthPage = new QWidget(m_tabs);
    auto* healthLayout = new QVBoxLayout(healthPage);
    healthLayout->setContentsMargins(2, 2, 2, 0);
    healthLayout->setSpacing(2);
    auto* healthTools = new QHBoxLayout;
    auto* reset = new QToolButton(healthPage);
    // The action carries kCmdResetCounters through SetCmdId, and the button shows it as its
    // default action.
    auto* resetAction = new QAction(Text("traffic-reset"), reset);
    SetCmdId(resetAction, kCmdResetCounters);
    connect(resetAction, &QAction::triggered, this, &CTrafficPane::ResetCounters);
    reset->setDefaultAction(resetAction);
    healthTools->addWidget(reset);
    healthTools->addStretch(1);
    healthLayout->addLayout(healthTools);
    // Starts with no rows; RefreshHealth adds one per seen (port, station) pair.
    m_healthTable = new QTableWidget(0, kHealthColumns, healthPage);
    m_healthTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_healthTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_healthTable->verticalHeader()->setVisible(false);
    m_healthTable->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 4);
    m_healthTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_healthTable->horizontalHeader()->setStretchLastSection(true);
    QStringList headers;
    for (const char* key : kHealthKeys)
        headers << Text(key);
    m_healthTable->setHorizontalHeaderLabels(headers);
    // Columns start fitted to their headers, since there are no rows yet.
    m_healthTable->horizontalHeader()->resizeSections(QHeaderView::ResizeToContents);
    healthLayout->addWidget(m_healthTable, 1);
    m_tabs->addTab(healthPage, Text("traffic-tab-health"));

    setWidget(m_tabs);
    setFocusProxy(m_table);

    m_timer = new QTimer(this);
    // Transactions reach the table only on this tick, so a burst is added to the model as one
    // batch per interval.
    m_timer->setInterval(kFlushMs);
    connect(m_timer, &QTimer::timeout, this, [this] { Flush(); });
    m_timer->start();
    // Rows kept coming while the pane was out of sight: coming back, it shows the newest and
    // follows them.
    connect(this, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (visible)
            QTimer::singleShot(0, m_table, &QTableView::scrollToBottom);
    });
}

CTrafficPane::~CTrafficPane() {
    // Once RemoveObserver returns neither observer is called again.
    SetLink(nullptr);
}

QString CTrafficPane::Text(const char* key) const {
    return ToQ(m_loc.GetExtString(key));
}

void CTrafficPane::SetLink(ModbusLink* link) {
    // Setting the same link again does nothing, so observers are never added twice.
    if (link == m_link)
        return;
    if (m_link) {
        // The pane is removed before the health counter, while m_health is added before the pane:
        // each order is the reverse of the other.
        m_link->RemoveObserver(this);
        m_link->RemoveObserver(&m_health);
    }
    m_link = link;
    if (m_link) {
        m_link->AddObserver(&m_health);
        m_link->AddObserver(this);
    }
}

void CTrafficPane::OnTransaction(const LinkTransaction& transaction) {
    // m_seen, m_pending and m_dropped are shared with Flush, Clear, RefreshStations,
    // RefreshHealth, ResetCounters and PendingDropped, which all take m_mutex; m_paused is read
    // through its atomic load.
    std::lock_guard<std::mutex> lock(m_mutex);
    // A probe makes no health row: the scan reaches station numbers no project has.
    if (!transaction.probe)
        m_seen.insert({transaction.port, transaction.station});
    // Stations are recorded before the pause check, so health rows and the station list still grow
    // while paused; only the table rows are held back.
    if (m_paused.load())
        return;
    // The queue is capped at kMaxRows: the oldest pending transaction is dropped and counted in
    // m_dropped, which Flush and Clear set back to zero.
    if (m_pending.size() >= static_cast<std::size_t>(kMaxRows)) {
        m_pending.pop_front();
        ++m_dropped;
    }
    m_pending.push_back(transaction);
}

long CTrafficPane::PendingDropped() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dropped;
}

void CTrafficPane::Flush() {
    // The queue is moved out under the lock and the model is updated after the lock is released,
    // so OnTransaction is not held up by table work.
    std::vector<LinkTransaction> batch;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        batch.reserve(m_pending.size());
        for (LinkTransaction& t : m_pending)
            batch.push_back(std::move(t));
        m_pending.clear();
        m_dropped = 0;
    }
    if (!batch.empty()) {
        // Follow the newest row only while the user is at the end of the table.
        QScrollBar* bar = m_table->verticalScrollBar();
        // Read before Append, because rows added below raise the maximum and the check would then
        // fail.
        const bool atEnd = bar->value() >= bar->maximum();
        m_model->Append(std::move(batch));
        // The station list is updated only when rows arrived.
        RefreshStations();
        if (atEnd)
            m_table->scrollToBottom();
    }
    // Health is rebuilt only when the counter's generation moved, which also happens while paused,
    // when no rows arrive but the counts go on.
    if (m_health.Generation() != m_healthGeneration)
        RefreshHealth();
}

void CTrafficPane::RefreshStations() {
    // Copies the station numbers under the lock; ports are dropped, so a station seen on two ports
    // is listed once.
    std::set<int> stations;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& key : m_seen)
            stations.insert(key.second);
    }
    for (int station : stations) {
        // Entries are only ever added here, never removed; m_stationsListed remembers what the box
        // already holds.
        if (m_stationsListed.count(station))
            continue;
        m_stationsListed.insert(station);
        // In order of station number, after "all stations".
        int at = 1;
        // Scans to the first entry with a higher number: with entries all, 1 and 5, station 3 is
        // inserted at index 2.
        while (at < m_stationBox->count() && m_stationBox->itemData(at).toInt() < station)
            ++at;
        m_stationBox->insertItem(at, QString::number(station), station);
    }
}

void CTrafficPane::RefreshHealth() {
    // The generation is recorded first, so a change counted during the rebuild triggers another
    // rebuild on the next Flush.
    m_healthGeneration = m_health.Generation();
    std::vector<std::pair<int, int>> seen;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        seen.assign(m_seen.begin(), m_seen.end());
    }
    std::sort(seen.begin(), seen.end(), [](const auto& a, const auto& b) {
        // Ordered by station number, then by port.
        return a.second < b.second || (a.second == b.second && a.first < b.first);
    });
    // setRowCount drops surplus rows; existing items are reused, and only missing ones are created
    // below.
    m_healthTable->setRowCount(static_cast<int>(seen.size()));
    int row = 0;
    for (const auto& [port, station] : seen) {
        const StationHealth h = m_health.Of(port, station);
        // A last-failure time of 0 means there has been none and shows "-"; this is the only cell
        // that includes a date.
        const QString cells[kHealthColumns] = {
            QString::number(station),
            QString::number(h.transactions),
            QString::number(h.timeouts),
            QString::number(h.checksums),
            QString::number(h.exceptions),
            QString::number(h.others),
            QString::number(h.lineFaults),
            QString::number(h.noiseBytes),
            QString::number(h.foreignFrames),
            Milliseconds(h.lastResponseMs),
            Milliseconds(h.medianResponseMs),
            h.lastFailureMs ? QDateTime::fromMSecsSinceEpoch(h.lastFailureMs)
                                  .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"))
                            : QStringLiteral("-"),
        };
        for (int c = 0; c < kHealthColumns; ++c) {
            QTableWidgetItem* item = m_healthTable->item(row, c);
            if (!item) {
                item = new QTableWidgetItem;
                m_healthTable->setItem(row, c, item);
            }
            item->setText(cells[c]);
            // Every cell except the last-failure time is right-aligned.
            if (c != kHealthLastFailure)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // A troubled station is coloured across its whole row.
            item->setForeground(h.Troubled() ? QBrush(QColor(0xA0, 0x00, 0x00)) : QBrush());
            item->setBackground(h.Troubled() ? QBrush(QColor(0xFF, 0xD6, 0xD6)) : QBrush());
        }
        ++row;
    }
    // Emitted after every rebuild, including one that leaves no rows.
    emit HealthChanged();
}

void CTrafficPane::SetPaused(bool paused) {
    // The flag is stored first, so OnTransaction stops queuing at once; the button is set only
    // when it differs, which ends the toggled-to-SetPaused cycle after one round.
    m_paused.store(paused);
    if (m_pause->isChecked() != paused)
        m_pause->setChecked(paused);
    m_status->setText(paused ? Text("traffic-paused") : QString());
}

void CTrafficPane::Clear() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Pending rows go together with the table, but m_seen, the health counters and the station
        // box are kept.
        m_pending.clear();
        m_dropped = 0;
    }
    m_model->Clear();
}

void CTrafficPane::SetStationFilter(int station) {
    // When the box lists the station, selecting it lets the box's own signal apply the filter and
    // keeps the box in step; otherwise the filter is set directly and the box keeps showing its
    // previous choice.
    const int index = m_stationBox->findData(station);
    if (index >= 0)
        m_stationBox->setCurrentIndex(index);
    else
        Refilter([&] { m_filter->SetStation(station); });
}

void CTrafficPane::SetFailuresOnly(bool on) {
    // The box's own signal applies the filter (and nothing is to change when it is set already).
    m_failuresOnly->setChecked(on);
}

void CTrafficPane::Refilter(const std::function<void()>& change) {
    // A user who followed the newest rows before goes on following them with the new filter:
    // the rows the filter brings back would otherwise leave the view stuck above the end.
    QScrollBar* bar = m_table->verticalScrollBar();
    const bool atEnd = bar->value() >= bar->maximum();
    change();
    if (atEnd)
        m_table->scrollToBottom();
}

void CTrafficPane::ResetCounters() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Forgetting the seen pairs empties the health table until traffic arrives again.
        m_seen.clear();
    }
    m_health.Reset();
    // Rebuilt at once instead of waiting for the next Flush.
    RefreshHealth();
}

QString CTrafficPane::Rows(const std::vector<int>& sourceRows, QChar separator, bool csv) const {
    // Fields are quoted only for CSV; tab-separated text is written as it is.
    auto field = [csv](const QString& text) { return csv ? CsvField(text) : text; };
    QString text;
    // A header row comes first, then one line per source row, and every line ends in CR LF; an
    // empty list gives the header alone.
    for (int c = 0; c < CTrafficModel::kColumns; ++c) {
        if (c)
            text += separator;
        text += field(m_model->HeaderText(c));
    }
    text += QStringLiteral("\r\n");
    for (int row : sourceRows) {
        for (int c = 0; c < CTrafficModel::kColumns; ++c) {
            if (c)
                text += separator;
            text += field(m_model->CellText(row, c));
        }
        text += QStringLiteral("\r\n");
    }
    return text;
}

QString CTrafficPane::SelectedText() const {
    std::vector<int> rows;
    // selectedRows lists rows in the order they were selected; sorting puts them in view order,
    // and only then are they mapped to source rows, so the copy matches what is shown.
    for (const QModelIndex& index : m_table->selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    for (int& row : rows)
        row = m_filter->mapToSource(m_filter->index(row, 0)).row();
    return Rows(rows, '\t', false);
}

void CTrafficPane::Copy() {
    // With nothing selected, the clipboard keeps what it held.
    if (m_table->selectionModel()->selectedRows().isEmpty())
        return;
    QApplication::clipboard()->setText(SelectedText());
}

std::vector<int> CTrafficPane::ShownRows() const {
    std::vector<int> rows;
    // Every row the filter passes, in view order, given as source rows.
    const int count = m_filter->rowCount();
    rows.reserve(static_cast<std::size_t>(count));
    for (int r = 0; r < count; ++r)
        rows.push_back(m_filter->mapToSource(m_filter->index(r, 0)).row());
    return rows;
}

QString CTrafficPane::ShownAsCsv() const {
    return Rows(ShownRows(), ',', true);
}

QString CTrafficPane::ShownAsText() const {
    return Rows(ShownRows(), '\t', false);
}

bool CTrafficPane::Save() {
    // m_folderOf, when set, supplies the starting folder; an empty or missing folder falls back to
    // the home folder.
    QString folder = m_folderOf ? m_folderOf() : QString();
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    const QString path = MessageBoxes::Instance().SaveFile(
        this, Text("traffic-save-title"), QDir(folder).filePath(QStringLiteral("traffic.csv")),
        Text("traffic-save-filter"));
    if (path.isEmpty())
        return false;
    // The extension picked in the dialog decides the format: .csv gets a UTF-8 byte-order mark and
    // comma-separated quoted fields, while any other name gets tab-separated text.
    const bool csv = path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves an existing file as it was.
    QSaveFile file(path);
    QString error;
    if (file.open(QIODevice::WriteOnly)) {
        if (csv)
            file.write(kUtf8Bom.data(), static_cast<qint64>(kUtf8Bom.size()));
        file.write((csv ? ShownAsCsv() : ShownAsText()).toUtf8());
        if (file.commit())
            return true;
    }
    // Reached when opening, writing or committing failed; the file's error string goes into the
    // warning.
    error = file.errorString();
    MessageBoxes::Instance().Warn(
        this, Text("traffic-save-title"),
        ToQ(FormatText(m_loc.GetExtString("traffic-save-failed"), {FromQ(path), FromQ(error)})));
    return false;
}

} // namespace kel
