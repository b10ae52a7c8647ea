// Start-up, memory and monitoring load of the desktop program, measured on the real program
// object.
//
//   bench_gui startup                 time from main() to a login dialog on screen (ms)
//   bench_gui memory <project file>   resident memory after login with the project open (KiB)
//   bench_gui monitor <project file> <seconds> [plain|panes|trend|traffic]
//                                     Start Monitor All on the project's stations, served by
//                                     kelbridge-sim in a process of its own on the project's
//                                     port, with the first station's monitor page on screen:
//                                     "plain" its grid, "panes" its Trend tab and the traffic
//                                     pane (or one of the two). Prints the program's CPU use from
//                                     the first minute to the end (% of one core) and its resident
//                                     memory after one minute and at the end.
//   bench_gui soak <project file> <seconds> <tally file> [DROP:CORRUPT] [EVERY:FOR]
//                                     monitoring under faults: kelbridge-sim drops and damages
//                                     replies at random (percent, default 1:1) and silences a
//                                     station now and then (seconds, default 300:60); the
//                                     monitor page of one station after another (2 s each),
//                                     monitoring
//                                     started again where it ended. Prints passes,
//                                     failures by kind as the program counted them against what
//                                     the simulator injected, resident memory at 1, 10 and 30
//                                     minutes and at the end, CPU, and the recovery of every
//                                     silenced station (see soak.sh)
//   bench_gui latency <project file> <seconds> [healthy|silent]
//                                     Start Monitor All as "monitor" does, with every second
//                                     station silent ("silent": it holds every reply for the whole
//                                     time-out) or none; prints how late a 10 ms timer fired and
//                                     how long a posted key press waited to be handled (median,
//                                     99th percentile, maximum, ms; see latency.sh)
//   bench_gui make-project <folder> <stations> [port]   writes a project to measure with (with
//                                     a port: that COM number, no parity, as a simulator needs)
//
// Each run measures one fresh process; run.sh repeats runs and prints medians. Run it with the
// config folder pointed at a temporary one (XDG_CONFIG_HOME), as run.sh does.

#include "SimProcess.h"
#include "app/CKelToolApp.h"
#include "common/AppEvents.h"
#include "common/QtText.h"
#include "data/CQorDataBase.h"
#include "data/StationTypes.h"
#include "dialogs/CLockDlg.h"
#include "engine/LinkCalls.h"
#include "frame/CMainFrame.h"
#include "frame/CSiteViewBar.h"
#include "frame/CTrafficPane.h"
#include "frame/CommandTable.h"
#include "link/LinkHealth.h"
#include "link/LinkObserver.h"
#include "link/ModbusLink.h"
#include "pages/CMonitorHub.h"
#include "platform/IniUserStore.h"
#include "platform/PortMap.h"
#include "project/CProjMana.h"
#include "stations/CKelToolView.h"
#include "stations/StationWorkflows.h"
#include "support/EventLoopProbe.h"
#include "workflow/TrendHistory.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QWindow>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <psapi.h>
#include <windows.h>
#else
#include <sys/resource.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

using namespace kel;

namespace {

long ResidentKiB() {
#ifdef _WIN32
    // The working set; under Wine, the resident memory of the process that runs the program.
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters))
        return -1;
    return static_cast<long>(counters.WorkingSetSize / 1024);
#else
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
#endif
}

#ifndef _WIN32
// Monitoring and the soak start kelbridge-sim on a pseudo-terminal: POSIX only. Start-up and
// memory are measured on every system.
double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
#endif

int MakeProject(const char* folder, int count, int port) {
    const QString dir = QDir(QString::fromLocal8Bit(folder)).absolutePath();
    QDir().mkpath(dir);
    const std::string file = FromQ(dir + "/Bench.kelproj");
    CProjMana p(nullptr, ProcessLinkCalls());
    p.Init(file, "benchmark", FromQ(dir));
    if (!p.CreateProjectFiles())
        return 1;
    if (port > 0) {
        p.Serial().Port = port;
        p.Serial().Parity = 0; // a pseudo-terminal has no parity to set
    }
    const std::uint16_t models[] = {kModelDio32, kModelAi12, kModelAi24, kModelAio24};
    for (int n = 1; n <= count; ++n) {
        auto obj = CreateStationData(models[n % 4]);
        obj->m_nModel = models[n % 4];
        obj->m_nStation = static_cast<std::uint16_t>(n);
        p.Stations()[n] = std::move(obj);
        const std::string image = "station" + std::to_string(n);
        p.Sites().push_back({n, "Station " + std::to_string(n), image, image});
    }
    if (!p.Save())
        return 1;
    std::printf("%s\n", file.c_str());
    return 0;
}

CKelToolApp::Options BenchOptions() {
    CKelToolApp::Options options;
    options.instanceName = QString("kel-bench-%1").arg(QCoreApplication::applicationPid());
    options.quitWhenClosed = false;
    return options;
}

#ifndef _WIN32
// Logs in as soon as the login dialog is on screen (poll watches for it), opens the project and
// hands the main view to `opened`; quits with rc 1 when the project does not open.
void LogInAndOpen(QTimer& poll, CKelToolApp& kelbridge, const char* projectFile, int& rc,
                  std::function<void(CKelToolView*)> opened) {
    CMainFrame* frame = kelbridge.Frame();
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout,
                     [&poll, &kelbridge, &rc, frame, projectFile, opened = std::move(opened)] {
                         CLockDlg* login = frame->LoginDialog();
                         if (!login || !login->isVisible())
                             return;
                         poll.stop();
                         QCoreApplication::postEvent(frame, new AppEvent(kEventLoginResult, 1));
                         QTimer::singleShot(50, [&kelbridge, &rc, frame, projectFile, opened] {
                             auto* view = dynamic_cast<CKelToolView*>(frame->View());
                             if (!kelbridge.OpenProjectFile(projectFile) || !view) {
                                 rc = 1;
                                 QApplication::quit();
                                 return;
                             }
                             opened(view);
                         });
                     });
}

// kelbridge-sim with the project's stations on the project's port, through the user's port map
// as on site. Returns the port number, 0 when the project or the simulator failed.
int SimulatorOnProjectPort(SimProcess& sim, const char* projectFile, QStringList args = {}) {
    CProjMana probe(nullptr, ProcessLinkCalls());
    probe.Init(projectFile, "", "");
    if (!probe.Load())
        return 0;
    for (const auto& entry : probe.Stations())
        args << SimProcess::Station(entry.first, entry.second->m_nModel);
    const std::string device = sim.Start(args);
    if (device.empty())
        return 0;
    IniUserStore store(IniUserStore::DefaultPath());
    PortMap(store).Assign(probe.Serial().Port, device);
    return probe.Serial().Port;
}

// The program with the project open, its line served by kelbridge-sim (with simArgs besides the
// project's stations), the first station's monitor page on screen; `opened` then sets up the run
// and ends it with QApplication::quit. Returns the program's exit code, 1 when it did not start.
int WithMonitoredWindow(
    const char* projectFile, const QStringList& simArgs,
    const std::function<void(CMainFrame*, CKelToolView*, CQorDataBase*)>& opened) {
    SimProcess sim;
    if (SimulatorOnProjectPort(sim, projectFile, simArgs) == 0)
        return 1;
    CKelToolApp kelbridge(BenchOptions());
    kelbridge.InitInstance();
    CMainFrame* frame = kelbridge.Frame();
    frame->resize(1200, 800);
    int rc = 0;
    QTimer poll;
    LogInAndOpen(poll, kelbridge, projectFile, rc, [&](CKelToolView* view) {
        CQorDataBase* first = kelbridge.Project()->Stations().begin()->second.get();
        frame->StationPane()->Select({first, TreeItemRef::kPageMonitor});
        opened(frame, view, first);
    });
    poll.start();
    QApplication::exec();
    frame->RunCloseSequence();
    kelbridge.ExitInstance();
    sim.Stop();
    return rc;
}

int Monitor(const char* projectFile, int seconds, const std::string& mode) {
    const bool trendTab = mode == "panes" || mode == "trend";
    const bool trafficPane = mode == "panes" || mode == "traffic";
    double cpuAtMinute = 0;
    long rssAtMinute = 0;
    QElapsedTimer clock;
    return WithMonitoredWindow(
        projectFile, {}, [&](CMainFrame* frame, CKelToolView* view, CQorDataBase* first) {
            if (trafficPane)
                frame->Commands().Run(CMainFrame::kCmdTrafficPane);
            if (trendTab)
                view->MonitorHub()->setCurrentIndex(1);
            view->RunCommand(CKelToolView::kCmdStartMonitorAll);
            clock.start();
            QTimer::singleShot(60 * 1000, [&] {
                cpuAtMinute = CpuSeconds();
                rssAtMinute = ResidentKiB();
            });
            QTimer::singleShot(seconds * 1000, [&, frame, view, first] {
                const double cpu = CpuSeconds() - cpuAtMinute;
                const double wall = clock.elapsed() / 1000.0 - 60;
                std::printf("mode %s\nseconds %d\n", mode.c_str(), seconds);
                std::printf("cpu_percent %.2f\n", 100.0 * cpu / wall);
                std::printf("rss_1min_kib %ld\nrss_end_kib %ld\n", rssAtMinute, ResidentKiB());
                const auto* flows = view->findChild<StationWorkflows*>();
                const auto* trend = flows ? flows->Trend().Of(first->m_nStation) : nullptr;
                std::printf("trend_samples %zu\ntraffic_rows %d\n", trend ? trend->Size() : 0,
                            frame->TrafficPane()->Model()->rowCount());
                std::fflush(stdout);
                view->RunCommand(CKelToolView::kCmdStopMonitorAll);
                QApplication::quit();
            });
        });
}

// The main thread's event loop while monitoring runs, healthy or with half the stations silent.
int Latency(const char* projectFile, int seconds, const std::string& line) {
    QStringList silent;
    if (line == "silent") {
        CProjMana probe(nullptr, ProcessLinkCalls());
        probe.Init(projectFile, "", "");
        if (!probe.Load())
            return 1;
        for (const auto& entry : probe.Stations())
            if (entry.first % 2 == 0)
                silent << "--silent" << QString::number(entry.first);
    }
    EventLoopProbe probe;
    return WithMonitoredWindow(
        projectFile, silent, [&](CMainFrame*, CKelToolView* view, CQorDataBase*) {
            view->RunCommand(CKelToolView::kCmdStartMonitorAll);
            probe.Start();
            QTimer::singleShot(seconds * 1000, [&, view] {
                probe.Stop();
                const LatencySamples& late = probe.TimerLateness();
                const LatencySamples& input = probe.InputDelay();
                std::printf("line %s\nseconds %d\n", line.c_str(), seconds);
                std::printf("timer_late_ms p50 %.1f p99 %.1f max %.1f (%zu samples)\n",
                            late.Percentile(0.5), late.Percentile(0.99), late.Max(), late.Count());
                std::printf("input_delay_ms p50 %.1f p99 %.1f max %.1f (%zu samples)\n",
                            input.Percentile(0.5), input.Percentile(0.99), input.Max(),
                            input.Count());
                std::fflush(stdout);
                view->RunCommand(CKelToolView::kCmdStopMonitorAll);
                QApplication::quit();
            });
        });
}

// When each station's attempts succeeded (ms since the epoch), from the link's tap.
class SuccessTimes : public ILinkObserver {
public:
    void OnTransaction(const LinkTransaction& t) override {
        if (t.result != 0)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_times[t.station].push_back(t.timeMs);
    }
    // The station's first success at or after ms; 0 when none.
    std::int64_t FirstAfter(int station, std::int64_t ms) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_times.find(station);
        if (it == m_times.end())
            return 0;
        const auto at = std::lower_bound(it->second.begin(), it->second.end(), ms);
        return at == it->second.end() ? 0 : *at;
    }

private:
    mutable std::mutex m_mutex;
    std::map<int, std::vector<std::int64_t>> m_times;
};

// Monitor passes the program completed: the last step of a pass reported done to the view.
class PassCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == static_cast<QEvent::Type>(kEventCommandDone) &&
            static_cast<EngineReportEvent*>(event)->Report().step == kStepMonitor4)
            ++passes;
        return false;
    }
    long passes = 0;
};

struct SimCounts {
    long requests = 0, dropped = 0, corrupted = 0, silenced = 0;
};
struct SimSilence {
    int station;
    std::int64_t fromMs, toMs;
};

// Reads the simulator's tally file (see kelbridge-sim --tally).
bool ReadTally(const QString& file, std::map<int, SimCounts>& stations,
               std::vector<SimSilence>& silences) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : in.readAll().split('\n')) {
        const QList<QByteArray> w = line.split(' ');
        if (w.size() == 10 && w[0] == "station")
            stations[w[1].toInt()] = {w[3].toLong(), w[5].toLong(), w[7].toLong(), w[9].toLong()};
        else if (w.size() == 6 && w[0] == "silence")
            silences.push_back({w[1].toInt(), w[3].toLongLong(), w[5].toLongLong()});
    }
    return true;
}

// Monitoring of every station of the project for a long time under faults the simulator injects
// (noise, silences), driven as an engineer would, only faster: the monitor page of one station
// after another, two seconds each (so 31 stations take a minute, and a silence of a minute meets
// the program polling the silent station), and monitoring started again wherever it ended.
// Compares
// what the program counted with what the simulator injected and tells whether every silenced
// station was read again after its silence.
constexpr int kPageSeconds = 2;

int Soak(const char* projectFile, int seconds, const QString& tallyFile, const QString& noise,
         const QString& silences) {
    SimProcess sim;
    const int port = SimulatorOnProjectPort(
        sim, projectFile,
        {"--noise", noise, "--silences", silences, "--seed", "1", "--tally", tallyFile});
    if (port == 0)
        return 1;

    CKelToolApp kelbridge(BenchOptions());
    kelbridge.InitInstance();
    CMainFrame* frame = kelbridge.Frame();
    frame->resize(1200, 800);
    int rc = 0;
    SuccessTimes successes;
    PassCounter passes;
    CKelToolView* view = nullptr;
    std::vector<CQorDataBase*> stations;
    std::size_t shown = 0;
    long restarts = 0;
    std::map<int, long> rssAt; // by minute
    double cpuAtMinute = 0;
    QElapsedTimer clock;
    QTimer poll, walk, minute;

    auto finish = [&] {
        walk.stop();
        minute.stop();
        const double cpu = CpuSeconds() - cpuAtMinute;
        const double wall = clock.elapsed() / 1000.0 - 60;
        rssAt[seconds / 60] = ResidentKiB();
        const std::int64_t stoppedMs = QDateTime::currentMSecsSinceEpoch();
        view->RunCommand(CKelToolView::kCmdStopMonitorAll);
        // The command under way ends; then the simulator writes its last tally.
        QTimer::singleShot(3000, [&, cpu, wall, stoppedMs] {
            view->Link().RemoveObserver(&successes);
            sim.Stop();
            std::map<int, SimCounts> injected;
            std::vector<SimSilence> silenced;
            if (!ReadTally(tallyFile, injected, silenced)) {
                std::fprintf(stderr, "no tally from the simulator\n");
                rc = 1;
                QApplication::quit();
                return;
            }
            SimCounts sum;
            StationHealth counted;
            QStringList disagree;
            for (CQorDataBase* station : stations) {
                const int n = station->m_nStation;
                const StationHealth h = frame->TrafficPane()->Health().Of(port, n);
                const SimCounts& i = injected[n];
                sum.requests += i.requests;
                sum.dropped += i.dropped;
                sum.corrupted += i.corrupted;
                sum.silenced += i.silenced;
                counted.transactions += h.transactions;
                counted.timeouts += h.timeouts;
                counted.checksums += h.checksums;
                counted.exceptions += h.exceptions;
                counted.others += h.others;
                if (h.transactions != i.requests || h.timeouts != i.dropped + i.silenced ||
                    h.checksums != i.corrupted || h.exceptions != 0 || h.others != 0)
                    disagree << QString::number(n);
            }
            std::printf("seconds %d\nnoise %s\nsilences %s\n", seconds, qPrintable(noise),
                        qPrintable(silences));
            std::printf("passes %ld\nrestarts_of_monitoring %ld\n", passes.passes, restarts);
            std::printf("program: attempts %ld timeouts %ld checksum_errors %ld exceptions %ld "
                        "others %ld\n",
                        counted.transactions, counted.timeouts, counted.checksums,
                        counted.exceptions, counted.others);
            std::printf("simulator: requests %ld dropped %ld corrupted %ld silenced %ld\n",
                        sum.requests, sum.dropped, sum.corrupted, sum.silenced);
            std::printf("counts_agree %s%s\n", disagree.isEmpty() ? "yes" : "no, stations ",
                        qPrintable(disagree.join(',')));
            for (const auto& [m, kib] : rssAt)
                std::printf("rss_%dmin_kib %ld\n", m, kib);
            std::printf("cpu_percent %.2f\n", 100.0 * cpu / wall);
            std::printf("traffic_rows %d\n", frame->TrafficPane()->Model()->rowCount());
            int recovered = 0;
            int ended = 0;
            for (const SimSilence& s : silenced) {
                if (s.toMs == 0 || s.toMs >= stoppedMs) {
                    std::printf("silence station %d: still silent when monitoring stopped\n",
                                s.station);
                    continue;
                }
                ++ended;
                const std::int64_t back = successes.FirstAfter(s.station, s.toMs);
                if (back > 0) {
                    ++recovered;
                    std::printf("silence station %d %.0f s: read again %.1f s after it ended\n",
                                s.station, (s.toMs - s.fromMs) / 1000.0, (back - s.toMs) / 1000.0);
                } else {
                    std::printf("silence station %d: not read again before the end\n", s.station);
                }
            }
            std::printf("recovered %d of %d silences that ended during the run\n", recovered,
                        ended);
            std::fflush(stdout);
            QApplication::quit();
        });
    };

    LogInAndOpen(poll, kelbridge, projectFile, rc, [&](CKelToolView* opened) {
        view = opened;
        for (const auto& entry : kelbridge.Project()->Stations())
            stations.push_back(entry.second.get());
        view->Link().AddObserver(&successes);
        view->installEventFilter(&passes);
        frame->Commands().Run(CMainFrame::kCmdTrafficPane);
        frame->StationPane()->Select({stations.front(), TreeItemRef::kPageMonitor});
        view->RunCommand(CKelToolView::kCmdStartMonitorAll);
        clock.start();
        walk.start(kPageSeconds * 1000);
        minute.setTimerType(Qt::PreciseTimer);
        minute.start(60 * 1000);
        QTimer::singleShot(seconds * 1000, finish);
    });
    QObject::connect(&walk, &QTimer::timeout, [&] {
        // A silent station stays monitored and comes back by itself; monitoring is started again
        // only where it ended (a lost port ends it for every station).
        const bool dropped = std::any_of(stations.begin(), stations.end(),
                                         [](CQorDataBase* s) { return !s->m_bMonitoring; });
        if (dropped) {
            view->RunCommand(CKelToolView::kCmdStartMonitorAll);
            ++restarts;
        }
        shown = (shown + 1) % stations.size();
        frame->StationPane()->Select({stations[shown], TreeItemRef::kPageMonitor});
    });
    QObject::connect(&minute, &QTimer::timeout, [&] {
        // Rounded: a timer may fire a little early.
        const int m = static_cast<int>((clock.elapsed() + 30000) / 60000);
        if (m == 1)
            cpuAtMinute = CpuSeconds();
        if (m == 1 || m == 10 || m == 30)
            rssAt[m] = ResidentKiB();
        // The traffic pane keeps up to 10000 rows, the trend ten minutes: both fill, then stay.
        std::fprintf(stderr, "minute %d: rss %ld KiB, passes %ld, restarts %ld, traffic rows %d\n",
                     m, ResidentKiB(), passes.passes, restarts,
                     frame->TrafficPane()->Model()->rowCount());
    });
    poll.start();
    QApplication::exec();
    frame->RunCloseSequence();
    kelbridge.ExitInstance();
    sim.Stop();
    return rc;
}

#endif // _WIN32

} // namespace

int main(int argc, char** argv) {
    QElapsedTimer clock;
    clock.start();
    if (argc >= 4 && std::strcmp(argv[1], "make-project") == 0)
        return MakeProject(argv[2], std::atoi(argv[3]), argc >= 5 ? std::atoi(argv[4]) : 0);
    const bool startup = argc >= 2 && std::strcmp(argv[1], "startup") == 0;
    const bool memory = argc >= 3 && std::strcmp(argv[1], "memory") == 0;
    const bool monitor = argc >= 4 && std::strcmp(argv[1], "monitor") == 0;
    const bool soak = argc >= 5 && std::strcmp(argv[1], "soak") == 0;
    const bool latency = argc >= 4 && std::strcmp(argv[1], "latency") == 0;
    if (!startup && !memory && !monitor && !soak && !latency) {
        std::fprintf(stderr,
                     "usage: bench_gui startup | memory <project> | monitor <project> "
                     "<seconds> [plain|panes|trend|traffic] | soak <project> <seconds> <tally> "
                     "[DROP:CORRUPT] [EVERY:FOR] | latency <project> <seconds> "
                     "[healthy|silent] | make-project <dir> <n> [port]\n");
        return 2;
    }

    QApplication app(argc, argv);
#ifdef _WIN32
    if (soak || monitor || latency) {
        std::fprintf(stderr,
                     "bench_gui: monitor and soak need kelbridge-sim on a pseudo-terminal\n");
        return 2;
    }
#else
    if (soak)
        return Soak(argv[2], std::max(90, std::atoi(argv[3])), QString::fromLocal8Bit(argv[4]),
                    argc >= 6 ? argv[5] : "1:1", argc >= 7 ? argv[6] : "300:60");
    if (monitor)
        return Monitor(argv[2], std::max(70, std::atoi(argv[3])), argc >= 5 ? argv[4] : "plain");
    if (latency)
        return Latency(argv[2], std::max(5, std::atoi(argv[3])), argc >= 5 ? argv[4] : "healthy");
#endif
    QApplication::setQuitOnLastWindowClosed(false);
    CKelToolApp kelbridge(BenchOptions());
    kelbridge.InitInstance();
    CMainFrame* frame = kelbridge.Frame();

    int rc = 0;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        CLockDlg* login = frame->LoginDialog();
        if (startup) {
            if (login && login->isVisible() && login->windowHandle() &&
                login->windowHandle()->isExposed()) {
                std::printf("startup_ms %.1f\n", clock.nsecsElapsed() / 1e6);
                std::fflush(stdout);
                poll.stop();
                // The visible login dialog would refuse the quit's close; the close sequence
                // hides it as the program's own exit does.
                frame->RunCloseSequence();
                QApplication::quit();
            }
            return;
        }
        if (!login || !login->isVisible())
            return;
        poll.stop();
        // The dialog's report of a correct password, then the project as Open leaves it.
        QCoreApplication::postEvent(frame, new AppEvent(kEventLoginResult, 1));
        QTimer::singleShot(50, [&] {
            if (!kelbridge.OpenProjectFile(argv[2])) {
                rc = 1;
                frame->RunCloseSequence();
                QApplication::quit();
                return;
            }
            // Let the window settle and paint with the tree filled.
            QTimer::singleShot(500, [&] {
                std::printf("rss_kib %ld stations %zu\n", ResidentKiB(),
                            kelbridge.Project()->Stations().size());
                std::fflush(stdout);
                frame->RunCloseSequence();
                QApplication::quit();
            });
        });
    });
    poll.start();
    QApplication::exec();
    frame->RunCloseSequence();
    kelbridge.ExitInstance();
    return rc;
}
