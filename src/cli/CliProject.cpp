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
    // A run without end tells a station's failure once until it answers again (Answered), not
    // once per pass: the journal of a service would fill with the same line.
    void SetTellOnce(bool once) { m_tellOnce = once; }
    void Answered(int number) {
        if (m_lastFailure.erase(number) > 0 && m_tellOnce) {
            m_err << kProgram << "station " << number << ": answers again\n";
            m_err.flush();
        }
    }
    // Stations whose commands failed.
    const std::set<int>& Failed() const { return m_failed; }
    // Why the station's latest command failed, as stderr said it.
    std::string LastFailure(int number) const {
        const auto it = m_lastFailure.find(number);
        return it == m_lastFailure.end() ? std::string() : it->second;
    }

    CProjMana* Project() override { return &m_project; }

    void Output(const std::string& line) override {
        m_lines << line << '\n';
        m_lines.flush();
    }

    void CommandFailed(CQorDataBase* station, const std::string&,
                       const CommandReport& report) override {
        const int linkResult = report.linkResult;
        const int number = station->m_nStation;
        m_failed.insert(number);
        // A module of another model is told by what it is, for the records and the broker.
        const std::string why = linkResult == MB_WRONG_MODEL
                                    ? WrongModelShort(m_loc, report.identity)
                                    : LinkResultText(linkResult);
        std::string& last = m_lastFailure[number];
        const bool told = m_tellOnce && last == why;
        last = why;
        if (told)
            return;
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

    std::vector<CQorDataBase*> StationsInOrder() override {
        std::vector<CQorDataBase*> stations;
        for (const structSiteProp& site : m_project.Sites())
            if (CQorDataBase* station = m_project.Station(site.Num))
                stations.push_back(station);
        return stations;
    }

private:
    CProjMana& m_project;
    ReportQueue& m_reports;
    const PieLang::PieLocalizer& m_loc;
    std::ostream& m_lines;
    std::ostream& m_err;
    StationFlows* m_flows = nullptr;
    std::set<int> m_failed;
    std::map<int, std::string> m_lastFailure;
    bool m_tellOnce = false;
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
    int MonitorPasses(const std::vector<std::string>& names, RecordWriter* writer);
    int Compare();
    // monitor --publish: the publisher, connecting; false (said on stderr) when it cannot be.
    bool StartPublishing();
    // After a station's pass: its state to the broker (the first time with its discovery).
    void PublishStation(CQorDataBase* station, long pass, bool ok);
    // The publisher's due work and notices; between passes as well, so health and the
    // connection's course are not held up by a long interval.
    void PollPublishing();
    void EndPublishing();
    std::string SiteName(int number) const;
    // Sleeps until `until`, polling the publisher; false when the run was asked to end.
    bool WaitUntil(std::chrono::steady_clock::time_point until);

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

    std::unique_ptr<MonitorPublisher> m_publisher;
    LinkHealth m_health;
    std::set<int> m_discovered; // stations whose discovery was queued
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
    int failed = 0;
    int uploaded = 0;
    for (CQorDataBase* station : m_stations) {
        // A station that fails halfway would hold part module, part project: it keeps what the
        // project had.
        const std::vector<std::uint8_t> before = station->SaveImage();
        if (m_flows->Upload(station)) {
            ++uploaded;
        } else {
            station->LoadImage(before);
            ++failed;
            if (m_flows->PortLost())
                break; // said once; the stations left would only fail to open the port
        }
    }
    if (uploaded > 0 && !SaveProject())
        return kExitFailed;
    return Outcome(failed);
}

int ProjectRun::FactoryReset() {
    CQorDataBase* station = m_stations.front();
    const std::vector<std::uint8_t> before = station->SaveImage();
    if (!m_flows->FactoryReset(station)) {
        station->LoadImage(before);
        return kExitFailed;
    }
    return SaveProject() ? Outcome(0) : kExitFailed;
}

int ProjectRun::Monitor() {
    // The union of the chosen stations' values makes the record's columns.
    std::vector<std::string> names;
    for (CQorDataBase* station : m_stations)
        for (const std::string& name : MonitorValueNames(station->m_nModel))
            if (std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(name);
    std::unique_ptr<RecordWriter> writer;
    if (m_format != OutputFormat::kText) {
        std::vector<std::string> columns = {"time",  "pass",   "station",
                                            "model", "status", "status_texts"};
        columns.insert(columns.end(), names.begin(), names.end());
        writer = std::make_unique<RecordWriter>(m_out, m_format, std::move(columns));
    }
    if (!m_o.publishUrl.empty() && !StartPublishing())
        return kExitBadInput;
    const int outcome = MonitorPasses(names, writer.get());
    EndPublishing();
    return outcome;
}

int ProjectRun::MonitorPasses(const std::vector<std::string>& names, RecordWriter* writer) {
    // Without end (--passes 0) the run is ended by a signal: failures were told as they came,
    // and only a lost port is an outcome.
    const bool endless = m_o.passes == 0;
    m_front->SetTellOnce(endless);
    int failed = 0;
    auto ended = [&] { return endless ? int(kExitOk) : Outcome(failed); };
    const auto first = std::chrono::steady_clock::now();
    for (long pass = 1; m_o.passes == 0 || pass <= m_o.passes; ++pass) {
        if (pass > 1 &&
            !WaitUntil(first + std::chrono::milliseconds(static_cast<long long>(m_o.intervalMs) *
                                                         (pass - 1))))
            return ended();
        for (CQorDataBase* station : m_stations) {
            if (g_stopMonitoring.load())
                return ended();
            if (!m_flows->MonitorOnce(station)) {
                ++failed;
                PublishStation(station, pass, false);
                if (m_flows->PortLost())
                    return kExitFailed; // said once; no pass can go on without the port
                continue;
            }
            m_front->Answered(station->m_nStation);
            PublishStation(station, pass, true);
            const std::string status = StatusWordHex(station);
            const std::string texts = StatusTextLine(station, m_loc);
            const std::vector<MonitorValue> values = MonitorValuesOf(station);
            if (writer) {
                // A value the station's model does not have stays empty.
                std::vector<OutputValue> record = {
                    IsoTimeStampNow(),       pass,   int(station->m_nStation),
                    station->GetModelName(), status, texts};
                record.resize(6 + names.size());
                for (const MonitorValue& v : values) {
                    const auto at = std::find(names.begin(), names.end(), v.name) - names.begin();
                    record[6 + static_cast<std::size_t>(at)] = v.value;
                }
                writer->Write(std::move(record));
                continue;
            }
            std::ostringstream line;
            line << IsoTimeStampNow() << " station " << station->m_nStation << " "
                 << station->GetModelName();
            for (const MonitorValue& v : values)
                line << ' ' << v.name << '=' << v.value;
            line << " status " << status;
            if (!texts.empty())
                line << ' ' << texts;
            m_out << line.str() << '\n';
            m_out.flush();
        }
    }
    return Outcome(failed);
}

bool ProjectRun::WaitUntil(std::chrono::steady_clock::time_point until) {
    // In short steps, so that an end asked for by a signal and the publisher's work are not
    // held up by a long interval.
    for (;;) {
        if (g_stopMonitoring.load())
            return false;
        PollPublishing();
        const auto now = std::chrono::steady_clock::now();
        if (now >= until)
            return true;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            until - now, std::chrono::milliseconds(100)));
    }
}

std::string ProjectRun::SiteName(int number) const {
    const structSiteProp* site = m_project->SiteOf(number);
    return site ? site->Name : std::string();
}

bool ProjectRun::StartPublishing() {
    std::string error;
    m_publisher = StartPublisher(m_o, error);
    if (!m_publisher) {
        m_err << kProgram << error << '\n';
        return false;
    }
    m_link.AddObserver(&m_health);
    std::vector<int> numbers;
    for (const CQorDataBase* station : m_stations)
        numbers.push_back(station->m_nStation);
    m_publisher->SetHealth(&m_health, m_line.Port, numbers);
    PollPublishing();
    return true;
}

void ProjectRun::PublishStation(CQorDataBase* station, long pass, bool ok) {
    if (!m_publisher)
        return;
    const int number = station->m_nStation;
    const std::string name = SiteName(number);
    if (m_discovered.insert(number).second) {
        DiscoveredStation d;
        d.station = number;
        d.modelCode = station->m_nModel;
        d.model = station->GetModelName();
        d.name = name;
        // The module's firmware version, for the device's description: as the engine read it
        // with the model before the station's first pass.
        if (station->m_identified && station->m_identRefused == 0)
            d.firmware = FirmwareText(station->m_moduleFirmware);
        m_publisher->Describe(d);
    }
    using namespace std::chrono;
    const std::int64_t wallMs =
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    m_publisher->Publish(
        ok ? ReadingOf(station, name, pass, wallMs, m_loc)
           : FailedReadingOf(station, name, pass, wallMs, m_front->LastFailure(number)),
        SteadyMsNow());
    PollPublishing();
}

void ProjectRun::PollPublishing() {
    if (!m_publisher)
        return;
    m_publisher->Poll(SteadyMsNow());
    for (const std::string& notice : m_publisher->TakeNotices())
        m_err << kProgram << notice << '\n';
    m_err.flush();
}

void ProjectRun::EndPublishing() {
    if (!m_publisher)
        return;
    m_publisher->Stop();
    for (const std::string& notice : m_publisher->TakeNotices())
        m_err << kProgram << notice << '\n';
    m_err.flush();
    m_link.RemoveObserver(&m_health);
    m_publisher.reset();
}

int ProjectRun::Compare() {
    std::unique_ptr<RecordWriter> writer;
    if (m_format != OutputFormat::kText)
        writer = std::make_unique<RecordWriter>(
            m_out, m_format,
            std::vector<std::string>{"station", "setting", "channel", "project", "module"});
    int failed = 0;
    int differences = 0;
    for (CQorDataBase* station : m_stations) {
        const std::unique_ptr<CQorDataBase> module = m_flows->ReadModule(station);
        if (!module && !m_flows->LastFailedForModel()) {
            ++failed;
            continue;
        }
        // A module of another model fails the station, and its model is the difference.
        if (!module)
            ++failed;
        const std::vector<SettingDifference> found =
            module ? CompareStations(*station, *module, m_loc)
                   : std::vector<SettingDifference>{ModelDifference(*station, m_loc)};
        if (found.empty() && !writer)
            m_out << "station " << station->m_nStation << ": "
                  << m_loc.GetExtString("compare-agree") << '\n';
        for (const SettingDifference& d : found) {
            ++differences;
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
