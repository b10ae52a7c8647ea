#pragma once
// The monitor side of the main view: a tabbed host with one page, the monitor page
// ("monitor-dlg"). The main view sets the current object when the selection changes and calls
// Refresh after a station change and after each finished monitor pass.

#include <QTabWidget>

namespace kel {

class CMonitorDlg;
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
    // with an object, refreshes the page's values.
    void Refresh();

    CMonitorDlg* Page() const { return m_page; }

private:
    CMonitorDlg* m_page;
    CQorDataBase* m_data = nullptr;
};

} // namespace kel
