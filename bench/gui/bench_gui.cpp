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
//   bench_gui make-project <folder> <stations> [port]   writes a project to measure with (with
//                                     a port: that COM number, no parity, as a simulator needs)
//
// Each run measures one fresh process; run.sh repeats runs and prints medians. Run it with the
// config folder pointed at a temporary one (XDG_CONFIG_HOME), as run.sh does.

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
#include "pages/CMonitorHub.h"
#include "platform/IniUserStore.h"
#include "platform/PortMap.h"
#include "project/CProjMana.h"
#include "stations/CKelToolView.h"
#include "stations/StationWorkflows.h"
#include "workflow/TrendHistory.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QWindow>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>

using namespace kel;

namespace {

long ResidentKiB() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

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

// Starts kelbridge-sim with the project's stations and returns the device it serves.
std::string StartSimulator(QProcess& sim, CProjMana& project) {
    QStringList args;
    for (const auto& entry : project.Stations())
        args << "--station" << QString("%1:%2").arg(entry.first).arg(entry.second->m_nModel);
    sim.start(KEL_SIM_PROGRAM, args);
    if (!sim.waitForReadyRead(5000))
        return {};
    for (const QString& word : QString::fromUtf8(sim.readAll()).split(QRegularExpression("\\s+")))
        if (word.startsWith("/dev/"))
            return FromQ(word);
    return {};
}

int Monitor(const char* projectFile, int seconds, const std::string& mode) {
    const bool trendTab = mode == "panes" || mode == "trend";
    const bool trafficPane = mode == "panes" || mode == "traffic";
    // The simulator on the project's port, through the user's port map as on site.
    int port = 0;
    QProcess sim;
    {
        CProjMana probe(nullptr, ProcessLinkCalls());
        probe.Init(projectFile, "", "");
        if (!probe.Load())
            return 1;
        port = probe.Serial().Port;
        const std::string device = StartSimulator(sim, probe);
        if (device.empty()) {
            std::fprintf(stderr, "kelbridge-sim did not start\n");
            return 1;
        }
        IniUserStore store(IniUserStore::DefaultPath());
        PortMap(store).Assign(port, device);
    }

    CKelToolApp kelbridge(BenchOptions());
    kelbridge.InitInstance();
    CMainFrame* frame = kelbridge.Frame();
    frame->resize(1200, 800);
    int rc = 0;
    double cpuAtMinute = 0;
    long rssAtMinute = 0;
    QElapsedTimer clock;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        CLockDlg* login = frame->LoginDialog();
        if (!login || !login->isVisible())
            return;
        poll.stop();
        QCoreApplication::postEvent(frame, new AppEvent(kEventLoginResult, 1));
        QTimer::singleShot(50, [&] {
            auto* view = dynamic_cast<CKelToolView*>(frame->View());
            if (!kelbridge.OpenProjectFile(projectFile) || !view) {
                rc = 1;
                QApplication::quit();
                return;
            }
            CQorDataBase* first = kelbridge.Project()->Stations().begin()->second.get();
            frame->StationPane()->Select({first, TreeItemRef::kPageMonitor});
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
            QTimer::singleShot(seconds * 1000, [&, view, first] {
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
    });
    poll.start();
    QApplication::exec();
    frame->RunCloseSequence();
    kelbridge.ExitInstance();
    sim.terminate();
    sim.waitForFinished(3000);
    return rc;
}

} // namespace

int main(int argc, char** argv) {
    QElapsedTimer clock;
    clock.start();
    if (argc >= 4 && std::strcmp(argv[1], "make-project") == 0)
        return MakeProject(argv[2], std::atoi(argv[3]), argc >= 5 ? std::atoi(argv[4]) : 0);
    const bool startup = argc >= 2 && std::strcmp(argv[1], "startup") == 0;
    const bool memory = argc >= 3 && std::strcmp(argv[1], "memory") == 0;
    const bool monitor = argc >= 4 && std::strcmp(argv[1], "monitor") == 0;
    if (!startup && !memory && !monitor) {
        std::fprintf(stderr,
                     "usage: bench_gui startup | memory <project> | monitor <project> "
                     "<seconds> [plain|panes|trend|traffic] | make-project <dir> <n> [port]\n");
        return 2;
    }

    QApplication app(argc, argv);
    if (monitor)
        return Monitor(argv[2], std::max(70, std::atoi(argv[3])), argc >= 5 ? argv[4] : "plain");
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
