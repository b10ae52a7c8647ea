#pragma once
// The network and other settings page (dialog 319, language section "EthConfig"): protocol and
// communication mode, the four addresses, the two ports and the RS-485 reply delay of the
// station's network block, and for the digital model the first-group input filter. Like the
// channel page it writes every accepted change into the data object at once.
//
// Word 0 of the network block: high byte the protocol (protocol list item 1 "Modbus TCP" gives
// 1, item 0 gives 0), low byte the mode (mode list items 0, 1, 2 give 1, 2, 3). A byte, or a
// filter constant, that its list does not offer is shown as itself ("7 (not in the list)") and
// kept until the user picks one of the list's items.

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;

namespace kel {

class CIpAddressEdit;
class CQorDataBase;
class FocusLossWatcher;
struct NetSettings;
namespace PieLang {
class PieLocalizer;
}

class CEthConfig : public QWidget {
    Q_OBJECT
public:
    enum {
        kIdGroup = 1060,
        kIdProtocol = 1062,
        kIdMode = 1064,
        kIdOwnIp = 1066,
        kIdMask = 1068,
        kIdGateway = 1070,
        kIdOwnPort = 1072,
        kIdRemoteIp = 1074,
        kIdRemotePort = 1076,
        kIdDelay = 1078,
        kIdFilterLabel = 1080,
        kIdFilter = 1081,
    };

    CEthConfig(const PieLang::PieLocalizer& loc, QWidget* parent = nullptr);
    ~CEthConfig() override;

    // Shows the object (not owned) and edits it from now on; null stops editing and leaves the
    // controls as they are.
    void SetStation(CQorDataBase* data);
    CQorDataBase* Station() const { return m_data; }

    // Checks the three number fields and, when they pass, stores them and the addresses. A
    // refused value is shown with the standard message, gets the focus back and sets the
    // invalid flag. True without an object.
    bool OnKillActive();
    bool IsInvalid() const { return m_invalid; }

    QComboBox* ProtocolList() const { return m_protocol; }

private:
    void Refresh();
    void UpdateRemoteEnabled();
    void StoreMode();
    // The dialog framework's exchange of the three number fields; on failure the message, the
    // focus on the field and false.
    bool Exchange();
    void StorePorts();
    void StoreDelay();
    void StoreAddresses();
    void OnFieldFocusLost(QWidget* field);
    NetSettings* Net() const;
    std::uint16_t* Delay() const;

    const PieLang::PieLocalizer& m_loc;
    QComboBox* m_protocol;
    QComboBox* m_mode;
    CIpAddressEdit* m_ownIp;
    CIpAddressEdit* m_mask;
    CIpAddressEdit* m_gateway;
    CIpAddressEdit* m_remoteIp;
    QLineEdit* m_ownPortEdit;
    QLineEdit* m_remotePortEdit;
    QLineEdit* m_delayEdit;
    QLabel* m_filterLabel;
    QComboBox* m_filter;
    FocusLossWatcher* m_focusWatcher;

    int m_ownPort = 0;
    int m_remotePort = 0;
    int m_delay = 2; // ms
    bool m_invalid = false;
    bool m_checking = false; // a refusal is being shown
    CQorDataBase* m_data = nullptr;
};

} // namespace kel
