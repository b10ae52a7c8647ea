#pragma once
// The station workflows of the main view in one place: the shared workflows (StationFlows) with
// the desktop program as their front end, and the program's adapters around them: monitoring,
// the transfers (download, upload, factory reset and their "All" forms) and the station
// management commands, installed on a view as the handlers of its commands and of the engine's
// reports.
//
//   InstallStationWorkflows(view);   // once, after the view is created
//
// The workflows belong to the view (a child object) and go with it.

#include "stations/MonitorCycle.h"
#include "stations/StationCommands.h"
#include "stations/StationTransfers.h"
#include "workflow/MonitorRecorder.h"
#include "workflow/StationFlows.h"
#include "workflow/TrendHistory.h"
#include "workflow/WorkflowFront.h"

#include <QObject>

#include <functional>

class QTimer;

namespace kel {

class CKelToolView;
class CQorDataBase;

class StationWorkflows : public QObject, private IWorkflowFront {
    Q_OBJECT
public:
    explicit StationWorkflows(CKelToolView& view);

    StationFlows& Flows() { return m_flows; }
    MonitorCycle& Monitor() { return m_monitor; }
    StationTransfers& Transfers() { return m_transfers; }
    StationCommands& Commands() { return m_commands; }

    // Station -> Record Monitoring...: asks for a CSV file and appends a row per monitor pass and
    // station until Stop Recording; a file that fails ends the recording with a message while
    // monitoring goes on.
    void StartRecording();
    void StopRecording();
    const MonitorRecorder& Recorder() const { return m_recorder; }
    // Every monitored station's values over the last minutes, for the Trend tab.
    const TrendHistory& Trend() const { return m_trend; }

private:
    // --- IWorkflowFront ---
    CProjMana* Project() override;
    void Output(const std::string& line) override;
    void CommandFailed(CQorDataBase* station, const std::string& text,
                       const CommandReport& report) override;
    void StopLine() override;
    void RunTransfer(const TransferTracker& transfer) override;
    void TransferAdvanced(const TransferTracker& transfer) override;
    void TransferFailed(const TransferTracker& transfer) override;
    void TransfersEnded() override;
    void QueueSave(CQorDataBase* station) override;
    void DeliverWaitingReports() override;
    void StationUploaded(CQorDataBase* station) override;
    void StationRestored(CQorDataBase* station) override;
    std::vector<CQorDataBase*> StationsInOrder() override;
    CQorDataBase* SelectedStation() override;
    bool PollSelected() override;
    void MonitoringChanged(CQorDataBase* station, bool monitored) override;
    void MonitoredStationDropped(CQorDataBase* station) override;
    void PortNotOpenChanged(CQorDataBase* station) override;
    void ModuleIdentified(CQorDataBase* station) override;
    void MonitorPassDone(CQorDataBase* station) override;
    void MonitorPassRead(CQorDataBase* station, std::int64_t wallMs) override;
    void MonitorPassFailed(CQorDataBase* station, const std::string& reason,
                           std::int64_t wallMs) override;
    void MonitorWakeAfter(int ms) override;
    void DeviceErrorsReported(const CQorDataBase* station) override;

    // The trend history of the open project (another project's is dropped first).
    TrendHistory& TrendOfProject();
    // One row of the recording, written by `write` (the station's name given), for the project
    // the recording belongs to; a file that failed ends the recording with a message.
    void RecordRow(CQorDataBase* station,
                   const std::function<bool(const std::string& name, std::string& error)>& write);

    CKelToolView& m_view;
    StationFlows m_flows;
    MonitorCycle m_monitor;
    StationTransfers m_transfers;
    StationCommands m_commands;
    MonitorRecorder m_recorder;
    const CProjMana* m_recordingProject = nullptr;
    TrendHistory m_trend;
    const CProjMana* m_trendProject = nullptr;
    QTimer* m_wake;
};

// Creates the workflows and makes them the handlers of the view's station commands (main menu
// 32776-32792, station menu 32793-32798; Stop Monitor All is the view's own) and of the engine's
// reports. Returns them; the view owns them.
StationWorkflows* InstallStationWorkflows(CKelToolView& view);

} // namespace kel
