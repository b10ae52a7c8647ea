/*
 * Keeps the desktop side of monitoring in step with the shared monitoring workflow. It writes and
 * strips the trailing mark on a station's tree text and switches its tree image, re-highlights the
 * monitor page's header and refreshes the page after a pass. It also turns the shared device error
 * report into display lines. Every step reaches the tree, the monitor hub and the localizer
 * through the view, and tree work is skipped while the view has no tree.
 */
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
    // Starting needs both the workflows and a station tree; without either the command does
    // nothing.
    if (m_flows && m_view.StationTree())
        m_flows->StartMonitorAll();
}

namespace {

// The station's tree text without a mark of monitoring or of a port that is not open.
QString Unmarked(const QString& text, const QStringList& marks) {
    // Marks are tried in order and the text is cut at the first one found, so a label followed by
    // any mark comes back as the bare label. An empty mark is skipped, because indexOf of an empty
    // string finds position 0 and would cut the whole label away.
    for (const QString& mark : marks) {
        const int at = mark.isEmpty() ? -1 : text.indexOf(mark);
        if (at >= 0)
            return text.left(at);
    }
    return text;
}

} // namespace

void MonitorCycle::MarkMonitored(CQorDataBase* station) {
    IStationTree* tree = m_view.StationTree();
    if (!tree)
        return;
    // A monitored station whose port cannot be opened, or whose module is another model, is not
    // being read: the mark says so.
    const QString mark = !station->m_lineProblem.empty()  ? ExtText(m_view, "tree-port-not-open")
                         : !station->m_wrongModel.empty() ? ExtText(m_view, "tree-wrong-model")
                                                          : SpeText(m_view, "monitoring");
    tree->SetStationImage(station, IStationTree::kImageMonitoring);
    // The old mark is stripped first, so a change from one mark to another, such as monitoring to
    // port-not-open, replaces it instead of stacking a second one.
    const QString text = Unmarked(tree->StationText(station), Marks());
    tree->SetStationText(station, text + mark);
}

void MonitorCycle::MarkUnmonitored(CQorDataBase* station) {
    IStationTree* tree = m_view.StationTree();
    if (!tree)
        return;
    tree->SetStationImage(station, IStationTree::kImageStation);
    // Stripping with the same list as MarkMonitored removes whichever of the three marks the text
    // carries.
    tree->SetStationText(station, Unmarked(tree->StationText(station), Marks()));
}

QStringList MonitorCycle::Marks() const {
    return {SpeText(m_view, "monitoring"), ExtText(m_view, "tree-port-not-open"),
            ExtText(m_view, "tree-wrong-model")};
}

void MonitorCycle::RefreshHeader() {
    CMonitorDlg* page = m_view.MonitorHub()->Page();
    // Nothing happens while the page shows no station; the page is repainted only when
    // SetHeaderHighlight reports that the highlight changed.
    if (CQorDataBase* shown = page->Current())
        if (page->Grid()->SetHeaderHighlight(shown->m_bMonitoring))
            page->update();
}

void MonitorCycle::ShowPass(CQorDataBase* station) {
    CMonitorHub* hub = m_view.MonitorHub();
    // The hub is pointed at the station before Refresh, so the refreshed page shows this station's
    // values.
    hub->SetCurrentObject(station);
    hub->Refresh();
}

QStringList MonitorCycle::ErrorReport(const CQorDataBase* station, const QString& time) const {
    QStringList lines;
    // The shared report is built as std::string lines from the station's label and the time, and
    // each line is converted for the output pane.
    for (const std::string& line : DeviceErrorReport(station, FromQ(m_view.LabelOf(station)),
                                                     FromQ(time), m_view.Localizer()))
        lines << ToQ(line);
    return lines;
}

} // namespace kel
