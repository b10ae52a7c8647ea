#pragma once
// The station workflows, one implementation for every front end: download (then the module's
// save command), upload, factory reset (then upload), the same for several stations in turn,
// and monitoring with its device error report. They queue commands on the open project's
// engine, follow its reports and tell their course through an IWorkflowFront.
//
//   StationFlows flows(front, localizer);
//   engine reports -> flows.OnReport (on the workflows' thread)
//   flows.Download(station);
//
// The engine reports on its worker thread; the front end brings the reports over to the thread
// that runs the workflows (posted events in the desktop program, a ReportQueue elsewhere). The
// workflows find the report's station among the live ones by its key (number and generation)
// and drop a report whose station is gone; a read step's values go into the station here.

#include "engine/CommandReport.h"
#include "workflow/StationCompare.h"
#include "workflow/TransferTracker.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kel {

class CProjMana;
class CQorDataBase;
class IWorkflowFront;
namespace PieLang {
class PieLocalizer;
}

class StationFlows {
public:
    // Both must outlive the workflows.
    StationFlows(IWorkflowFront& front, const PieLang::PieLocalizer& loc);

    // True when the configuration reached the module (its save is told separately), false when
    // a command failed or the user gave up.
    bool Download(CQorDataBase* station);
    // True when the module's configuration is in the data object.
    bool Upload(CQorDataBase* station);
    // The module restores its factory values, which are then uploaded; true when both went
    // through. Asking the user first is the front end's business.
    bool FactoryReset(CQorDataBase* station);
    // Download or upload of each station in turn. With stopAtFailure, as Download All and Upload
    // All run, the walk ends at the first station that fails. Returns the stations that failed.
    int DownloadEach(const std::vector<CQorDataBase*>& stations, bool stopAtFailure);
    int UploadEach(const std::vector<CQorDataBase*>& stations, bool stopAtFailure);
    // One monitor pass (steps 39-42) of a station that is not monitored; true when all four
    // steps finished. Its values and status word are then in the data object.
    bool MonitorOnce(CQorDataBase* station);
    // Runs `run` (uploads, a factory reset with its upload) and gives each of `stations` whose
    // upload did not complete (failed, given up, never reached) the configuration it had before:
    // one that ended halfway would hold part module, part project. Returns the stations that took
    // their module's values and are still live, which the caller saves.
    std::vector<CQorDataBase*> UploadKeepingOnFailure(const std::vector<CQorDataBase*>& stations,
                                                      const std::function<void()>& run);

    // Reads the module's ident words (model, firmware) into the station's object, even when
    // known already; true when the module is the project's model. Nothing else is read.
    bool Identify(CQorDataBase* station);
    // The latest transfer failed because the module is not the project's model (or would not
    // say its model): nothing reached it, and a run over several stations goes on past it.
    bool LastFailedForModel() const { return m_failedForModel; }

    // Reads the station's module into a scratch object of the same model and number (an upload
    // whose values go nowhere else): the project's object stays as it is. Null when the module
    // could not be read or the user gave up.
    std::unique_ptr<CQorDataBase> ReadModule(CQorDataBase* station);
    // Reads the modules of the stations in turn and compares each with the project: what differs,
    // and each differing module's values beside its station. A station whose module cannot be
    // read is listed and the walk goes on (one of another model has its model as its
    // difference); only a lost port ends it. `reading` is called before each station is read.
    struct CompareWalk {
        std::vector<SettingDifference> differences;
        std::vector<std::pair<CQorDataBase*, std::unique_ptr<CQorDataBase>>> modules;
        std::vector<int> unread; // station numbers whose module could not be read
    };
    CompareWalk CompareEach(const std::vector<CQorDataBase*>& stations,
                            const std::function<void(CQorDataBase*)>& reading = {});

    // The scratch object being read, whose reports count like a live station's; null when none.
    const CQorDataBase* Scratch() const { return m_scratch; }

    // Marks every station that is not monitored yet as monitored and polls the monitored ones
    // round after round until monitoring stops: every station in turn, and the selected one,
    // while its monitor page is on screen, between every two others. A station that stops
    // answering stays monitored and is tried again each round, at most every RetryMs.
    void StartMonitorAll();
    // The front end's wake-up (IWorkflowFront::MonitorWakeAfter): a silent station is due.
    void MonitorTick();
    // The shortest time between two tries of a station that does not answer.
    static constexpr int kRetryMs = 5000;
    void SetRetryMs(int ms) { m_retryMs = ms; }
    // The shortest time between the starts of two rounds (0: each round at once after the last,
    // as the desktop program monitors). A round that takes longer is followed at once.
    void SetRoundIntervalMs(int ms) { m_roundIntervalMs = ms; }
    // Stops the rounds: the engine's queue is emptied and no station is monitored any more; the
    // front end hears of each (MonitoringChanged). What is still under way reports as usual and
    // is dropped, as after Stop Monitor All.
    void StopMonitorAll();
    // The round under way (1 from the first pass on), 0 before monitoring started.
    long Round() const { return m_round; }
    // The device error report of the station's status word into the output; nothing for 0.
    void ReportDeviceErrors(const CQorDataBase* station);
    // The report when the station's status word differs from the one last reported for it (an
    // error appeared or changed), or a line saying the errors cleared; nothing while it stays
    // as it was, so a module with a lasting fault does not fill the output pass after pass.
    void ReportDeviceErrorsOnChange(const CQorDataBase* station);

    // An engine report. One whose station is no longer live (deleted, replaced, its project
    // closed) is dropped.
    void OnReport(const CommandReport& report);
    // The live station (or the scratch object) a report names, or null.
    CQorDataBase* StationOf(const StationKey& key);

    // The port's device went away (an unplugged adapter) during the latest operation: told once,
    // monitoring ended for every station. The next operation opens the port again.
    bool PortLost() const { return m_portLost; }

    // The transfer under way, if any.
    const TransferTracker& Transfer() const { return m_transfer; }
    const PieLang::PieLocalizer& Localizer() const { return m_loc; }

private:
    enum class TransferEnd { kComplete, kFailed, kCancelled };
    TransferEnd RunTransfer(CQorDataBase* station, int kind);
    // The line is silenced and the output says why the transfer ended short.
    void EndedShort(TransferEnd end, const char* failedKey, int number);
    int RunEach(const std::vector<CQorDataBase*>& stations, bool stopAtFailure,
                bool (StationFlows::*run)(CQorDataBase*));
    void OnCommandDone(CQorDataBase* station, const CommandReport& report);
    void OnCommandFailed(CQorDataBase* station, const CommandReport& report);
    void OnMonitorStepDone(CQorDataBase* station, const CommandReport& report);
    void OnMonitorFailed(CQorDataBase* station, const CommandReport& report);
    // What the report says of the port or the line beyond its result, for people: why the port
    // did not open, that its device went away, that the echo differed, what the engine met;
    // empty for a station that did not answer as it should.
    std::string LineProblem(const CommandReport& report) const;
    // The output's first line about a failed command: it timed out, the port could not be
    // opened, or the line garbled the request (problem: LineProblem of its report).
    std::string FailureHeadline(int station, int linkResult, const std::string& problem) const;
    // Keeps the next pass queued behind the one under way, so the line never waits for the
    // main thread and the engine's pause after its last command never falls between passes.
    void FeedMonitoring();
    // The station whose pass comes next, or null when none is due now.
    CQorDataBase* NextToPoll(std::int64_t nowMs);
    bool Due(const CQorDataBase* station, std::int64_t nowMs) const;
    void Queued(const CQorDataBase* station, std::int64_t nowMs);
    void OnPortLost(CQorDataBase* station, const CommandReport& report);
    // Takes what the module said of itself into the station (and, for the scratch object of a
    // module read, into the project's station of that number too).
    void NoteIdentity(CQorDataBase* station, const ModuleIdentity& identity);
    void ApplyIdentity(CQorDataBase* station, const ModuleIdentity& identity);
    void OnMonitorWrongModel(CQorDataBase* station, const CommandReport& report);
    // The project is the one the operation started with and still holds the station.
    bool StillThere(const CProjMana* project, const CQorDataBase* station);
    void Say(const char* key);
    void Say(const char* key, int number);

    IWorkflowFront& m_front;
    const PieLang::PieLocalizer& m_loc;
    TransferTracker m_transfer;
    // The status word last reported per station number, since monitoring started.
    std::map<int, std::uint16_t> m_reportedStatus;
    CQorDataBase* m_scratch = nullptr;
    bool m_portLost = false;
    bool m_failedForModel = false;
    // The stations whose upload completed during UploadKeepingOnFailure's run.
    std::vector<CQorDataBase*> m_uploaded;
    // Per station number, what the output last said of a module that is not the project's model
    // during this monitoring: said again only when it changes.
    std::map<int, std::string> m_toldWrongModel;

    // The monitoring rounds: where the walk over the stations stands, how many other stations
    // were queued since the selected one, and when each station was last queued (steady clock
    // ms, and the round) so that a silent one is tried at most once a round and every m_retryMs.
    struct LastQueued {
        std::int64_t ms = 0;
        long round = 0;
    };
    std::size_t m_cursor = 0;
    long m_round = 0;
    int m_othersSinceSelected = 0;
    std::map<int, LastQueued> m_lastQueued;
    // Why the port could not be opened, as the output last said it during this monitoring; empty
    // once it opened again. Told once for the line, not once per station.
    std::string m_toldPortProblem;
    // The output has said that the port's adapter echoes though its echo is off; said again
    // only after a report without it (the port opened again with the right setting).
    bool m_toldEchoWhileOff = false;
    // Says once that the replies begin with the request's echo, and what to set.
    void TellEchoWhileOff(const CommandReport& report);
    int m_retryMs = kRetryMs;
    int m_roundIntervalMs = 0;
    std::int64_t m_roundStartMs = 0; // steady clock ms when the round under way began
};

} // namespace kel
