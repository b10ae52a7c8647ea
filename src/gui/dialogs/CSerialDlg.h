#pragma once
// Serial settings of the open project (resource 313, language section "SerialDlg"): port, baud
// rate, parity, stop bits and the Modbus mode. It reads the project's record when it opens and
// returns its choices in its own members; the caller copies them into the record (the data bits
// follow from the mode) and saves the project.
//
// The port list holds the serial devices present on this machine as COM numbers of the port map,
// each shown with its device path so the user can tell the adapters apart, and the network ports
// of the port map with their endpoint. Add Network Port enters a new endpoint in the port map
// (through the caller) and selects it. A Modbus TCP gateway sets its serial side itself, so its
// line settings and framing are greyed; a device server's are kept (they describe the far
// line).
//
// Below them, the line options of the selected port number, kept beside the port map: whether
// the adapter reads back each request (echo: auto, on, off) and, on Linux, the kernel's RS-485
// mode with its delays. They follow the port chosen in the list.

#include "platform/PortMap.h"
#include "project/SerialSettings.h"

#include <QDialog>

#include <functional>
#include <map>
#include <string>
#include <vector>

class QComboBox;
class QRadioButton;
class QSpinBox;

namespace kel {

namespace PieLang {
class PieLocalizer;
}

class CSerialDlg : public QDialog {
    Q_OBJECT
public:
    enum ControlId {
        kIdOk = 1,
        kIdCancel = 2,
        kIdGroup = 1018,
        kIdPortLabel = 1019,
        kIdPort = 1020,
        kIdBaudLabel = 1021,
        kIdBaud = 1022,
        kIdParityLabel = 1023,
        kIdParity = 1024,
        kIdStopLabel = 1025,
        kIdStop = 1026,
        kIdModeLabel = 1027,
        kIdAscii = 1028,
        kIdRtu = 1029,
        kIdDefaults = 1030,
        kIdAddNetwork = 34040,
        kIdEchoLabel = 34045,
        kIdEcho = 34046,
        kIdRs485Label = 34047,
        kIdRs485 = 34048,
        kIdRs485DelayLabel = 34049,
        kIdRs485Before = 34050,
        kIdRs485After = 34051,
    };

    // Whether this system offers the kernel's RS-485 mode (Linux); elsewhere the adapters switch
    // the transceiver themselves and the row is not shown.
    static bool OffersRs485();

    // Enters an endpoint ("tcp://10.0.0.5:4001") in the port map and returns its COM number, 0
    // when it could not be stored.
    using AddPortFn = std::function<int(const std::string& endpoint)>;

    // ports: the entries to offer, in order (the caller passes those present now). Without
    // addPort there is no Add Network Port button.
    CSerialDlg(const SerialSettings& record, const std::vector<SerialPortInfo>& ports,
               const PieLang::PieLocalizer& localizer, QWidget* parent, AddPortFn addPort = {});

    // The choices after OK. An unselected list gives baud rate 0, parity -1, mode -1. A setting
    // of the project that the lists do not offer is shown as itself and returned as it was
    // unless the user picked another.
    int Port() const { return m_port; }
    int BaudRate() const { return m_baudRate; }
    int Parity() const { return m_parity; }
    int Mode() const { return m_mode; }
    int StopBits() const { return m_stopBits; }
    // The line options of each port whose options the user changed (they belong to the port
    // number, not to the project), after OK.
    const std::map<int, PortOptions>& ChangedOptions() const { return m_changedOptions; }

    void accept() override;

private:
    void AddPortItem(const SerialPortInfo& p);
    void FitPortList();
    void OnAddNetworkPort();
    // Greys the line settings a Modbus TCP gateway sets itself.
    void UpdateLineSettings();
    void SelectPort(int port);
    void SetMode(int mode);
    int CheckedMode() const;
    void OnDefaults();
    // The line option controls: filled from a port's options, read back into them.
    void ShowOptions(const PortOptions& options);
    PortOptions ShownOptions() const;
    void OnPortChanged();

    const SerialSettings m_record;
    const PieLang::PieLocalizer& m_localizer;
    AddPortFn m_addPort;
    QComboBox* m_portList;
    QComboBox* m_baudList;
    QComboBox* m_parityList;
    QComboBox* m_stopList;
    QRadioButton* m_ascii;
    QRadioButton* m_rtu;
    QRadioButton* m_otherMode; // the project's mode when it is neither ASCII nor RTU
    QComboBox* m_echoList;
    QComboBox* m_rs485List = nullptr; // only where the system offers the mode
    QSpinBox* m_rs485Before = nullptr;
    QSpinBox* m_rs485After = nullptr;

    std::map<int, PortOptions> m_storedOptions; // by port, as the port map has them
    std::map<int, PortOptions> m_shownOptions;  // by port, as the user left them
    int m_optionsPort = 0;                      // the port the controls show
    std::map<int, PortOptions> m_changedOptions;

    int m_port = 0;
    int m_baudRate = 0;
    int m_parity = 1;
    int m_mode = 1;
    int m_stopBits = 0;
};

} // namespace kel
