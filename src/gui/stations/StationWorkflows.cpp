/*
 * Puts the desktop program in front of the shared station workflows: each IWorkflowFront callback
 * forwards to the view, the monitor cycle or the transfer adapter, so StationFlows reaches the
 * widgets only through this class. InstallStationWorkflows builds it as a child of the view, makes
 * its members the handlers of the view's station commands and routes every engine report to
 * StationFlows::OnReport. Monitor results come back through MonitorPassRead and MonitorPassFailed
 * into a trend history and, while recording, a CSV row. The trend history and the recording each
 * remember the project they belong to and clear or end when the view's project changes. A
 * single-shot timer brings the workflows back for their next monitor tick.
 */
#include "stations/StationWorkflows.h"

#include "common/AppEvents.h"
#include "common/QtText.h"
#include "data/CQorDataBase.h"
#include "engine/CCmdModBus.h"
#include "link/LinkResult.h"
#include "link/ModbusLink.h"
#include "pages/CConfigHub.h"
#include "pages/CMonitorHub.h"
#include "pages/CTrendPage.h"
#include "stations/CKelToolView.h"
#include "stations/EngineEventPoster.h"
#include "stations/WorkflowSupport.h"
#include "workflow/LinkTexts.h"
#include "workflow/StationTexts.h"

#include "i18n/FormatText.h"
#include "i18n/PieLocalizer.h"
#include "project/CProjMana.h"

#include <QCoreApplication>
#include <QTimer>

namespace kel {

namespace {

// The name a station's site has in the project, as recordings name it ("" when it has none).
std::string SiteNameOf(const CProjMana* project, int number) {
    // A null project, a number with no site, or a site with no name all give the empty name.
    const structSiteProp* site = project ? project->SiteOf(number) : nullptr;
    return site ? site->Name : std::string();
}

} // namespace

// Initializers run in declaration order, and m_flows is declared before the adapters that take it,
// so it exists when they are built. Parenting to the view ties this object's life to the view's.
StationWorkflows::StationWorkflows(CKelToolView& view)
    : QObject(&view), m_view(view), m_flows(*this, view.Localizer()), m_monitor(view, &m_flows),
      m_transfers(view, m_flows), m_commands(view, m_flows), m_wake(new QTimer(this)) {
    // One timeout per request; starting it again while it runs restarts it, so only the latest
    // delay counts.
    m_wake->setSingleShot(true);
    connect(m_wake, &QTimer::timeout, this, [this] { m_flows.MonitorTick(); });
}

CProjMana* StationWorkflows::Project() {
    return m_view.Project();
}

void StationWorkflows::Output(const std::string& line) {
    m_view.AppendOutput(ToQ(line));
}

// The station and the report go unused: every failed command shows the same warning box with the
// workflow's text.
void StationWorkflows::CommandFailed(CQorDataBase*, const std::string& text, const CommandReport&) {
    AskUser(m_view, MessageBoxes::Icon::Warning, ToQ(text), QMessageBox::Ok);
}

void StationWorkflows::StopLine() {
    m_view.StopMonitorAll();
}

// Returns only once the progress dialog or the quiet wait has ended.
void StationWorkflows::RunTransfer(const TransferTracker& transfer) {
    m_transfers.RunProgress(transfer);
}

// Moves the bar, or ends the quiet wait of a save or reset.
void StationWorkflows::TransferAdvanced(const TransferTracker&) {
    m_transfers.StepProgress();
}

// Closes the dialog, or ends the quiet wait.
void StationWorkflows::TransferFailed(const TransferTracker&) {
    m_transfers.CloseProgress();
}

void StationWorkflows::TransfersEnded() {
    m_transfers.EndProgress();
}

void StationWorkflows::QueueSave(CQorDataBase* station) {
    // The view queues the save command itself (1326); the workflow awaits its report.
    AppEvent save(kEventQueueSave, reinterpret_cast<quintptr>(station), kCmdSave);
    // sendEvent delivers at once, not through the queue, so the save is queued before the workflow
    // starts awaiting its report; the pointer travels in the event as an integer.
    QCoreApplication::sendEvent(&m_view, &save);
}

void StationWorkflows::DeliverWaitingReports() {
    // Type 0 means every event type: all reports already posted to the view are handled before
    // this returns.
    QCoreApplication::sendPostedEvents(&m_view, 0);
}

void StationWorkflows::StationRestored(CQorDataBase* station) {
    if (station == m_view.SelectedStation())
        m_view.ConfigHub()->SetStation(station);
}

void StationWorkflows::StationUploaded(CQorDataBase* station) {
    // The pages show the uploaded values; another station's pages stay as they are.
    if (station == m_view.SelectedStation())
        m_view.ConfigHub()->SetStation(station);
}

std::vector<CQorDataBase*> StationWorkflows::StationsInOrder() {
    // Tree order, or empty when the view has no tree.
    IStationTree* tree = m_view.StationTree();
    return tree ? tree->Stations() : std::vector<CQorDataBase*>();
}

CQorDataBase* StationWorkflows::SelectedStation() {
    return m_view.SelectedStation();
}

bool StationWorkflows::PollSelected() {
    // The page stays fresh while it is on screen, also while another program has the focus: an
    // engineer often watches it beside another window.
    return m_view.MonitorPageShown();
}

void StationWorkflows::MonitoringChanged(CQorDataBase* station, bool monitored) {
    if (monitored)
        m_monitor.MarkMonitored(station);
    else
        m_monitor.MarkUnmonitored(station);
}

void StationWorkflows::PortNotOpenChanged(CQorDataBase* station) {
    // The station is marked whatever its state, and its pass is shown at once only when it is the
    // selected one.
    m_monitor.MarkMonitored(station);
    if (station == m_view.SelectedStation())
        m_monitor.ShowPass(station);
}

void StationWorkflows::ModuleIdentified(CQorDataBase* station) {
    if (IStationTree* tree = m_view.StationTree())
        tree->SetStationModule(station, ToQ(ModuleIdentityText(m_view.Localizer(), station)));
    // Only a station still being monitored is marked again; identifying it does not start
    // monitoring.
    if (station->m_bMonitoring)
        m_monitor.MarkMonitored(station);
    if (station == m_view.SelectedStation())
        m_monitor.ShowPass(station);
}

void StationWorkflows::MonitoredStationDropped(CQorDataBase*) {
    // Which station dropped out does not matter; the header is rebuilt from the current state.
    m_monitor.RefreshHeader();
}

void StationWorkflows::MonitorPassDone(CQorDataBase* station) {
    m_monitor.ShowPass(station);
}

void StationWorkflows::StartRecording() {
    CProjMana* project = m_view.Project();
    // A second start while recording does nothing.
    if (!project || m_recorder.IsRecording())
        return;
    const PieLang::PieLocalizer& loc = m_view.Localizer();
    // The suggested file sits in the project's folder: a project named Line gives
    // Line-monitoring.csv there.
    const QString path = MessageBoxes::Instance().SaveFile(
        &m_view, ToQ(loc.GetExtString("record-title")),
        ToQ(project->GetFolder()) + QStringLiteral("/") + ToQ(project->GetName()) +
            QStringLiteral("-monitoring.csv"),
        ToQ(loc.GetExtString("record-filter")));
    // The file dialog's own loop may have closed or switched the project meanwhile.
    if (path.isEmpty() || m_view.Project() != project)
        return;
    // One model per project station, in the map's order; repeats are kept.
    std::vector<std::uint16_t> models;
    for (const auto& entry : project->Stations())
        models.push_back(entry.second->m_nModel);
    std::string error;
    // On failure nothing is tied to the project; the reason goes both to the output and to a
    // warning box.
    if (!m_recorder.Start(FromQ(path), models, error)) {
        const QString text =
            ToQ(FormatText(loc.GetExtString("record-cannot-open"), {FromQ(path), error}));
        m_view.AppendOutput(text);
        AskUser(m_view, MessageBoxes::Icon::Warning, text, QMessageBox::Ok);
        return;
    }
    // From here rows are written only while this project stays open (see RecordRow).
    m_recordingProject = project;
    m_view.AppendOutput(ToQ(FormatText(loc.GetExtString("record-started"), {FromQ(path)})));
}

void StationWorkflows::StopRecording() {
    if (!m_recorder.IsRecording())
        return;
    // The count is taken while the recorder is still open, then narrowed to int for the message.
    const long rows = m_recorder.Rows();
    m_recorder.Stop();
    m_recordingProject = nullptr;
    m_view.AppendOutput(ToQ(
        FormatText(m_view.Localizer().GetExtString("record-stopped"), {static_cast<int>(rows)})));
}

TrendHistory& StationWorkflows::TrendOfProject() {
    CProjMana* project = m_view.Project();
    // Pointer comparison: closing the project (null) counts as a change too, and clears the
    // history.
    if (project != m_trendProject) {
        // Another project's stations are other stations, whatever their numbers.
        m_trend.Clear();
        m_trendProject = project;
    }
    return m_trend;
}

void StationWorkflows::RecordRow(
    CQorDataBase* station,
    const std::function<bool(const std::string& name, std::string& error)>& write) {
    if (!m_recorder.IsRecording())
        return;
    CProjMana* project = m_view.Project();
    // This also ends a recording whose file failed: that failure cleared m_recordingProject, so
    // with a project open the next row lands here and StopRecording closes the file.
    if (project != m_recordingProject) {
        // The recording belongs to the project it was started in.
        StopRecording();
        return;
    }
    std::string error;
    // write returns true on success; a station without a site name is recorded under "".
    if (write(SiteNameOf(project, station->m_nStation), error))
        return;
    // Monitoring goes on; only the recording ends.
    m_recordingProject = nullptr;
    const QString text = ToQ(
        FormatText(m_view.Localizer().GetExtString("record-failed"), {m_recorder.Path(), error}));
    m_view.AppendOutput(text);
    AskUser(m_view, MessageBoxes::Icon::Warning, text, QMessageBox::Ok);
}

// Both carry the time of the pass itself, not of its handling here: a report may wait behind
// others while the window is busy.
void StationWorkflows::MonitorPassRead(CQorDataBase* station, std::int64_t wallMs) {
    // Every read pass goes into the trend, whether or not a recording runs.
    TrendOfProject().Add(station, wallMs);
    RecordRow(station, [&](const std::string& name, std::string& error) {
        return m_recorder.Record(station, name, m_view.Localizer(), error, wallMs);
    });
}

void StationWorkflows::MonitorPassFailed(CQorDataBase* station, const std::string& reason,
                                         std::int64_t wallMs) {
    // A failed pass leaves a gap in the trend carrying its reason.
    TrendOfProject().AddMissing(station, wallMs, reason);
    RecordRow(station, [&](const std::string& name, std::string& error) {
        return m_recorder.RecordFailure(station, name, reason, error, wallMs);
    });
}

void StationWorkflows::MonitorWakeAfter(int ms) {
    // A later call before the timeout replaces the pending delay.
    m_wake->start(ms);
}

void StationWorkflows::DeviceErrorsReported(const CQorDataBase*) {
    // The station goes unused; the output pane is brought into view so the report is seen.
    m_view.RevealOutput();
}

StationWorkflows* InstallStationWorkflows(CKelToolView& view) {
    // Parented to the view, which deletes it; the handlers below hold references into it and stay
    // valid for as long as the view lives.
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
    view.SetCommandHandler(CKelToolView::kCmdFindModules, [&commands] { commands.FindModules(); });
    // The station menu's modify and delete run the same commands as the main menu's.
    view.SetCommandHandler(CKelToolView::kCmdSiteModify, [&commands] { commands.ModifyStation(); });
    view.SetCommandHandler(CKelToolView::kCmdSiteDelete, [&commands] { commands.DeleteStation(); });
    // Reset Station resets the project's values only; the module's factory reset is a transfer
    // below.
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

    view.SetCommandHandler(CKelToolView::kCmdCompareStation,
                           [&transfers] { transfers.CompareSelected(); });
    view.SetCommandHandler(CKelToolView::kCmdCompareAll, [&transfers] { transfers.CompareAll(); });

    view.SetCommandHandler(CKelToolView::kCmdRecordMonitoring,
                           [flows] { flows->StartRecording(); });
    // These two rules enable exactly one of Record and Stop at any time.
    view.SetCommandRule(CKelToolView::kCmdRecordMonitoring,
                        [flows] { return !flows->Recorder().IsRecording(); });
    view.SetCommandHandler(CKelToolView::kCmdStopRecording, [flows] { flows->StopRecording(); });
    view.SetCommandRule(CKelToolView::kCmdStopRecording,
                        [flows] { return flows->Recorder().IsRecording(); });

    // The Trend tab reads m_trend itself, the same object TrendOfProject clears on a project
    // change.
    view.MonitorHub()->SetTrendHistory(&flows->Trend());
    // Names are looked up when drawn, from whatever project is open then.
    view.MonitorHub()->Trend()->SetStationNames(
        [&view](int number) { return SiteNameOf(view.Project(), number); });
    view.SetCommandHandler(CKelToolView::kCmdStartMonitorAll,
                           [&monitor] { monitor.StartMonitorAll(); });

    // Every engine report the view receives goes to the shared workflows.
    view.SetReportHandler(
        [flows](const CommandReport& report) { flows->Flows().OnReport(report); });
    return flows;
}

} // namespace kel
