#pragma once
// Add Network Port, from the serial settings dialog: a line reached over the plant network, as a
// serial device server's tunnel (tcp://) or a Modbus TCP gateway (modbus-tcp://), with its host,
// TCP port and network allowance. The caller enters the endpoint in the port map under a COM
// number of its own, so projects keep naming their port by number.

#include "platform/NetEndpoint.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QSpinBox;

namespace kel {

namespace PieLang {
class PieLocalizer;
}

class CNetPortDlg : public QDialog {
    Q_OBJECT
public:
    enum ControlId {
        kIdOk = 1,
        kIdCancel = 2,
        kIdKind = 34041,
        kIdHost = 34042,
        kIdPort = 34043,
        kIdAllowance = 34044,
    };

    CNetPortDlg(const PieLang::PieLocalizer& localizer, QWidget* parent);

    // After OK: the endpoint, checked.
    const NetEndpoint& Endpoint() const { return m_endpoint; }
    // As the port map stores it: "modbus-tcp://10.0.0.5:502".
    std::string EndpointText() const { return FormatNetEndpoint(m_endpoint); }

    void accept() override;

private:
    void OnKindChanged();

    const PieLang::PieLocalizer& m_localizer;
    QComboBox* m_kind;
    QLineEdit* m_host;
    QSpinBox* m_port;
    QSpinBox* m_allowance;
    NetEndpoint m_endpoint;
};

} // namespace kel
