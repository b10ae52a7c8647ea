#include "stations/MonitorCycle.h"

#include "common/QtText.h"
#include "data/CQorDataBase.h"
#include "pages/CMonitorDlg.h"
#include "pages/CMonitorHub.h"
#include "pages/CMyListCtrl.h"
#include "stations/CKelToolView.h"
#include "stations/WorkflowSupport.h"
#include "workflow/StationFlows.h"
#include "workflow/StationTexts.h"

namespace kel {

void MonitorCycle::StartMonitorAll() {
    if (m_flows && m_view.StationTree())
        m_flows->StartMonitorAll();
}

void MonitorCycle::MarkMonitored(CQorDataBase* station) {
    IStationTree* tree = m_view.StationTree();
    if (!tree)
        return;
    tree->SetStationImage(station, IStationTree::kImageMonitoring);
    tree->SetStationText(station, tree->StationText(station) + SpeText(m_view, "monitoring"));
}

void MonitorCycle::MarkUnmonitored(CQorDataBase* station) {
    IStationTree* tree = m_view.StationTree();
    if (!tree)
        return;
    tree->SetStationImage(station, IStationTree::kImageStation);
    const QString mark = SpeText(m_view, "monitoring");
    const QString text = tree->StationText(station);
    const int at = mark.isEmpty() ? -1 : text.indexOf(mark);
    if (at >= 0)
        tree->SetStationText(station, text.left(at));
}

void MonitorCycle::RefreshHeader() {
    CMonitorDlg* page = m_view.MonitorHub()->Page();
    if (CQorDataBase* shown = page->Current())
        if (page->Grid()->SetHeaderHighlight(shown->m_bMonitoring))
            page->update();
}

void MonitorCycle::ShowPass(CQorDataBase* station) {
    CMonitorHub* hub = m_view.MonitorHub();
    hub->SetCurrentObject(station);
    hub->Refresh();
}

QStringList MonitorCycle::ErrorReport(const CQorDataBase* station, const QString& time) const {
    QStringList lines;
    for (const std::string& line : DeviceErrorReport(station, FromQ(m_view.LabelOf(station)),
                                                     FromQ(time), m_view.Localizer()))
        lines << ToQ(line);
    return lines;
}

} // namespace kel
