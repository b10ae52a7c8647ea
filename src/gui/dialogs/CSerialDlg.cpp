#include "dialogs/CSerialDlg.h"

#include "common/LocalizerAdapters.h"
#include "common/MessageBoxes.h"
#include "common/OffListValue.h"
#include "common/QtText.h"
#include "dialogs/CNetPortDlg.h"
#include "dialogs/DialogSupport.h"
#include "i18n/FormatText.h"
#include "i18n/PieLocalizer.h"
#include "platform/NetEndpoint.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QVBoxLayout>

namespace kel {

namespace {
constexpr int kDefaultBaudIndex = 3; // 19200 in the list of the language files
constexpr int kDefaultParity = 1;    // odd
// The port box grows with its longest entry up to this many characters.
constexpr int kPortListMaxChars = 52;
} // namespace

CSerialDlg::CSerialDlg(const SerialSettings& record, const std::vector<SerialPortInfo>& ports,
                       const PieLang::PieLocalizer& localizer, QWidget* parent, AddPortFn addPort)
    : QDialog(parent), m_record(record), m_localizer(localizer), m_addPort(std::move(addPort)) {
    setObjectName("SerialDlg");
    setWindowIcon(AppIcon());

    auto* group = new QGroupBox(this);
    SetCtrlId(group, kIdGroup);
    auto label = [group](int id) {
        auto* l = new QLabel(group);
        SetCtrlId(l, id);
        return l;
    };
    auto combo = [group](int id) {
        auto* c = new QComboBox(group);
        SetCtrlId(c, id);
        c->setMinimumContentsLength(7);
        return c;
    };
    QLabel* portLabel = label(kIdPortLabel);
    m_portList = combo(kIdPort);
    QLabel* baudLabel = label(kIdBaudLabel);
    m_baudList = combo(kIdBaud);
    QLabel* parityLabel = label(kIdParityLabel);
    m_parityList = combo(kIdParity);
    QLabel* stopLabel = label(kIdStopLabel);
    m_stopList = combo(kIdStop);
    QLabel* modeLabel = label(kIdModeLabel);
    m_ascii = new QRadioButton(group);
    SetCtrlId(m_ascii, kIdAscii);
    m_rtu = new QRadioButton(group);
    SetCtrlId(m_rtu, kIdRtu);
    // Only for a project whose mode is neither: that mode, shown as itself and kept until the
    // user picks ASCII or RTU.
    m_otherMode = new QRadioButton(group);
    m_otherMode->hide();
    portLabel->setBuddy(m_portList);
    baudLabel->setBuddy(m_baudList);
    parityLabel->setBuddy(m_parityList);
    stopLabel->setBuddy(m_stopList);
    modeLabel->setBuddy(m_ascii);

    auto* grid = new QGridLayout(group);
    grid->setHorizontalSpacing(10);
    grid->addWidget(portLabel, 0, 0);
    grid->addWidget(m_portList, 0, 1);
    grid->addWidget(baudLabel, 0, 3);
    grid->addWidget(m_baudList, 0, 4);
    grid->addWidget(parityLabel, 1, 0);
    grid->addWidget(m_parityList, 1, 1);
    grid->addWidget(stopLabel, 1, 3);
    grid->addWidget(m_stopList, 1, 4);
    grid->addWidget(modeLabel, 2, 0);
    auto* modes = new QHBoxLayout;
    modes->addWidget(m_ascii);
    modes->addSpacing(16);
    modes->addWidget(m_rtu);
    modes->addSpacing(16);
    modes->addWidget(m_otherMode);
    modes->addStretch();
    grid->addLayout(modes, 2, 1, 1, 4);

    // The port's line options; their texts are the program's own (no resource of old had them).
    // (Tooltips of several lines write their breaks as \n, as the language files do.)
    auto text = [&localizer](const char* key) {
        return ToQ(localizer.GetExtString(key)).replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    };
    QLabel* echoLabel = label(kIdEchoLabel);
    echoLabel->setText(text("serial-echo"));
    m_echoList = combo(kIdEcho);
    for (const char* key : {"serial-echo-auto", "serial-echo-on", "serial-echo-off"})
        m_echoList->addItem(text(key));
    m_echoList->setToolTip(text("serial-echo-tip"));
    echoLabel->setBuddy(m_echoList);
    grid->addWidget(echoLabel, 3, 0);
    grid->addWidget(m_echoList, 3, 1);
    if (OffersRs485()) {
        QLabel* rs485Label = label(kIdRs485Label);
        rs485Label->setText(text("serial-rs485"));
        m_rs485List = combo(kIdRs485);
        for (const char* key : {"serial-rs485-off", "serial-rs485-on-send", "serial-rs485-after-send"})
            m_rs485List->addItem(text(key));
        m_rs485List->setToolTip(text("serial-rs485-tip"));
        rs485Label->setBuddy(m_rs485List);
        QLabel* delayLabel = label(kIdRs485DelayLabel);
        delayLabel->setText(text("serial-rs485-delays"));
        auto spin = [&](int id, const char* tip) {
            auto* box = new QSpinBox(group);
            SetCtrlId(box, id);
            box->setRange(0, 1000);
            box->setSuffix(text("serial-rs485-ms"));
            box->setToolTip(text(tip));
            return box;
        };
        m_rs485Before = spin(kIdRs485Before, "serial-rs485-before-tip");
        m_rs485After = spin(kIdRs485After, "serial-rs485-after-tip");
        delayLabel->setBuddy(m_rs485Before);
        grid->addWidget(rs485Label, 4, 0);
        grid->addWidget(m_rs485List, 4, 1);
        grid->addWidget(delayLabel, 4, 3);
        auto* delays = new QHBoxLayout;
        delays->addWidget(m_rs485Before);
        delays->addWidget(m_rs485After);
        grid->addLayout(delays, 4, 4);
        connect(m_rs485List, qOverload<int>(&QComboBox::currentIndexChanged), this,
                [this](int index) {
                    m_rs485Before->setEnabled(m_rs485List->isEnabled() && index > 0);
                    m_rs485After->setEnabled(m_rs485List->isEnabled() && index > 0);
                });
    }
    grid->setColumnMinimumWidth(2, 16);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(4, 1);

    auto* defaults = new QPushButton(this);
    SetCtrlId(defaults, kIdDefaults);
    defaults->setAutoDefault(false);
    auto* buttons = MakeOkCancelButtons(this, kIdOk, kIdCancel);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(defaults);
    if (m_addPort) {
        auto* addNetwork = new QPushButton(ToQ(localizer.GetExtString("net-add-port")), this);
        SetCtrlId(addNetwork, kIdAddNetwork);
        addNetwork->setAutoDefault(false);
        buttonRow->addWidget(addNetwork);
        connect(addNetwork, &QPushButton::clicked, this, &CSerialDlg::OnAddNetworkPort);
    }
    buttonRow->addStretch();
    buttonRow->addWidget(buttons);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttonRow);

    connect(defaults, &QPushButton::clicked, this, &CSerialDlg::OnDefaults);
    connect(buttons, &QDialogButtonBox::accepted, this, &CSerialDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    ApplyDialogTexts(localizer, this, "SerialDlg");

    for (const auto& p : ports) {
        AddPortItem(p);
        m_storedOptions[p.port] = p.options;
    }
    m_shownOptions = m_storedOptions;
    m_portList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    connect(m_portList, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &CSerialDlg::OnPortChanged);

    SelectPort(m_record.Port);
    OnPortChanged();
    // Each setting shows the project's value; one the lists do not offer (1200 bit/s, a project
    // from elsewhere) is shown as itself and kept on OK, never replaced by a neighbour or by
    // nothing.
    int baudIndex = -1;
    for (int i = 0; i < m_baudList->count() && baudIndex < 0; ++i)
        if (m_baudList->itemText(i).trimmed().toInt() == m_record.BaudRate)
            baudIndex = i;
    SelectListValue(m_baudList, baudIndex, m_record.BaudRate, m_localizer);
    SelectListValue(
        m_parityList,
        m_record.Parity >= 0 && m_record.Parity < m_parityList->count() ? m_record.Parity : -1,
        m_record.Parity, m_localizer);
    // The stop-bit code 1 stands for one and a half stop bits.
    SelectListValue(m_stopList,
                    m_record.StopBit == 0   ? 0
                    : m_record.StopBit == 2 ? std::min(1, m_stopList->count() - 1)
                                            : -1,
                    m_record.StopBit, m_localizer,
                    m_record.StopBit == 1 ? QStringLiteral("1.5") : QString());
    SetMode(m_record.Mode);
    FixDialogSize(this, 0);
}

namespace {
constexpr int kPathRole = Qt::UserRole + 1;
}

void CSerialDlg::AddPortItem(const SerialPortInfo& p) {
    // "COM3  ttyUSB0": the number the project keeps and the device it stands for here; a network
    // port shows its endpoint. Where the system names the device (Windows: "USB Serial Port
    // (COM5)", as Device Manager shows it) the name stands for the path, and the tooltip adds the
    // maker. A port this user may not open says so, and its tooltip says how to get access. The
    // tooltip holds the whole entry with the full path, for the entries too long for the box.
    QString device = ToQ(p.path);
    if (device.startsWith("/dev/"))
        device = device.mid(5);
    if (!p.friendlyName.empty())
        device = ToQ(p.friendlyName);
    QString text = QString("COM%1  %2").arg(p.port).arg(device);
    QString tip = QString("COM%1  %2").arg(p.port).arg(ToQ(p.path));
    if (!p.friendlyName.empty())
        tip += "\n" + ToQ(p.friendlyName);
    if (!p.maker.empty())
        tip += "\n" + ToQ(p.maker);
    if (p.latencyMs >= 0)
        tip += "\n" + ToQ(FormatText(m_localizer.GetExtString("port-latency"), {p.latencyMs}));
    if (p.latencyMs > kLowLatencyMs) {
        text += QString("  (%1)").arg(
            ToQ(FormatText(m_localizer.GetExtString("port-latency-short"), {p.latencyMs})));
        tip += "\n" + ToQ(m_localizer.GetExtString("port-latency-hint"));
    }
    if (p.denied) {
        text += QString("  (%1)").arg(ToQ(m_localizer.GetExtString("port-no-permission")));
        tip += "\n" + ToQ(m_localizer.GetExtString("port-no-permission-tip"));
    }
    m_portList->addItem(text, p.port);
    const int at = m_portList->count() - 1;
    m_portList->setItemData(at, tip, Qt::ToolTipRole);
    m_portList->setItemData(at, ToQ(p.path), kPathRole);
    FitPortList();
}

void CSerialDlg::FitPortList() {
    // As wide as the longest entry, so a network endpoint shows whole, but not beyond a sensible
    // share of the screen: a longer one is cut in the box and shown whole in the open list and
    // in its tooltip.
    const QFontMetrics metrics = m_portList->fontMetrics();
    int longest = 0;
    for (int i = 0; i < m_portList->count(); ++i)
        longest = std::max(longest, metrics.horizontalAdvance(m_portList->itemText(i)));
    QStyleOptionComboBox option;
    option.initFrom(m_portList);
    const int frame = m_portList->style()
                          ->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(0, 0), m_portList)
                          .width();
    const int widest = metrics.averageCharWidth() * kPortListMaxChars;
    m_portList->setMinimumWidth(std::min(longest, widest) + frame + 4);
    m_portList->view()->setMinimumWidth(longest + frame + 4);
}

void CSerialDlg::OnAddNetworkPort() {
    CNetPortDlg dlg(m_localizer, this);
    if (dlg.exec() != QDialog::Accepted)
        return;
    const std::string endpoint = dlg.EndpointText();
    const int port = m_addPort(endpoint);
    if (port <= 0) {
        MessageBoxes::Instance().Show(this, MessageBoxes::Icon::Warning, MessageCaption(),
                                      ToQ(m_localizer.GetExtString("net-port-store-failed")),
                                      QMessageBox::Ok);
        return;
    }
    // An endpoint already in the map keeps its number and its entry in the list.
    if (m_portList->findData(port) < 0) {
        SerialPortInfo info;
        info.port = port;
        info.path = endpoint;
        info.present = true;
        info.network = true;
        AddPortItem(info);
        // The box may have grown with the new entry; the dialog is of fixed size.
        FixDialogSize(this, 0);
    }
    SelectPort(port);
}

bool CSerialDlg::OffersRs485() {
#if defined(__linux__)
    return true;
#else
    return false;
#endif
}

void CSerialDlg::OnPortChanged() {
    m_portList->setToolTip(m_portList->currentData(Qt::ToolTipRole).toString());
    // The options shown belong to the port they were shown for; the new port shows its own.
    if (m_optionsPort > 0)
        m_shownOptions[m_optionsPort] = ShownOptions();
    m_optionsPort = m_portList->currentIndex() >= 0 ? m_portList->currentData().toInt() : 0;
    ShowOptions(m_optionsPort > 0 ? m_shownOptions[m_optionsPort] : PortOptions());
    UpdateLineSettings();
}

void CSerialDlg::ShowOptions(const PortOptions& options) {
    m_echoList->setCurrentIndex(static_cast<int>(options.echo));
    if (m_rs485List) {
        m_rs485List->setCurrentIndex(static_cast<int>(options.rs485.mode));
        m_rs485Before->setValue(options.rs485.delayBeforeSendMs);
        m_rs485After->setValue(options.rs485.delayAfterSendMs);
    }
}

PortOptions CSerialDlg::ShownOptions() const {
    PortOptions options;
    options.echo = static_cast<EchoMode>(std::max(0, m_echoList->currentIndex()));
    if (m_rs485List) {
        options.rs485.mode = static_cast<Rs485Mode>(std::max(0, m_rs485List->currentIndex()));
        // Delays mean nothing with the mode off; stored as none, so off is the default entry.
        if (options.rs485.mode != Rs485Mode::kOff) {
            options.rs485.delayBeforeSendMs = m_rs485Before->value();
            options.rs485.delayAfterSendMs = m_rs485After->value();
        }
    }
    return options;
}

void CSerialDlg::UpdateLineSettings() {
    NetEndpoint endpoint;
    std::string error;
    const bool network =
        ParseNetEndpoint(FromQ(m_portList->currentData(kPathRole).toString()), endpoint, error);
    const bool gateway = network && endpoint.kind == NetKind::kModbusTcp;
    // The framing too: requests to a gateway go out with their own header and no checksum, and
    // the gateway frames them on its serial side as it is set there.
    for (QWidget* w : std::initializer_list<QWidget*>{m_baudList, m_parityList, m_stopList, m_ascii,
                                                      m_rtu, m_otherMode})
        w->setEnabled(!gateway);
    // A device server's line may echo like any other; a gateway's frames never do. Only a UART
    // of this machine has the kernel's RS-485 mode.
    m_echoList->setEnabled(!gateway);
    if (m_rs485List) {
        m_rs485List->setEnabled(!network);
        const bool delays = !network && m_rs485List->currentIndex() > 0;
        m_rs485Before->setEnabled(delays);
        m_rs485After->setEnabled(delays);
    }
}

void CSerialDlg::SelectPort(int port) {
    // The entry of exactly this number: COM1 must not pick COM10.
    m_portList->setCurrentIndex(m_portList->findData(port));
}

void CSerialDlg::SetMode(int mode) {
    const bool other = mode != SerialSettings::kModeAscii && mode != SerialSettings::kModeRtu;
    if (other)
        m_otherMode->setText(NotInListText(m_localizer, QString::number(mode)));
    m_otherMode->setVisible(other);
    for (QRadioButton* b : {m_ascii, m_rtu, m_otherMode})
        b->setAutoExclusive(false);
    m_ascii->setChecked(mode == SerialSettings::kModeAscii);
    m_rtu->setChecked(mode == SerialSettings::kModeRtu);
    m_otherMode->setChecked(other);
    for (QRadioButton* b : {m_ascii, m_rtu, m_otherMode})
        b->setAutoExclusive(true);
}

int CSerialDlg::CheckedMode() const {
    if (m_ascii->isChecked())
        return SerialSettings::kModeAscii;
    if (m_rtu->isChecked())
        return SerialSettings::kModeRtu;
    if (m_otherMode->isChecked())
        return m_record.Mode;
    return -1;
}

void CSerialDlg::OnDefaults() {
    SelectPort(m_record.Port);
    for (QComboBox* list : {m_stopList, m_baudList, m_parityList})
        DropOffListItem(list);
    m_stopList->setCurrentIndex(m_stopList->count() > 0 ? 0 : -1);
    m_baudList->setCurrentIndex(m_baudList->count() > kDefaultBaudIndex ? kDefaultBaudIndex : -1);
    m_parityList->setCurrentIndex(m_parityList->count() > kDefaultParity ? kDefaultParity : -1);
    SetMode(SerialSettings::kModeRtu);
    ShowOptions(PortOptions());
}

void CSerialDlg::accept() {
    if (!IsOffListItem(m_parityList, -1, &m_parity))
        m_parity = m_parityList->currentIndex();
    m_mode = CheckedMode();
    if (m_portList->currentIndex() < 0) {
        MessageBoxes::Instance().Show(this, MessageBoxes::Icon::Warning, MessageCaption(),
                                      ToQ(m_localizer.GetTipString("tip-select-device")),
                                      QMessageBox::Ok);
        m_portList->setFocus();
        return;
    }
    m_port = m_portList->currentData().toInt();
    if (!IsOffListItem(m_baudList, -1, &m_baudRate))
        m_baudRate = m_baudList->currentText().toInt(); // no entry, or not a number: 0
    const QString stop = m_stopList->currentText().trimmed();
    int stopCode = 0;
    if (IsOffListItem(m_stopList, -1, &stopCode))
        m_stopBits = stopCode; // the project's own code, kept
    else if (stop == "1")
        m_stopBits = 0;
    else if (stop == "2")
        m_stopBits = 2;
    if (m_optionsPort > 0)
        m_shownOptions[m_optionsPort] = ShownOptions();
    m_changedOptions.clear();
    for (const auto& [port, options] : m_shownOptions)
        if (m_storedOptions[port] != options)
            m_changedOptions[port] = options;
    QDialog::accept();
}

} // namespace kel
