/*
 * Lets the user choose a port, a station range, baud rates, parities and modes. It then runs
 * RunBusScan on a std::thread and lists the modules found, with a check box on each usable one.
 * The worker shares only m_link, the m_cancel flag and m_pending. It hands progress and its end to
 * the dialog's thread through queued invokeMethod calls, so widgets are touched only in OnProgress
 * and OnFinished. The order is StartScan, then any number of OnProgress calls, then OnFinished.
 * OnFinished joins the thread before reading the result. Closing during a scan only requests a
 * stop, and the dialog closes from OnFinished.
 */
#include "dialogs/CFindModulesDlg.h"

#include "common/LocalizerAdapters.h"
#include "common/QtText.h"
#include "dialogs/DialogSupport.h"
#include "i18n/FormatText.h"
#include "i18n/PieLocalizer.h"
#include "workflow/LinkTexts.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kel {

namespace {

// Shorthand for an ExtString of the language file as a QString.
QString Ext(const PieLang::PieLocalizer& loc, const char* key) {
    return ToQ(loc.GetExtString(key));
}

// Indexed 0 none, 1 odd, 2 even. This is the same order as the parity constants in Options() and
// the clamp in LineText.
const char* const kParityKeys[] = {"find-parity-none", "find-parity-odd", "find-parity-even"};

} // namespace

CFindModulesDlg::CFindModulesDlg(ModbusLink& link, int port, const PieLang::PieLocalizer& localizer,
                                 QWidget* parent, std::optional<ScanLine> projectLine)
    : QDialog(parent), m_link(link), m_loc(localizer), m_projectLine(projectLine) {
    setObjectName("FindModulesDlg");
    setWindowIcon(AppIcon());
    setWindowTitle(Ext(m_loc, "find-title"));

    // What to try.
    auto* choices = new QGroupBox(Ext(m_loc, "find-choices"), this);
    auto* grid = new QGridLayout(choices);
    grid->setHorizontalSpacing(10);
    int row = 0;
    m_port = new QSpinBox(choices);
    m_port->setRange(kMinComPort, kMaxComPort);
    m_port->setPrefix(QStringLiteral("COM"));
    m_port->setValue(port);
    SetCtrlId(m_port, kIdPort);
    grid->addWidget(new QLabel(Ext(m_loc, "find-port"), choices), row, 0);
    grid->addWidget(m_port, row++, 1, Qt::AlignLeft);

    m_first = new QSpinBox(choices);
    m_last = new QSpinBox(choices);
    // Stations run from 1 to 31. The two boxes may be set in either order, because Options() sorts
    // them.
    for (QSpinBox* box : {m_first, m_last})
        box->setRange(1, 31);
    m_first->setValue(1);
    m_last->setValue(31);
    SetCtrlId(m_first, kIdFirstStation);
    SetCtrlId(m_last, kIdLastStation);
    auto* range = new QHBoxLayout;
    range->setSpacing(8);
    range->addWidget(m_first);
    range->addWidget(new QLabel(Ext(m_loc, "find-to"), choices));
    range->addWidget(m_last);
    range->addStretch(1);
    grid->addWidget(new QLabel(Ext(m_loc, "find-stations"), choices), row, 0);
    grid->addLayout(range, row++, 1);

    auto* bauds = new QGridLayout;
    // Eight boxes laid out as two rows of four. Box i stands for kLinkBaudRates[i], both here and
    // in Options(), and has control id kIdBaudFirst + i.
    for (int i = 0; i < 8; ++i) {
        auto* box = new QCheckBox(QString::number(kLinkBaudRates[i]), choices);
        box->setChecked(true);
        SetCtrlId(box, kIdBaudFirst + i);
        bauds->addWidget(box, i / 4, i % 4);
        m_bauds.push_back(box);
    }
    grid->addWidget(new QLabel(Ext(m_loc, "find-baud"), choices), row, 0, Qt::AlignTop);
    grid->addLayout(bauds, row++, 1);

    auto* parities = new QHBoxLayout;
    for (int i = 0; i < 3; ++i) {
        auto* box = new QCheckBox(Ext(m_loc, kParityKeys[i]), choices);
        box->setChecked(true);
        SetCtrlId(box, kIdParityFirst + i);
        parities->addWidget(box);
        m_parities.push_back(box);
    }
    parities->addStretch(1);
    grid->addWidget(new QLabel(Ext(m_loc, "find-parity"), choices), row, 0);
    grid->addLayout(parities, row++, 1);

    m_rtu = new QCheckBox(QStringLiteral("RTU"), choices);
    m_ascii = new QCheckBox(QStringLiteral("ASCII"), choices);
    SetCtrlId(m_rtu, kIdModeRtu);
    SetCtrlId(m_ascii, kIdModeAscii);
    auto* modes = new QHBoxLayout;
    for (QCheckBox* box : {m_rtu, m_ascii}) {
        box->setChecked(true);
        modes->addWidget(box);
    }
    modes->addStretch(1);
    grid->addWidget(new QLabel(Ext(m_loc, "find-mode"), choices), row, 0);
    grid->addLayout(modes, row++, 1);
    grid->setColumnStretch(1, 1);

    // The scan.
    m_start = new QPushButton(Ext(m_loc, "find-start"), this);
    m_stop = new QPushButton(Ext(m_loc, "find-stop"), this);
    SetCtrlId(m_start, kIdStart);
    SetCtrlId(m_stop, kIdStop);
    m_stop->setEnabled(false);
    m_progress = new QProgressBar(this);
    SetCtrlId(m_progress, kIdProgress);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    auto* run = new QHBoxLayout;
    run->addWidget(m_start);
    run->addWidget(m_stop);
    run->addWidget(m_progress, 1);
    m_status = new QLabel(this);
    SetCtrlId(m_status, kIdStatus);
    m_status->setWordWrap(true);

    m_list = new QTreeWidget(this);
    SetCtrlId(m_list, kIdList);
    m_list->setColumnCount(kColumns);
    m_list->setHeaderLabels({Ext(m_loc, "find-col-station"), Ext(m_loc, "find-col-model"),
                             Ext(m_loc, "find-col-firmware"), Ext(m_loc, "find-col-line")});
    m_list->setRootIsDecorated(false);
    m_list->setAlternatingRowColors(true);
    m_list->setMinimumHeight(m_list->fontMetrics().height() * 8);
    m_list->header()->setStretchLastSection(true);

    auto* buttons = new QDialogButtonBox(this);
    m_add = buttons->addButton(Ext(m_loc, "find-add"), QDialogButtonBox::AcceptRole);
    QPushButton* close =
        buttons->addButton(Ext(m_loc, "compare-close"), QDialogButtonBox::RejectRole);
    SetCtrlId(m_add, kIdAdd);
    SetCtrlId(close, kIdClose);
    m_add->setEnabled(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    // Goes to this class's reject override rather than QDialog's, so that Close during a scan
    // defers the close.
    connect(buttons, &QDialogButtonBox::rejected, this, &CFindModulesDlg::reject);
    connect(m_start, &QPushButton::clicked, this, &CFindModulesDlg::StartScan);
    // Stop only raises the flag. The scan still ends through OnFinished, which re-enables the
    // controls.
    connect(m_stop, &QPushButton::clicked, this, [this] { m_cancel = true; });
    // itemChanged fires when a row's check state changes, so the Add button follows the check
    // boxes.
    connect(m_list, &QTreeWidget::itemChanged, this, [this] { UpdateAddButton(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 12);
    layout->setSpacing(10);
    layout->addWidget(choices);
    layout->addLayout(run);
    layout->addWidget(m_status);
    layout->addWidget(m_list, 1);
    layout->addWidget(buttons);
    m_start->setDefault(true);
    resize(std::max(sizeHint().width(), 560), sizeHint().height());
}

CFindModulesDlg::~CFindModulesDlg() {
    // Only when the dialog goes with a scan still running (the program is ending): the scan
    // uses the dialog, so it must end first.
    m_cancel = true;
    // The thread captures `this`. Joining here keeps it from touching a destroyed dialog.
    if (m_worker.joinable())
        m_worker.join();
}

ScanOptions CFindModulesDlg::Options() const {
    ScanOptions o;
    o.port = m_port->value();
    // A reversed range is sorted, so first 20 and last 5 scan stations 5 to 20.
    o.firstStation = std::min(m_first->value(), m_last->value());
    o.lastStation = std::max(m_first->value(), m_last->value());
    for (int i = 0; i < 8; ++i)
        if (m_bauds[i]->isChecked())
            o.bauds.push_back(kLinkBaudRates[i]);
    const int parities[] = {kParityNone, kParityOdd, kParityEven};
    for (int i = 0; i < 3; ++i)
        if (m_parities[i]->isChecked())
            o.parities.push_back(parities[i]);
    if (m_rtu->isChecked())
        o.modes.push_back(kLinkModeRtu);
    if (m_ascii->isChecked())
        o.modes.push_back(kLinkModeAscii);
    // Passes the project's line through as `first`, when there is one.
    o.first = m_projectLine;
    return o;
}

void CFindModulesDlg::StartScan() {
    if (IsScanning())
        return;
    const ScanOptions options = Options();
    // An empty choice would read as "all" to the scan; nothing chosen means nothing to try.
    if (options.bauds.empty() || options.parities.empty() || options.modes.empty()) {
        m_status->setText(Ext(m_loc, "find-nothing-chosen"));
        return;
    }
    // The list is cleared and the flag reset before the thread starts, so neither can race with
    // the new worker.
    m_list->clear();
    m_cancel = false;
    SetScanning(true);
    m_progress->setValue(0);
    m_status->setText(QString());
    // Options are captured by value. The worker reads no widget; its callbacks post copies of the
    // progress to the dialog's thread.
    m_worker = std::thread([this, options] {
        ScanResult result = RunBusScan(m_link, options, m_cancel, [this](const ScanProgress& p) {
            QMetaObject::invokeMethod(
                this, [this, p] { OnProgress(p); }, Qt::QueuedConnection);
        });
        // Written before OnFinished is posted. OnFinished joins the thread before it reads this,
        // and the join makes the write visible.
        m_pending = std::move(result);
        QMetaObject::invokeMethod(
            this, [this] { OnFinished(); }, Qt::QueuedConnection);
    });
}

void CFindModulesDlg::SetScanning(bool scanning) {
    // While scanning, the option widgets are disabled, so Options() called from OnProgress still
    // matches what the scan was given.
    for (QWidget* w : std::initializer_list<QWidget*>{m_port, m_first, m_last, m_rtu, m_ascii})
        w->setEnabled(!scanning);
    for (QCheckBox* box : m_bauds)
        box->setEnabled(!scanning);
    for (QCheckBox* box : m_parities)
        box->setEnabled(!scanning);
    m_start->setEnabled(!scanning);
    m_stop->setEnabled(scanning);
    UpdateAddButton();
}

QString CFindModulesDlg::LineText(const ScanLine& line) const {
    const int parity = line.parity >= 0 && line.parity <= 2 ? line.parity : 0;
    return QStringLiteral("%1 bit/s, %2, %3")
        .arg(line.baud)
        .arg(Ext(m_loc, kParityKeys[parity]),
             line.mode == kLinkModeAscii ? QStringLiteral("ASCII") : QStringLiteral("RTU"));
}

void CFindModulesDlg::OnProgress(const ScanProgress& p) {
    if (!IsScanning())
        return;
    const ScanOptions o = Options();
    const int perLine = o.lastStation - o.firstStation + 1;
    // The formula counts p.combination from 1. For example, stations 1 to 31 give perLine 31;
    // combination 2 at station 5 gives done = 31 + 4 = 35. With 48 combinations, all is 1488, and
    // 3500 / 1488 shows 2%.
    const int done = (p.combination - 1) * perLine + (p.station - o.firstStation);
    // The max of 1 keeps the division safe when there are zero combinations.
    const int all = std::max(1, p.combinations * perLine);
    m_progress->setValue(done * 100 / all);
    m_status->setText(
        ToQ(FormatText(m_loc.GetExtString("find-trying"), {FromQ(LineText(p.line)), p.station})));
}

void CFindModulesDlg::OnFinished() {
    // Joining first ensures the worker has finished writing m_pending.
    if (m_worker.joinable())
        m_worker.join();
    m_result = std::move(m_pending);
    m_pending = ScanResult();
    for (const FoundModule& m : m_result.modules) {
        auto* item = new QTreeWidgetItem(m_list);
        item->setText(kColStation, QString::number(m.station));
        // A module without a model name shows its model number instead.
        item->setText(kColModel, m.modelName.empty() ? QString::number(m.model) : ToQ(m.modelName));
        item->setText(kColFirmware, ToQ(FirmwareText(m.firmware)));
        item->setText(kColLine, LineText(m.line));
        // Only a module of a known model can become a station.
        const bool usable = !m.modelName.empty();
        // Rows with no flags are disabled and cannot be checked, so an unknown model can never be
        // added.
        item->setFlags(usable ? (Qt::ItemIsEnabled | Qt::ItemIsUserCheckable) : Qt::NoItemFlags);
        item->setCheckState(kColStation, usable ? Qt::Checked : Qt::Unchecked);
        // The station is kept in UserRole so that Checked() can match the row back to its module.
        item->setData(kColStation, Qt::UserRole, m.station);
    }
    for (int c = 0; c < kColumns; ++c) {
        m_list->resizeColumnToContents(c);
        m_list->setColumnWidth(c, m_list->columnWidth(c) + 16); // room between the columns
    }
    // Full only when the scan got to its end: a stopped or failed one shows how far it came.
    if (!m_result.cancelled && m_result.openResult == MB_OK)
        m_progress->setValue(100);
    if (m_result.openResult != MB_OK) {
        // Why, and what to check, in the user's language.
        std::string why = m_result.openResult == MB_PORT_LOST
                              ? PortLostText(m_loc, m_result.portLoss)
                              : PortProblemText(m_loc, m_result.openFailure);
        // When neither port text applies, the status falls back to a generic text with the raw
        // open error.
        if (why.empty())
            why = FormatText(m_loc.GetExtString("find-port-error"), {m_result.openError});
        m_status->setText(ToQ(why));
    } else if (m_result.cancelled)
        m_status->setText(Ext(m_loc, "find-cancelled"));
    else if (m_result.modules.empty())
        m_status->setText(Ext(m_loc, "find-none"));
    else
        m_status->setText(ToQ(FormatText(m_loc.GetExtString("find-found"),
                                         {static_cast<int>(m_result.modules.size()),
                                          FromQ(LineText(m_result.modules.front().line))})));
    SetScanning(false);
    // A close requested during the scan is carried out now that the scan has ended.
    if (m_closeWhenStopped) {
        m_closeWhenStopped = false;
        QDialog::reject();
    }
}

// Walks the rows in list order. For each checked row it collects every module in m_result that has
// that row's station.
std::vector<FoundModule> CFindModulesDlg::Checked() const {
    std::vector<FoundModule> checked;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = m_list->topLevelItem(i);
        if (item->checkState(kColStation) != Qt::Checked)
            continue;
        const int station = item->data(kColStation, Qt::UserRole).toInt();
        for (const FoundModule& m : m_result.modules)
            if (m.station == station)
                checked.push_back(m);
    }
    return checked;
}

void CFindModulesDlg::UpdateAddButton() {
    // Add is enabled only when no scan is running and at least one row is checked. SetScanning and
    // itemChanged both call this.
    m_add->setEnabled(!IsScanning() && !Checked().empty());
}

// Escape and the window's close button arrive here too. During a scan they only request a stop.
void CFindModulesDlg::reject() {
    if (IsScanning()) {
        // The scan stops before its next probe (or once an open under way gives up); the dialog
        // closes when it reports its end, and the window goes on meanwhile.
        m_cancel = true;
        m_closeWhenStopped = true;
        m_status->setText(Ext(m_loc, "find-stopping"));
        return;
    }
    QDialog::reject();
}

} // namespace kel
