#include "stations/StationWorkflows.h"

#include "data/CQorDataBase.h"
#include "stations/CKelToolView.h"
#include "stations/WorkflowSupport.h"

namespace kel {

StationWorkflows::StationWorkflows(CKelToolView& view)
    : QObject(&view), m_view(view), m_monitor(view), m_transfers(view), m_commands(view) {}

void StationWorkflows::OnCommandDone(CQorDataBase* station, int step) {
    m_transfers.OnStepDone(station, step);
    if (station->m_bMonitoring)
        m_monitor.OnStepDone(station, step);
}

void StationWorkflows::OnCommandFailed(CQorDataBase* station, int monitoring) {
    m_transfers.OnStationFailed(station);
    if (monitoring) {
        // Monitoring goes on for the others; this one just drops out.
        m_monitor.OnMonitoredStationFailed(station);
        return;
    }
    const QString text = TipText(m_view, "tip-send-error", station->m_nStation);
    m_view.AppendOutput(text);
    AskUser(m_view, MessageBoxes::Icon::Warning, text, QMessageBox::Ok);
}

StationWorkflows* InstallStationWorkflows(CKelToolView& view) {
    auto* flows = new StationWorkflows(view);
    MonitorCycle& monitor = flows->Monitor();
    StationTransfers& transfers = flows->Transfers();
    StationCommands& commands = flows->Commands();

    view.SetCommandHandler(CKelToolView::kCmdAddStation, [&commands] { commands.AddStation(); });
    view.SetCommandHandler(CKelToolView::kCmdModifyStation,
                           [&commands] { commands.ModifyStation(); });
    view.SetCommandHandler(CKelToolView::kCmdDeleteStation,
                           [&commands] { commands.DeleteStation(); });
    view.SetCommandHandler(CKelToolView::kCmdResetAll, [&commands] { commands.ResetAll(); });
    view.SetCommandHandler(CKelToolView::kCmdSiteModify, [&commands] { commands.ModifyStation(); });
    view.SetCommandHandler(CKelToolView::kCmdSiteDelete, [&commands] { commands.DeleteStation(); });
    view.SetCommandHandler(CKelToolView::kCmdSiteReset, [&commands] { commands.ResetStation(); });

    view.SetCommandHandler(CKelToolView::kCmdDownloadAll,
                           [&transfers] { transfers.DownloadAll(); });
    view.SetCommandHandler(CKelToolView::kCmdUploadAll, [&transfers] { transfers.UploadAll(); });
    view.SetCommandHandler(CKelToolView::kCmdSiteDownload,
                           [&transfers] { transfers.DownloadSelected(); });
    view.SetCommandHandler(CKelToolView::kCmdSiteUpload,
                           [&transfers] { transfers.UploadSelected(); });
    view.SetCommandHandler(CKelToolView::kCmdSiteResetBfm,
                           [&transfers] { transfers.FactoryReset(); });

    view.SetCommandHandler(CKelToolView::kCmdStartMonitorAll,
                           [&monitor] { monitor.StartMonitorAll(); });

    view.SetEngineHandlers(
        [flows](CQorDataBase* station, int step) { flows->OnCommandDone(station, step); },
        [flows](CQorDataBase* station, int monitoring) {
            flows->OnCommandFailed(station, monitoring);
        });
    return flows;
}

} // namespace kel
