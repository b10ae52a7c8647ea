// A manual harness, not a test: shows the main view with a project of one station per model in
// a window of a given size and language, puts it into a given state and saves a screenshot of the
// screen. For looking at the pages under Xvfb:
//
//   view_gallery <out.png> <zh|en> <width>x<height> <state> [station]
//
// states: interactive (stays open, for xdotool), config, eth, monitor, monitor-hl, edit-number,
// edit-far, edit-back, edit-list, refused, progress

#include "../pages/TestLanguage.h"
#include "data/CKelADData.h"
#include "data/CKelIOData.h"
#include "pages/CBaseConfig.h"
#include "pages/CConfigHub.h"
#include "pages/CDiffEdit.h"
#include "pages/CMonitorDlg.h"
#include "pages/CMonitorHub.h"
#include "pages/CMyListCtrl.h"
#include "pages/CProgDlg.h"
#include "project/CProjMana.h"
#include "stations/CKelToolView.h"
#include "support/GuiTestBase.h"

#include <QApplication>
#include <QMainWindow>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

using namespace kel;

namespace {
// A line on which no station answers.
class NoLink : public NullLinkCalls {
public:
    NoLink() : NullLinkCalls(0, 94) {}
};
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // With fewer than four arguments after the program name, it exits with code 2 before any
    // window is made.
    if (argc < 5)
        return 2;
    const QString out = argv[1];
    const bool english = QString(argv[2]) == "en";
    // "1280x800" gives the parts 1280 and 800. A size without an 'x' leaves value(1) empty, so
    // toInt gives a height of 0.
    const QStringList size = QString(argv[3]).split('x');
    const QString state = argv[4];
    // The station argument is taken modulo 4 at the selection below. The default 1, and likewise
    // 5, picks stations[1], the kModelAi12 station numbered 2.
    const int stationIndex = argc > 5 ? atoi(argv[5]) : 1;

    // The environment supplies the temporary projects folder and scripted message boxes. It is
    // declared first, so it is destroyed after the project and the link.
    GuiTestEnv env;
    TestLanguage lang(english);
    NoLink link;
    CProjMana project(nullptr, link);
    project.Init((env.ProjectsDir() + "/demo.kelproj").toStdString(), "", "");
    // The order here fixes which model each station number and each index of `stations` gets.
    const std::uint16_t models[] = {kModelDio32, kModelAi12, kModelAi24, kModelAio24};
    std::vector<CQorDataBase*> stations;
    for (int i = 0; i < 4; ++i) {
        auto d = CreateStationData(models[i]);
        d->m_nStation = static_cast<std::uint16_t>(i + 1);
        d->m_nModel = models[i];
        d->m_bMonitoring = 1;
        // Each analog station gets fixed readings on 12 channels. Channel 2, for example, reads an
        // average of 1074, a current of -1082, an external average of 400 and an external output
        // of 32765.
        if (auto* ad = dynamic_cast<CKelADData*>(d.get())) {
            for (int c = 0; c < 12; ++c) {
                ad->m_mainAvg[c] = static_cast<std::int16_t>(1000 + 37 * c);
                ad->m_mainCur[c] = static_cast<std::int16_t>(-1000 - 41 * c);
                ad->m_extAvg[c] = static_cast<std::int16_t>(200 * c);
                ad->m_extOut[c] = static_cast<std::int16_t>(32767 - c);
            }
            // Only the third station, kModelAi24, gets status 5; the others get 0.
            ad->m_status = i == 2 ? 5 : 0;
        } else if (auto* io = dynamic_cast<CKelIOData*>(d.get())) {
            // On the digital station, every third input is on: channels 0, 3, 6, 9, 12 and 15.
            for (int c = 0; c < 16; ++c)
                io->m_xState[c] = c % 3 == 0;
        }
        // The raw pointer is taken before the data moves into the project, which owns it from here
        // on.
        stations.push_back(d.get());
        project.Stations()[i + 1] = std::move(d);
        // The second station's site has an empty name, so the pages can be seen without one.
        project.Sites().push_back({i + 1, i == 1 ? "" : "Boiler room", "s", ""});
    }

    QMainWindow win;
    CKelToolView* view = new CKelToolView(lang.Loc(), &win);
    win.setCentralWidget(view);
    win.resize(size.value(0).toInt(), size.value(1).toInt());
    win.show();
    view->SetProject(&project);
    CQorDataBase* s = stations[stationIndex % 4];
    const bool monitor = state.startsWith("monitor");
    // States starting with "monitor" open the monitor page; all others open the configuration
    // page.
    view->OnTreeSelectionChanging(
        {}, {s, monitor ? TreeItemRef::kPageMonitor : TreeItemRef::kPageConfig});

    // For these two states the scripted boxes are replaced by the real message box.
    if (state == "refused" || state == "interactive")
        MessageBoxes::Install(nullptr); // the real message box, to look at it
    // The state is applied 300 ms after the event loop starts. All but progress and interactive
    // then take the screenshot 400 ms later. Interactive never exits by itself.
    QTimer::singleShot(300, [&] {
        if (state != "progress" && state != "interactive")
            QTimer::singleShot(400, [&] {
                // Window id 0 grabs the whole screen, so dialogs outside the main window show in
                // the shot too.
                QGuiApplication::primaryScreen()->grabWindow(0).save(out);
                app.exit(0);
            });
        // The configuration page and its grid are fetched in every state, the monitor states
        // included.
        CBaseConfig* page = view->ConfigHub()->BasePage();
        QTableWidget* grid = page->Grid();
        auto click = [&](int r, int c) {
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                              grid->visualRect(grid->model()->index(r, c)).center());
        };
        if (state == "monitor-hl")
            view->MonitorHub()->Page()->Grid()->SetHeaderHighlight(1);
        if (state == "eth")
            view->ConfigHub()->setCurrentIndex(1);
        else if (state == "edit-number")
            click(3, 2);
        else if (state == "edit-far")
            page->StartEdit(3, 12);
        else if (state == "edit-back") {
            // The edit moves to column 12 and then back to column 1 of the same row.
            page->StartEdit(3, 12);
            page->StartEdit(3, 1);
        } else if (state == "edit-list")
            click(1, 3);
        else if (state == "refused") {
            // This types "65" into the open number editor of cell (2, 4) and switches tabs while
            // the edit is still pending.
            click(2, 4);
            QTest::keyClicks(page->NumberEditor(), "65");
            view->ConfigHub()->setCurrentIndex(1);
        } else if (state == "progress") {
            // exec below blocks in a nested loop until the dialog closes. Both timers are set
            // before it and fire inside that loop: two steps at 200 ms, then the shot and exit at
            // 500 ms.
            view->ProgressDialog()->SetUp(5, CProgDlg::kDownload, 3);
            QTimer::singleShot(200, [&] {
                view->ProgressDialog()->Step();
                view->ProgressDialog()->Step();
            });
            QTimer::singleShot(500, [&] {
                QGuiApplication::primaryScreen()->grabWindow(0).save(out);
                app.exit(0);
            });
            view->ProgressDialog()->exec();
        }
    });
    // The code passed to app.exit becomes the program's exit code.
    return app.exec();
}
