// Monitoring as the program runs it, with the engine's standard pacing and the real link, against
// simulated modules in a separate kelbridge-sim process:
//
//   bench_monitor [seconds]
//
// 31 stations are monitored; station 16's monitor page is on screen, so it is read between every
// two others. Prints
//   round_ms         mean time between two passes of the same other station: one round
//   round_floor_ms   what the line's pacing allows for a round at best: the link's 50 ms pause
//                    after each request of the round's reads (the 30 others once, the selected
//                    one 15 times; no monitor block reaches 50 elements, so no block pause)
//   round_ratio      round_ms / round_floor_ms
//   page_ms          mean time between two updates of the selected station's page
//   page_floor_ms    the pacing's floor for it: its own reads and two other stations' (the mean)
//   page_ratio       page_ms / page_floor_ms
//   ident_reads      reads of the modules' ident words in the whole run, the first round's
//                    included: one per station, so the rounds measured have none to add
//   call_ms          mean duration of one read (the link's 50 ms pause included)
//   cpu_percent      CPU time of this process (both threads) over wall time, in % of one core
//   reset_wait_ms    how long the window is held by the factory reset's wait on a station that
//                    does not answer (3 attempts, 500 ms reply time-out, the standard settings)

#include "SimProcess.h"
#include "common/MessageBoxes.h"
#include "common/QtText.h"
#include "data/CQorDataBase.h"
#include "engine/ModbusLinkCalls.h"
#include "i18n/LanguageFile.h"
#include "i18n/PieLocalizer.h"
#include "link/ModbusLink.h"
#include "project/CProjMana.h"
#include "stations/CKelToolView.h"
#include "stations/EngineEventPoster.h"
#include "stations/StationWorkflows.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <tinyxml2.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace kel;

namespace {

// The station pane as far as the workflows use it.
class PlainTree : public IStationTree {
public:
    std::vector<std::pair<CQorDataBase*, QString>> items;
    int image = 0;
    void AddStation(CQorDataBase* s, const QString& label) override { items.push_back({s, label}); }
    void PlaceByNumber(CQorDataBase*) override {}
    void RemoveStation(CQorDataBase*) override {}
    void ReplaceStation(CQorDataBase*, CQorDataBase*) override {}
    QString StationText(CQorDataBase* s) const override {
        for (const auto& i : items)
            if (i.first == s)
                return i.second;
        return {};
    }
    void SetStationText(CQorDataBase* s, const QString& text) override {
        for (auto& i : items)
            if (i.first == s)
                i.second = text;
    }
    void SetStationImage(CQorDataBase*, int) override {}
    std::vector<CQorDataBase*> Stations() const override {
        std::vector<CQorDataBase*> out;
        for (const auto& i : items)
            out.push_back(i.first);
        return out;
    }
    void Select(const TreeItemRef&) override {}
    TreeItemRef Current() const override { return {}; }
    void Clear() override { items.clear(); }
};

class CountLines : public IOutputSink {
public:
    void AppendLine(const QString&) override { ++lines; }
    int lines = 0;
};

// Counts the link's data calls.
class CountingLink : public ILinkCalls {
public:
    explicit CountingLink(ILinkCalls& inner) : m_inner(inner) {}
    int Open(int a, int b, int c, int d, int e, int f, int g, int h) override {
        return m_inner.Open(a, b, c, d, e, f, g, h);
    }
    int Close(int p) override { return m_inner.Close(p); }
    int ReadBits(int p, int s, const char* e, int n, std::uint8_t* b) override {
        ++calls;
        return Timed([&] { return m_inner.ReadBits(p, s, e, n, b); });
    }
    int WriteBits(int p, int s, const char* e, int n, const std::uint8_t* b) override {
        ++calls;
        return m_inner.WriteBits(p, s, e, n, b);
    }
    int ReadWords(int p, int s, const char* e, int n, std::uint16_t* w) override {
        ++calls;
        if (std::string(e) == "D4094")
            ++identReads;
        return Timed([&] { return m_inner.ReadWords(p, s, e, n, w); });
    }
    int WriteWords(int p, int s, const char* e, int n, const std::uint16_t* w) override {
        ++calls;
        return m_inner.WriteWords(p, s, e, n, w);
    }
    std::atomic<int> calls{0};
    // Reads of the modules' ident words: one per station for the whole run.
    std::atomic<int> identReads{0};
    // Read calls while `timing` is set: their total time.
    std::atomic<bool> timing{false};
    std::atomic<long long> callUs{0};
    std::atomic<int> timedCalls{0};

    static long long NowUs() {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

private:
    template <typename Fn> int Timed(Fn&& call) {
        const long long t0 = NowUs();
        const int rc = call();
        if (timing) {
            callUs += NowUs() - t0;
            ++timedCalls;
        }
        return rc;
    }

    ILinkCalls& m_inner;
};

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The program's own event loop for a while (sleeping while there is nothing to do).
void RunFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(5, atoi(argv[1])) : 20;
    QTemporaryDir work;
    qputenv("XDG_CONFIG_HOME", work.path().toUtf8());

    // 31 modules, models in turn, behind COM5; behind COM6 one module that never answers.
    QStringList args;
    const std::uint16_t models[] = {kModelAi12, kModelDio32, kModelAi24, kModelAio24};
    for (int n = 1; n <= 31; ++n)
        args << SimProcess::Station(n, models[(n - 1) % 4]);
    SimProcess sim;
    SimProcess silentSim;
    const std::string line = sim.Start(args);
    const std::string silentLine =
        silentSim.Start(SimProcess::Station(1, 200) + QStringList{"--silent", "1"});
    if (line.empty() || silentLine.empty())
        return 1;

    ModbusLinkConfig config;
    config.resolvePort = [line, silentLine](int port, std::string& p, std::string&) {
        p = port == 6 ? silentLine : line;
        return true;
    };
    config.logPath = FromQ(work.path() + "/modbusdll.log");
    ModbusLink link(config);
    ModbusLinkCalls calls(link);
    CountingLink counting(calls);

    auto doc = PieLang::ParseLanguageBytes(PieLang::BuiltinLanguageBytes());
    PieLang::PieLocalizer loc;
    loc.Attach(doc.get());
    MessageBoxes::Install(std::make_unique<ScriptedMessageBoxes>());

    CProjMana project(&EngineEventPoster::Instance(), counting);
    project.Init(FromQ(work.path() + "/bench.kelproj"), "", "");
    project.Serial().Port = 5;
    project.Serial().Parity = 0; // a pseudo-terminal has no parity to set
    PlainTree tree;
    CountLines out;
    for (int n = 1; n <= 31; ++n) {
        auto obj = CreateStationData(models[(n - 1) % 4]);
        obj->m_nModel = models[(n - 1) % 4];
        obj->m_nStation = static_cast<std::uint16_t>(n);
        CQorDataBase* s = obj.get();
        project.Stations()[n] = std::move(obj);
        project.Sites().push_back({n, "", "s" + std::to_string(n), ""});
        tree.AddStation(s, "");
    }
    CQorDataBase* selected = project.Station(16);

    CKelToolView view(loc);
    view.resize(1000, 600);
    view.show();
    view.SetStationTree(&tree);
    view.SetOutput(&out);
    view.SetProject(&project);
    StationWorkflows* flows = InstallStationWorkflows(view);
    // When each station's passes ended (its status word read), ms on one clock.
    std::map<int, std::vector<qint64>> passes;
    QElapsedTimer clock;
    clock.start();
    bool counting_passes = false;
    view.SetReportHandler([&](const CommandReport& report) {
        if (counting_passes && !report.failed && report.step == kStepMonitor4)
            passes[report.station.number].push_back(clock.elapsed());
        flows->Flows().OnReport(report);
    });
    view.OnTreeSelectionChanging({}, {selected, TreeItemRef::kPageMonitor});

    view.RunCommand(CKelToolView::kCmdStartMonitorAll);
    RunFor(3000); // the rounds under way, the selected station's interleaving with them
    counting_passes = true;
    counting.timing = true;
    const double cpu0 = CpuSeconds();
    const qint64 wall0 = clock.elapsed();
    RunFor(seconds * 1000);
    const double cpu = CpuSeconds() - cpu0;
    counting.timing = false;
    counting_passes = false;
    const qint64 wall = clock.elapsed() - wall0;

    // The reads of one pass of a station, from its register map.
    auto readsOf = [](CQorDataBase* station) {
        int reads = 0;
        for (int step = kStepMonitor1; step <= kStepMonitor4; ++step) {
            std::uint16_t start = 0;
            int count = 0;
            station->GetReadBlock(static_cast<std::uint16_t>(step), start, count);
            reads += (count + station->GetMaxPerTransfer() - 1) / station->GetMaxPerTransfer();
        }
        return reads;
    };
    auto meanInterval = [](const std::vector<qint64>& times) {
        return times.size() < 2 ? -1.0
                                : double(times.back() - times.front()) / double(times.size() - 1);
    };
    double otherReads = 0;
    double roundSum = 0;
    int roundStations = 0;
    for (int n = 1; n <= 31; ++n) {
        if (n == 16)
            continue;
        otherReads += readsOf(project.Station(n));
        const double interval = meanInterval(passes[n]);
        if (interval > 0) {
            roundSum += interval;
            ++roundStations;
        }
    }
    const double pageMs = meanInterval(passes[16]);
    if (roundStations < 30 || pageMs <= 0) {
        std::fprintf(stderr, "too short a run: %d stations read twice\n", roundStations);
        return 1;
    }
    const double roundMs = roundSum / roundStations;
    const double selectedReads = readsOf(selected);
    const double roundFloor = (otherReads + 15 * selectedReads) * 50.0;
    const double pageFloor = (selectedReads + 2 * otherReads / 30.0) * 50.0;
    std::printf("rounds %.1f\nround_ms %.1f\nround_floor_ms %.1f\nround_ratio %.3f\n",
                double(wall) / roundMs, roundMs, roundFloor, roundMs / roundFloor);
    std::printf("page_updates %zu\npage_ms %.1f\npage_floor_ms %.1f\npage_ratio %.3f\n",
                passes[16].size(), pageMs, pageFloor, pageMs / pageFloor);
    std::printf("ident_reads %d\n", counting.identReads.load());
    std::printf("call_ms %.1f\n",
                counting.callUs / 1000.0 / std::max(1, counting.timedCalls.load()));
    std::printf("cpu_percent %.2f\n", 100.0 * cpu / (double(wall) / 1000.0));
    if (qEnvironmentVariableIsSet("BENCH_THREADS")) {
        QDir tasks("/proc/self/task");
        for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile f(tasks.filePath(tid + "/stat"));
            f.open(QIODevice::ReadOnly);
            const QString stat = QString::fromUtf8(f.readAll());
            const QStringList parts = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
            std::printf("thread %s %s ticks %s+%s\n", qPrintable(tid),
                        qPrintable(stat.mid(stat.indexOf('('),
                                            stat.lastIndexOf(')') - stat.indexOf('(') + 1)),
                        qPrintable(parts.value(11)), qPrintable(parts.value(12)));
        }
    }

    // The window held by the reset wait while the station does not answer.
    view.RunCommand(CKelToolView::kCmdStopMonitorAll);
    RunFor(1500);
    project.Serial().Port = 6;
    project.Serial().Attempts = 3;
    project.Serial().TimeoutMs = 500;
    project.Engine()->ClosePort(); // the next command opens with these
    CQorDataBase* silent = project.Station(1);
    view.OnTreeSelectionChanging({}, {silent, TreeItemRef::kPageConfig});
    static_cast<ScriptedMessageBoxes&>(MessageBoxes::Instance()).buttons = {QMessageBox::Ok,
                                                                            QMessageBox::Ok};
    QElapsedTimer held;
    held.start();
    flows->Transfers().FactoryReset(); // returns after the wait (the failure is reported)
    std::printf("reset_wait_ms %lld\n", static_cast<long long>(held.elapsed()));

    view.SetIgnoreWorkerMessages(true);
    view.ClearStation();
    view.SetProject(nullptr);
    project.Close();
    sim.Stop();
    silentSim.Stop();
    return 0;
}
