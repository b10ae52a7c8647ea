// Start-up and memory of the desktop program, measured on the real program object.
//
//   bench_gui startup                 time from main() to a login dialog on screen (ms)
//   bench_gui memory <project file>   resident memory after login with the project open (KiB)
//   bench_gui make-project <folder> <stations>   writes a project to measure with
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
#include "project/CProjMana.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QWindow>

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

int MakeProject(const char* folder, int count) {
    const QString dir = QDir(QString::fromLocal8Bit(folder)).absolutePath();
    QDir().mkpath(dir);
    const std::string file = FromQ(dir + "/Bench.kelproj");
    CProjMana p(nullptr, ProcessLinkCalls());
    p.Init(file, "benchmark", FromQ(dir));
    if (!p.CreateProjectFiles())
        return 1;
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

} // namespace

int main(int argc, char** argv) {
    QElapsedTimer clock;
    clock.start();
    if (argc >= 4 && std::strcmp(argv[1], "make-project") == 0)
        return MakeProject(argv[2], std::atoi(argv[3]));
    const bool startup = argc >= 2 && std::strcmp(argv[1], "startup") == 0;
    const bool memory = argc >= 3 && std::strcmp(argv[1], "memory") == 0;
    if (!startup && !memory) {
        std::fprintf(stderr, "usage: bench_gui startup | memory <project> | make-project <dir> <n>\n");
        return 2;
    }

    QApplication app(argc, argv);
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
