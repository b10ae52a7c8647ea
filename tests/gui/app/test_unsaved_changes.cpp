// Unsaved changes are written only when the user says so: Close, Open, New, a file handed over
// from outside and Exit ask "Save changes to NAME?" (Save, Don't Save, Cancel) when the project
// has changes, and nothing without them; the serial settings' OK saves at once only when nothing
// else is unsaved. Real settings file, real project files in temporary folders.

#include "app/AppFixture.h"
#include "data/CKelADData.h"
#include "dialogs/CProjDlg.h"
#include "dialogs/CSerialDlg.h"
#include "frame/CSiteViewBar.h"
#include "i18n/FormatText.h"
#include "platform/PortMap.h"
#include "platform/UserStore.h"

#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>

using namespace kel;

namespace {

using F = CMainFrame;

// Reads the whole file as raw bytes; the open result is not checked, so a file that cannot be
// opened reads as empty text. Callers compare these bytes before and after, or search them for an
// exact tag.
std::string ReadAll(const std::string& path) {
    QFile f(ToQ(path));
    f.open(QIODevice::ReadOnly);
    return f.readAll().toStdString();
}

// The reply delay of station 1 as the project's files hold it.
int SavedDelay(const std::string& file) {
    // A separate CProjMana loads the files from disk, so the value shows what was saved, not edits
    // held by the running program.
    CProjMana p(nullptr, ProcessLinkCalls());
    p.Init(file, "", "");
    // -1 marks a failed load or a missing station 1. A stored delay is an unsigned 16-bit value,
    // so it can never be -1.
    if (!p.Load() || !p.Station(1))
        return -1;
    // The cast holds only because every project in these tests puts the kModelAi12 station at
    // address 1.
    return static_cast<CKelADData*>(p.Station(1))->m_replyDelay;
}

// This is the running program's in-memory copy of station 1, the one the tests edit, as opposed to
// the copy SavedDelay reads from disk.
CKelADData* StationOne(AppFixture& f) {
    return static_cast<CKelADData*>(f.app->Project()->Station(1));
}

void FillNewProject(QWidget* dlg, const QString& folder, const QString& name) {
    // The zero-delay timer runs the steps only after the dialog's own event loop has started.
    // Queuing the folder first makes the Browse click's folder pick return it; the name is then
    // typed and OK pressed.
    QTimer::singleShot(0, dlg, [dlg, folder, name] {
        static_cast<ScriptedMessageBoxes&>(MessageBoxes::Instance()).paths.push_back(folder);
        QTest::mouseClick(FindById<QPushButton>(dlg, CProjDlg::kIdBrowse), Qt::LeftButton);
        QTest::keyClicks(FindById<QLineEdit>(dlg, CProjDlg::kIdName), name);
        QTest::mouseClick(FindById<QPushButton>(dlg, CProjDlg::kIdOk), Qt::LeftButton);
    });
}

// How the project is left.
enum class Leave { Close, Open, New, HandedOver, Exit, ExitFromLogin };

} // namespace

class TestUnsavedChanges : public QObject {
    Q_OBJECT
private slots:
    void leavingTheProjectAsks_data();
    void leavingTheProjectAsks();
    void leavingWithoutChangesAsksNothing();
    void serialSettingsOkSavesOnlyWhatTheUserAllows_data();
    void serialSettingsOkSavesOnlyWhatTheUserAllows();
};

void TestUnsavedChanges::leavingTheProjectAsks_data() {
    QTest::addColumn<int>("leave");
    QTest::addColumn<int>("answer");
    const std::pair<Leave, const char*> ways[] = {
        {Leave::Close, "Close"}, {Leave::Open, "Open"},
        {Leave::New, "New"},     {Leave::HandedOver, "handed over"},
        {Leave::Exit, "Exit"},   {Leave::ExitFromLogin, "Exit in the login dialog"},
    };
    const std::pair<QMessageBox::StandardButton, const char*> answers[] = {
        {QMessageBox::Save, "Save"},
        {QMessageBox::Discard, "Don't Save"},
        {QMessageBox::Cancel, "Cancel"},
    };
    // Six ways times three answers gives 18 rows, named for example "Open, Don't Save".
    for (const auto& [way, wayName] : ways)
        for (const auto& [answer, answerName] : answers)
            QTest::addRow("%s, %s", wayName, answerName) << int(way) << int(answer);
}

// A mistaken edit is asked about, and goes into the file only with Save; Cancel keeps everything
// as it was, the edit included.
void TestUnsavedChanges::leavingTheProjectAsks() {
    QFETCH(int, leave);
    QFETCH(int, answer);
    const auto way = static_cast<Leave>(leave);
    const auto button = static_cast<QMessageBox::StandardButton>(answer);
    GuiTestEnv env;
    const std::string file = WriteProject(env.ProjectsDir(), "Plant", {{1, kModelAi12, "Tank"}});
    const std::string other = WriteProject(env.ProjectsDir(), "Other", {{2, kModelDio32, "B"}});
    // This is read from disk before the program starts, so it is the baseline every later check
    // compares against.
    const int saved = SavedDelay(file);
    AppFixture f;
    QSignalSpy closed(f.Frame(), &CMainFrame::Closed);
    f.Enter();
    QVERIFY(f.app->OpenProjectFile(file));
    f.Frame()->StationPane()->Select({StationOne(f), TreeItemRef::kPageConfig});
    // Adding 38 makes the edit differ from the stored value. For example, a saved 10 becomes 48,
    // and only a file holding 48 shows the edit was written.
    StationOne(f)->m_replyDelay = static_cast<std::uint16_t>(saved + 38);
    // The field is set directly, not through the page, so the modified mark is refreshed by hand
    // before checking that the program counts it as a change.
    f.Frame()->RefreshModifiedMark();
    QVERIFY(f.Frame()->isWindowModified());

    // The answer is queued before the action. Each question takes the next queued button.
    env.Boxes().buttons.push_back(button);
    switch (way) {
    case Leave::Close:
        QVERIFY(f.Run(F::kCmdCloseProject));
        break;
    case Leave::Open:
        // This is the file the Open command's picker will return.
        env.Boxes().paths.push_back(ToQ(other));
        QVERIFY(f.Run(F::kCmdOpenProject));
        break;
    case Leave::New:
        // Cancel stops before any new-project dialog appears, so no handler is registered then.
        if (button != QMessageBox::Cancel)
            OnNextDialog([&](QWidget* dlg) { FillNewProject(dlg, env.ProjectsDir(), "Fresh"); });
        QVERIFY(f.Run(F::kCmdNewProject));
        break;
    case Leave::HandedOver:
        f.app->OpenFromOutside(other);
        // The question comes later, not during the call, so the test polls until it has been
        // asked.
        QTRY_COMPARE(env.Boxes().asked.size(), size_t(1));
        AppFixture::Settle();
        break;
    case Leave::Exit:
        f.Run(F::kCmdExit);
        AppFixture::Settle();
        break;
    case Leave::ExitFromLogin:
        // Locking brings up the login dialog, and Escape there is the exit path under test.
        f.Run(F::kCmdLock);
        AppFixture::Settle();
        QTest::keyClick(f.Login(), Qt::Key_Escape);
        AppFixture::Settle();
        break;
    }

    // One question, in the program's words, Save the default.
    QCOMPARE(env.Boxes().asked.size(), size_t(1));
    const auto& asked = env.Boxes().asked[0];
    const PieLang::PieLocalizer& loc = f.app->Localizer();
    // The expected text is the localized template filled with the project name "Plant".
    QCOMPARE(asked.text, ToQ(FormatText(loc.GetExtString("save-changes"), {"Plant"})));
    QCOMPARE(asked.buttons, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    QCOMPARE(asked.defaultButton, QMessageBox::Save);
    QCOMPARE(asked.buttonTexts.value(QMessageBox::Discard),
             ToQ(loc.GetExtString("save-changes-discard")));
    QCOMPARE(asked.caption, f.app->AppTitle());

    // Only Save puts saved + 38 on disk. Don't Save and Cancel both leave the baseline.
    QCOMPARE(SavedDelay(file), button == QMessageBox::Save ? saved + 38 : saved);
    const bool exits = way == Leave::Exit || way == Leave::ExitFromLogin;
    // Cancel must leave the same file open and the unsaved edit still in memory.
    if (button == QMessageBox::Cancel) {
        QVERIFY(f.app->Project());
        QCOMPARE(f.app->Project()->GetFilePath(), file);
        QCOMPARE(int(StationOne(f)->m_replyDelay), saved + 38);
        QCOMPARE(closed.count(), 0);
        // The engine's reports count again: the program goes on with the project.
        QVERIFY(!f.Frame()->View()->IgnoreWorkerMessages());
        if (way == Leave::ExitFromLogin)
            QVERIFY(f.Login()->isVisible());
        else
            QVERIFY(f.Frame()->isVisible());
    } else if (exits) {
        QCOMPARE(closed.count(), 1);
        QVERIFY(!f.app->Project());
    } else {
        // After Save or Don't Save with Close, Open or New, the program holds either no project or
        // a different file.
        QVERIFY(!f.app->Project() || f.app->Project()->GetFilePath() != file);
    }
}

// Close, reopen and Exit without edits must ask nothing. They must also leave the file byte for
// byte unchanged, so neither path rewrites it.
void TestUnsavedChanges::leavingWithoutChangesAsksNothing() {
    GuiTestEnv env;
    const std::string file = WriteProject(env.ProjectsDir(), "Plant", {{1, kModelAi12, "Tank"}});
    AppFixture f;
    QSignalSpy closed(f.Frame(), &CMainFrame::Closed);
    f.Enter();
    QVERIFY(f.app->OpenProjectFile(file));
    const std::string before = ReadAll(file);
    QVERIFY(f.Run(F::kCmdCloseProject));
    QVERIFY(!f.app->Project());
    QVERIFY(f.app->OpenProjectFile(file));
    f.Run(F::kCmdExit);
    AppFixture::Settle();
    QCOMPARE(closed.count(), 1);
    QVERIFY(env.Boxes().asked.empty());
    QCOMPARE(ReadAll(file), before);
}

void TestUnsavedChanges::serialSettingsOkSavesOnlyWhatTheUserAllows_data() {
    QTest::addColumn<bool>("otherChange"); // something else is unsaved before OK
    QTest::addColumn<int>("answer");
    // NoButton queues no answer, because no question is expected when nothing else is unsaved.
    QTest::newRow("nothing else unsaved") << false << int(QMessageBox::NoButton);
    QTest::newRow("another change, Save") << true << int(QMessageBox::Save);
    QTest::newRow("another change, Don't Save") << true << int(QMessageBox::Discard);
    QTest::newRow("another change, Cancel") << true << int(QMessageBox::Cancel);
}

// OK saves the project as ever when nothing else is unsaved; otherwise the question decides,
// and Cancel drops the dialog's choices too (the port's options included).
void TestUnsavedChanges::serialSettingsOkSavesOnlyWhatTheUserAllows() {
    QFETCH(bool, otherChange);
    QFETCH(int, answer);
    const auto button = static_cast<QMessageBox::StandardButton>(answer);
    GuiTestEnv env;
    const std::string file = WriteProject(env.ProjectsDir(), "Plant", {{1, kModelAi12, "Tank"}});
    const int saved = SavedDelay(file);
    // The fixture is not started on construction; Start runs later with the single-adapter
    // options.
    AppFixture f(false);
    CKelToolApp::Options options = OneAdapterOptions();
    f.Start(options);
    f.Enter();
    QVERIFY(f.app->OpenProjectFile(file));
    if (otherChange)
        StationOne(f)->m_replyDelay = static_cast<std::uint16_t>(saved + 38);
    if (button != QMessageBox::NoButton)
        env.Boxes().buttons.push_back(button);
    // The handler picks the port and turns echo on, then presses OK. The values are chosen to
    // differ from the project's port 1 and the stored echo kAuto.
    OnNextDialog([](QWidget* dlg) {
        auto* port = FindById<QComboBox>(dlg, CSerialDlg::kIdPort);
        port->setFocus();
        QTest::keyClick(port, Qt::Key_Home);                               // COM2
        FindById<QComboBox>(dlg, CSerialDlg::kIdEcho)->setCurrentIndex(1); // on
        QTest::mouseClick(FindById<QPushButton>(dlg, CSerialDlg::kIdOk), Qt::LeftButton);
    });
    QVERIFY(f.Run(F::kCmdSerialSettings));

    QCOMPARE(env.Boxes().asked.size(), size_t(otherChange ? 1 : 0));
    // Tracing Don't Save gives applied true and written false. Port 2 is then in memory but not in
    // the file, and the window stays marked modified.
    const bool applied = button != QMessageBox::Cancel;
    const bool written = button == QMessageBox::NoButton || button == QMessageBox::Save;
    QCOMPARE(f.app->Project()->Serial().Port, applied ? 2 : 1);
    // The exact tag is searched in the raw file, so only a written port 2 matches.
    QCOMPARE(ReadAll(file).find("<Port>2</Port>") != std::string::npos, written);
    // The other change reaches disk only when there was one and the answer wrote the file.
    QCOMPARE(SavedDelay(file), otherChange && written ? saved + 38 : saved);
    auto store = UserStore::OpenDefault();
    // The echo option is kept in the user settings store, not the project. Only Cancel leaves it
    // at kAuto.
    QCOMPARE(PortMap(*store).Options(2).echo, applied ? EchoMode::kOn : EchoMode::kAuto);
    f.Frame()->RefreshModifiedMark();
    // The modified mark must be the inverse of whether the file was written.
    QCOMPARE(f.Frame()->isWindowModified(), !written);
}

QTEST_MAIN(TestUnsavedChanges)
#include "test_unsaved_changes.moc"
