// A manual harness, not a test: the main window with the station workflows installed and a
// project of one station per model on simulated modules (station 3 reports an open NTC input),
// with real message boxes and the line's standard time-outs. For walking through the workflows
// by hand under Xvfb (xdotool, screenshots):
//
//   station_walk
//
// Environment, for looking at one thing at once: KEL_WALK_ENGLISH=1 the English language file;
// KEL_WALK_DEVICE=tcp://127.0.0.1:PORT the port leads there instead (a refused port: station 1
// is downloaded at start); KEL_WALK_SCAN=1 a scan of stations 1 to 8 with the traffic pane shown;
// KEL_WALK_MONITOR=N monitoring starts with station N's monitor page on screen (with
// KEL_WALK_TREND=1 its Trend tab, =all with every averaged sample chosen);
// KEL_WALK_SILENT=N station N stops answering 3 s after the start (and answers again after 20 s);
// KEL_WALK_SIZE=WxH the window's size (1100x760 else); KEL_WALK_SHOT=FILE.png after 6 s the window (and a message box on top, FILE-box.png) into
// files, then the end (for platforms without a screen to look at).

#include "LineFixture.h"

#include "frame/CTrafficPane.h"
#include "pages/CMonitorHub.h"
#include "pages/CTrendPage.h"
#include "workflow/BusScan.h"

#include <QApplication>
#include <QTimer>

#include <cstdlib>
#include <cstring>

using namespace kel;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    LineFixture f({{1, kModelDio32, "Valves"},
                   {2, kModelAi12, "泵站"},
                   {3, kModelAi24, "Boiler"},
                   {4, kModelAio24, ""}},
                  500, std::getenv("KEL_WALK_ENGLISH") != nullptr);
    f.Project().Serial().Attempts = 3;
    f.sim.SetStatus(3, 4);
    MessageBoxes::Install(nullptr); // real message boxes for a person at the screen
    f.frame->resize(1100, 760);
    if (const char* size = std::getenv("KEL_WALK_SIZE")) { // "1024x720"
        const QStringList parts = QString::fromLatin1(size).split('x');
        f.frame->resize(parts.value(0).toInt(), parts.value(1).toInt());
    }
    f.frame->show();
    // Find Modules scans through the view's link: the simulated line's.
    f.view->SetLink(f.link.get());
    if (const char* device = std::getenv("KEL_WALK_DEVICE")) {
        f.devicePath = device;
        f.Select(1);
        QTimer::singleShot(500, [&f] { f.Run(CKelToolView::kCmdSiteDownload); });
    }
    if (std::getenv("KEL_WALK_SCAN")) {
        CTrafficPane& pane = *f.frame->TrafficPane();
        pane.SetLink(f.link.get());
        pane.show();
        pane.raise();
        f.Engine().ClosePort();
        ScanOptions options;
        options.port = 5;
        options.lastStation = 8;
        options.bauds = {19200};
        options.parities = {kParityNone};
        options.modes = {kLinkModeRtu};
        std::atomic<bool> cancel{false};
        RunBusScan(*f.link, options, cancel);
        f.Run(CKelToolView::kCmdStartMonitorAll);
        QTimer::singleShot(3000, [&f] { f.Run(CKelToolView::kCmdStopMonitorAll); });
    }
    if (const char* monitor = std::getenv("KEL_WALK_MONITOR")) {
        f.Select(std::atoi(monitor), TreeItemRef::kPageMonitor);
        if (const char* trend = std::getenv("KEL_WALK_TREND")) {
            f.view->MonitorHub()->setCurrentIndex(1);
            if (std::strcmp(trend, "all") == 0) { // every averaged sample of the station
                QStringList all;
                for (int ch = 1; ch <= 24; ++ch)
                    all << QString("CH%1.avg").arg(ch);
                f.view->MonitorHub()->Trend()->SetChosen(all);
            }
        }
        f.Run(CKelToolView::kCmdStartMonitorAll);
    }
    if (const char* silent = std::getenv("KEL_WALK_SILENT")) {
        const int num = std::atoi(silent);
        QTimer::singleShot(3000, [&f, num] { f.sim.SetFaults(num, SimFaults{true}); });
        QTimer::singleShot(23000, [&f, num] { f.sim.SetFaults(num, SimFaults{}); });
    }
    if (const char* shot = std::getenv("KEL_WALK_SHOT")) {
        const QString file = QString::fromLocal8Bit(shot);
        QTimer::singleShot(6000, [&f, file] {
            f.frame->grab().save(file);
            if (QWidget* box = QApplication::activeModalWidget()) {
                box->grab().save(QString(file).replace(".png", "-box.png"));
                box->close();
            }
            QTimer::singleShot(0, qApp, &QApplication::quit);
        });
    }
    return app.exec();
}
