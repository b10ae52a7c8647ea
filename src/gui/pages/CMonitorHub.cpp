/*
 * Hosts the monitor page and the Trend tab in one tab widget. Refresh hands the object given to
 * SetCurrentObject to both tabs.
 */
#include "pages/CMonitorHub.h"

#include "common/QtText.h"
#include "i18n/PieLocalizer.h"
#include "pages/CMonitorDlg.h"
#include "pages/CTrendPage.h"

namespace kel {

CMonitorHub::CMonitorHub(const PieLang::PieLocalizer& loc, QWidget* parent)
    : QTabWidget(parent), m_page(new CMonitorDlg(loc, this)) {
    addTab(m_page, ToQ(loc.GetSpeString("monitor-dlg")));
    m_trend = new CTrendPage(loc, this);
    addTab(m_trend, ToQ(loc.GetExtString("trend-tab")));
    setCurrentIndex(0);
}

void CMonitorHub::SetTrendHistory(const TrendHistory* history) {
    m_trend->SetHistory(history);
}

void CMonitorHub::Refresh() {
    // Runs even with no object, so the page's current object is cleared too.
    m_page->TakeOver(m_data);
    if (m_data)
        m_page->RefreshValues();
    m_trend->ShowStation(m_data);
}

} // namespace kel
