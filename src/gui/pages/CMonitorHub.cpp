#include "pages/CMonitorHub.h"

#include "common/QtText.h"
#include "i18n/PieLocalizer.h"
#include "pages/CMonitorDlg.h"
#ifdef KEL_HAVE_TREND_TAB
#include "pages/CTrendPage.h"
#endif

namespace kel {

CMonitorHub::CMonitorHub(const PieLang::PieLocalizer& loc, QWidget* parent)
    : QTabWidget(parent), m_page(new CMonitorDlg(loc, this)) {
    addTab(m_page, ToQ(loc.GetSpeString("monitor-dlg")));
#ifdef KEL_HAVE_TREND_TAB
    m_trend = new CTrendPage(loc, this);
    addTab(m_trend, ToQ(loc.GetExtString("trend-tab")));
#endif
    setCurrentIndex(0);
}

void CMonitorHub::SetTrendHistory([[maybe_unused]] const TrendHistory* history) {
#ifdef KEL_HAVE_TREND_TAB
    m_trend->SetHistory(history);
#endif
}

void CMonitorHub::Refresh() {
    m_page->TakeOver(m_data);
    if (m_data)
        m_page->RefreshValues();
#ifdef KEL_HAVE_TREND_TAB
    m_trend->ShowStation(m_data);
#endif
}

} // namespace kel
