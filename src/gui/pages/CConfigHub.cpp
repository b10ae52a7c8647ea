#include "pages/CConfigHub.h"

#include "common/QtText.h"
#include "i18n/PieLocalizer.h"
#include "pages/CBaseConfig.h"
#include "pages/CEthConfig.h"

namespace kel {

CConfigHub::CConfigHub(const PieLang::PieLocalizer& loc, QWidget* parent)
    : QTabWidget(parent), m_base(new CBaseConfig(loc, this)), m_eth(new CEthConfig(loc, this)) {
    addTab(m_base, ToQ(loc.GetSpeString("base-config")));
    addTab(m_eth, ToQ(loc.GetSpeString("eth-config")));
    setCurrentIndex(0);
    connect(this, &QTabWidget::currentChanged, this, &CConfigHub::OnCurrentChanged);
}

void CConfigHub::SetStation(CQorDataBase* data) {
    m_data = data;
    m_base->SetStation(data);
    m_eth->SetStation(data);
}

bool CConfigHub::IsPageValid() {
    // The pending entry is taken here rather than by moving the focus away from it, so the
    // focus stays where the user put it (the station tree) when the entry is fine.
    switch (currentIndex()) {
    case 0:
        return m_base->CommitPendingEdit() && !m_base->IsInvalid();
    case 1:
        return m_eth->OnKillActive();
    default:
        return true;
    }
}

void CConfigHub::OnCurrentChanged(int index) {
    if (m_reverting)
        return;
    // The old page stays on screen while it is asked, so a refusal is shown over the entry it
    // is about.
    m_reverting = true;
    setCurrentIndex(m_active);
    m_reverting = false;
    const bool allowed = m_active == 0 ? m_base->OnKillActive() : m_eth->OnKillActive();
    if (!allowed) {
        if (QWidget* field = widget(m_active)->focusWidget())
            field->setFocus();
        return;
    }
    m_reverting = true;
    setCurrentIndex(index);
    m_reverting = false;
    m_active = index;
}

} // namespace kel
