// The main window's parts on their own: the output pane's log rules and context menu, the panes'
// auto-hide, the command table's enabling, the menus, toolbar texts and the title.

#include "common/AppEvents.h"
#include "common/QtText.h"
#include "dialogs/DialogTestContext.h"
#include "engine/LinkCalls.h"
#include "frame/AutoHidePanes.h"
#include "frame/CMainFrame.h"
#include "frame/COutputViewBar.h"
#include "frame/CSiteViewBar.h"
#include "frame/CTrafficPane.h"
#include "frame/CommandTable.h"
#include "frame/WindowLayout.h"
#include "link/TrafficLog.h"
#include "platform/IniUserStore.h"
#include "project/CProjMana.h"
#include "support/CPlaceholderView.h"
#include "support/GuiTestBase.h"

#include <QAction>
#include <QClipboard>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QToolBar>
#include <QUrl>
#include <QtTest>

using namespace kel;

namespace {

class TestHost : public IFrameHost {
public:
    CProjMana* Project() const override { return project.get(); }
    void DropProject() override { project.reset(); }
    void SetResetUi() override { resetUi = true; }
    std::unique_ptr<CProjMana> project;
    bool resetUi = false;
};

// A frame as the program builds it, on the test's settings; shown as after a login.
struct FrameFixture {
    DialogTestContext t;
    IniUserStore store{IniUserStore::DefaultPath()};
    TestHost host;
    std::unique_ptr<CMainFrame> frame;

    FrameFixture() {
        FrameServices s;
        s.context = &t.context;
        s.localizer = &t.localizer;
        s.store = &store;
        s.host = &host;
        s.appTitle = ToQ(t.localizer.GetAppTitle());
        frame = std::make_unique<CMainFrame>(s, std::make_unique<CPlaceholderView>(t.localizer));
        QCoreApplication::postEvent(frame.get(), new AppEvent(kEventLoginResult, 1));
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }
};

// Takes the URLs the program asks the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void Open(const QUrl& url) { opened << url; }
};

QString Line(int length) {
    return QString(length, 'x');
}

} // namespace

class TestGuiFrame : public QObject {
    Q_OBJECT
private slots:
    // --- output pane ---

    void outputAppendsLinesAndIgnoresEmptyOnes() {
        GuiTestEnv env;
        DialogTestContext t;
        COutputViewBar pane("Output", t.localizer, nullptr);
        pane.AppendLine("first");
        pane.AppendLine("");
        pane.AppendLine(QString::fromUtf8("第二行"));
        QCOMPARE(pane.Text(), QString::fromUtf8("first\r\n第二行\r\n"));
        QCOMPARE(pane.CharCount(), 12);
        // The user cannot type into it.
        pane.show();
        QTest::keyClicks(pane.Edit(), "typed");
        QCOMPARE(pane.Text(), QString::fromUtf8("first\r\n第二行\r\n"));
    }

    void outputDropsTheWholeLogPastTheLimit_data() {
        QTest::addColumn<int>("before"); // characters in the pane, counting CR LF
        QTest::addColumn<bool>("dropped");
        QTest::newRow("exactly the limit") << COutputViewBar::kMaxChars << false;
        QTest::newRow("one more") << COutputViewBar::kMaxChars + 1 << true;
    }
    void outputDropsTheWholeLogPastTheLimit() {
        QFETCH(int, before);
        QFETCH(bool, dropped);
        GuiTestEnv env;
        DialogTestContext t;
        COutputViewBar pane("Output", t.localizer, nullptr);
        // Lines of 1024 characters with their CR LF; the first takes the remainder.
        pane.AppendLine(Line(1022 + before % 1024));
        for (int i = 1; i < before / 1024; ++i)
            pane.AppendLine(Line(1022));
        QCOMPARE(pane.CharCount(), before);
        pane.AppendLine("new");
        if (dropped)
            QCOMPARE(pane.Text(), QString("new\r\n"));
        else
            QVERIFY(pane.Text().endsWith("x\r\nnew\r\n") && pane.CharCount() == before + 5);
    }

    void outputContextMenu() {
        GuiTestEnv env;
        DialogTestContext t;
        COutputViewBar pane("Output", t.localizer, nullptr);
        pane.show();
        pane.AppendLine("one");
        pane.AppendLine("two");
        std::unique_ptr<QMenu> menu(pane.Edit()->CreateMenu());
        QStringList texts;
        for (QAction* a : menu->actions())
            texts << a->text();
        QCOMPARE(texts,
                 (QStringList{QString::fromUtf8("复制"), QString::fromUtf8("全部选中"),
                              QString::fromUtf8("全部清除"), QString::fromUtf8("另存为...")}));
        menu->actions()[1]->trigger(); // Select all
        pane.AppendLine("three");      // comes after the selection, outside it
        menu->actions()[0]->trigger(); // Copy: the log as selected, with its final line break
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("one\ntwo\n"));

        // Save As: the whole log with each line's time, CR LF, into the chosen file; a file that
        // cannot be written is said.
        const QString file = env.ProjectsDir() + "/output.txt";
        env.Boxes().paths = {file, env.ProjectsDir() + "/no/such/folder/output.txt"};
        menu->actions()[3]->trigger();
        QFile saved(file);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QString time = "\\d\\d:\\d\\d:\\d\\d  ";
        QVERIFY(QRegularExpression("^" + time + "one\r\n" + time + "two\r\n" + time + "three\r\n$")
                    .match(QString::fromUtf8(saved.readAll()))
                    .hasMatch());
        QVERIFY(env.Boxes().asked.empty());
        QVERIFY(!pane.Save());
        QCOMPARE(env.Boxes().asked.size(), std::size_t(1));
        QVERIFY(env.Boxes().asked[0].text.contains("output.txt"));

        menu->actions()[2]->trigger(); // Clear all
        QVERIFY(pane.Text().isEmpty());
        QCOMPARE(pane.CharCount(), 0);
    }

    // --- frame ---

    // Help shows the folders of the traffic log and of the settings file in the file manager,
    // made first when they are not there yet. On Windows the settings are in the registry: Help
    // has no settings folder to show.
    void helpOpensTheFoldersOfTheFiles() {
        GuiTestEnv env;
        QTemporaryDir state;
        const QByteArray oldState = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", state.path().toUtf8());
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler("file", &catcher, "Open");
        bool settingsInMenu = false;
        {
            FrameFixture f;
            QVERIFY(f.frame->Commands().Run(CMainFrame::kCmdOpenLogFolder));
            const QList<QAction*> help = f.frame->menuBar()->actions().last()->menu()->actions();
            settingsInMenu =
                help.contains(f.frame->Commands().Action(CMainFrame::kCmdOpenSettingsFolder));
            if (settingsInMenu)
                QVERIFY(f.frame->Commands().Run(CMainFrame::kCmdOpenSettingsFolder));
        }
        QDesktopServices::unsetUrlHandler("file");
        qputenv("XDG_STATE_HOME", oldState);
#ifdef _WIN32
        QVERIFY(!settingsInMenu);
        const QString log = ToQ(TrafficLog::DefaultPath().parent_path().u8string());
        QCOMPARE(catcher.opened, (QList<QUrl>{QUrl::fromLocalFile(log)}));
#else
        QVERIFY(settingsInMenu);
        const QString log = state.path() + "/Halvex/Kelbridge";
        const QString settings = ToQ(IniUserStore::DefaultPath().parent_path().u8string());
        QCOMPARE(catcher.opened,
                 (QList<QUrl>{QUrl::fromLocalFile(log), QUrl::fromLocalFile(settings)}));
        QVERIFY(QDir(settings).exists());
#endif
        QVERIFY(QDir(log).exists());
    }

    void menusToolbarAndTitle() {
        GuiTestEnv env;
        FrameFixture f;
        CMainFrame& w = *f.frame;
        QVERIFY(w.isVisible());
        QCOMPARE(w.minimumSize(), QSize(830, 630));
        // The station pane starts wide enough for a default-named station's whole label.
        const QString label =
            QString::fromUtf8("站点(31)(KX-AIO24)") + ToQ(f.t.localizer.GetSpeString("monitoring"));
        QVERIFY(w.StationPane()->width() >=
                w.StationPane()->fontMetrics().horizontalAdvance(label) + 40);
        QCOMPARE(w.windowTitle(), ToQ(f.t.localizer.GetAppTitle()));
        // Named in the window's menu of bars and panes.
        auto* toolbar = w.findChild<QToolBar*>("ToolBar");
        QCOMPARE(toolbar->windowTitle(), QString::fromUtf8("工具栏"));
        // A button whose command ran while the pointer went elsewhere is not left drawn hovered.
        QAction* pane = w.Commands().Action(CMainFrame::kCmdOutputPane);
        QWidget* button = toolbar->widgetForAction(pane);
        QVERIFY(button);
        QCursor::setPos(button->mapToGlobal(QPoint(-50, -50)));
        button->setAttribute(Qt::WA_UnderMouse, true);
        pane->trigger();
        QCoreApplication::processEvents();
        QVERIFY(!button->testAttribute(Qt::WA_UnderMouse));
        pane->trigger(); // the pane back as it was
        QCoreApplication::processEvents();
        const QList<QAction*> entries = w.menuBar()->actions();
        QCOMPARE(entries.size(), 5);
        QCOMPARE(entries[0]->text(), QString::fromUtf8("文件"));
        QStringList help;
        for (QAction* a : entries[4]->menu()->actions())
            help << QString::number(CmdId(a));
#ifdef _WIN32
        QCOMPARE(help, (QStringList{"34030", "0", "57664"})); // the settings are in the registry
#else
        QCOMPARE(help, (QStringList{"34030", "34031", "0", "57664"}));
#endif
        QCOMPARE(w.Commands().Action(CMainFrame::kCmdOpenLogFolder)->text(),
                 ToQ(f.t.localizer.GetExtString("cmd-open-log-folder")));
        QCOMPARE(w.Commands().Action(CMainFrame::kCmdOpenSettingsFolder)->text(),
                 ToQ(f.t.localizer.GetExtString("cmd-open-settings-folder")));
        QAction* newProject = w.Commands().Action(CMainFrame::kCmdNewProject);
        QCOMPARE(newProject->text(), QString::fromUtf8("新建工程"));
        QCOMPARE(newProject->toolTip(), QString::fromUtf8("新建工程 (Ctrl+N)\n新建一个工程。"));
        QCOMPARE(newProject->statusTip(), QString::fromUtf8("新建一个工程。"));
        QVERIFY(w.Commands().Action(CMainFrame::kCmdLock)->statusTip().isEmpty());
        QCOMPARE(w.IdlePrompt()->text(), QString::fromUtf8("就绪"));

        // With a project: " - [<file>]" after the application title, with the unsaved-changes
        // mark after the file (a project never saved has changes).
        const std::string file = FromQ(env.ProjectsDir() + "/P/P.kelproj");
        f.host.project = std::make_unique<CProjMana>(nullptr, ProcessLinkCalls());
        f.host.project->Init(file, "", "");
        w.UpdateTitle();
        QCOMPARE(w.windowTitle(), ToQ(f.t.localizer.GetAppTitle()) + " - [" + ToQ(file) + "[*]]");
        QVERIFY(w.isWindowModified());
        w.RefreshCommands();
        QVERIFY(w.Commands().Action(CMainFrame::kCmdSerialSettings)->isEnabled());
        QVERIFY(w.Commands().Action(CMainFrame::kCmdClosePort)->isEnabled());
        // The stand-in view offers no station commands.
        QVERIFY(!w.Commands().Action(CMainFrame::kCmdAddStation)->isEnabled());
        f.host.project.reset();
        w.RefreshCommands();
        QVERIFY(!w.Commands().Action(CMainFrame::kCmdSerialSettings)->isEnabled());
    }

    void paneToggleAndAutoHide() {
        GuiTestEnv env;
        FrameFixture f;
        CMainFrame& w = *f.frame;
        CSiteViewBar* pane = w.StationPane();
        QAction* toggle = w.Commands().Action(CMainFrame::kCmdStationPane);
        QVERIFY(toggle->isChecked());

        // Pinned away: the pane collapses to a tab and still counts as shown.
        w.Panes().SetAutoHidden(pane, true);
        QVERIFY(pane->isHidden());
        SideTab* tab = w.Panes().TabOf(pane);
        QVERIFY(tab && tab->isVisible());
        QVERIFY(w.IsPaneShown(pane));
        QVERIFY(toggle->isChecked());
        // A click on the tab slides it out with the tree; another click slides it back.
        QTest::mouseClick(tab, Qt::LeftButton);
        QVERIFY(w.Panes().IsSlidOut(pane));
        QVERIFY(pane->Tree()->isVisible());
        QTest::mouseClick(tab, Qt::LeftButton);
        QVERIFY(!w.Panes().IsSlidOut(pane));
        // A click elsewhere slides it back too.
        QTest::mouseClick(tab, Qt::LeftButton);
        QTest::mouseClick(w.OutputPane()->Edit()->viewport(), Qt::LeftButton);
        QVERIFY(!w.Panes().IsSlidOut(pane));

        // The collapsed state is part of the saved layout.
        QCOMPARE(WindowLayout::Save(f.store, w, w.Panes()), int(kStoreOk));
        {
            FrameFixture again;
            QVERIFY(again.frame->Panes().IsAutoHidden(again.frame->StationPane()));
            // Shown, the window places its panes once more as saved; the pane stays collapsed.
            again.frame->show();
            QVERIFY(again.frame->Panes().IsAutoHidden(again.frame->StationPane()));
            QVERIFY(again.frame->StationPane()->isHidden());
            QVERIFY(again.frame->Panes().TabOf(again.frame->StationPane())->isVisible());
        }

        // Docked again: visible in its place, the tree back inside.
        w.Panes().SetAutoHidden(pane, false);
        QVERIFY(pane->isVisible());
        QCOMPARE(pane->widget(), static_cast<QWidget*>(pane->Tree()));
        QVERIFY(!tab || !w.Panes().TabOf(pane));

        // The View command hides and shows; the check mark follows.
        QVERIFY(w.Commands().Run(CMainFrame::kCmdStationPane));
        QVERIFY(pane->isHidden());
        QVERIFY(!toggle->isChecked());
        pane->show(); // shown some other way (its own title bar, a saved layout)
        w.RefreshCommands();
        QVERIFY(toggle->isChecked());
        // Closing a collapsed pane through the View command hides it for good.
        w.Panes().SetAutoHidden(pane, true);
        QVERIFY(w.Commands().Run(CMainFrame::kCmdStationPane));
        QVERIFY(!w.IsPaneShown(pane));
        QVERIFY(!w.Panes().TabOf(pane));
    }

    // Each line shows the time it was written in a column of its own: beside the text, not in
    // it, so what is copied is the lines as given.
    void outputLinesShowTheirTime() {
        GuiTestEnv env;
        DialogTestContext t;
        COutputViewBar pane("Output", t.localizer, nullptr);
        pane.resize(400, 200);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        const QTime before = QTime::currentTime();
        pane.AppendLine("first");
        pane.AppendLine(QString::fromUtf8("第二行"));
        const QTime after = QTime::currentTime();
        QTextBlock block = pane.Edit()->document()->firstBlock();
        for (int i = 0; i < 2; ++i, block = block.next()) {
            const QTime written = QTime::fromString(COutputEdit::TimeOf(block), "HH:mm:ss");
            QVERIFY(written.isValid());
            QVERIFY(written >= before.addMSecs(-before.msec()) && written <= after);
        }
        QVERIFY(COutputEdit::TimeOf(block).isEmpty()); // the empty block after the last line
        QCOMPARE(pane.Text(), QString::fromUtf8("first\r\n第二行\r\n"));
        // The column is drawn (grey digits on the background) left of the text.
        QWidget* column = pane.Edit()->TimeColumn();
        QVERIFY(column->isVisible());
        QVERIFY(column->geometry().right() < pane.Edit()->viewport()->geometry().left());
        const QImage drawn = column->grab().toImage();
        const QColor base = pane.Edit()->palette().color(QPalette::Base);
        bool inked = false;
        for (int y = 0; y < drawn.height() && !inked; ++y)
            for (int x = 0; x < drawn.width() && !inked; ++x)
                inked = drawn.pixelColor(x, y) != base;
        QVERIFY(inked);
        pane.Edit()->selectAll();
        pane.Edit()->copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromUtf8("first\n第二行\n"));
    }

    // Shortcuts as desktop programs have them, shown beside the commands in the menus; a key
    // acts as soon as its command may run, however recently that became so.
    void keyboardShortcuts() {
        GuiTestEnv env;
        FrameFixture f;
        CMainFrame& w = *f.frame;
        const std::pair<int, QKeySequence> keys[] = {
            {CMainFrame::kCmdNewProject, QKeySequence("Ctrl+N")},
            {CMainFrame::kCmdOpenProject, QKeySequence("Ctrl+O")},
            {CMainFrame::kCmdSaveProject, QKeySequence("Ctrl+S")},
            {CMainFrame::kCmdSaveProjectAs, QKeySequence("Ctrl+Shift+S")},
            {CMainFrame::kCmdCloseProject, QKeySequence("Ctrl+W")},
#ifdef _WIN32
            {CMainFrame::kCmdExit, QKeySequence("Alt+F4")},
#else
            {CMainFrame::kCmdExit, QKeySequence("Ctrl+Q")},
#endif
            {CMainFrame::kCmdAbout, QKeySequence("F1")},
            {CMainFrame::kCmdStartMonitorAll, QKeySequence("F5")},
            {CMainFrame::kCmdStopMonitorAll, QKeySequence("Shift+F5")},
        };
        QList<QAction*> inMenus;
        for (QAction* entry : w.menuBar()->actions())
            inMenus << entry->menu()->actions();
        for (const auto& [id, key] : keys) {
            QAction* a = w.Commands().Action(id);
            QCOMPARE(a->shortcut(), key);
            QVERIFY(inMenus.contains(a));
        }

        int runs = 0;
        bool open = false;
        w.Commands().SetHandler(
            CMainFrame::kCmdStopMonitorAll, [&runs] { ++runs; }, [&open] { return open; });
        w.RefreshCommands();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTest::keyClick(&w, Qt::Key_F5, Qt::ShiftModifier);
        QCOMPARE(runs, 0); // not allowed now
        open = true;       // and allowed from now on, with nothing looked at since
        QTest::keyClick(&w, Qt::Key_F5, Qt::ShiftModifier);
        QCOMPARE(runs, 1);
    }

    // The traffic pane saves beside the project, and a CSV file begins with the byte-order mark
    // that spreadsheet programs need to read its Chinese as such.
    void trafficPaneSavesBesideTheProject() {
        GuiTestEnv env;
        DialogTestContext t;
        CTrafficPane pane("Traffic", t.localizer, nullptr);
        const QString folder = env.ProjectsDir() + "/Plant";
        QDir().mkpath(folder);
        pane.SetFolder([folder] { return folder; });
        env.Boxes().paths = {folder + "/t.csv", folder + "/t.txt"};
        QVERIFY(pane.Save());
        QCOMPARE(env.Boxes().offered.back(), QDir(folder).filePath("traffic.csv"));
        QVERIFY(pane.Save());
        QFile csv(folder + "/t.csv");
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QByteArray bytes = csv.readAll();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        QCOMPARE(bytes.mid(3), pane.ShownAsCsv().toUtf8());
        QFile text(folder + "/t.txt");
        QVERIFY(text.open(QIODevice::ReadOnly));
        QCOMPARE(text.readAll(), pane.ShownAsText().toUtf8());
        // Without a project (or its folder gone): the home folder.
        pane.SetFolder([] { return QString(); });
        QVERIFY(!pane.Save());
        QCOMPARE(env.Boxes().offered.back(), QDir::home().filePath("traffic.csv"));
    }

    void commandTableRunsOnlyEnabledCommands() {
        CommandTable table(nullptr);
        int runs = 0;
        bool enabled = false;
        table.SetHandler(
            1, [&] { ++runs; }, [&] { return enabled; });
        table.Refresh();
        QVERIFY(!table.Action(1)->isEnabled());
        QVERIFY(!table.Run(1));
        table.Action(1)->trigger(); // a disabled action's trigger does nothing either
        QCOMPARE(runs, 0);
        enabled = true;
        table.Refresh();
        table.Action(1)->trigger();
        QCOMPARE(runs, 1);
        QVERIFY(!table.Run(2)); // a command nobody handles
        QCOMPARE(CmdId(table.Action(1)), 1);
    }
};

QTEST_MAIN(TestGuiFrame)
#include "test_gui_frame.moc"
