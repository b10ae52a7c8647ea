#include "pages/CMonitorHub.h"

#include "common/QtText.h"
#include "i18n/PieLocalizer.h"
#include "pages/CMonitorDlg.h"

namespace kel {

CMonitorHub::CMonitorHub(const PieLang::PieLocalizer& loc, QWidget* parent)
    : QTabWidget(parent), m_page(new CMonitorDlg(loc, this)) {
    addTab(m_page, ToQ(loc.GetSpeString("monitor-dlg")));
    setCurrentIndex(0);
}

void CMonitorHub::Refresh() {
    m_page->TakeOver(m_data);
    if (m_data)
        m_page->RefreshValues();
}

} // namespace kel
