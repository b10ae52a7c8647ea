#include "CliProject.h"

#include "workflow/OutputFormat.h"

#include "CliLanguage.h"
#include "CliPublish.h"

#include "data/CQorDataBase.h"
#include "engine/ModbusLinkCalls.h"
#include "i18n/FormatText.h"
#include "i18n/LanguageFile.h"
#include "i18n/PieLocalizer.h"
#include "link/LinkHealth.h"
#include "link/LinkResult.h"
#include "link/ModbusLink.h"
#include "project/CProjMana.h"
#include "project/ProjectBackup.h"
#include "workflow/BusScan.h"
#include "workflow/LinkTexts.h"
#include "workflow/MonitorRecorder.h"
#include "workflow/MonitorValues.h"
#include "workflow/ReportQueue.h"
#include "workflow/StationCompare.h"
#include "workflow/StationFlows.h"
#include "workflow/StationTexts.h"
#include "workflow/WorkflowFront.h"

#include <tinyxml2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

namespace kel {

namespace {

const char* const kProgram = "kelbridge-cli: ";

// Set by a signal handler: lock-free, so the handler may touch it.
std::atomic<bool> g_stopMonitoring{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the stop flag is set by a signal handler");

// A setting's value for a record: a whole number as a number (so that a negative value is not
// taken for a formula by the CSV writer), anything else as its text.
OutputValue ValueOf(const std::string& text) {
    if (text.empty() || text.size() > 9)
        return text;
    std::size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size())
        return text;
    for (std::size_t k = i; k < text.size(); ++k)
        if (text[k] < '0' || text[k] > '9')
            return text;
    return std::stoi(text);
}

// The command line as a front end of the station workflows: the course of an operation on
// stdout (stderr when stdout carries records), failures with their reason on stderr, the
// engine's reports taken from a queue.
class CliFront : public IWorkflowFront {
public:
    CliFront(CProjMana& project, ReportQueue& reports, const PieLang::PieLocalizer& loc,
             std::ostream& lines, std::ostream& err)
        : m_project(project), m_reports(reports), m_loc(loc), m_lines(lines), m_err(err) {}

    void SetFlows(StationFlows* flows) { m_flows = flows; }
    // Stations whose commands failed.
    const std::set<int>& Failed() const { return m_failed; }
    CProjMana* Project() override { return &m_project; }

    void Output(const std::string& line) override {
        if (m_stamp)
            m_lines << IsoTimeStampNow() << ' ';
        m_lines << line << '\n';
        m_lines.flush();
    }

    void CommandFailed(CQorDataBase* station, const std::string&,
                       const CommandReport& report) override {
        const int linkResult = report.linkResult;
        const int number = station->m_nStation;
        m_failed.insert(number);
        m_err << kProgram << "station " << number << ": " << LinkResultText(linkResult);
        if (report.openFailed) {
            if (!report.openFailure.reason.empty())
                m_err << " -- " << report.openFailure.reason;
        } else if (linkResult == MB_PORT_LOST) {
            m_err << " -- " << PortLossReason(report.portLoss);
        } else if (linkResult == MB_ENGINE_FAULT) {
            m_err << " -- " << report.fault;
        } else if (linkResult == MB_WRONG_MODEL) {
            m_err << " -- " << WrongModelShort(m_loc, report.identity);
        } else if (const std::string advice = EchoAdvice(linkResult, report.lineEchoes);
                   !advice.empty()) {
            m_err << " -- " << advice;
        }
        m_err << '\n';
        m_err.flush();
    }

    void StopLine() override { m_project.Engine()->ClearQueue(); }

    void RunTransfer(const TransferTracker& transfer) override {
        // The engine reports every command it takes, done or failed, so this ends.
        while (transfer.Running())
            m_reports.WaitAndDeliver(*m_flows, 1000);
    }

    void TransferAdvanced(const TransferTracker& transfer) override {
        if (transfer.Kind() != kCmdDownload && transfer.Kind() != kCmdUpload)
            return;
        const char* key = transfer.Kind() == kCmdDownload ? "tip-down-note" : "tip-up-note";
        Output(TipText(m_loc, key, transfer.Station()->m_nStation) + ": " +
               std::to_string(transfer.StepsDone()) + "/" + std::to_string(transfer.Steps()));
    }

    void TransferFailed(const TransferTracker&) override {}

    void QueueSave(CQorDataBase* station) override { m_project.Engine()->Post(station, kCmdSave); }

    void DeliverWaitingReports() override { m_reports.DeliverWaiting(*m_flows); }

    std::vector<CQorDataBase*> StationsInOrder() override { return m_chosen; }

    // --- monitoring ---
    // The stations of this run, in the order monitoring walks them.
    void SetStations(std::vector<CQorDataBase*> stations) { m_chosen = std::move(stations); }
    // What a monitor pass's end is handed to (the rows, the publisher).
    std::function<void(CQorDataBase*, std::int64_t)> passRead;
    std::function<void(CQorDataBase*, const std::string&, std::int64_t)> passFailed;
    void MonitorPassRead(CQorDataBase* station, std::int64_t wallMs) override {
        if (passRead)
            passRead(station, wallMs);
    }
    void MonitorPassFailed(CQorDataBase* station, const std::string& reason,
                           std::int64_t wallMs) override {
        if (passFailed)
            passFailed(station, reason, wallMs);
    }
    void MonitorWakeAfter(int ms) override {
        m_wakeAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        m_wakePending = true;
    }
    // While monitoring, each line of the output is stamped with the time: a service's journal,
    // or a log file, says when a station went silent and when it answered again.
    void StampLines(bool stamp) { m_stamp = stamp; }
    // Hands the engine's reports to the workflows for up to timeoutMs, and their wake-up when it
    // is due; false when nothing came.
    bool Pump(int timeoutMs) {
        if (m_wakePending) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= m_wakeAt) {
                m_wakePending = false;
                m_flows->MonitorTick();
                return true;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(m_wakeAt - now).count();
            timeoutMs = std::min<int>(timeoutMs, static_cast<int>(left) + 1);
        }
        return m_reports.WaitAndDeliver(*m_flows, timeoutMs);
    }

private:
    CProjMana& m_project;
    ReportQueue& m_reports;
    const PieLang::PieLocalizer& m_loc;
    std::ostream& m_lines;
    std::ostream& m_err;
    StationFlows* m_flows = nullptr;
    std::set<int> m_failed;
    std::vector<CQorDataBase*> m_chosen;
    std::chrono::steady_clock::time_point m_wakeAt;
    bool m_wakePending = false;
    bool m_stamp = false;
};

// One run on a project: the language, the project with its engine, the workflows.
class ProjectRun {
public:
    ProjectRun(const CliOptions& o, ModbusLink& link, std::ostream& out, std::ostream& err)
        : m_o(o), m_link(link), m_calls(link), m_out(out), m_err(err) {
        ParseOutputFormat(o.format, m_format);
    }

    int Run();

private:
    bool OpenLanguage();
    bool OpenProject();
    bool ChooseStations();
    void StartWorkflows();

    int ShowProject();
    int Download();
    int Upload();
    int FactoryReset();
    int Monitor();
    int MonitorRounds(MonitorRecorder* rows);
    int Compare();
    // monitor --publish: the publisher, connecting; false (said on stderr) when it cannot be.
    bool StartPublishing();
    // After a station's pass: its state to the broker; `failure` says why a pass that failed
    // did.
    void PublishStation(CQorDataBase* station, long pass, bool ok, const std::string& failure);
    // The publisher's due work and notices; between passes as well, so health and the
    // connection's course are not held up by a long interval. A refused login ends the run.
    void PollPublishing();
    // The run's outcome, or kExitLoginRefused.
    int EndPublishing(int outcome);
    std::string SiteName(int number) const;

    // Saves the project after modules were read into it; false (with the reason) when it could
    // not be written.
    bool SaveProject();
    int Outcome(int failedStations) const;
    std::ostream& Lines() { return m_format == OutputFormat::kText ? m_out : m_err; }

    const CliOptions& m_o;
    ModbusLink& m_link;
    ModbusLinkCalls m_calls;
    std::ostream& m_out;
    std::ostream& m_err;
    OutputFormat m_format = OutputFormat::kText;

    std::unique_ptr<tinyxml2::XMLDocument> m_langDoc;
    PieLang::PieLocalizer m_loc;
    ReportQueue m_reports;
    std::unique_ptr<CProjMana> m_project;
    SerialSettings m_line; // the project's line, with this run's port
    std::vector<CQorDataBase*> m_stations;
    std::unique_ptr<CliFront> m_front;
    std::unique_ptr<StationFlows> m_flows;

    std::unique_ptr<BridgePublishing> m_publishing;
};

bool ProjectRun::OpenLanguage() {
    if (!OpenCliLanguage(m_o.langFile, m_langDoc, m_err))
        return false;
    m_loc.Attach(m_langDoc.get());
    return true;
}

bool ProjectRun::OpenProject() {
    const std::string& file = m_o.projectFile;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::u8path(file), ec)) {
        m_err << kProgram << file << ": no such project file\n";
        return false;
    }
    m_project = std::make_unique<CProjMana>(&m_reports, m_calls);
    m_project->Init(file, "", "");
    ProjectLoadReport report;
    if (!m_project->Load(&report)) {
        // The same words as the desktop program's: which file, where and what was wrong there.
        m_err << kProgram << ProjectLoadErrorText(report.error, m_loc) << '\n';
        return false;
    }
    for (const ProjectLoadNotice& n : report.notices)
        m_err << kProgram << ProjectLoadNoticeText(n, m_loc) << '\n';
    // A station left out would be lost at the next save, and a script must not download a line
    // with a module missing: refuse the whole project instead.
    if (!report.skipped.empty()) {
        for (const SkippedSite& s : report.skipped)
            m_err << kProgram << file << ": station " << s.num << " (ConfigData \"" << s.configData
                  << "\") cannot be loaded: " << SkippedSiteText(s.reason) << '\n';
        m_err << kProgram << file << ": project not used; nothing was changed\n";
        return false;
    }
    m_line = m_project->Serial();
    if (m_o.portGiven)
        m_line.Port = m_o.port;
    m_project->Engine()->Attach(&m_reports, &m_line);
    return true;
}

bool ProjectRun::ChooseStations() {
    std::set<int> wanted(m_o.stations.begin(), m_o.stations.end());
    for (int number : wanted) {
        if (!m_project->Station(number)) {
            m_err << kProgram << m_o.projectFile << ": no station " << number
                  << " in the project\n";
            return false;
        }
    }
    // Station by station in number order.
    for (const auto& entry : m_project->Stations())
        if (wanted.empty() || wanted.count(entry.first))
            m_stations.push_back(entry.second.get());
    return true;
}

void ProjectRun::StartWorkflows() {
    m_front = std::make_unique<CliFront>(*m_project, m_reports, m_loc, Lines(), m_err);
    m_flows = std::make_unique<StationFlows>(*m_front, m_loc);
    m_front->SetFlows(m_flows.get());
    m_front->SetStations(m_stations);
}

int ProjectRun::Outcome(int failedStations) const {
    return failedStations > 0 || !m_front->Failed().empty() ? kExitFailed : kExitOk;
}

bool ProjectRun::SaveProject() {
    // The values read from the modules go over the project's files, which are kept first.
    const SaveOverResult result = SaveOverWithBackup(*m_project);
    if (result.outcome == SaveOverResult::kBackupFailed) {
        m_err << kProgram << m_o.projectFile << ": the project was not saved: its files could not "
              << "be backed up in " << result.backup.folder << " (" << result.backup.error
              << "); the files on disk are as they were\n";
        return false;
    }
    if (result.outcome == SaveOverResult::kSaved)
        return true;
    m_err << kProgram << m_o.projectFile
          << ": the project could not be written; the file on disk is as it was\n";
    return false;
}

int ProjectRun::Run() {
    if (!OpenLanguage() || !OpenProject() || !ChooseStations())
        return kExitBadInput;
    StartWorkflows();
    const std::string& c = m_o.command;
    if (c == "project")
        return ShowProject();
    if (c == "download")
        return Download();
    if (c == "upload")
        return Upload();
    if (c == "factory-reset")
        return FactoryReset();
    if (c == "compare")
        return Compare();
    return Monitor();
}

int ProjectRun::ShowProject() {
    const SerialSettings& s = m_project->Serial();
    std::map<int, const structSiteProp*> sites;
    for (const structSiteProp& site : m_project->Sites())
        sites.emplace(site.Num, &site);
    // With --identify, each module's ident words are read first: what is on the line beside what
    // the project says.
    int failed = 0;
    if (m_o.identify)
        for (CQorDataBase* station : m_stations)
            if (!m_flows->Identify(station)) {
                ++failed;
                if (m_flows->PortLost())
                    break; // said once; the others would only fail to open the port
            }
    // What the line said of the station's module: its model (or what it is instead) and firmware;
    // empty when it did not answer.
    auto module = [&](const CQorDataBase* station) -> std::pair<std::string, std::string> {
        if (!station->m_identified)
            return {};
        ModuleIdentity identity;
        identity.model = station->m_moduleModel;
        identity.refused = station->m_identRefused;
        return {ModuleWord(m_loc, identity),
                identity.refused ? std::string() : FirmwareText(station->m_moduleFirmware)};
    };
    if (m_format == OutputFormat::kText) {
        m_out << "project " << m_project->GetName() << '\n'
              << "line COM" << s.Port << " " << s.BaudRate << " bit/s, parity "
              << ParityName(s.Parity) << ", " << s.ByteSize << " data bits, "
              << StopBitsName(s.StopBit) << " stop bit(s), " << ModeName(s.Mode) << '\n';
        for (CQorDataBase* station : m_stations) {
            const structSiteProp* site = sites[station->m_nStation];
            m_out << "station " << station->m_nStation << " " << station->GetModelName() << " \""
                  << (site ? site->Name : "") << "\" " << (site ? site->ConfigData : "")
                  << ".config";
            if (m_o.identify) {
                const auto [model, firmware] = module(station);
                if (model.empty())
                    m_out << ", module not identified";
                else
                    m_out << ", module " << model
                          << (firmware.empty() ? "" : " firmware " + firmware);
            }
            m_out << '\n';
        }
        m_out.flush();
        return Outcome(failed);
    }
    // Records: the line's settings repeated on every station's record, so each stands alone.
    std::vector<std::string> columns = {"project",   "port",      "baud", "parity",
                                        "data_bits", "stop_bits", "mode", "station",
                                        "name",      "model",     "image"};
    if (m_o.identify)
        columns.insert(columns.end(), {"module", "firmware"});
    RecordWriter writer(m_out, m_format, std::move(columns));
    for (CQorDataBase* station : m_stations) {
        const structSiteProp* site = sites[station->m_nStation];
        std::vector<OutputValue> record = {m_project->GetName(),
                                           s.Port,
                                           s.BaudRate,
                                           ParityName(s.Parity),
                                           s.ByteSize,
                                           StopBitsName(s.StopBit),
                                           ModeName(s.Mode),
                                           int(station->m_nStation),
                                           site ? site->Name : "",
                                           station->GetModelName(),
                                           site ? site->ConfigData + ".config" : ""};
        if (m_o.identify) {
            const auto [model, firmware] = module(station);
            record.push_back(model.empty() ? OutputValue() : OutputValue(model));
            record.push_back(firmware.empty() ? OutputValue() : OutputValue(firmware));
        }
        writer.Write(std::move(record));
    }
    return Outcome(failed);
}

int ProjectRun::Download() {
    return Outcome(m_flows->DownloadEach(m_stations, false));
}

int ProjectRun::Upload() {
    // Said once when the port went; the stations left would only fail to open it.
    const std::vector<CQorDataBase*> uploaded = m_flows->UploadKeepingOnFailure(
        m_stations, [this] { m_flows->UploadEach(m_stations, false); });
    if (!uploaded.empty() && !SaveProject())
        return kExitFailed;
    return Outcome(static_cast<int>(m_stations.size() - uploaded.size()));
}

int ProjectRun::FactoryReset() {
    CQorDataBase* station = m_stations.front();
    bool reset = false;
    const std::vector<CQorDataBase*> uploaded =
        m_flows->UploadKeepingOnFailure({station}, [&] { reset = m_flows->FactoryReset(station); });
    if (!reset || uploaded.empty())
        return kExitFailed;
    return SaveProject() ? Outcome(0) : kExitFailed;
}

int ProjectRun::Monitor() {
    std::unique_ptr<MonitorRecorder> rows;
    if (m_format != OutputFormat::kText) {
        // The rows of a recording, in its columns: one layout for both.
        std::vector<std::uint16_t> models;
        for (CQorDataBase* station : m_stations)
            models.push_back(station->m_nModel);
        rows = std::make_unique<MonitorRecorder>();
        rows->StartOn(m_out, models, m_format);
    }
    if (!m_o.publishUrl.empty() && !StartPublishing())
        return kExitBadInput;
    return EndPublishing(MonitorRounds(rows.get()));
}

int ProjectRun::MonitorRounds(MonitorRecorder* rows) {
    // The desktop program's rounds: each station in turn with the queue kept topped up, a silent
    // one tried again at most every few seconds and told once, until every station has had its
    // passes (--passes 0: until ended by a signal; failures were told as they came, and only a
    // lost port is an outcome).
    const bool endless = m_o.passes == 0;
    std::map<int, long> passes;
    int failedPasses = 0;
    // A station's pass, counted; 0 for one beyond the passes asked for (the other stations'
    // rounds go on while a silent one waits for its next try), which is not told.
    auto passDone = [&](CQorDataBase* station) -> long {
        long& done = passes[station->m_nStation];
        return endless || done < m_o.passes ? ++done : 0;
    };
    m_front->passRead = [&](CQorDataBase* station, std::int64_t wallMs) {
        const long pass = passDone(station);
        if (pass == 0)
            return;
        PublishStation(station, pass, true, {});
        if (rows) {
            std::string error;
            rows->Record(station, SiteName(station->m_nStation), m_loc, error, wallMs);
            return;
        }
        std::ostringstream line;
        line << IsoTimeStamp(wallMs) << " station " << station->m_nStation << " "
             << station->GetModelName();
        for (const MonitorValue& v : MonitorValuesOf(station))
            line << ' ' << v.name << '=' << v.value;
        line << " status " << StatusWordHex(station);
        const std::string texts = StatusTextLine(station, m_loc);
        if (!texts.empty())
            line << ' ' << texts;
        m_out << line.str() << '\n';
        m_out.flush();
    };
    m_front->passFailed = [&](CQorDataBase* station, const std::string& reason,
                              std::int64_t wallMs) {
        const long pass = passDone(station);
        if (pass == 0)
            return;
        ++failedPasses;
        PublishStation(station, pass, false, reason);
        if (rows) {
            std::string error;
            rows->RecordFailure(station, SiteName(station->m_nStation), reason, error, wallMs);
        }
    };
    // Every station had its passes; one that does not answer (or is another model) is tried
    // only every few seconds, so once the rounds asked for are over, its tries so far do.
    auto finished = [&] {
        if (endless)
            return false;
        for (CQorDataBase* station : m_stations) {
            const bool waiting = station->m_noAnswerSinceMs != 0 ||
                                 !station->m_wrongModel.empty() || !station->m_lineProblem.empty();
            if (passes[station->m_nStation] < m_o.passes &&
                !(waiting && passes[station->m_nStation] > 0 && m_flows->Round() > m_o.passes))
                return false;
        }
        return true;
    };
    m_front->StampLines(true);
    m_flows->SetRoundIntervalMs(m_o.intervalMs);
    m_flows->StartMonitorAll();
    while (!finished() && !g_stopMonitoring.load() && !m_flows->PortLost()) {
        PollPublishing();
        // In short steps, so that an end asked for by a signal and the publisher's work are not
        // held up by a long wait.
        m_front->Pump(100);
    }
    const bool lost = m_flows->PortLost();
    m_flows->StopMonitorAll();
    // What was under way reports and is dropped: the stations are no longer monitored.
    m_project->Engine()->WaitIdle(10000);
    m_reports.DeliverWaiting(*m_flows);
    m_front->StampLines(false);
    m_front->passRead = nullptr;
    m_front->passFailed = nullptr;
    if (lost)
        return kExitFailed; // said once; no pass can go on without the port
    if (endless)
        return kExitOk;
    return failedPasses > 0 || !m_front->Failed().empty() ? kExitFailed : kExitOk;
}

std::string ProjectRun::SiteName(int number) const {
    const structSiteProp* site = m_project->SiteOf(number);
    return site ? site->Name : std::string();
}

bool ProjectRun::StartPublishing() {
    std::string error;
    m_publishing = BridgePublishing::Start(m_o, m_link, m_line.Port, *m_project, m_stations, error);
    if (!m_publishing) {
        m_err << kProgram << error << '\n';
        return false;
    }
    PollPublishing();
    return true;
}

void ProjectRun::PublishStation(CQorDataBase* station, long pass, bool ok,
                                const std::string& failure) {
    if (!m_publishing)
        return;
    m_publishing->AfterPass(station, SiteName(station->m_nStation), pass, ok, failure, m_loc);
    PollPublishing();
}

void ProjectRun::PollPublishing() {
    if (m_publishing && !m_publishing->Poll(m_err))
        StopMonitoring(); // after the station being read, as for SIGTERM
}

int ProjectRun::EndPublishing(int outcome) {
    if (!m_publishing)
        return outcome;
    outcome = m_publishing->End(m_err, outcome);
    m_publishing.reset();
    return outcome;
}

int ProjectRun::Compare() {
    std::unique_ptr<RecordWriter> writer;
    if (m_format != OutputFormat::kText)
        writer = std::make_unique<RecordWriter>(
            m_out, m_format,
            std::vector<std::string>{"station", "setting", "channel", "project", "module"});
    // One walk for both front ends: a module that cannot be read is said, and the others are
    // compared.
    const StationFlows::CompareWalk walk = m_flows->CompareEach(m_stations);
    std::set<int> differing;
    for (const SettingDifference& d : walk.differences)
        differing.insert(d.station);
    for (CQorDataBase* station : m_stations) {
        const int number = station->m_nStation;
        const bool unread =
            std::find(walk.unread.begin(), walk.unread.end(), number) != walk.unread.end();
        if (!unread && !differing.count(number) && !writer)
            m_out << "station " << number << ": " << m_loc.GetExtString("compare-agree") << '\n';
        for (const SettingDifference& d : walk.differences) {
            if (d.station != number)
                continue;
            if (writer) {
                writer->Write({d.station, d.setting, d.channelLabel, ValueOf(d.projectValue),
                               ValueOf(d.moduleValue)});
                continue;
            }
            m_out << "station " << d.station << ": " << d.setting
                  << (d.channelLabel.empty() ? "" : " " + d.channelLabel) << ": project "
                  << d.projectValue << ", module " << d.moduleValue << '\n';
        }
    }
    if (!walk.unread.empty())
        Lines() << UnreadModulesText(m_loc, walk.unread) << '\n';
    // A module of another model failed its station as much as one that could not be read: both
    // are among the front end's failed stations.
    const int failed = static_cast<int>(walk.unread.size());
    const int differences = static_cast<int>(walk.differences.size());
    m_out.flush();
    if (failed > 0 || !m_front->Failed().empty())
        return kExitFailed;
    return differences > 0 ? kExitDiffers : kExitOk;
}

} // namespace

void StopMonitoring() {
    g_stopMonitoring.store(true);
}

int RunProjectCommand(const CliOptions& options, ModbusLink& link, std::ostream& out,
                      std::ostream& err) {
    ProjectRun run(options, link, out, err);
    return run.Run();
}

} // namespace kel
