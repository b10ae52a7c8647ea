#pragma once
// What the station workflows need of the front end that runs them: the desktop program (output
// pane, progress dialog, station tree, monitor page, message boxes) or the command line (lines
// on stdout, reports pumped from a queue). Every call comes on the thread that runs the
// workflows; none of them talks to the line, and what they need to know of a command comes with
// its report.

#include <cstdint>
#include <string>
#include <vector>

namespace kel {

class CProjMana;
class CQorDataBase;
class TransferTracker;
struct CommandReport;

class IWorkflowFront {
public:
    virtual ~IWorkflowFront() = default;

    // The open project, or null. A workflow checks it again after every wait, because the
    // desktop program may close the project while a dialog runs.
    virtual CProjMana* Project() = 0;
    // One line of the operation's course (output pane, stdout).
    virtual void Output(const std::string& line) = 0;
    // The operation the user has running failed: a transfer (download, upload, reset, save, one
    // monitor pass, a module read), or monitoring, which a lost port ends. `text` is what the
    // output already said (the headline, and why the port did not open or went when it did),
    // for a box. Failures of commands that ran on after their operation ended come without it.
    // The report says the rest: the link's result, why the port did not open, which went away.
    virtual void CommandFailed(CQorDataBase* station, const std::string& text,
                               const CommandReport& report) = 0;
    // Silences the line: the engine's queue is emptied (the desktop program's Stop Monitor All).
    virtual void StopLine() = 0;

    // Returns once the transfer has ended (all steps done, or a step failed) or the user gave up
    // (the tracker then still runs and the workflow cancels it). Meanwhile the engine's reports
    // must reach StationFlows::OnReport. A factory reset or a save (kinds kCmdReset, kCmdSave)
    // is one short command the user cannot give up: no progress to show, only its end to await.
    virtual void RunTransfer(const TransferTracker& transfer) = 0;
    // A step of the transfer finished; when it was the last, the transfer is complete.
    virtual void TransferAdvanced(const TransferTracker& transfer) = 0;
    // The transfer failed while under way.
    virtual void TransferFailed(const TransferTracker& transfer) = 0;
    // A run of transfers over several stations (Download All, Upload All) ended, however far it
    // got: what the front end kept up between its stations can go.
    virtual void TransfersEnded() {}
    // Queues the module's save command for the station (the workflow then awaits its report
    // through RunTransfer).
    virtual void QueueSave(CQorDataBase* station) = 0;
    // Hands the engine's reports that are already waiting to the workflows now, so that a failed
    // save or reset is told in its place rather than during the next operation.
    virtual void DeliverWaitingReports() = 0;
    // The station's data object now holds what its module holds.
    virtual void StationUploaded(CQorDataBase* /*station*/) {}
    // The station's data object got back the configuration it had before an upload that did not
    // complete (the pages show it again).
    virtual void StationRestored(CQorDataBase* /*station*/) {}

    // --- monitoring ---
    // The stations as the user sees them, in order.
    virtual std::vector<CQorDataBase*> StationsInOrder() = 0;
    // The station the user looks at, or null.
    virtual CQorDataBase* SelectedStation() { return nullptr; }
    // Whether the selected station's monitor page is on screen, so that monitoring reads it
    // between every two other stations to keep the page fresh.
    virtual bool PollSelected() { return false; }
    // A station's monitoring flag changed (its mark in the station tree).
    virtual void MonitoringChanged(CQorDataBase* /*station*/, bool /*monitored*/) {}
    // The port could not be opened for a monitored station's pass (station->m_lineProblem says
    // why), or it opened again for it: the station tree marks it "port not open" rather than
    // monitored, as nothing reached it.
    virtual void PortNotOpenChanged(CQorDataBase* /*station*/) {}
    // What the module at the station's number said of itself changed (station->m_moduleModel,
    // m_moduleFirmware, m_identRefused), or it became or stopped being another model than the
    // project says (station->m_wrongModel): the tree's mark and tooltip, the monitor page.
    virtual void ModuleIdentified(CQorDataBase* /*station*/) {}
    // A monitored station dropped out after a failure (the monitor page's header).
    virtual void MonitoredStationDropped(CQorDataBase* /*station*/) {}
    // A pass of a monitored station ended with its status word (every station's, not only the
    // selected one's): its values are fresh, read by the pass that ended at wallMs (ms since the
    // epoch).
    virtual void MonitorPassRead(CQorDataBase* /*station*/, std::int64_t /*wallMs*/) {}
    // A pass of a monitored station failed at wallMs: it did not answer (or answered wrongly) and
    // stays monitored; its values are the last ones read. `reason` is the line for people.
    virtual void MonitorPassFailed(CQorDataBase* /*station*/, const std::string& /*reason*/,
                                   std::int64_t /*wallMs*/) {}
    // A pass of the selected station ended (read, or failed): its page shows the outcome.
    virtual void MonitorPassDone(CQorDataBase* /*station*/) {}
    // Monitoring has nothing to poll before `ms` have passed (every station is silent and waits
    // for its next try): StationFlows::MonitorTick is to be called then. One call replaces an
    // earlier one still pending.
    virtual void MonitorWakeAfter(int /*ms*/) {}
    // A device error report was written (the output pane should be on screen).
    virtual void DeviceErrorsReported(const CQorDataBase* /*station*/) {}
};

} // namespace kel
