// The station pages in the program's main window as a user sizes it: at 1280×800 every channel of
// a 12-channel analog page and of the digital page is in sight without scrolling, in both
// languages, and no text in a cell is cut; opening a page does not move the output pane.

#include "app/AppFixture.h"
#include "frame/CSiteViewBar.h"
#include "pages/CBaseConfig.h"
#include "pages/CConfigHub.h"
#include "pages/CLabelGrid.h"
#include "pages/CMonitorDlg.h"
#include "pages/CMonitorHub.h"
#include "pages/CMyListCtrl.h"
#include "platform/IniUserStore.h"
#include "stations/CKelToolView.h"

#include <QComboBox>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>

using namespace kel;

namespace {

// The whole program with a project of a 12-channel analog, a digital and a 24-channel station,
// logged in, its window at the given size.
struct Program {
    AppFixture f{false};
    std::string file;
    bool exposed = false;

    Program(bool english, QSize size) {
        if (english) {
            IniUserStore(IniUserStore::DefaultPath())
                .WriteString("Settings", "Language", "English");
            f.Copy("English.xml");
        }
        f.Start();
        f.Enter();
        f.Frame()->resize(size);
        f.Frame()->show();
        exposed = QTest::qWaitForWindowExposed(f.Frame());
    }
    bool Open(const QString& projectsDir) {
        file = WriteProject(
            projectsDir, "Plant",
            {{1, kModelAi12, "Pressure"}, {2, kModelDio32, "Valves"}, {3, kModelAio24, "Dosing"}});
        return !file.empty() && f.app->OpenProjectFile(file);
    }

    CKelToolView* View() const { return qobject_cast<CKelToolView*>(f.Frame()->View()->Widget()); }
    void Show(int station, int page) {
        f.Frame()->StationPane()->Select({f.app->Project()->Station(station), page});
        AppFixture::Settle();
        QTest::qWait(50); // the layout settles on the resize events that follow
        AppFixture::Settle();
    }
};

// Whether every column is in sight and every cell's text whole: each word within its column's
// text room, each row as tall as the item view itself says its wrapped texts need.
QString WhatDoesNotFit(QTableWidget* grid) {
    if (grid->horizontalScrollBar()->maximum() > 0)
        return QString("scrolls sideways by %1").arg(grid->horizontalScrollBar()->maximum());
    const int margin = grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1;
    const QFontMetrics fm = grid->fontMetrics();
    for (int r = 0; r < grid->rowCount(); ++r) {
        for (int c = 0; c < grid->columnCount(); ++c) {
            const QString text = grid->item(r, c)->text();
            for (const QString& word : text.split(' ', Qt::SkipEmptyParts))
                if (fm.horizontalAdvance(word) > grid->columnWidth(c) - 2 * margin)
                    return QString("\"%1\" is wider than column %2 (%3 px)")
                        .arg(text)
                        .arg(c)
                        .arg(grid->columnWidth(c));
        }
        const int needed = static_cast<QAbstractItemView*>(grid)->sizeHintForRow(r);
        if (needed > grid->rowHeight(r))
            return QString("row %1 (%2) needs %3 px, has %4")
                .arg(r)
                .arg(grid->item(r, 0)->text())
                .arg(needed)
                .arg(grid->rowHeight(r));
    }
    return {};
}

} // namespace

class TestPageLayout : public QObject {
    Q_OBJECT
private slots:
    void everyChannelInSightAt1280x800() {
        for (bool english : {false, true}) {
            GuiTestEnv env;
            Program p(english, QSize(1280, 800));
            QVERIFY(p.exposed);
            QVERIFY(p.Open(env.ProjectsDir()));
            CKelToolView* view = p.View();
            QVERIFY(view);
            struct Case {
                int station;
                int page;
            };
            for (Case c :
                 {Case{1, TreeItemRef::kPageConfig}, Case{2, TreeItemRef::kPageConfig},
                  Case{3, TreeItemRef::kPageConfig}, Case{1, TreeItemRef::kPageMonitor},
                  Case{2, TreeItemRef::kPageMonitor}, Case{3, TreeItemRef::kPageMonitor}}) {
                p.Show(c.station, c.page);
                QTableWidget* grid =
                    c.page == TreeItemRef::kPageConfig
                        ? static_cast<QTableWidget*>(view->ConfigHub()->BasePage()->Grid())
                        : view->MonitorHub()->Page()->Grid();
                QVERIFY(grid->isVisible());
                const QString why = WhatDoesNotFit(grid);
                QVERIFY2(
                    why.isEmpty(),
                    qPrintable(QString("%1, station %2, %3 page: %4")
                                   .arg(english ? "English" : "Chinese")
                                   .arg(c.station)
                                   .arg(c.page == TreeItemRef::kPageConfig ? "settings" : "monitor")
                                   .arg(why)));
            }
            p.f.app->ExitInstance();
        }
    }

    // A list text longer than its column takes more lines the moment it is chosen; at 1024×720
    // the columns are narrower than the longest list texts.
    void aLongListTextTakesMoreLines() {
        GuiTestEnv env;
        Program p(true, QSize(1024, 720));
        QVERIFY(p.Open(env.ProjectsDir()));
        p.Show(3, TreeItemRef::kPageConfig);
        CBaseConfig* page = p.View()->ConfigHub()->BasePage();
        CLabelGrid* grid = page->Grid();
        QVERIFY(WhatDoesNotFit(grid).isEmpty() || grid->horizontalScrollBar()->maximum() > 0);
        const int before = grid->rowHeight(1);
        page->StartEdit(1, 1);
        auto* modes = FindById<QComboBox>(page, CBaseConfig::kIdModeList);
        QVERIFY(modes->isVisible());
        QTest::keyClick(modes, Qt::Key_End); // the longest: raw converter data
        QCOMPARE(grid->item(1, 1)->text(), modes->itemText(modes->count() - 1));
        QVERIFY(grid->rowHeight(1) > before);
        QVERIFY(static_cast<QAbstractItemView*>(grid)->sizeHintForRow(1) <= grid->rowHeight(1));
        p.f.app->ExitInstance();
    }

    // The output pane keeps the height the user gave it when the first page opens and when pages
    // of other sizes follow, even when the window is too small for a page.
    void outputPaneKeepsItsPlace() {
        GuiTestEnv env;
        Program p(false, QSize(1024, 720));
        QWidget* output = p.f.Frame()->OutputPane();
        p.f.Frame()->resizeDocks({p.f.Frame()->OutputPane()}, {320}, Qt::Vertical);
        AppFixture::Settle();
        const int height = output->height();
        QVERIFY(height > 250);
        QVERIFY(p.Open(env.ProjectsDir()));
        for (int station : {3, 2, 1}) {
            for (int page : {TreeItemRef::kPageConfig, TreeItemRef::kPageMonitor}) {
                p.Show(station, page);
                QCOMPARE(output->height(), height);
            }
        }
        p.f.app->ExitInstance();
    }
};

QTEST_MAIN(TestPageLayout)
#include "test_page_layout.moc"
