#include "workflow/StationFlows.h"

#include "data/CQorDataBase.h"
#include "engine/CCmdModBus.h"
#include "i18n/FormatText.h"
#include "i18n/PieLocalizer.h"
#include "link/LinkResult.h"
#include "project/CProjMana.h"
#include "workflow/LinkTexts.h"
#include "workflow/StationEdits.h"
#include "workflow/StationTexts.h"
#include "workflow/WorkflowFront.h"

#include <algorithm>
#include <chrono>
#include <ctime>

namespace kel {

namespace {

CCmdModBus* EngineOf(CProjMana* project) {
    return project ? project->Engine() : nullptr;
}

std::int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

StationFlows::StationFlows(IWorkflowFront& front, const PieLang::PieLocalizer& loc)
    : m_front(front), m_loc(loc) {}

void StationFlows::Say(const char* key) {
    m_front.Output(TipText(m_loc, key));
}

void StationFlows::Say(const char* key, int number) {
    m_front.Output(TipText(m_loc, key, number));
}

bool StationFlows::StillThere(const CProjMana* project, const CQorDataBase* station) {
    CProjMana* now = m_front.Project();
    return now == project && now && now->IsLiveStation(station);
}

StationFlows::TransferEnd StationFlows::RunTransfer(CQorDataBase* station, int kind) {
    m_portLost = false; // the engine opens the port again for this command
    m_failedForModel = false;
    m_transfer.Begin(station, kind);
    // The save goes through the front end (the desktop program's event 1326); every other kind
    // straight to the engine.
    if (kind == kCmdSave)
        m_front.QueueSave(station);
    else
        m_front.Project()->Engine()->Post(station, kind);
    m_front.RunTransfer(m_transfer);
    // Neither complete nor failed: the user gave up while it ran.
    const TransferTracker::State state = m_transfer.Status();
    const TransferEnd end = state == TransferTracker::kComplete ? TransferEnd::kComplete
                            : state == TransferTracker::kFailed ? TransferEnd::kFailed
                                                                : TransferEnd::kCancelled;
    // A transfer the user gave up: the command under way still finishes, and its report must
    // not count for anything that follows.
    m_transfer.Cancel();
    m_transfer.End();
    return end;
}

void StationFlows::EndedShort(TransferEnd end, const char* failedKey, int number) {
    m_front.StopLine();
    // A cancel is the user's choice, not a fault of the line or the module.
    if (end == TransferEnd::kCancelled)
        Say("tip-set-cancel");
    else
        Say(failedKey, number);
}

bool StationFlows::Download(CQorDataBase* station) {
    CProjMana* project = m_front.Project();
    CCmdModBus* engine = EngineOf(project);
    if (!engine || !project->IsLiveStation(station))
        return false;
    const int number = station->m_nStation;
    Say("tip-down-start", number);
    if (!engine->CanSend(station))
        return true;
    const TransferEnd end = RunTransfer(station, kCmdDownload);
    if (!StillThere(project, station))
        return false;
    if (end != TransferEnd::kComplete) {
        EndedShort(end, "tip-down-error", number);
        return false;
    }
    Say("tip-down-ok", number);
    Say("tip-save-start");
    // A failed save is told by its report, in its place.
    if (RunTransfer(station, kCmdSave) == TransferEnd::kComplete && StillThere(project, station))
        Say("tip-save-ok");
    return true;
}

bool StationFlows::Upload(CQorDataBase* station) {
    CProjMana* project = m_front.Project();
    if (!EngineOf(project) || !project->IsLiveStation(station))
        return false;
    const int number = station->m_nStation;
    Say("tip-up-start", number);
    const TransferEnd end = RunTransfer(station, kCmdUpload);
    if (!StillThere(project, station))
        return false;
    if (end != TransferEnd::kComplete) {
        EndedShort(end, "tip-up-error", number);
        return false;
    }
    m_uploaded.push_back(station);
    m_front.StationUploaded(station);
    Say("tip-up-ok", number);
    return true;
}

std::vector<CQorDataBase*>
StationFlows::UploadKeepingOnFailure(const std::vector<CQorDataBase*>& stations,
                                     const std::function<void()>& run) {
    CProjMana* project = m_front.Project();
    if (!project)
        return {};
    std::vector<std::pair<CQorDataBase*, std::vector<std::uint8_t>>> before;
    for (CQorDataBase* station : stations)
        if (project->IsLiveStation(station))
            before.emplace_back(station, station->SaveImage());
    m_uploaded.clear();
    run();
    std::vector<CQorDataBase*> uploaded;
    std::swap(uploaded, m_uploaded);
    // The project may have gone while the run waited (the desktop program runs dialogs).
    if (m_front.Project() != project)
        return {};
    for (auto& [station, image] : before) {
        if (!project->IsLiveStation(station) ||
            std::find(uploaded.begin(), uploaded.end(), station) != uploaded.end())
            continue;
        // A step that ran on after a cancel ends before the values go back.
        if (CCmdModBus* engine = project->Engine())
            engine->RemoveStation(station);
        if (station->SaveImage() == image)
            continue;
        station->LoadImage(image);
        m_front.StationRestored(station);
    }
    uploaded.erase(
        std::remove_if(uploaded.begin(), uploaded.end(),
                       [&](const CQorDataBase* s) { return !project->IsLiveStation(s); }),
        uploaded.end());
    return uploaded;
}

bool StationFlows::FactoryReset(CQorDataBase* station) {
    CProjMana* project = m_front.Project();
    CCmdModBus* engine = EngineOf(project);
    if (!engine || !project->IsLiveStation(station))
        return false;
    m_front.StopLine();
    m_portLost = false;
    station->m_nFactoryReset = 1;
    Say("tip-resetting");
    const bool reset = RunTransfer(station, kCmdReset) == TransferEnd::kComplete;
    if (!reset || !StillThere(project, station))
        return false;
    Say("tip-reset-ok");
    return Upload(station);
}

int StationFlows::DownloadEach(const std::vector<CQorDataBase*>& stations, bool stopAtFailure) {
    return RunEach(stations, stopAtFailure, &StationFlows::Download);
}

int StationFlows::UploadEach(const std::vector<CQorDataBase*>& stations, bool stopAtFailure) {
    return RunEach(stations, stopAtFailure, &StationFlows::Upload);
}

int StationFlows::RunEach(const std::vector<CQorDataBase*>& stations, bool stopAtFailure,
                          bool (StationFlows::*run)(CQorDataBase*)) {
    // A station the user deleted meanwhile (the desktop program runs dialogs in between) is
    // passed over.
    const CProjMana* project = m_front.Project();
    int failed = 0;
    int position = 0;
    for (CQorDataBase* station : stations) {
        ++position;
        if (!StillThere(project, station))
            continue;
        m_transfer.SetBatch(position, static_cast<int>(stations.size()));
        if (!(this->*run)(station)) {
            ++failed;
            // Without the port nothing else gets through: the stations left count as failed
            // without one more report each.
            if (m_portLost) {
                failed += static_cast<int>(stations.size()) - position;
                break;
            }
            // A module of another model is that station's matter alone: the line works, and the
            // others are what the project says they are, or are found out in their turn.
            if (stopAtFailure && !m_failedForModel)
                break;
        }
    }
    m_transfer.SetBatch(0, 0);
    m_front.TransfersEnded();
    return failed;
}

bool StationFlows::MonitorOnce(CQorDataBase* station) {
    CProjMana* project = m_front.Project();
    if (!EngineOf(project) || !project->IsLiveStation(station) || station->m_bMonitoring)
        return false;
    return RunTransfer(station, kCmdMonitor) == TransferEnd::kComplete;
}

bool StationFlows::Identify(CQorDataBase* station) {
    CProjMana* project = m_front.Project();
    if (!EngineOf(project) || !project->IsLiveStation(station))
        return false;
    return RunTransfer(station, kCmdIdentify) == TransferEnd::kComplete;
}

std::unique_ptr<CQorDataBase> StationFlows::ReadModule(CQorDataBase* station) {
    CProjMana* project = m_front.Project();
    CCmdModBus* engine = EngineOf(project);
    if (!engine || !project->IsLiveStation(station))
        return nullptr;
    std::unique_ptr<CQorDataBase> scratch = MakeStation(station->m_nModel, station->m_nStation);
    if (!scratch)
        return nullptr;
    // Reports still on their way belong to earlier work; none may count for this transfer.
    m_front.DeliverWaitingReports();
    m_scratch = scratch.get();
    const bool done = RunTransfer(m_scratch, kCmdUpload) == TransferEnd::kComplete;
    if (!StillThere(project, station)) {
        // The project went, and its engine with it: nothing runs on the scratch object any more.
        m_scratch = nullptr;
        return nullptr;
    }
    if (!done)
        m_front.StopLine();
    // Nothing more runs for the scratch object; a command of it still under way reports a key
    // that no station has once the object is gone.
    engine->RemoveStation(m_scratch);
    m_front.DeliverWaitingReports();
    m_scratch = nullptr;
    if (!done)
        return nullptr;
    return scratch;
}

StationFlows::CompareWalk
StationFlows::CompareEach(const std::vector<CQorDataBase*>& stations,
                          const std::function<void(CQorDataBase*)>& reading) {
    CompareWalk walk;
    const CProjMana* project = m_front.Project();
    for (CQorDataBase* station : stations) {
        if (!StillThere(project, station))
            continue;
        if (reading)
            reading(station);
        std::unique_ptr<CQorDataBase> module = ReadModule(station);
        if (!StillThere(project, station))
            continue;
        if (!module) {
            // Another model at the number: that is the station's difference, and the first.
            if (m_failedForModel)
                walk.differences.push_back(ModelDifference(*station, m_loc));
            else
                walk.unread.push_back(station->m_nStation);
            if (m_portLost)
                break; // said once; the others would only fail to open the port
            continue;
        }
        std::vector<SettingDifference> found = CompareStations(*station, *module, m_loc);
        if (found.empty())
            continue;
        walk.differences.insert(walk.differences.end(), found.begin(), found.end());
        walk.modules.emplace_back(station, std::move(module));
    }
    return walk;
}

void StationFlows::StartMonitorAll() {
    CProjMana* project = m_front.Project();
    CCmdModBus* engine = EngineOf(project);
    if (!engine)
        return;
    const std::vector<CQorDataBase*> stations = m_front.StationsInOrder();
    if (stations.empty()) {
        m_front.Output(m_loc.GetExtString("monitor-no-stations"));
        return;
    }
    // Stations already monitored keep their rounds; the others join them.
    bool running = false;
    std::vector<CQorDataBase*> joining;
    for (CQorDataBase* station : stations) {
        if (!project->IsLiveStation(station))
            continue;
        if (station->m_bMonitoring)
            running = true;
        else
            joining.push_back(station);
    }
    if (joining.empty())
        return;
    if (!running) {
        // A new session reports each station's errors once again and starts its rounds afresh.
        m_reportedStatus.clear();
        m_lastQueued.clear();
        m_cursor = 0;
        m_round = 0;
        m_roundStartMs = 0;
        m_othersSinceSelected = 0;
        m_portLost = false;
        m_toldPortProblem.clear();
        m_toldWrongModel.clear();
    }
    // The user starts it after whatever was told: a lost port whose report never reached here
    // (it came while reports were ignored, or for a station since deleted) must not keep the
    // engine from taking the passes.
    engine->AcknowledgePortLoss();
    Say("tip-monitor-start");
    for (CQorDataBase* station : joining) {
        station->m_bMonitoring = 1;
        station->m_noAnswerSinceMs = 0;
        station->m_lastAnswerMs = 0;
        station->m_lineProblem.clear();
        m_front.MonitoringChanged(station, true);
    }
    FeedMonitoring();
}

void StationFlows::StopMonitorAll() {
    CProjMana* project = m_front.Project();
    if (!project)
        return;
    m_front.StopLine();
    for (CQorDataBase* station : m_front.StationsInOrder()) {
        if (!project->IsLiveStation(station) || !station->m_bMonitoring)
            continue;
        station->m_bMonitoring = 0;
        m_front.MonitoringChanged(station, false);
    }
}

void StationFlows::MonitorTick() {
    FeedMonitoring();
}

bool StationFlows::Due(const CQorDataBase* station, std::int64_t nowMs) const {
    if (station->m_noAnswerSinceMs == 0 && station->m_wrongModel.empty())
        return true;
    // A silent station costs the line its whole reply time-out on every attempt: it is tried
    // again once a round, and not more often than every m_retryMs. So is a module of another
    // model (only its ident words are read), which would otherwise keep a short line busy.
    const auto last = m_lastQueued.find(station->m_nStation);
    return last == m_lastQueued.end() ||
           (last->second.round < m_round && nowMs - last->second.ms >= m_retryMs);
}

void StationFlows::Queued(const CQorDataBase* station, std::int64_t nowMs) {
    m_lastQueued[station->m_nStation] = LastQueued{nowMs, m_round};
}

CQorDataBase* StationFlows::NextToPoll(std::int64_t nowMs) {
    CProjMana* project = m_front.Project();
    if (!project)
        return nullptr;
    std::vector<CQorDataBase*> monitored;
    for (CQorDataBase* station : m_front.StationsInOrder())
        if (project->IsLiveStation(station) && station->m_bMonitoring)
            monitored.push_back(station);
    if (monitored.empty())
        return nullptr;
    if (m_round == 0) {
        m_round = 1;
        m_roundStartMs = nowMs;
    }

    // The selected station, while its page is on screen, comes between every two others (after
    // each one when there is only one other), so its page stays fresh whatever the line's length.
    CQorDataBase* selected = m_front.SelectedStation();
    const bool interleave = selected && selected->m_bMonitoring &&
                            project->IsLiveStation(selected) && m_front.PollSelected();
    const int others = static_cast<int>(monitored.size()) - (interleave ? 1 : 0);
    if (interleave && m_othersSinceSelected >= std::min(2, others) && Due(selected, nowMs)) {
        m_othersSinceSelected = 0;
        Queued(selected, nowMs);
        return selected;
    }
    // The walk goes on where it stopped; reaching the end begins the next round. Two turns
    // over the list find every station that is due.
    for (std::size_t tried = 0; tried <= 2 * monitored.size(); ++tried) {
        if (m_cursor >= monitored.size()) {
            // The next round begins no sooner than the shortest time between two rounds' starts.
            if (m_roundIntervalMs > 0 && nowMs - m_roundStartMs < m_roundIntervalMs)
                return nullptr;
            m_cursor = 0;
            ++m_round;
            m_roundStartMs = nowMs;
        }
        CQorDataBase* station = monitored[m_cursor++];
        if (interleave && station == selected)
            continue;
        if (!Due(station, nowMs))
            continue;
        ++m_othersSinceSelected;
        Queued(station, nowMs);
        return station;
    }
    if (interleave && Due(selected, nowMs)) {
        m_othersSinceSelected = 0;
        Queued(selected, nowMs);
        return selected;
    }
    return nullptr;
}

void StationFlows::FeedMonitoring() {
    CCmdModBus* engine = EngineOf(m_front.Project());
    if (!engine)
        return;
    const std::int64_t now = SteadyMs();
    // One pass under way and one behind it: a pass is four commands.
    constexpr std::size_t kPassSteps = 4;
    // After a lost port the engine takes no pass until its report has been handled here, which
    // ends monitoring; the loss may be found while this loop runs, and feeding on would spin.
    while (engine->QueueSize() <= kPassSteps && !engine->PortLossUnacknowledged()) {
        CQorDataBase* next = NextToPoll(now);
        if (next) {
            engine->Post(next, kCmdMonitor);
            continue;
        }
        // Nothing due: every monitored station is silent and waits for its next try, or the
        // next round waits for its start.
        std::int64_t wait = -1;
        if (m_roundIntervalMs > 0 && m_round > 0)
            wait = std::max<std::int64_t>(m_roundStartMs + m_roundIntervalMs - now, 1);
        for (const auto& entry : m_lastQueued) {
            const CQorDataBase* station = m_front.Project()->Station(entry.first);
            if (!station || !station->m_bMonitoring)
                continue;
            const std::int64_t left = entry.second.ms + m_retryMs - now;
            if (wait < 0 || left < wait)
                wait = left;
        }
        if (wait >= 0)
            m_front.MonitorWakeAfter(static_cast<int>(std::max<std::int64_t>(wait, 1)));
        break;
    }
}

void StationFlows::ReportDeviceErrors(const CQorDataBase* station) {
    const std::vector<std::string> lines =
        DeviceErrorReport(station, StationLabelOf(m_front.Project(), station, m_loc),
                          ReportTime(std::time(nullptr)), m_loc);
    if (lines.empty())
        return;
    for (const std::string& line : lines)
        m_front.Output(line);
    m_front.DeviceErrorsReported(station);
}

void StationFlows::ReportDeviceErrorsOnChange(const CQorDataBase* station) {
    const std::uint16_t status = StatusWordOf(station);
    const auto last = m_reportedStatus.find(station->m_nStation);
    const std::uint16_t before = last == m_reportedStatus.end() ? 0 : last->second;
    if (status == before)
        return;
    m_reportedStatus[station->m_nStation] = status;
    if (status != 0) {
        ReportDeviceErrors(station);
        return;
    }
    m_front.Output(ReportTime(std::time(nullptr)));
    m_front.Output(FormatText(m_loc.GetExtString("dev-errors-cleared"),
                              {StationLabelOf(m_front.Project(), station, m_loc)}));
}

CQorDataBase* StationFlows::StationOf(const StationKey& key) {
    if (m_scratch && KeyOf(m_scratch) == key)
        return m_scratch;
    CProjMana* project = m_front.Project();
    CQorDataBase* station = project ? project->Station(key.number) : nullptr;
    return station && station->Generation() == key.generation ? station : nullptr;
}

void StationFlows::TellEchoWhileOff(const CommandReport& report) {
    if (!report.lineEchoes) {
        if (!report.openFailed)
            m_toldEchoWhileOff = false;
        return;
    }
    if (m_toldEchoWhileOff)
        return;
    m_toldEchoWhileOff = true;
    CProjMana* project = m_front.Project();
    const int port = project ? project->Serial().Port : 0;
    m_front.Output(
        FormatText(m_loc.GetExtString("echo-off-line-echoes"), {"COM" + std::to_string(port)}));
}

void StationFlows::OnReport(const CommandReport& report) {
    TellEchoWhileOff(report);
    CQorDataBase* station = StationOf(report.station);
    // A lost port is the line's news, whichever station's command found it: the engine has
    // dropped every command and waits for it to be taken.
    if (report.failed && report.linkResult == MB_PORT_LOST) {
        OnPortLost(station, report);
        return;
    }
    if (!station) {
        // Its station was replaced or deleted (Reset All while monitoring): nothing of it counts,
        // but the rounds of the others go on, fed as after any pass.
        if (report.monitoring)
            FeedMonitoring();
        return;
    }
    if (report.identity.read)
        NoteIdentity(station, report.identity);
    if (report.failed) {
        OnCommandFailed(station, report);
        return;
    }
    ApplyReadValues(*station, report);
    OnCommandDone(station, report);
}

void StationFlows::OnCommandDone(CQorDataBase* station, const CommandReport& report) {
    if (m_transfer.OnStepDone(station, report.step))
        m_front.TransferAdvanced(m_transfer);
    if (station->m_bMonitoring)
        OnMonitorStepDone(station, report);
}

void StationFlows::OnMonitorStepDone(CQorDataBase* station, const CommandReport& report) {
    if (report.step == kStepMonitor4) {
        station->m_lastAnswerMs = report.wallMs;
        m_toldPortProblem.clear(); // the port is open again
        if (!station->m_lineProblem.empty()) {
            station->m_lineProblem.clear();
            m_front.PortNotOpenChanged(station);
        }
        if (station->m_noAnswerSinceMs != 0) {
            station->m_noAnswerSinceMs = 0;
            m_front.Output(FormatText(m_loc.GetExtString("monitor-answers-again"),
                                      {StationLabelOf(m_front.Project(), station, m_loc)}));
        }
        m_front.MonitorPassRead(station, report.wallMs);
        if (station == m_front.SelectedStation())
            m_front.MonitorPassDone(station);
        ReportDeviceErrorsOnChange(station);
    }
    FeedMonitoring();
}

std::string StationFlows::FailureHeadline(int station, int linkResult,
                                          const std::string& problem) const {
    if (problem.empty())
        return TipText(m_loc, "tip-send-error", station);
    if (linkResult == MB_LINE_ECHO_FAULT || linkResult == MB_LINE_NO_ECHO)
        return FormatText(m_loc.GetExtString(linkResult == MB_LINE_NO_ECHO ? "no-echo-station"
                                                                           : "echo-fault-station"),
                          {station});
    if (linkResult == MB_ENGINE_FAULT)
        return TipText(m_loc, "tip-send-error", station);
    return FormatText(m_loc.GetExtString("port-open-station"), {station});
}

std::string StationFlows::LineProblem(const CommandReport& report) const {
    if (report.linkResult == MB_ENGINE_FAULT)
        return FormatText(m_loc.GetExtString("engine-fault"), {report.fault});
    // Whatever the open answered (a refused setting as much as a missing device), the port's
    // own trouble is the news, not the station's.
    if (report.openFailed)
        return PortProblemText(m_loc, report.openFailure);
    // The request's own echo before every reply, on a port told to expect none: that is what
    // to fix, not the station's number or the bit rate.
    if (report.lineEchoes &&
        (report.linkResult == MB_ERR_NO_REPLY || report.linkResult == MB_ERR_CHECKSUM ||
         report.linkResult == MB_ERR_FRAME))
        return m_loc.GetExtString("echo-off-hint");
    return LinePortProblem(m_loc, report.linkResult, report.openFailure, report.portLoss);
}

void StationFlows::OnMonitorFailed(CQorDataBase* station, const CommandReport& report) {
    // The station stays monitored: it is tried again in the rounds to come and comes back by
    // itself. The output says once that it stopped answering, not at every try.
    const int linkResult = report.linkResult;
    const std::string problem = LineProblem(report);
    // The next try is counted from the end of this one, which may have waited in the queue
    // behind another pass: the line is never given to a silent station more often than that.
    m_lastQueued[station->m_nStation].ms = report.steadyMs;
    if (report.openFailed) {
        // Nothing reached the station: the port is the news, told once for the line however
        // many stations wait for it, and the station is marked as such rather than silent.
        const std::string why = problem.empty() ? LinkResultWord(m_loc, linkResult) : problem;
        if (why != m_toldPortProblem) {
            m_toldPortProblem = why;
            m_front.Output(why);
        }
        const bool changed = station->m_lineProblem != why;
        station->m_lineProblem = why;
        if (station->m_noAnswerSinceMs == 0)
            station->m_noAnswerSinceMs =
                station->m_lastAnswerMs != 0 ? station->m_lastAnswerMs : report.wallMs;
        if (changed)
            m_front.PortNotOpenChanged(station);
    } else if (station->m_noAnswerSinceMs == 0 || !station->m_lineProblem.empty()) {
        // The port opened, and the station did not answer: silent since its last answer.
        if (!station->m_lineProblem.empty()) {
            station->m_lineProblem.clear();
            station->m_noAnswerSinceMs = 0;
            m_front.PortNotOpenChanged(station);
        }
        // Silent since its last answer; one that never answered, since this try.
        station->m_noAnswerSinceMs =
            station->m_lastAnswerMs != 0 ? station->m_lastAnswerMs : report.wallMs;
        m_front.Output(FailureHeadline(station->m_nStation, linkResult, problem));
        m_front.Output(problem.empty() ? m_loc.GetExtString("send-error-hint") : problem);
    }
    // The recording says why in a few words: the link's result, or why the port did not open.
    m_front.MonitorPassFailed(
        station, problem.empty() ? LinkResultWord(m_loc, linkResult) : problem, report.wallMs);
    if (station == m_front.SelectedStation())
        m_front.MonitorPassDone(station);
    FeedMonitoring();
}

void StationFlows::OnPortLost(CQorDataBase* station, const CommandReport& report) {
    m_portLost = true;
    // Whatever ran on the line ends: the engine has dropped every command. A transfer ends
    // through its workflow, which silences the line itself; monitoring ends here, as Stop
    // Monitor All would end it (the pages no longer say the modules run).
    const bool transfer = m_transfer.Running();
    if (transfer && m_transfer.OnStationFailed(m_transfer.Station()))
        m_front.TransferFailed(m_transfer);
    bool monitored = false;
    if (CProjMana* project = m_front.Project())
        for (auto& entry : project->Stations())
            monitored = monitored || entry.second->m_bMonitoring;
    if (!transfer)
        m_front.StopLine();
    // Monitoring ends for every station at once: the engine has dropped their commands.
    if (CProjMana* project = m_front.Project())
        for (auto& entry : project->Stations()) {
            CQorDataBase* dropped = entry.second.get();
            if (!dropped->m_bMonitoring)
                continue;
            dropped->m_bMonitoring = 0;
            m_front.MonitoringChanged(dropped, false);
            m_front.MonitoredStationDropped(dropped);
        }
    // From here on the stations are known not monitored, so the engine may queue passes again.
    if (CCmdModBus* engine = EngineOf(m_front.Project()))
        engine->AcknowledgePortLoss();
    std::string text = LineProblem(report);
    if (text.empty()) {
        CProjMana* project = m_front.Project();
        const int port = project ? project->Serial().Port : 0;
        text = FormatText(m_loc.GetExtString("port-lost"), {"COM" + std::to_string(port)});
    }
    m_front.Output(text);
    // A box only for an operation the user has running; a command that ran on after it ended
    // has nothing to interrupt.
    CQorDataBase* subject = transfer ? m_transfer.Station() : station;
    if ((transfer || monitored) && subject)
        m_front.CommandFailed(subject, text, report);
}

void StationFlows::OnCommandFailed(CQorDataBase* station, const CommandReport& report) {
    const int linkResult = report.linkResult;
    // Every operation starts by clearing the mark, so a failure while it is set comes from a
    // command that was on its way when the port went (a poll of the selected station, for which
    // the engine opened the port again, in vain): the one report has said it all.
    if (m_portLost && !m_transfer.Running())
        return;
    if (report.monitoring) {
        // After Stop Monitor All, or once another operation took the line, the report of a pass
        // that was under way says nothing new.
        if (station->m_bMonitoring && linkResult == MB_WRONG_MODEL)
            OnMonitorWrongModel(station, report);
        else if (station->m_bMonitoring)
            OnMonitorFailed(station, report);
        return;
    }
    const bool ours = m_transfer.OnStationFailed(station);
    if (ours)
        m_front.TransferFailed(m_transfer);
    if (linkResult == MB_WRONG_MODEL) {
        // The station's number answers, but not as the project's model: the text names both and
        // what to do, which is all there is to say.
        m_failedForModel = m_failedForModel || ours;
        const std::string text = WrongModelText(m_loc, station->m_nStation, report.identity);
        m_front.Output(text);
        if (ours)
            m_front.CommandFailed(station, text, report);
        return;
    }
    // What an engineer checks when a module does not answer as it should; when the port itself
    // could not be opened, why (the line's settings are not the matter then, and nothing went
    // out that could have timed out).
    const std::string problem = LineProblem(report);
    const std::string text = FailureHeadline(station->m_nStation, linkResult, problem);
    const std::string hint = problem.empty() ? m_loc.GetExtString("send-error-hint") : problem;
    m_front.Output(text);
    m_front.Output(hint);
    // Only the operation under way may interrupt the user; a command that ran on after the user
    // gave up is told in the output alone.
    if (ours)
        m_front.CommandFailed(station, problem.empty() ? text : text + "\n\n" + problem, report);
}

void StationFlows::NoteIdentity(CQorDataBase* station, const ModuleIdentity& identity) {
    ApplyIdentity(station, identity);
    // A module read goes into a scratch object; the project's station is the same module.
    if (station == m_scratch) {
        CProjMana* project = m_front.Project();
        CQorDataBase* live = project ? project->Station(station->m_nStation) : nullptr;
        if (live && live != station)
            ApplyIdentity(live, identity);
    }
}

void StationFlows::ApplyIdentity(CQorDataBase* station, const ModuleIdentity& identity) {
    const std::string wrong = identity.Fits() ? std::string() : WrongModelShort(m_loc, identity);
    const bool changed = !station->m_identified || station->m_moduleModel != identity.model ||
                         station->m_moduleFirmware != identity.firmware ||
                         station->m_identRefused != identity.refused ||
                         station->m_wrongModel != wrong;
    const bool fitsAgain = wrong.empty() && !station->m_wrongModel.empty();
    station->m_identified = true;
    station->m_moduleModel = identity.model;
    station->m_moduleFirmware = identity.firmware;
    station->m_identRefused = identity.refused;
    station->m_wrongModel = wrong;
    if (fitsAgain && station->m_bMonitoring && m_toldWrongModel.erase(station->m_nStation) > 0)
        m_front.Output(FormatText(m_loc.GetExtString("model-fits-again"),
                                  {StationLabelOf(m_front.Project(), station, m_loc)}));
    if (changed && station != m_scratch)
        m_front.ModuleIdentified(station);
}

void StationFlows::OnMonitorWrongModel(CQorDataBase* station, const CommandReport& report) {
    // The module answered: the port is open and the station is not silent, but nothing of it is
    // read but its ident words, once a round, until the module fits the project again.
    m_lastQueued[station->m_nStation].ms = report.steadyMs;
    m_toldPortProblem.clear();
    if (!station->m_lineProblem.empty()) {
        station->m_lineProblem.clear();
        m_front.PortNotOpenChanged(station);
    }
    station->m_noAnswerSinceMs = 0;
    const std::string text = WrongModelText(m_loc, station->m_nStation, report.identity);
    std::string& told = m_toldWrongModel[station->m_nStation];
    if (told != text) {
        told = text;
        m_front.Output(text);
    }
    m_front.MonitorPassFailed(station, station->m_wrongModel, report.wallMs);
    if (station == m_front.SelectedStation())
        m_front.MonitorPassDone(station);
    FeedMonitoring();
}

} // namespace kel
