// The program as a whole: start-up and login, lock, the second start, the project commands with
// their output lines, the recent projects, the close sequence, the settings commands and the
// saved window layout. Real settings file, real project files in temporary folders.

#include "app/AppFixture.h"
#include "app/CommandLine.h"
#include "app/RecentFileList.h"
#include "app/SingleInstance.h"
#include "data/CKelADData.h"
#include "dialogs/CPrefsDlg.h"
#include "dialogs/CProjDlg.h"
#include "dialogs/CSerialDlg.h"
#include "frame/CSiteViewBar.h"
#include "frame/CTrafficPane.h"
#include "frame/CommandTable.h"
#include "frame/WindowLayout.h"
#include "i18n/FormatText.h"
#include "pages/CConfigHub.h"
#include "pages/CEthConfig.h"
#include "platform/PortMap.h"
#include "platform/UserStore.h"
#include "stations/CKelToolView.h"
#include "support/CPlaceholderView.h"

#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QTreeWidget>
#include <QWindow>

#include <future>

using namespace kel;

namespace {

using F = CMainFrame;

// A later start's knock from another thread, while this one runs the event loop in which the
// running program reads it. The future holds what Claim answered (false: someone listens).
std::future<bool> KnockFromAnotherThread(const QString& name, const QString& file = QString()) {
    return std::async(std::launch::async,
                      [name, file] { return SingleInstance(name).Claim(file); });
}

// A view whose configuration page holds a refused entry while `valid` is false.
class RefusingView : public CPlaceholderView {
public:
    using CPlaceholderView::CPlaceholderView;
    bool IsPageValid() override { return valid; }
    bool valid = true;
};

std::string ReadAll(const std::string& path) {
    QFile f(ToQ(path));
    f.open(QIODevice::ReadOnly);
    return f.readAll().toStdString();
}

std::vector<std::string> StoredRecent() {
    auto store = UserStore::OpenDefault();
    RecentFileList list(store.get());
    list.Load();
    return list.Paths();
}

// Fills the New Project dialog and presses OK.
void FillNewProject(QWidget* dlg, const QString& folder, const QString& name) {
    QTimer::singleShot(0, dlg, [dlg, folder, name] {
        auto* edit = FindById<QLineEdit>(dlg, CProjDlg::kIdName);
        // Choose the place with Browse, then type the name.
        static_cast<ScriptedMessageBoxes&>(MessageBoxes::Instance()).paths.push_back(folder);
        QTest::mouseClick(FindById<QPushButton>(dlg, CProjDlg::kIdBrowse), Qt::LeftButton);
        QTest::keyClicks(edit, name);
        QTest::mouseClick(FindById<QPushButton>(dlg, CProjDlg::kIdOk), Qt::LeftButton);
    });
}

} // namespace

class TestGuiApp : public QObject {
    Q_OBJECT
private slots:
    // --- start-up, login, lock, second start ---

    void startupShowsOnlyTheLoginDialog() {
        GuiTestEnv env;
        AppFixture f;
        QVERIFY(f.started);
        QVERIFY(!f.Frame()->isVisible());
        QVERIFY(f.Login() && f.Login()->isVisible());
        QCOMPARE(f.Login()->windowTitle(), QString::fromUtf8("KEL 助手 - 登录"));
        QVERIFY(f.Frame()->IsLocked());
        QCOMPARE(f.Frame()->windowTitle(), f.app->AppTitle());
        QVERIFY(!f.app->Project());
    }

    void wrongThenRightPasswordShowsTheWindow() {
        GuiTestEnv env;
        AppFixture f;
        f.TypePassword("not-it");
        QTest::keyClick(FindById<QLineEdit>(f.Login(), CLockDlg::kIdPassword), Qt::Key_Return);
        AppFixture::Settle();
        QVERIFY(!f.Frame()->isVisible());
        QCOMPARE(f.Login()->Message(), f.Tip("password-error"));
        f.LogIn();
        QVERIFY(f.Frame()->isVisible());
        QVERIFY(!f.Login()->isVisible());
        QVERIFY(!f.Frame()->IsLocked());
    }

    void lockAndUnlock() {
        GuiTestEnv env;
        AppFixture f;
        f.LogIn();
        QVERIFY(f.Run(F::kCmdLock));
        AppFixture::Settle();
        QVERIFY(!f.Frame()->isVisible());
        // No tray on this platform: the login dialog comes up at once, its password box empty.
        QVERIFY(f.Login()->isVisible());
        QVERIFY(FindById<QLineEdit>(f.Login(), CLockDlg::kIdPassword)->text().isEmpty());
        // Unlock while locked shows the login dialog, never the window.
        QVERIFY(f.Run(F::kCmdUnlock));
        AppFixture::Settle();
        QVERIFY(!f.Frame()->isVisible());
        f.LogIn();
        QVERIFY(f.Frame()->isVisible());
        // The tray menu offers Lock while the window is shown (minimized counts), Unlock while
        // it is hidden.
        QMenu* menu = f.Frame()->TrayMenu();
        QCOMPARE(CmdId(menu->actions().at(0)), int(F::kCmdLock));
        QCOMPARE(CmdId(menu->actions().at(1)), int(F::kCmdTrayExit));
        // A click on the tray icon brings the minimized window back; only icon 128 counts.
        f.Frame()->showMinimized();
        QCOMPARE(CmdId(f.Frame()->TrayMenu()->actions().at(0)), int(F::kCmdLock));
        QCoreApplication::postEvent(f.Frame(),
                                    new AppEvent(kEventTrayClick, 127, QSystemTrayIcon::Trigger));
        AppFixture::Settle();
        QVERIFY(f.Frame()->isMinimized());
        QCoreApplication::postEvent(
            f.Frame(), new AppEvent(kEventTrayClick, F::kTrayIconId, QSystemTrayIcon::Trigger));
        AppFixture::Settle();
        QVERIFY(!f.Frame()->isMinimized());
        QVERIFY(f.Frame()->isVisible());
    }

    void secondStartWakesTheFirstAndEnds() {
        GuiTestEnv env;
        AppFixture f;
        f.Enter();
        f.Frame()->showMinimized();
        AppFixture::Settle();

        CKelToolApp::Options same;
        same.instanceName = f.app->Instance()->Name();
        same.quitWhenClosed = false;
        CKelToolApp second(same);
        QCOMPARE(second.InitInstance(), CKelToolApp::Start::OtherInstance);
        QVERIFY(!second.Frame());
#ifdef _WIN32
        // On Windows the toolkit's pipes have no buffer: a write completes only when the other
        // end reads it, and the running program reads in its event loop, which the second start
        // held up in this same thread. Its knock was lost (from another process it is read); it
        // knocks again from a thread.
        auto knockAgain = KnockFromAnotherThread(same.instanceName);
#endif
        // The running program hears the knock and brings its window back.
        QTRY_VERIFY(!f.Frame()->isMinimized());
        QVERIFY(f.Frame()->isVisible());

        // While locked the knock brings up the login dialog instead.
        f.Frame()->Commands().Run(F::kCmdLock);
        AppFixture::Settle();
        f.Login()->hide();
        auto knock = KnockFromAnotherThread(same.instanceName);
        QTRY_VERIFY(f.Login()->isVisible());
        QVERIFY(!knock.get());
        QVERIFY(!f.Frame()->isVisible());
    }

    // --- a project file from outside: `kelbridge FILE`, a double-click ---

    void theFileArgumentIsMadeAbsolute() {
        const QString here = QDir::currentPath();
        const struct {
            QStringList arguments;
            QString file;
        } cases[] = {
            {{"kelbridge"}, QString()},
            {{"kelbridge", "--demo"}, QString()},
            {{"kelbridge", "--demo", "My Plant/工厂 1.kelproj"}, here + "/My Plant/工厂 1.kelproj"},
            {{"kelbridge", "./a/../b.kelproj", "c.kelproj"}, here + "/b.kelproj"},
            {{"kelbridge", QDir::rootPath() + "x/y.kelproj"}, QDir::rootPath() + "x/y.kelproj"},
        };
        for (const auto& c : cases)
            QCOMPARE(ProjectFileArgument(c.arguments), c.file);
    }

    void aFileGivenAtStartOpensAfterTheLogin() {
        GuiTestEnv env;
        // A folder with a space and Chinese characters, given relative to the working folder.
        const std::string file =
            WriteProject(env.ProjectsDir(), "泵站 Plant", {{3, kModelAi12, "Tank"}});
        QVERIFY(!file.empty());
        const QString previous = QDir::currentPath();
        QDir::setCurrent(env.ProjectsDir());
        const QString given = ProjectFileArgument({"kelbridge", "泵站 Plant/泵站 Plant.kelproj"});
        QDir::setCurrent(previous);
        AppFixture f(false);
        f.Start({}, given);
        QVERIFY(f.started);
        QVERIFY(!f.app->Project()); // locked: nothing opens before a login
        f.Enter();
        QVERIFY(f.app->Project());
        QCOMPARE(QFileInfo(ToQ(f.app->Project()->GetFilePath())), QFileInfo(ToQ(file)));
        QVERIFY(f.OutputLines().contains(f.Tip("open-proj-ok")));
        QVERIFY(env.Boxes().asked.empty());
    }

    void aMissingOrBrokenFileLeavesAnEmptyProgram() {
        GuiTestEnv env;
        const QString broken = QDir(env.ProjectsDir()).filePath("broken.kelproj");
        QFile out(broken);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("<KelProject><Sites><Site Num=");
        out.close();
        for (const QString& file : {QDir(env.ProjectsDir()).filePath("missing.kelproj"), broken}) {
            AppFixture f(false);
            f.Start({}, file);
            f.Enter();
            QVERIFY2(!f.app->Project(), qPrintable(file));
            QVERIFY(f.OutputLines().contains(f.Tip("open-proj-error")));
            QVERIFY(f.Frame()->isVisible());
        }
    }

    void aLaterStartHandsItsFileToTheRunningProgram() {
        GuiTestEnv env;
        const std::string first = WriteProject(env.ProjectsDir(), "First", {{1, kModelDio32, "A"}});
        const std::string second =
            WriteProject(env.ProjectsDir(), "第二 Second", {{2, kModelAi12, "B"}});
        const std::string third = WriteProject(env.ProjectsDir(), "Third", {{3, kModelAi24, "C"}});
        AppFixture f;
        f.Enter();
        QVERIFY(f.app->OpenProjectFile(first));
        const QString name = f.app->Instance()->Name();

        // Open asks about unsaved changes first: Cancel keeps the open project.
        f.app->Project()->Serial().BaudRate = 57600;
        auto knock = KnockFromAnotherThread(name, ToQ(second));
        QTRY_COMPARE(env.Boxes().asked.size(), size_t(1));
        QVERIFY(!knock.get());
        QCOMPARE(env.Boxes().asked[0].text,
                 ToQ(FormatText(f.app->Localizer().GetExtString("save-changes"), {"First"})));
        QCOMPARE(f.app->Project()->GetFilePath(), first);
        // Save saves it and opens the file handed over.
        env.Boxes().buttons.push_back(QMessageBox::Save);
        knock = KnockFromAnotherThread(name, ToQ(second));
        QTRY_COMPARE(QFileInfo(ToQ(f.app->Project()->GetFilePath())), QFileInfo(ToQ(second)));
        QVERIFY(!knock.get());
        QVERIFY(f.OutputLines().contains(f.Tip("open-proj-ok")));
        QVERIFY(ReadAll(first).find("<BaudRate>57600</BaudRate>") != std::string::npos);

        // A file handed over while the user is in a dialog waits until it is closed, and of two
        // handed over meanwhile the last one opens (one question, not two stacked).
        f.app->Project()->Serial().BaudRate = 4800;
        QDialog busy(f.Frame());
        busy.setWindowModality(Qt::ApplicationModal);
        busy.show();
        QVERIFY(QApplication::activeModalWidget());
        env.Boxes().buttons.push_back(QMessageBox::Discard);
        knock = KnockFromAnotherThread(name, ToQ(third));
        QTest::qWait(300);
        QVERIFY(!knock.get());
        knock = KnockFromAnotherThread(name, ToQ(first));
        QTest::qWait(600);
        QVERIFY(!knock.get());
        QCOMPARE(env.Boxes().asked.size(), size_t(2));
        QCOMPARE(QFileInfo(ToQ(f.app->Project()->GetFilePath())), QFileInfo(ToQ(second)));
        busy.close();
        QTRY_COMPARE(QFileInfo(ToQ(f.app->Project()->GetFilePath())), QFileInfo(ToQ(first)));
        QTest::qWait(300);
        QCOMPARE(env.Boxes().asked.size(), size_t(3));
        QVERIFY(ReadAll(second).find("<BaudRate>4800</BaudRate>") == std::string::npos);

        // Locked: the login dialog comes up, and the file opens after the next login.
        f.Run(F::kCmdLock);
        AppFixture::Settle();
        f.Login()->hide();
        knock = KnockFromAnotherThread(name, ToQ(third));
        QTRY_VERIFY(f.Login()->isVisible());
        QVERIFY(!knock.get());
        AppFixture::Settle();
        QCOMPARE(QFileInfo(ToQ(f.app->Project()->GetFilePath())), QFileInfo(ToQ(first)));
        f.Enter();
        QCOMPARE(QFileInfo(ToQ(f.app->Project()->GetFilePath())), QFileInfo(ToQ(third)));
    }

    // A station the project names but that cannot be loaded is told in the output pane, not left
    // out without a word (the next save would drop it from the file too).
    void aStationLeftOutAtOpenIsTold() {
        GuiTestEnv env;
        const std::string file = WriteProject(env.ProjectsDir(), "Plant",
                                              {{1, kModelAi12, "Tank"}, {2, kModelDio32, "Pumps"}});
        QVERIFY(QFile::remove(env.ProjectsDir() + "/Plant/config/st2.config"));
        AppFixture f;
        f.Enter();
        QVERIFY(f.app->OpenProjectFile(file));
        QCOMPARE(f.app->Project()->Sites().size(), size_t(1));
        const PieLang::PieLocalizer& loc = f.app->Localizer();
        QVERIFY(f.OutputLines().contains(
            ToQ(FormatText(loc.GetExtString("site-skipped"),
                           {2, "Pumps", loc.GetExtString("skip-image-unreadable")}))));
    }

    void closeIsRefusedWhileAPageHoldsAnInvalidEntry() {
        GuiTestEnv env;
        const std::string file = WriteProject(env.ProjectsDir(), "Plant", {{1, kModelDio32, "A"}});
        RefusingView* view = nullptr;
        AppFixture f(false);
        CKelToolApp::Options options;
        options.makeView = [&view](const PieLang::PieLocalizer& loc) {
            auto v = std::make_unique<RefusingView>(loc);
            view = v.get();
            return v;
        };
        f.Start(options);
        f.Enter();
        QVERIFY(f.app->OpenProjectFile(file));
        view->valid = false;
        QVERIFY(!f.Frame()->close());
        QVERIFY(f.Frame()->isVisible());
        QVERIFY(f.app->Project());
        view->valid = true;
        QVERIFY(f.Frame()->close());
        QVERIFY(!f.app->Project());
    }

    // --- project commands ---

    void newProject() {
        GuiTestEnv env;
        AppFixture f;
        f.Enter();
        OnNextDialog([&](QWidget* dlg) { FillNewProject(dlg, env.ProjectsDir(), "Plant"); });
        QVERIFY(f.Run(F::kCmdNewProject));
        const std::string file =
            FromQ(QDir::toNativeSeparators(env.ProjectsDir() + "/Plant/Plant.kelproj"));
        QVERIFY(f.app->Project());
        QCOMPARE(f.app->Project()->GetFilePath(), file);
        QVERIFY(QFile::exists(ToQ(file)));
        QVERIFY(QDir(env.ProjectsDir() + "/Plant/config").exists());
        QCOMPARE(f.OutputLines(), QStringList{f.Tip("new-proj-ok")});
        QCOMPARE(f.Frame()->windowTitle(), f.app->AppTitle() + " - [" + ToQ(file) + "[*]]");
        QVERIFY(!f.Frame()->isWindowModified()); // just saved
        QCOMPARE(StoredRecent(), std::vector<std::string>{file});
        QVERIFY(f.Frame()->Commands().IsEnabled(F::kCmdSaveProject));

        // Cancelled while a project is open: the line says so, the project stays (nothing was
        // unsaved: nothing was asked).
        OnNextDialog([](QWidget* dlg) { static_cast<QDialog*>(dlg)->reject(); });
        QVERIFY(f.Run(F::kCmdNewProject));
        QCOMPARE(f.OutputLines().last(), f.Tip("new-proj-error"));
        QVERIFY(f.app->Project());
        QVERIFY(env.Boxes().asked.empty());

        // Cancel to the question about unsaved changes: nothing changes and no result line.
        f.app->Project()->Serial().BaudRate = 4800;
        const int lines = f.OutputLines().size();
        env.Boxes().buttons.push_back(QMessageBox::Cancel);
        QVERIFY(f.Run(F::kCmdNewProject));
        QCOMPARE(f.OutputLines().size(), lines);
        QCOMPARE(env.Boxes().asked.size(), size_t(1));
        QCOMPARE(f.app->Project()->GetFilePath(), file);
        QCOMPARE(f.app->Project()->Serial().BaudRate, 4800);
        QVERIFY(!f.Frame()->View()->IgnoreWorkerMessages());
    }

    void newProjectThatCannotBeWritten() {
        GuiTestEnv env;
        // A folder where the project file would go: the dialog passes, the file cannot be made.
        QDir().mkpath(env.ProjectsDir() + "/Plant/Plant.kelproj");
        AppFixture f;
        f.Enter();
        OnNextDialog([&](QWidget* dlg) { FillNewProject(dlg, env.ProjectsDir(), "Plant"); });
        QVERIFY(f.Run(F::kCmdNewProject));
        QVERIFY(!f.app->Project());
        QCOMPARE(f.OutputLines(), QStringList{f.Tip("new-proj-error")});
        QVERIFY(f.app->RecentFiles().empty());
        QCOMPARE(f.Frame()->windowTitle(), f.app->AppTitle());
    }

    void openProjectPaths() {
        GuiTestEnv env;
        const std::string file = WriteProject(
            env.ProjectsDir(), "Plant",
            {{3, kModelAi24, "Pump"}, {1, kModelDio32, ""}, {2, kModelAio24, "Mixer"}});
        AppFixture f;
        f.Enter();
        // Cancelled dialog.
        QVERIFY(f.Run(F::kCmdOpenProject));
        QCOMPARE(f.OutputLines(), QStringList{f.Tip("open-proj-error")});
        // Not a project file.
        QFile junk(env.ProjectsDir() + "/junk.kelproj");
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not xml");
        junk.close();
        env.Boxes().paths.push_back(junk.fileName());
        QVERIFY(f.Run(F::kCmdOpenProject));
        QCOMPARE(f.OutputLines().last(), f.Tip("open-proj-error"));
        QVERIFY(!f.app->Project());
        // A path too deep.
        env.Boxes().paths.push_back(env.ProjectsDir() + "/" + QString(300, 'x') + ".kelproj");
        QVERIFY(f.Run(F::kCmdOpenProject));
        QCOMPARE(env.Boxes().asked.back().text, f.Tip("open-proj-errorpath"));
        QCOMPARE(f.OutputLines().last(), f.Tip("open-proj-error"));

        env.Boxes().paths.push_back(ToQ(file));
        QVERIFY(f.Run(F::kCmdOpenProject));
        QCOMPARE(f.OutputLines().size(), 4); // no project was open: nothing was discarded
        QCOMPARE(f.OutputLines().last(), f.Tip("open-proj-ok"));
        // The tree in station-number order whatever the file's order (3, 1, 2), the first
        // station's configuration item selected.
        QTreeWidget* tree = f.Frame()->StationPane()->Tree();
        QCOMPARE(tree->topLevelItemCount(), 3);
        const QString first = ToQ(f.app->Localizer().GetSpeString("site")) + "(1)(KX-DIO32)";
        QCOMPARE(tree->topLevelItem(0)->text(0), first);
        QCOMPARE(tree->topLevelItem(1)->text(0), QString("Mixer(2)(KX-AIO24)"));
        QCOMPARE(tree->topLevelItem(2)->text(0), QString("Pump(3)(KX-AI24)"));
        QCOMPARE(tree->currentItem(), tree->topLevelItem(0)->child(0));
        // The program's own main view (not the tests' stand-in) shows the selected station.
        auto* view = qobject_cast<CKelToolView*>(f.Frame()->View()->Widget());
        QVERIFY(view);
        QCOMPARE(view->LabelControl()->text(), first);

        // Opening the open project's file again: saved when the user says so, not reloaded.
        CProjMana* same = f.app->Project();
        same->Serial().BaudRate = 57600;
        env.Boxes().buttons.push_back(QMessageBox::Save);
        env.Boxes().paths.push_back(ToQ(file));
        QVERIFY(f.Run(F::kCmdOpenProject));
        QCOMPARE(f.app->Project(), same);
        QCOMPARE(f.OutputLines().last(), f.Tip("open-proj-ok"));
        QVERIFY(ReadAll(file).find("<BaudRate>57600</BaudRate>") != std::string::npos);
        // Changes given up: the file is read again, as it was saved.
        same->Serial().BaudRate = 4800;
        env.Boxes().buttons.push_back(QMessageBox::Discard);
        env.Boxes().paths.push_back(ToQ(file));
        QVERIFY(f.Run(F::kCmdOpenProject));
        QCOMPARE(f.OutputLines().last(), f.Tip("open-proj-ok"));
        QCOMPARE(f.app->Project()->Serial().BaudRate, 57600);
        QVERIFY(!f.app->Project()->IsModified());
        QCOMPARE(f.Frame()->StationPane()->Tree()->topLevelItemCount(), 3);
    }

    // A file the program cannot use: Open's message box says which file, where and what, and
    // nothing opens or is written. A Type that disagrees with its image opens, told in the output
    // pane, and counts as a change.
    void openRefusesAValueItCannotUse() {
        GuiTestEnv env;
        const std::string file = WriteProject(env.ProjectsDir(), "Plant",
                                              {{1, kModelAi12, "Tank"}, {2, kModelDio32, "B"}});
        std::string bad = ReadAll(file);
        bad.replace(bad.find("<BaudRate>19200</BaudRate>"), 26, "<BaudRate>12345</BaudRate>");
        const auto write = [&](const std::string& bytes) {
            QFile out(ToQ(file));
            QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(bytes.data(), static_cast<qint64>(bytes.size()));
        };
        write(bad);
        AppFixture f;
        f.Enter();
        env.Boxes().paths.push_back(ToQ(file));
        QVERIFY(f.Run(F::kCmdOpenProject));
        QVERIFY(!f.app->Project());
        QCOMPARE(env.Boxes().asked.size(), size_t(1));
        CProjMana probe(nullptr, ProcessLinkCalls());
        probe.Init(file, "", "");
        ProjectLoadReport report;
        QVERIFY(!probe.Load(&report));
        const QString text = env.Boxes().asked[0].text;
        QCOMPARE(text, ToQ(ProjectLoadErrorText(report.error, f.app->Localizer())));
        for (const char* part : {"Plant.kelproj", "10", "BaudRate", "12345", "115200"})
            QVERIFY2(text.contains(part), qPrintable(text));
        QCOMPARE(env.Boxes().asked[0].icon, MessageBoxes::Icon::Warning);
        QCOMPARE(f.OutputLines().last(), f.Tip("open-proj-error"));
        QCOMPARE(f.Frame()->StationPane()->Tree()->topLevelItemCount(), 0);
        QCOMPARE(ReadAll(file), bad);

        std::string retyped = bad;
        retyped.replace(retyped.find("<BaudRate>12345</BaudRate>"), 26,
                        "<BaudRate>19200</BaudRate>");
        retyped.replace(retyped.find("<Type>200</Type>"), 16, "<Type>201</Type>");
        write(retyped);
        env.Boxes().paths.push_back(ToQ(file));
        QVERIFY(f.Run(F::kCmdOpenProject));
        QVERIFY(f.app->Project());
        QCOMPARE(env.Boxes().asked.size(), size_t(1));
        ProjectLoadNotice notice;
        notice.station = 1;
        notice.projectModel = kModelAi24;
        notice.imageModel = kModelAi12;
        QVERIFY(f.OutputLines().contains(ToQ(ProjectLoadNoticeText(notice, f.app->Localizer()))));
        QCOMPARE(f.OutputLines().last(), f.Tip("open-proj-ok"));
        QVERIFY(f.app->Project()->IsModified());
        QCOMPARE(f.Frame()->StationPane()->Tree()->topLevelItemCount(), 2);
        QCOMPARE(ReadAll(file), retyped);
    }

    void stationMenuOnlyOnStationItems() {
        GuiTestEnv env;
        const std::string file =
            WriteProject(env.ProjectsDir(), "Plant", {{5, kModelAi24, "Pump"}});
        AppFixture f;
        f.Enter();
        QVERIFY(f.app->OpenProjectFile(file));
        CSiteViewBar* pane = f.Frame()->StationPane();
        QTreeWidgetItem* station = pane->Tree()->topLevelItem(0);
        QVERIFY(!pane->CreateStationMenu(station->child(1)));
        std::unique_ptr<QMenu> menu(pane->CreateStationMenu(station));
        QVERIFY(menu);
        QStringList texts;
        for (QAction* a : menu->actions())
            if (!a->isSeparator())
                texts << a->text();
        QCOMPARE(texts.size(), 6);
        QCOMPARE(texts.first(), QString::fromUtf8("修改站点"));
        QCOMPARE(texts.last(), QString::fromUtf8("恢复BFM为出厂设置"));
        // A right click selects the item under the mouse (the monitor item: no menu).
        QTreeWidget* tree = pane->Tree();
        const QRect r = tree->visualItemRect(station->child(1));
        QContextMenuEvent click(QContextMenuEvent::Mouse, r.center(),
                                tree->mapToGlobal(r.center()));
        QCoreApplication::sendEvent(tree->viewport(), &click);
        QCOMPARE(tree->currentItem(), station->child(1));
        QVERIFY(!QApplication::activePopupWidget());
    }

    void saveAndCloseProject() {
        GuiTestEnv env;
        const std::string file = WriteProject(env.ProjectsDir(), "Plant", {{1, kModelAi12, "A"}});
        AppFixture f;
        f.Enter();
        QVERIFY(f.app->OpenProjectFile(file));
        QVERIFY(f.Run(F::kCmdSaveProject));
        QCOMPARE(f.OutputLines().last(), f.Tip("save-proj-ok"));

        // With a file where its folder was, the project cannot be saved: Close with Save keeps
        // it open, and the output says the save failed.
        f.app->Project()->Serial().BaudRate = 4800;
        QDir(env.ProjectsDir() + "/Plant").removeRecursively();
        QFile blocker(env.ProjectsDir() + "/Plant");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(f.Run(F::kCmdSaveProject));
        QCOMPARE(f.OutputLines().last(), f.Tip("save-proj-error"));
        const int lines = f.OutputLines().size();
        env.Boxes().buttons.push_back(QMessageBox::Save);
        QVERIFY(f.Run(F::kCmdCloseProject));
        QVERIFY(f.app->Project());
        // Only that line, not the silencing of a line that was not in use.
        QCOMPARE(f.OutputLines().size(), lines + 1);
        QCOMPARE(f.OutputLines().last(), f.Tip("save-proj-error"));

        QFile::remove(env.ProjectsDir() + "/Plant");
        QDir().mkpath(env.ProjectsDir() + "/Plant");
        env.Boxes().buttons.push_back(QMessageBox::Save);
        QVERIFY(f.Run(F::kCmdCloseProject));
        QVERIFY(!f.app->Project());
        QVERIFY(QFile::exists(ToQ(file)));
        QCOMPARE(f.Frame()->StationPane()->Tree()->topLevelItemCount(), 0);
        QCOMPARE(f.Frame()->windowTitle(), f.app->AppTitle());
        QVERIFY(f.OutputText().isEmpty());
        for (int id : {F::kCmdSaveProject, F::kCmdSaveProjectAs, F::kCmdCloseProject,
                       F::kCmdSerialSettings, F::kCmdClosePort})
            QVERIFY(!f.Frame()->Commands().IsEnabled(id));
    }

    void recentProjects() {
        GuiTestEnv env;
        std::vector<std::string> files;
        for (const char* name : {"A", "B", "C", "D", "E"})
            files.push_back(WriteProject(env.ProjectsDir(), name, {{1, kModelDio32, name}}));
        AppFixture f;
        f.Enter();
        QVERIFY(!f.Frame()->Commands().IsEnabled(F::kCmdRecentFirst)); // greyed "Recent File"
        for (const auto& file : files) {
            env.Boxes().paths.push_back(ToQ(file));
            QVERIFY(f.Run(F::kCmdOpenProject));
        }
        // Most recent first, four entries, kept in the store.
        QCOMPARE(f.app->RecentFiles(),
                 (std::vector<std::string>{files[4], files[3], files[2], files[1]}));
        QCOMPARE(StoredRecent(), f.app->RecentFiles());
        // The third entry (C) moves to the top.
        QVERIFY(f.Run(F::kCmdRecentFirst + 2));
        QCOMPARE(f.app->Project()->GetFilePath(), files[2]);
        QCOMPARE(f.app->RecentFiles(),
                 (std::vector<std::string>{files[2], files[4], files[3], files[1]}));
        QCOMPARE(f.OutputLines().last(), f.Tip("open-proj-ok"));
        // The entry of the open project does nothing at all, not even ask about changes.
        f.app->Project()->Serial().BaudRate = 4800;
        QVERIFY(f.Run(F::kCmdRecentFirst));
        QVERIFY(env.Boxes().asked.empty());
        // A vanished project: error line, and the entry leaves the list.
        QFile::remove(ToQ(files[3]));
        env.Boxes().buttons.push_back(QMessageBox::Discard);
        QVERIFY(f.Run(F::kCmdRecentFirst + 2));
        QCOMPARE(f.OutputLines().last(), f.Tip("open-proj-error"));
        QCOMPARE(f.app->RecentFiles(), (std::vector<std::string>{files[2], files[4], files[1]}));
        QCOMPARE(StoredRecent(), f.app->RecentFiles());
        QVERIFY(!f.Frame()->Commands().Action(F::kCmdRecentFirst + 3)->isVisible());

        // The next start shows the same list.
        f.Frame()->close();
        f.app.reset();
        AppFixture again;
        QCOMPARE(again.app->RecentFiles(),
                 (std::vector<std::string>{files[2], files[4], files[1]}));
    }

    void saveProjectAsMovesTheProject() {
        GuiTestEnv env;
        const std::string file =
            WriteProject(env.ProjectsDir(), "Plant", {{4, kModelAi12, "A"}, {9, kModelDio32, "B"}});
        AppFixture f;
        f.Enter();
        QVERIFY(f.app->OpenProjectFile(file));
        // A change not yet saved goes to the new place only: the old files stay as they were
        // last saved.
        f.app->Project()->Serial().BaudRate = 57600;
        const std::string old = ReadAll(file);
        const QString work = env.ProjectsDir() + "/Work";
        QDir().mkpath(work);
        env.Boxes().paths.push_back(work + "/Plant2.kelproj");
        QVERIFY(f.Run(F::kCmdSaveProjectAs));
        const std::string moved = FromQ(QDir::toNativeSeparators(work + "/Plant2/Plant2.kelproj"));
        QCOMPARE(f.OutputLines().last(), f.Tip("save-proj-ok"));
        QCOMPARE(f.app->Project()->GetFilePath(), moved);
        QCOMPARE(f.app->Project()->GetName(), std::string("Plant2"));
        QVERIFY(QFile::exists(ToQ(moved)));
        QVERIFY(QFile::exists(work + "/Plant2/config/st4.config"));
        QVERIFY(QFile::exists(work + "/Plant2/config/st9.config"));
        QCOMPARE(ReadAll(file), old); // the old files stay
        QVERIFY(ReadAll(moved).find("<BaudRate>57600</BaudRate>") != std::string::npos);
        QCOMPARE(f.app->Project()->Sites().size(), size_t(2));
        QCOMPARE(f.app->RecentFiles().front(), moved);
        QVERIFY(f.Frame()->windowTitle().endsWith("[" + ToQ(moved) + "[*]]"));
    }

    void titleMarksChangesNotYetSaved() {
        GuiTestEnv env;
        AppFixture f;
        f.LogIn();
        const std::string file = WriteProject(env.ProjectsDir(), "Marked", {{4, kModelAi12, "P"}});
        env.Boxes().paths.push_back(ToQ(file));
        QVERIFY(f.Run(F::kCmdOpenProject));
        QVERIFY(!f.Frame()->isWindowModified());
        QVERIFY(f.Frame()->windowHandle()->title().endsWith(ToQ(file) + "]"));

        // The reply delay changed on the station's page as the user does it: typed, then another
        // field clicked.
        auto* view = qobject_cast<CKelToolView*>(f.Frame()->View()->Widget());
        QVERIFY(view);
        view->ConfigHub()->setCurrentIndex(1);
        CEthConfig* page = view->ConfigHub()->EthPage();
        auto* delay = FindById<QLineEdit>(page, CEthConfig::kIdDelay);
        QTest::mouseClick(delay, Qt::LeftButton);
        delay->selectAll();
        QTest::keyClicks(delay, "40");
        QTest::mouseClick(FindById<QLineEdit>(page, CEthConfig::kIdOwnPort), Qt::LeftButton);
        AppFixture::Settle();
        QCOMPARE(static_cast<CKelADData*>(f.app->Project()->Station(4))->m_replyDelay,
                 std::uint16_t(40));
        QVERIFY(f.Frame()->isWindowModified());
        QVERIFY(f.Frame()->windowHandle()->title().endsWith(ToQ(file) + "*]"));

        QVERIFY(f.Run(F::kCmdSaveProject));
        QVERIFY(!f.Frame()->isWindowModified());
        QVERIFY(f.Frame()->windowHandle()->title().endsWith(ToQ(file) + "]"));
        // Set back by hand to what was saved: nothing left to save.
        static_cast<CKelADData*>(f.app->Project()->Station(4))->m_replyDelay = 41;
        f.Frame()->RefreshModifiedMark();
        QVERIFY(f.Frame()->isWindowModified());
        static_cast<CKelADData*>(f.app->Project()->Station(4))->m_replyDelay = 40;
        f.Frame()->RefreshModifiedMark();
        QVERIFY(!f.Frame()->isWindowModified());
    }

    void saveProjectAsRefusals_data() {
        QTest::addColumn<QString>("chosen"); // relative to the projects folder
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("folderMade");
        QTest::newRow("leading dot") << "Work/.hidden.kelproj"
                                     << "proj-name-invalid"
                                     << "";
        QTest::newRow("existing file") << "Work/Plant2.kelproj"
                                       << "proj-is-exists"
                                       << "Work/Plant2";
        QTest::newRow("folder blocked") << "Blocker/x/P.kelproj"
                                        << "proj-dir-createfailed"
                                        << "";
    }
    void saveProjectAsRefusals() {
        QFETCH(QString, chosen);
        QFETCH(QString, refusal);
        QFETCH(QString, folderMade);
        GuiTestEnv env;
        const std::string file = WriteProject(env.ProjectsDir(), "Plant", {{1, kModelAi12, "A"}});
        QDir().mkpath(env.ProjectsDir() + "/Work");
        QFile existing(env.ProjectsDir() + "/Work/Plant2.kelproj");
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.close();
        QFile blocker(env.ProjectsDir() + "/Blocker");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        AppFixture f;
        f.Enter();
        QVERIFY(f.app->OpenProjectFile(file));
        env.Boxes().paths.push_back(env.ProjectsDir() + "/" + chosen);
        QVERIFY(f.Run(F::kCmdSaveProjectAs));
        QCOMPARE(env.Boxes().asked.back().text, f.Tip(refusal.toUtf8().constData()));
        QCOMPARE(env.Boxes().asked.back().icon, MessageBoxes::Icon::Question);
        QCOMPARE(f.OutputLines().last(), f.Tip("save-proj-error"));
        QCOMPARE(f.app->Project()->GetFilePath(), file);
        if (!folderMade.isEmpty())
            QVERIFY(QDir(env.ProjectsDir() + "/" + folderMade).exists());
    }

    // --- settings commands ---

    void serialSettingsAsciiGivesSevenDataBits() {
        GuiTestEnv env;
        const std::string file = WriteProject(env.ProjectsDir(), "Plant", {{1, kModelAi12, "A"}});
        AppFixture f(false);
        CKelToolApp::Options options = OneAdapterOptions();
        f.Start(options);
        f.Enter();
        QVERIFY(!f.Frame()->Commands().IsEnabled(F::kCmdSerialSettings));
        QVERIFY(!f.Frame()->Commands().IsEnabled(F::kCmdClosePort));
        QVERIFY(f.app->OpenProjectFile(file));

        OnNextDialog([](QWidget* dlg) { // Cancel changes nothing
            QTest::mouseClick(FindById<QPushButton>(dlg, CSerialDlg::kIdDefaults), Qt::LeftButton);
            QTest::mouseClick(FindById<QPushButton>(dlg, CSerialDlg::kIdCancel), Qt::LeftButton);
        });
        const std::string before = ReadAll(file);
        QVERIFY(f.Run(F::kCmdSerialSettings));
        QCOMPARE(ReadAll(file), before);

        OnNextDialog([](QWidget* dlg) {
            auto* port = FindById<QComboBox>(dlg, CSerialDlg::kIdPort);
            port->setFocus();
            QTest::keyClick(port, Qt::Key_Home);
            QTest::mouseClick(FindById<QRadioButton>(dlg, CSerialDlg::kIdAscii), Qt::LeftButton);
            FindById<QComboBox>(dlg, CSerialDlg::kIdEcho)->setCurrentIndex(1); // on
            QTest::mouseClick(FindById<QPushButton>(dlg, CSerialDlg::kIdOk), Qt::LeftButton);
        });
        QVERIFY(f.Run(F::kCmdSerialSettings));
        const SerialSettings& s = f.app->Project()->Serial();
        QCOMPARE(s.Mode, 0);
        QCOMPARE(s.ByteSize, 7);
        QCOMPARE(s.Port, 2);
        QVERIFY(ReadAll(file).find("<ByteSize>7</ByteSize>") != std::string::npos);
        // The echo belongs to the port number on this machine: it went to the port map's
        // options, not into the project.
        auto store = UserStore::OpenDefault();
        QCOMPARE(PortMap(*store).Options(2).echo, EchoMode::kOn);
        QVERIFY(ReadAll(file).find("echo") == std::string::npos);
    }

    void resetUiForgetsTheLayout() {
        GuiTestEnv env;
        {
            AppFixture f;
            f.Enter();
            QVERIFY(f.Frame()->IsPaneShown(f.Frame()->OutputPane()));
            QVERIFY(f.Run(F::kCmdOutputPane));
            QVERIFY(!f.Frame()->IsPaneShown(f.Frame()->OutputPane()));
            QVERIFY(!f.Frame()->Commands().Action(F::kCmdOutputPane)->isChecked());
            QVERIFY(f.Frame()->close());
        }
        {
            AppFixture f; // the saved layout: the output pane stays hidden
            f.Enter();
            QVERIFY(!f.Frame()->IsPaneShown(f.Frame()->OutputPane()));
            // Reset UI answered No: nothing ends now, but the layout is forgotten at exit.
            QVERIFY(f.Run(F::kCmdResetUi));
            const auto& asked = env.Boxes().asked.back();
            QVERIFY(asked.text.contains('\n') && !asked.text.contains("\\n"));
            QCOMPARE(asked.defaultButton, QMessageBox::No);
            QVERIFY(f.Frame()->isVisible());
            QVERIFY(f.app->ResetUi());
            QVERIFY(f.Frame()->close());
            f.app->ExitInstance();
        }
        QCOMPARE(UserStore::OpenDefault()->OpenKey(WindowLayout::kKey), int(kStoreKeyMissing));
        AppFixture f;
        f.Enter();
        QVERIFY(f.Frame()->IsPaneShown(f.Frame()->OutputPane()));
    }

    // A language change asks to restart and keeps the window layout: the saved layout holds no
    // text of the language (menus and toolbar are built from the language file at every start),
    // so the next start shows the window as the user left it, in the new language.
    void languageChangeAsksToRestartAndKeepsTheLayout() {
        GuiTestEnv env;
        struct Layout {
            QRect geometry;
            Qt::DockWidgetArea stationArea;
            int stationWidth;
            bool outputShown, trafficShown;
        };
        auto layoutOf = [](CMainFrame* frame) {
            return Layout{frame->geometry(), frame->dockWidgetArea(frame->StationPane()),
                          frame->StationPane()->width(), frame->IsPaneShown(frame->OutputPane()),
                          frame->IsPaneShown(frame->TrafficPane())};
        };
        Layout arranged;
        {
            AppFixture f(false);
            f.Copy("DefLang.xml");
            f.Copy("English.xml");
            f.Start();
            f.Enter();
            // The language already chosen: nothing is stored, nothing asked.
            OnNextDialog([](QWidget* dlg) {
                QTest::mouseClick(FindById<QPushButton>(dlg, CPrefsDlg::kIdOk), Qt::LeftButton);
            });
            QVERIFY(f.Run(F::kCmdPreferences));
            QVERIFY(env.Boxes().asked.empty());
            QVERIFY(!f.app->ResetUi());

            // The user's own arrangement: another size, the stations on the right and wider,
            // the output pane closed, the traffic pane open.
            CMainFrame* frame = f.Frame();
            frame->resize(1100, 780);
            frame->addDockWidget(Qt::RightDockWidgetArea, frame->StationPane());
            frame->resizeDocks({frame->StationPane()}, {340}, Qt::Horizontal);
            QVERIFY(f.Run(F::kCmdOutputPane));
            QVERIFY(f.Run(F::kCmdTrafficPane));
            AppFixture::Settle();
            arranged = layoutOf(frame);
            QCOMPARE(arranged.stationArea, Qt::RightDockWidgetArea);
            QVERIFY(!arranged.outputShown && arranged.trafficShown);

            QSignalSpy closed(frame, &CMainFrame::Closed);
            OnNextDialog([](QWidget* dlg) {
                auto* list = FindById<QComboBox>(dlg, CPrefsDlg::kIdLanguage);
                list->setCurrentIndex(list->findText("English"));
                QTest::mouseClick(FindById<QPushButton>(dlg, CPrefsDlg::kIdOk), Qt::LeftButton);
            });
            env.Boxes().buttons.push_back(QMessageBox::Yes);
            QVERIFY(f.Run(F::kCmdPreferences));
            QCOMPARE(env.Boxes().asked.size(), size_t(1));
            QString prompt = f.Tip("tip-restart-app");
            prompt.replace("\\n", "\n");
            QCOMPARE(env.Boxes().asked[0].text, prompt);
            QVERIFY(!f.app->ResetUi());
            QCOMPARE(closed.count(), 1); // Yes closes the program
            QCOMPARE(f.app->Context().GetLanguage(), std::string("English"));
            f.app->ExitInstance();
        }
        // What the settings file holds is what the next start reads.
        QCOMPARE(UserStore::OpenDefault()->OpenKey(WindowLayout::kKey), int(kStoreOk));

        AppFixture english(false);
        english.Copy("DefLang.xml");
        english.Copy("English.xml");
        english.Start();
        QCOMPARE(english.Login()->windowTitle(), QString("KEL Assistant - Login"));
        english.Enter();
        const Layout restored = layoutOf(english.Frame());
        QCOMPARE(restored.geometry.size(), arranged.geometry.size());
        QCOMPARE(restored.stationArea, arranged.stationArea);
        QCOMPARE(restored.stationWidth, arranged.stationWidth);
        QCOMPARE(restored.outputShown, arranged.outputShown);
        QCOMPARE(restored.trafficShown, arranged.trafficShown);
        QCOMPARE(english.Frame()->menuBar()->actions().first()->text(), QString("File"));
    }

    // Question boxes and file dialogs speak the language file's language, not the toolkit's
    // English: Chinese with the built-in file, English with English.xml (which names its locale).
    void toolkitTextsFollowTheLanguageFile() {
        GuiTestEnv env;
        struct Seen {
            QString yes, no, lookIn, fileName;
        };
        auto look = [] {
            QMessageBox box(QMessageBox::Question, "t", "q", QMessageBox::Yes | QMessageBox::No);
            QFileDialog dialog;
            dialog.setOption(QFileDialog::DontUseNativeDialog);
            auto label = [&dialog](const char* name) {
                auto* l = dialog.findChild<QLabel*>(name);
                return l ? l->text() : QString("(missing)");
            };
            return Seen{box.button(QMessageBox::Yes)->text(), box.button(QMessageBox::No)->text(),
                        label("lookInLabel"), label("fileNameLabel")};
        };
        const QRegularExpression han("\\p{Han}");
        {
            AppFixture f;
            QVERIFY(f.started);
            QVERIFY(f.app->Toolkit().File().endsWith("qtbase_zh_CN.qm"));
            const Seen zh = look();
            for (const QString& text : {zh.yes, zh.no, zh.lookIn, zh.fileName})
                QVERIFY2(text.contains(han), qPrintable(text));
            f.app->ExitInstance();
        }
        UserStore::OpenDefault()->WriteString("Settings", "Language", "English");
        AppFixture english(false);
        english.Copy("DefLang.xml");
        english.Copy("English.xml");
        english.Start();
        QVERIFY(english.started);
        QCOMPARE(english.app->Context().GetLanguage(), std::string("English"));
        const Seen en = look();
        QCOMPARE(en.yes, QString("&Yes"));
        QCOMPARE(en.no, QString("&No"));
        QCOMPARE(en.lookIn, QString("Look in:"));
        QCOMPARE(en.fileName, QString("File &name:"));
        english.app->ExitInstance();
    }
};

QTEST_MAIN(TestGuiApp)
#include "test_gui_app.moc"
