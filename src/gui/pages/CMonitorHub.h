#pragma once
// The monitor side of the main view: a tabbed host with the monitor page ("monitor-dlg") and the
// Trend tab. The main view sets the current object when the selection changes and calls Refresh
// after a station change and after each finished monitor pass.

#include <QTabWidget>

namespace kel {

class CMonitorDlg;
class CTrendPage;
class TrendHistory;
class CQorDataBase;
namespace PieLang {
class PieLocalizer;
}

class CMonitorHub : public QTabWidget {
    Q_OBJECT
public:
    CMonitorHub(const PieLang::PieLocalizer& loc, QWidget* parent = nullptr);

    void SetCurrentObject(CQorDataBase* data) { m_data = data; }
    CQorDataBase* CurrentObject() const { return m_data; }

    // Hands the current object to the page (whose current one becomes its previous one) and,
    // with an object, refreshes the page's values; the Trend tab shows the same station.
    void Refresh();

    CMonitorDlg* Page() const { return m_page; }
    CTrendPage* Trend() const { return m_trend; }
    // The values the Trend tab plots (the monitoring fills it).
    void SetTrendHistory(const TrendHistory* history);

private:
    CMonitorDlg* m_page;
    CTrendPage* m_trend;
    CQorDataBase* m_data = nullptr;
};

} // namespace kel
