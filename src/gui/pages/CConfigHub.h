#pragma once
// The configuration side of the main view: a tabbed host with the channel page (tab 0,
// "base-config") and the network and other settings page (tab 1, "eth-config"). Both pages edit
// the selected station's data object in place.

#include <QTabWidget>

namespace kel {

class CBaseConfig;
class CEthConfig;
class CQorDataBase;
namespace PieLang {
class PieLocalizer;
}

class CConfigHub : public QTabWidget {
    Q_OBJECT
public:
    CConfigHub(const PieLang::PieLocalizer& loc, QWidget* parent = nullptr);

    // The object (not owned) both pages show and edit; null makes them stop editing.
    void SetStation(CQorDataBase* data);
    CQorDataBase* Station() const { return m_data; }

    // Whether the active page holds no refused entry. A pending entry is taken (or refused, with
    // its message and the focus back on it) before answering. Asked before the station changes,
    // before the project is saved or closed and before the main window closes; false stops that.
    bool IsPageValid();

    CBaseConfig* BasePage() const { return m_base; }
    CEthConfig* EthPage() const { return m_eth; }

private:
    void OnCurrentChanged(int index);

    CBaseConfig* m_base;
    CEthConfig* m_eth;
    CQorDataBase* m_data = nullptr;
    int m_active = 0;
    bool m_reverting = false;
};

} // namespace kel
