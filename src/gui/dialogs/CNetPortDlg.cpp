/*
 * Collects a network endpoint: its kind, host, TCP port and allowance in milliseconds. accept does
 * not close the dialog until the endpoint survives a round trip through FormatNetEndpoint and
 * ParseNetEndpoint. The parsed copy is what Endpoint and EndpointText return afterwards.
 * OnKindChanged moves the port between the two usual values when the kind changes.
 */
#include "dialogs/CNetPortDlg.h"

#include "common/LocalizerAdapters.h"
#include "common/MessageBoxes.h"
#include "common/QtText.h"
#include "dialogs/DialogSupport.h"
#include "i18n/FormatText.h"
#include "i18n/PieLocalizer.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kel {

namespace {

// The usual TCP port of each kind: a device server's first serial port, the Modbus TCP port.
constexpr int kTunnelPort = 4001;

} // namespace

CNetPortDlg::CNetPortDlg(const PieLang::PieLocalizer& localizer, QWidget* parent)
    : QDialog(parent), m_localizer(localizer) {
    setObjectName("NetPortDlg");
    setWindowIcon(AppIcon());
    auto text = [&localizer](const char* key) { return ToQ(localizer.GetExtString(key)); };

    m_kind = new QComboBox(this);
    SetCtrlId(m_kind, kIdKind);
    // Each entry carries its NetKind as an int, which OnKindChanged and accept read back through
    // currentData.
    m_kind->addItem(text("net-kind-tunnel"), static_cast<int>(NetKind::kTunnel));
    m_kind->addItem(text("net-kind-gateway"), static_cast<int>(NetKind::kModbusTcp));
    m_host = new QLineEdit(this);
    SetCtrlId(m_host, kIdHost);
    // Only a hint shown in an empty box: an empty host is refused in accept.
    m_host->setPlaceholderText(QStringLiteral("10.0.0.5"));
    m_port = new QSpinBox(this);
    SetCtrlId(m_port, kIdPort);
    m_port->setRange(1, 65535);
    m_port->setValue(kTunnelPort);
    m_allowance = new QSpinBox(this);
    SetCtrlId(m_allowance, kIdAllowance);
    // Anything from 0 to kMaxAllowanceMs; the arrows move it by 50 ms.
    m_allowance->setRange(0, NetEndpoint::kMaxAllowanceMs);
    m_allowance->setSingleStep(50);
    m_allowance->setValue(NetEndpoint::kDefaultAllowanceMs);
    m_allowance->setToolTip(text("net-allowance-tip"));

    auto* form = new QFormLayout;
    form->addRow(text("net-kind"), m_kind);
    form->addRow(text("net-host"), m_host);
    form->addRow(text("net-port"), m_port);
    form->addRow(text("net-allowance"), m_allowance);

    auto* buttons = MakeOkCancelButtons(this, kIdOk, kIdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CNetPortDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Connected after the items are added, so the index change caused by the first addItem does
    // not touch the port.
    connect(m_kind, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &CNetPortDlg::OnKindChanged);

    // The serial settings dialog's section gives the buttons their texts.
    ApplyDialogTexts(localizer, this, "SerialDlg");
    // Set after ApplyDialogTexts, so this title stands whatever that call sets.
    setWindowTitle(text("net-port-title"));
    FixDialogSize(this, 0);
}

void CNetPortDlg::OnKindChanged() {
    // Follow the kind's usual port unless the user typed another.
    const bool gateway = m_kind->currentData().toInt() == static_cast<int>(NetKind::kModbusTcp);
    // Only a port still at one of the two usual values follows the kind: 4001 becomes
    // kModbusTcpPort when the gateway is chosen, but a typed 8000 stays.
    if (m_port->value() == kTunnelPort || m_port->value() == NetEndpoint::kModbusTcpPort)
        m_port->setValue(gateway ? NetEndpoint::kModbusTcpPort : kTunnelPort);
}

void CNetPortDlg::accept() {
    // Warns, then puts the focus on the field to correct; the callers return without
    // QDialog::accept, so the dialog stays open.
    auto refuse = [this](const QString& message, QWidget* focus) {
        MessageBoxes::Instance().Show(this, MessageBoxes::Icon::Warning, MessageCaption(), message,
                                      QMessageBox::Ok);
        focus->setFocus();
    };
    NetEndpoint endpoint;
    endpoint.kind = static_cast<NetKind>(m_kind->currentData().toInt());
    // Spaces around the host are dropped before the empty check, so a host of blanks counts as
    // missing.
    endpoint.host = FromQ(m_host->text().trimmed());
    endpoint.port = m_port->value();
    endpoint.allowanceMs = m_allowance->value();
    if (endpoint.host.empty()) {
        refuse(ToQ(m_localizer.GetExtString("net-host-missing")), m_host);
        return;
    }
    // What the port map will hold must read back as this endpoint (no stray characters).
    NetEndpoint back;
    std::string error;
    if (!ParseNetEndpoint(FormatNetEndpoint(endpoint), back, error)) {
        // The parser's own error text is put into the message through FormatText.
        refuse(ToQ(FormatText(m_localizer.GetExtString("net-port-invalid"), {error})), m_host);
        return;
    }
    // The parsed copy is kept, not the fields as read, so Endpoint and EndpointText give exactly
    // what the port map will read back.
    m_endpoint = back;
    QDialog::accept();
}

} // namespace kel
