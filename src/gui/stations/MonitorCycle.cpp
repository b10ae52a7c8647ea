#include "stations/MonitorCycle.h"

#include "common/QtText.h"
#include "data/CKelADData.h"
#include "data/CKelIOData.h"
#include "i18n/FormatText.h"
#include "i18n/PieLocalizer.h"
#include "pages/CMonitorDlg.h"
#include "pages/CMonitorHub.h"
#include "pages/CMyListCtrl.h"
#include "project/CProjMana.h"
#include "stations/CKelToolView.h"
#include "stations/WorkflowSupport.h"

#include <QDateTime>

namespace kel {

namespace {

// Texts of the bits of an analog station's status word, bit 0 first; the higher bits have none.
const char* const kAnalogBitKeys[] = {
    "ad-conv-failed",  "dev-input-over",   "dev-ntc-noaccess", "sample-avg-over",
    "dev-no-extinput", "dev-no-extoutput", "bfm-access-error",
};

} // namespace

std::uint16_t MonitorCycle::StatusWordOf(const CQorDataBase* station) {
    if (const auto* ad = dynamic_cast<const CKelADData*>(station))
        return ad->m_status;
    if (const auto* io = dynamic_cast<const CKelIOData*>(station))
        return io->m_status;
    return 0;
}

void MonitorCycle::StartMonitorAll() {
    CProjMana* project = m_view.Project();
    IStationTree* tree = m_view.StationTree();
    CCmdModBus* engine = EngineOf(m_view);
    if (!project || !tree || !engine)
        return;
    const CQorDataBase* selected = m_view.SelectedStation();
    if (selected && selected->m_bMonitoring)
        return;
    for (const auto& entry : project->Stations())
        if (entry.second->m_bMonitoring)
            return;

    m_view.AppendOutput(TipText(m_view, "tip-monitor-start"));
    for (CQorDataBase* station : tree->Stations()) {
        if (!IsLive(m_view, station))
            continue;
        station->m_bMonitoring = 1;
        engine->Post(station, kCmdMonitor);
        MarkMonitored(station);
    }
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

void MonitorCycle::OnStepDone(CQorDataBase* station, int step) {
    CQorDataBase* selected = m_view.SelectedStation();
    if (step == kStepMonitor4 && station == selected) {
        CMonitorHub* hub = m_view.MonitorHub();
        hub->SetCurrentObject(station);
        hub->Refresh();
        ReportDeviceErrors(station);
    }
    // The cycle goes on for the selected station alone, and only while someone looks at it.
    CCmdModBus* engine = EngineOf(m_view);
    if (engine && engine->QueueSize() == 0 && m_view.MonitorPageShown() && selected &&
        selected->m_bMonitoring && m_view.AppActive())
        engine->Post(selected, kCmdMonitor);
}

void MonitorCycle::OnMonitoredStationFailed(CQorDataBase* station) {
    station->m_bMonitoring = 0;
    MarkUnmonitored(station);
    CMonitorDlg* page = m_view.MonitorHub()->Page();
    if (CQorDataBase* shown = page->Current())
        if (page->Grid()->SetHeaderHighlight(shown->m_bMonitoring))
            page->update();
    m_view.AppendOutput(TipText(m_view, "tip-send-error", station->m_nStation));
}

QStringList MonitorCycle::ErrorReport(const CQorDataBase* station, const QString& time) const {
    const std::uint16_t status = StatusWordOf(station);
    if (status == 0)
        return {};
    QStringList lines;
    lines << time;
    lines << ToQ(FormatText(m_view.Localizer().GetTipString("dev-have-errror"),
                            {FromQ(m_view.LabelOf(station))}));
    if (dynamic_cast<const CKelIOData*>(station)) {
        lines << TipText(m_view, "bfm-access-error");
    } else {
        for (int bit = 0; bit < 7; ++bit)
            if (status & (1u << bit))
                lines << TipText(m_view, kAnalogBitKeys[bit]);
    }
    return lines;
}

void MonitorCycle::ReportDeviceErrors(const CQorDataBase* station) {
    const QStringList lines = ErrorReport(
        station, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HH:mm:ss ")));
    if (lines.isEmpty())
        return;
    for (const QString& line : lines)
        m_view.AppendOutput(line);
    m_view.RevealOutput();
}

} // namespace kel
