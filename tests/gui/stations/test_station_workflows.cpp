// The station workflows through the real main window, engine and device link against simulated
// modules on a pseudo-terminal: download and save, Download All stopping at a silent station,
// Cancel, Upload All, factory reset, monitoring with the device error report, stations dropping
// out of monitoring, and the station management commands keeping the project, the tree and the
// pages in step (deleting and replacing stations while the engine's reports are on their way).

#include "../pages/TestLanguage.h"
#include "LineFixture.h"
#include "LinkTestSupport.h"
#include "ModuleCheck.h"
#include "data/CKelADData.h"
#include "data/CKelIOData.h"
#include "dialogs/CSiteDlg.h"
#include "dialogs/DialogSupport.h"
#include "frame/CommandTable.h"
#include "i18n/FormatText.h"
#include "link/LinkHealth.h"
#include "pages/CConfigHub.h"
#include "pages/CEthConfig.h"
#include "pages/CMonitorDlg.h"
#include "pages/CMonitorHub.h"
#include "pages/CMyListCtrl.h"
#include "pages/CProgDlg.h"
#include "pages/CTrendPage.h"
#include "pages/TrendPlot.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>

using namespace kel;

namespace {

const std::vector<LineStation> kThree = {
    {1, kModelAi12, "泵站"}, {2, kModelDio32, ""}, {3, kModelAio24, "Tank"}};

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Registers and coils of the module that differ from what the data object would download.
QStringList ModuleDiffers(ModuleSimulator& sim, CQorDataBase* station) {
    QStringList diffs;
    for (const std::string& name : test::ModuleDiffers(sim, station))
        diffs << QString::fromStdString(name);
    return diffs;
}

// The project file and the station images under `folder`, by path relative to it, with their
// bytes (the traffic log beside them is not the project's).
std::map<QString, QByteArray> ProjectFiles(const QString& folder) {
    std::map<QString, QByteArray> files;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({"*.kelproj"}, QDir::Files))
        files[name] = ReadAll(dir.filePath(name));
    for (const QString& name : QDir(dir.filePath("config")).entryList(QDir::Files))
        files["config/" + name] = ReadAll(dir.filePath("config/" + name));
    return files;
}

int FactoryResets(ModuleSimulator& sim, int num) {
    int n = -1;
    sim.WithStation(num, [&](SimStation& s) { n = s.FactoryResetCount(); });
    return n;
}

// Fills and accepts the station dialog when it comes up; `seen` receives what it offered.
struct SiteAnswer {
    QString name;
    QString model;
    QString number;
};
void AnswerSiteDialog(const SiteAnswer& answer, SiteAnswer* seen = nullptr) {
    OnNextDialog([answer, seen](QWidget* w) {
        auto* dlg = qobject_cast<CSiteDlg*>(w);
        QVERIFY(dlg);
        auto* name = FindById<QLineEdit>(dlg, CSiteDlg::kIdName);
        auto* model = FindById<QComboBox>(dlg, CSiteDlg::kIdModel);
        auto* number = FindById<QComboBox>(dlg, CSiteDlg::kIdNumber);
        if (seen)
            *seen = {name->text(), model->currentText(), number->currentText()};
        name->setText(answer.name);
        model->setCurrentText(answer.model);
        number->setCurrentText(answer.number);
        dlg->accept();
    });
}

// Calls `seen` whenever the watched widget is shown.
class ShowSpy : public QObject {
public:
    ShowSpy(QWidget* watched, std::function<void()> seen) : m_seen(std::move(seen)) {
        watched->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show)
            m_seen();
        return false;
    }

private:
    std::function<void()> m_seen;
};

bool SameIcon(const QIcon& a, const QIcon& b) {
    return a.pixmap(16, 16).toImage() == b.pixmap(16, 16).toImage();
}

// Waits (with a deadline) until the engine has taken at most `left` commands' worth of queue,
// without delivering its reports: they pile up as they would while the program is busy. False
// when the deadline passed first.
bool WaitQueueDownTo(CCmdModBus& engine, std::size_t left) {
    QElapsedTimer clock;
    clock.start();
    while (engine.QueueSize() > left) {
        if (clock.elapsed() >= 5000)
            return false;
        QThread::msleep(2);
    }
    return true;
}

// The stations' passes as the trend history holds them, in the order they were read: the
// station numbers of the passes that ended at or after `fromMs` (ms since the epoch).
std::vector<int> PassOrder(LineFixture& f, std::int64_t fromMs) {
    std::vector<std::pair<std::int64_t, int>> passes;
    for (const auto& entry : f.Project().Stations())
        if (const StationTrend* t = f.flows->Trend().Of(entry.first))
            for (std::size_t i = 0; i < t->Size(); ++i)
                if (!t->Missing(i) && t->Time(i) >= fromMs)
                    passes.push_back({t->Time(i), entry.first});
    std::stable_sort(passes.begin(), passes.end());
    std::vector<int> order;
    for (const auto& pass : passes)
        order.push_back(pass.second);
    return order;
}

std::size_t Samples(LineFixture& f, int station) {
    const StationTrend* t = f.flows->Trend().Of(station);
    return t ? t->Size() : 0;
}

// A line on which no station answers.
class NoLink : public NullLinkCalls {
public:
    NoLink() : NullLinkCalls(0, 94) {}
};

} // namespace

class TestStationWorkflows : public QObject {
    Q_OBJECT
private slots:
    void downloadWritesTheModuleThenSaves();
    void downloadCancelledInTheProgressDialog();
    void aPortThatCannotBeOpenedIsToldWithItsReason();
    void downloadAllStopsAtASilentStation();
    void anUnpluggedAdapterIsToldOnceAndTheNextCommandOpensItAgain();
    void uploadAllLeavesThePagesOnTheSelectedStation();
    void uploadAllAsksFirstAndKeepsTheProjectsFilesInABackup();
    void aStationWhoseUploadEndsShortKeepsTheProjectsValues();
    void factoryReset_data();
    void factoryReset();
    void deviceErrorReport_data();
    void deviceErrorReport();
    void monitoringReportsTheSelectedStationPassAfterPass();
    void monitoringPollsEveryStationInRounds();
    void startMonitorAllStartsTheStationsNotMonitored();
    void deletingStationsWhileTheirReportsAreOnTheWay();
    void addAndModifyStations();
    void theTreeKeepsStationNumberOrder();
    void resetStationAndResetAll();
    void imageNamesOfNewStationsAreUnique();
};

void TestStationWorkflows::downloadWritesTheModuleThenSaves() {
    LineFixture f(kThree);
    f.Select(3);
    auto* s3 = static_cast<CKelADData*>(f.Station(3));
    s3->m_group[0].mode[3] = 2;
    s3->m_group[2].avgCount[11] = -300; // an output value
    s3->m_net.words[13] = 502;
    s3->m_replyDelay = 7;
    QVERIFY(!ModuleDiffers(f.sim, s3).isEmpty());
    f.ClearOutput();

    f.Run(CKelToolView::kCmdSiteDownload);
    QCOMPARE(ModuleDiffers(f.sim, s3), QStringList());
    QCOMPARE(f.sim.SaveCount(3), 1);
    QCOMPARE(f.Output(), (QStringList{f.Tip("tip-down-start", 3), f.Tip("tip-down-ok", 3),
                                      f.Tip("tip-save-start"), f.Tip("tip-save-ok")}));
    CProgDlg* progress = f.view->ProgressDialog();
    QVERIFY(!progress->IsRunning());
    QCOMPARE(progress->Percent(), 100);
    QCOMPARE(progress->windowTitle(), f.Spe("download"));
    QVERIFY(f.env.Boxes().asked.empty());
    // Nothing else happens to the other stations.
    QCOMPARE(f.sim.SaveCount(1) + f.sim.SaveCount(2), 0);
}

void TestStationWorkflows::downloadCancelledInTheProgressDialog() {
    LineFixture f(kThree);
    f.sim.SetFaults(1, SimFaults{false, false, 0, 1, 0, 60}); // a slow station
    f.ClearOutput();
    OnNextDialog([](QWidget* w) {
        QVERIFY(qobject_cast<CProgDlg*>(w));
        QTest::mouseClick(FindById<QPushButton>(w, CProgDlg::kIdCancel), Qt::LeftButton);
    });
    f.Run(CKelToolView::kCmdSiteDownload);
    // Reported as cancelled, not as a failure of the line.
    QCOMPARE(f.Output(), (QStringList{f.Tip("tip-down-start", 1), f.Tip("tip-set-cancel")}));
    QVERIFY(f.Settle());
    QCOMPARE(f.sim.SaveCount(1), 0);
    QVERIFY(f.env.Boxes().asked.empty());
    // What was under way when Cancel came ends quietly; the next download counts its own steps.
    f.sim.SetFaults(1, SimFaults{});
    f.ClearOutput();
    f.Run(CKelToolView::kCmdSiteDownload);
    QCOMPARE(f.Output().last(), f.Tip("tip-save-ok"));
    QCOMPARE(ModuleDiffers(f.sim, f.Station(1)), QStringList());
}

// Not the module's fault: the output and the message say why the port could not be opened, and
// what to check, instead of a time-out and what to check on the line. An unplugged adapter, and a
// device server's TCP port on which nobody listens, in both languages.
void TestStationWorkflows::aPortThatCannotBeOpenedIsToldWithItsReason() {
#ifdef _WIN32
    const std::string refused = "127.0.0.1:1"; // not tried: the network case is POSIX here
    const std::initializer_list<bool> kinds = {false};
#else
    const std::string refused = "127.0.0.1:" + std::to_string(test::ClosedTcpPort());
    const std::initializer_list<bool> kinds = {false, true};
#endif
    for (bool english : {false, true}) {
        for (bool network : kinds) {
            LineFixture f(kThree, 150, english);
            f.view->SetLink(f.link.get());
            f.devicePath =
                network ? "tcp://" + refused : FromQ(f.env.ProjectsDir() + "/ttyUSB9"); // unplugged
            f.ClearOutput();
            f.Run(CKelToolView::kCmdSiteDownload);
            const std::string port = "COM5 (" + f.devicePath + ")";
            const QString why =
                network ? ToQ(FormatText(f.t.localizer.GetExtString("port-why-refused"),
                                         {port, refused}))
                        : ToQ(FormatText(f.t.localizer.GetExtString("port-why-not-found"), {port}));
            const QString station =
                ToQ(FormatText(f.t.localizer.GetExtString("port-open-station"), {1}));
            QCOMPARE(f.Output(), (QStringList{f.Tip("tip-down-start", 1), station, why,
                                              f.Tip("tip-down-error", 1)}));
            const auto& asked = f.env.Boxes().asked;
            QCOMPARE(asked.size(), size_t(1));
            QCOMPARE(asked[0].text, station + "\n\n" + why);
            // Nothing went out that could have timed out; no word of the link's own language.
            QVERIFY(!asked[0].text.contains(f.Tip("tip-send-error", 1)));
            if (english && network)
                QVERIFY2(why.contains("refused the connection") && why.contains("TCP server"),
                         qPrintable(why));
            if (!english)
                QVERIFY2(!why.contains("refused") && !why.contains("no such device"),
                         qPrintable(why));
        }
    }
}

// The port map names the adapter by a link (as /dev/serial/by-id does), here to the simulator's
// pseudo-terminal. Pulled: the simulator's side closes, which hangs up the program's side as an
// unplugged adapter does, and the link goes. Plugged back: a new pseudo-terminal, the link again.
void TestStationWorkflows::anUnpluggedAdapterIsToldOnceAndTheNextCommandOpensItAgain() {
#ifdef _WIN32
    QSKIP("the adapter is a file-system link to the simulator's pseudo-terminal: POSIX only");
#endif
    LineFixture f(kThree);
    f.view->SetLink(f.link.get());
    const std::filesystem::path byId = FromQ(f.env.ProjectsDir() + "/usb-Halvex_RS485-if00");
    auto plugIn = [&] {
        std::string error;
        QVERIFY2(f.sim.Start(&error), error.c_str());
        std::filesystem::create_symlink(f.sim.DevicePath(), byId);
    };
    auto pull = [&] {
        f.sim.Stop();
        std::filesystem::remove(byId);
    };
    plugIn();
    f.devicePath = byId.string();
    const QString lost =
        ToQ(FormatText(f.t.localizer.GetExtString("port-lost"), {"COM5 (" + byId.string() + ")"}));
    const auto& asked = f.env.Boxes().asked;

    // Monitoring all stations: one report, every station's monitoring over, the program free.
    f.Select(1, TreeItemRef::kPageMonitor);
    f.ClearOutput();
    f.Run(CKelToolView::kCmdStartMonitorAll);
    QTRY_VERIFY_WITH_TIMEOUT(f.sim.RequestCount() >= 3, 10000);
    pull();
    QTRY_VERIFY_WITH_TIMEOUT(!f.Station(1)->m_bMonitoring, 10000);
    QVERIFY(f.Settle());
    QCOMPARE(f.Output().count(lost), 1);
    for (int n = 1; n <= 3; ++n) {
        CQorDataBase* s = f.Station(n);
        QCOMPARE(s->m_bMonitoring, std::uint8_t(0));
        QCOMPARE(f.Output().count(f.Tip("tip-send-error", n)), 0);
        QCOMPARE(f.Tree().ItemOf(s)->text(0), f.view->LabelOf(s));
    }
    QCOMPARE(asked.size(), size_t(1));
    QCOMPARE(asked[0].text, lost);
    QVERIFY(!f.Engine().IsLinkOpen());
    // The page no longer says how the module runs.
    QCOMPARE(f.view->MonitorHub()->Page()->StatusLine()->text(), QString());

    // Plugged back, a download; the adapter goes while the module's reply is awaited (the
    // time-out is long: the hang-up, not the time-out, ends the wait).
    plugIn();
    f.Project().Serial().TimeoutMs = 5000;
    std::atomic<bool> replyHeld{false};
    f.sim.SetReplyFilter([&replyHeld, n = 0](const std::vector<std::uint8_t>&,
                                             const std::vector<std::uint8_t>& reply) mutable {
        if (++n != 3)
            return reply;
        replyHeld = true;
        return std::vector<std::uint8_t>{};
    });
    QTimer puller;
    bool progressUp = false;
    QObject::connect(&puller, &QTimer::timeout, [&] {
        if (!replyHeld)
            return;
        progressUp = f.view->ProgressDialog()->isVisible();
        puller.stop();
        pull();
    });
    puller.start(5);
    f.Select(1);
    f.ClearOutput();
    QElapsedTimer clock;
    clock.start();
    f.Run(CKelToolView::kCmdSiteDownload);
    QVERIFY(clock.elapsed() < 5000); // not one reply time-out
    QVERIFY(progressUp);
    QVERIFY(!f.view->ProgressDialog()->IsRunning());
    QVERIFY(!f.view->ProgressDialog()->isVisible());
    QCOMPARE(f.Output().count(lost), 1);
    QCOMPARE(f.Output().count(f.Tip("tip-down-error", 1)), 1);
    QCOMPARE(f.Output().count(f.Tip("tip-send-error", 1)), 0);
    QCOMPARE(asked.size(), size_t(2));
    QCOMPARE(asked[1].text, lost);

    // And back once more: the next download goes through without a restart.
    f.sim.SetReplyFilter({});
    plugIn();
    f.ClearOutput();
    f.Run(CKelToolView::kCmdSiteDownload);
    QCOMPARE(f.Output().last(), f.Tip("tip-save-ok"));
    QCOMPARE(ModuleDiffers(f.sim, f.Station(1)), QStringList());
    QCOMPARE(asked.size(), size_t(2));
}

void TestStationWorkflows::downloadAllStopsAtASilentStation() {
    LineFixture f(kThree);
    f.sim.SetFaults(2, SimFaults{true});
    static_cast<CKelADData*>(f.Station(3))->m_group[0].mode[0] = 2;
    const std::uint16_t third = f.sim.Word(3, 1000);
    f.ClearOutput();

    f.Run(CKelToolView::kCmdDownloadAll);
    QCOMPARE(
        f.Output(),
        (QStringList{f.Tip("tip-down-start", 1), f.Tip("tip-down-ok", 1), f.Tip("tip-save-start"),
                     f.Tip("tip-save-ok"), f.Tip("tip-down-start", 2), f.Tip("tip-send-error", 2),
                     ToQ(f.t.localizer.GetExtString("send-error-hint")), // what to check
                     f.Tip("tip-down-error", 2)}));
    QCOMPARE(f.sim.SaveCount(1), 1);
    QCOMPARE(f.sim.Word(3, 1000), third); // the third station is not touched
    QCOMPARE(f.sim.SaveCount(3), 0);
    QVERIFY(!f.view->ProgressDialog()->IsRunning());
    QVERIFY(!f.view->ProgressDialog()->isVisible()); // kept up after station 1, closed at the end
    const auto& asked = f.env.Boxes().asked;
    QCOMPARE(asked.size(), size_t(1));
    QCOMPARE(asked[0].text, f.Tip("tip-send-error", 2));
    QCOMPARE(asked[0].caption, ToQ(f.t.localizer.GetAppTitle()));
    QCOMPARE(asked[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));

    // With every station answering, each one is written and saved, whichever is selected.
    f.sim.SetFaults(2, SimFaults{});
    f.Select(2);
    static_cast<CKelIOData*>(f.Station(2))->m_yConfig[5] = 1;
    f.Run(CKelToolView::kCmdDownloadAll);
    for (int num : {1, 2, 3}) {
        QCOMPARE(ModuleDiffers(f.sim, f.Station(num)), QStringList());
        QCOMPARE(f.sim.SaveCount(num), num == 1 ? 2 : 1);
    }
}

void TestStationWorkflows::uploadAllLeavesThePagesOnTheSelectedStation() {
    LineFixture f(kThree);
    f.sim.WithStation(1, [](SimStation& s) { s.SetWord(1297, 7); });
    f.sim.WithStation(3, [](SimStation& s) { s.SetWord(1297, 9); });
    f.sim.WithStation(2, [](SimStation& s) { s.SetCoil(4, true); });
    CQorDataBase* s1 = f.Station(1);
    QCOMPARE(f.view->SelectedStation(), s1);
    f.ClearOutput();
    // The progress dialog tells how far the run has got, and stays up from the first station to
    // the end instead of closing and opening again between stations.
    QStringList groups;
    int shown = 0;
    CProgDlg* progress = f.view->ProgressDialog();
    ShowSpy spy(progress, [&] { ++shown; });
    auto* bar = FindById<QProgressBar>(progress, CProgDlg::kIdBar);
    QObject::connect(bar, &QProgressBar::valueChanged, progress, [&](int value) {
        if (value > 0 && (groups.isEmpty() || groups.last() != progress->GroupText()))
            groups << progress->GroupText();
    });

    f.env.Boxes().buttons = {QMessageBox::Yes};
    f.Run(CKelToolView::kCmdUploadAll);
    auto group = [&f](int n) {
        return f.Tip("tip-up-note", n) + " " +
               ToQ(FormatText(f.t.localizer.GetExtString("progress-station-of"), {n, 3}));
    };
    QCOMPARE(groups, (QStringList{group(1), group(2), group(3)}));
    QCOMPARE(shown, 1);
    QVERIFY(!progress->isVisible());
    QCOMPARE(f.Output(),
             (QStringList{f.Tip("tip-up-start", 1), f.Tip("tip-up-ok", 1), f.Tip("tip-up-start", 2),
                          f.Tip("tip-up-ok", 2), f.Tip("tip-up-start", 3), f.Tip("tip-up-ok", 3),
                          f.Tip("save-proj-ok")}));
    QCOMPARE(static_cast<CKelADData*>(s1)->m_replyDelay, std::uint16_t(7));
    QCOMPARE(static_cast<CKelADData*>(f.Station(3))->m_replyDelay, std::uint16_t(9));
    QCOMPARE(static_cast<CKelIOData*>(f.Station(2))->m_yConfig[4], std::uint16_t(1));
    // The selected station's pages show what came up; the others did not take the pages over.
    QCOMPARE(f.view->SelectedStation(), s1);
    QCOMPARE(f.view->ConfigHub()->Station(), s1);
    QCOMPARE(FindById<QLineEdit>(f.view->ConfigHub()->EthPage(), CEthConfig::kIdDelay)->text(),
             QString("7"));
    QCOMPARE(f.view->ProgressDialog()->windowTitle(), f.Spe("upload"));
}

void TestStationWorkflows::uploadAllAsksFirstAndKeepsTheProjectsFilesInABackup() {
    LineFixture f(kThree);
    CProjMana& project = f.Project();
    const QString folder = ToQ(project.GetFolder());
    QVERIFY(project.Save());
    const std::map<QString, QByteArray> before = ProjectFiles(folder);
    QCOMPARE(before.size(), std::size_t(4));
    f.sim.WithStation(3, [](SimStation& s) { s.SetWord(1297, 9); });
    f.ClearOutput();
    const int requests = f.sim.RequestCount();

    // No (Enter's answer): nothing read, nothing said, nothing saved.
    f.env.Boxes().buttons = {QMessageBox::No};
    f.Run(CKelToolView::kCmdUploadAll);
    const auto& asked = f.env.Boxes().asked;
    QCOMPARE(asked.size(), std::size_t(1));
    QCOMPARE(asked[0].text, ToQ(f.t.localizer.GetExtString("ask-upload-all")).replace("%d", "3"));
    QCOMPARE(int(asked[0].icon), int(MessageBoxes::Icon::Question));
    QCOMPARE(asked[0].buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(asked[0].defaultButton, QMessageBox::No);
    QCOMPARE(f.Output(), QStringList());
    QCOMPARE(f.sim.RequestCount(), requests);
    QCOMPARE(ProjectFiles(folder), before);
    QVERIFY(!QDir(folder + "/Backup").exists());

    // Yes: the modules' values are saved over the project, whose files are kept as they were.
    f.env.Boxes().buttons = {QMessageBox::Yes};
    f.Run(CKelToolView::kCmdUploadAll);
    QCOMPARE(ProjectFiles(folder + "/Backup"), before);
    QVERIFY(ProjectFiles(folder) != before);
    const QString backupFolder = QDir::toNativeSeparators(folder + "/Backup");
    QVERIFY(InOrder(f.Output(),
                    {f.Tip("tip-up-ok", 3),
                     ToQ(f.t.localizer.GetExtString("backup-kept")).replace("%s", backupFolder),
                     f.Tip("save-proj-ok")}));
    // The mark follows once the progress dialog has gone.
    QTRY_VERIFY(!f.frame->isWindowModified());
    NullLinkCalls none;
    CProjMana saved(nullptr, none);
    saved.Init(project.GetFilePath(), "", "");
    QVERIFY(saved.Load());
    QCOMPARE(static_cast<CKelADData*>(saved.Station(3))->m_replyDelay, std::uint16_t(9));
}

void TestStationWorkflows::aStationWhoseUploadEndsShortKeepsTheProjectsValues() {
    LineFixture f(kThree);
    auto* s1 = static_cast<CKelADData*>(f.Station(1));
    auto* s2 = static_cast<CKelIOData*>(f.Station(2));
    s1->m_replyDelay = 30;
    QCOMPARE(s2->m_yConfig[4], std::uint16_t(0));
    f.sim.WithStation(1, [](SimStation& s) { s.SetWord(1297, 7); });
    f.sim.WithStation(2, [](SimStation& s) { s.SetCoil(4, true); });
    // Station 2 answers the first read of its upload (its outputs), then falls silent.
    std::atomic<int> answered{0};
    f.sim.SetReplyFilter([&answered](const std::vector<std::uint8_t>& request,
                                     const std::vector<std::uint8_t>& reply) {
        if (request.empty() || request[0] != 2 || ++answered <= 1)
            return reply;
        return std::vector<std::uint8_t>();
    });
    f.env.Boxes().buttons = {QMessageBox::Yes};
    f.Run(CKelToolView::kCmdUploadAll);
    f.sim.SetReplyFilter(nullptr);
    QVERIFY(f.Output().contains(f.Tip("tip-up-error", 2)));
    QCOMPARE(s1->m_replyDelay, std::uint16_t(7));
    QCOMPARE(s2->m_yConfig[4], std::uint16_t(0));
    // What did come up is saved; the station that failed keeps the project's values.
    QCOMPARE(f.Output().last(), f.Tip("save-proj-ok"));
    NullLinkCalls none;
    CProjMana saved(nullptr, none);
    saved.Init(f.Project().GetFilePath(), "", "");
    QVERIFY(saved.Load());
    QCOMPARE(static_cast<CKelADData*>(saved.Station(1))->m_replyDelay, std::uint16_t(7));
    QCOMPARE(static_cast<CKelIOData*>(saved.Station(2))->m_yConfig[4], std::uint16_t(0));
}

void TestStationWorkflows::factoryReset_data() {
    QTest::addColumn<bool>("confirm");
    QTest::newRow("Cancel") << false;
    QTest::newRow("OK") << true;
}

void TestStationWorkflows::factoryReset() {
    QFETCH(bool, confirm);
    LineFixture f({{1, kModelAi12, "泵站"}});
    f.sim.WithStation(1, [](SimStation& s) { s.SetWord(1297, 7); });
    auto* s1 = static_cast<CKelADData*>(f.Station(1));
    s1->m_replyDelay = 7;
    QVERIFY(f.Settle());
    f.ClearOutput();
    const int requests = f.sim.RequestCount();
    f.env.Boxes().buttons = {confirm ? QMessageBox::Ok : QMessageBox::Cancel};

    f.Run(CKelToolView::kCmdSiteResetBfm);
    const auto& asked = f.env.Boxes().asked;
    QCOMPARE(asked.size(), size_t(1));
    // The question names the station; Enter does not reset.
    QCOMPARE(asked[0].text, ToQ(f.t.localizer.GetExtString("ask-factory-reset"))
                                .replace("%s", QString::fromUtf8("泵站(1)(KX-AI12)")));
    QCOMPARE(int(asked[0].icon), int(MessageBoxes::Icon::Question));
    QCOMPARE(asked[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(asked[0].defaultButton, QMessageBox::Cancel);
    if (!confirm) {
        QCOMPARE(f.Output(), QStringList());
        QCOMPARE(f.Engine().QueueSize(), size_t(0));
        QCOMPARE(f.sim.RequestCount(), requests);
        QCOMPARE(s1->m_nFactoryReset, std::uint16_t(0));
        return;
    }
    // The upload is complete when the dialog says so: the reset's own report, which arrives
    // while it runs, is not one of its steps.
    QCOMPARE(f.Engine().QueueSize(), size_t(0));
    QCOMPARE(f.Output(),
             (QStringList{f.Tip("tip-resetting"), f.Tip("tip-reset-ok"), f.Tip("tip-up-start", 1),
                          f.Tip("tip-up-ok", 1), f.Tip("save-proj-ok")}));
    QCOMPARE(FactoryResets(f.sim, 1), 1);
    QCOMPARE(f.sim.Word(1, 1297), std::uint16_t(2));
    QCOMPARE(s1->m_replyDelay, std::uint16_t(2));
    QCOMPARE(FindById<QLineEdit>(f.view->ConfigHub()->EthPage(), CEthConfig::kIdDelay)->text(),
             QString("2"));
}

void TestStationWorkflows::deviceErrorReport_data() {
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("bitKeys"); // empty with "-" for no report at all
    QTest::newRow("analog 0") << int(kModelAi12) << 0 << QStringList{"-"};
    QTest::newRow("analog 5") << int(kModelAi12) << 5
                              << QStringList{"ad-conv-failed", "dev-ntc-noaccess"};
    QTest::newRow("analog 128: no bit text") << int(kModelAi24) << 128 << QStringList{};
    QTest::newRow("analog bits 0-6 and 15")
        << int(kModelAio24) << 0x807F
        << QStringList{"ad-conv-failed",  "dev-input-over",   "dev-ntc-noaccess", "sample-avg-over",
                       "dev-no-extinput", "dev-no-extoutput", "bfm-access-error"};
    QTest::newRow("digital, any bits")
        << int(kModelDio32) << 0x0005 << QStringList{"bfm-access-error"};
}

void TestStationWorkflows::deviceErrorReport() {
    QFETCH(int, model);
    QFETCH(int, status);
    QFETCH(QStringList, bitKeys);
    GuiTestEnv env;
    TestLanguage lang;
    NoLink link;
    CProjMana project(nullptr, link);
    project.Init(FromQ(env.ProjectsDir() + "/p.kelproj"), "", "");
    auto obj = CreateStationData(static_cast<std::uint16_t>(model));
    obj->m_nModel = static_cast<std::uint16_t>(model);
    obj->m_nStation = 4;
    if (auto* ad = dynamic_cast<CKelADData*>(obj.get()))
        ad->m_status = static_cast<std::uint16_t>(status);
    else
        static_cast<CKelIOData*>(obj.get())->m_status = static_cast<std::uint16_t>(status);
    CQorDataBase* station = obj.get();
    project.Stations()[4] = std::move(obj);
    project.Sites().push_back({4, "50%s 阀", "s4", "s4"});
    CKelToolView view(lang.Loc());
    view.SetProject(&project);
    MonitorCycle cycle(view);

    const QStringList lines = cycle.ErrorReport(station, "20240102_03:04:05 ");
    if (bitKeys == QStringList{"-"}) {
        QVERIFY(lines.isEmpty());
        return;
    }
    QStringList expected{"20240102_03:04:05 ",
                         lang.Tip("dev-have-errror")
                             .replace("%s", "50%s 阀(4)(" + ToQ(station->GetModelName()) + ")")};
    for (const QString& key : bitKeys)
        expected << lang.Tip(key.toLatin1().constData());
    QCOMPARE(lines, expected);
}

void TestStationWorkflows::monitoringReportsTheSelectedStationPassAfterPass() {
    LineFixture f(kThree);
    f.sim.SetStatus(1, 5);
    f.Select(1, TreeItemRef::kPageMonitor);
    f.ClearOutput();
    // The user closed the output pane; the error report brings it back.
    f.frame->Commands().Run(CMainFrame::kCmdOutputPane);
    QVERIFY(f.frame->OutputPane()->isHidden());

    f.Run(CKelToolView::kCmdStartMonitorAll);
    const QString mark = f.Spe("monitoring");
    for (int num : {1, 2, 3}) {
        CQorDataBase* s = f.Station(num);
        QCOMPARE(s->m_bMonitoring, std::uint8_t(1));
        QTreeWidgetItem* item = f.Tree().ItemOf(s);
        QCOMPARE(item->text(0), f.view->LabelOf(s) + mark);
        QVERIFY(SameIcon(item->icon(0), NamedIcon("tree-monitoring")));
        // Too long for the pane, a label is cut at its end; the tooltip has it whole.
        QVERIFY(item->toolTip(0).startsWith(item->text(0)));
    }
    QCOMPARE(f.Tree().Tree()->textElideMode(), Qt::ElideRight);
    QCOMPARE(f.Tree().Tree()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(f.Output(), QStringList{f.Tip("tip-monitor-start")});
    // Started again while monitoring: nothing.
    const std::size_t queued = f.Engine().QueueSize();
    f.Run(CKelToolView::kCmdStartMonitorAll);
    QCOMPARE(f.Output().size(), 1);
    QVERIFY(f.Engine().QueueSize() <= queued);

    const QString header = ToQ(FormatText(f.t.localizer.GetTipString("dev-have-errror"),
                                          {FromQ(f.view->LabelOf(f.Station(1)))}));
    // Reported when it appears, not again on every pass while it stays as it was.
    QTRY_VERIFY_WITH_TIMEOUT(f.flows->Trend().Of(1) && f.flows->Trend().Of(1)->Size() >= 4, 10000);
    QCOMPARE(f.Output().count(header), 1);
    const QStringList out = f.Output();
    const int at = out.indexOf(header);
    QVERIFY(
        QRegularExpression("^\\d{8}_\\d\\d:\\d\\d:\\d\\d $").match(out.value(at - 1)).hasMatch());
    QCOMPARE(out.mid(at, 3),
             (QStringList{header, f.Tip("ad-conv-failed"), f.Tip("dev-ntc-noaccess")}));
    QVERIFY(!f.frame->OutputPane()->isHidden());
    QCOMPARE(f.view->MonitorHub()->Page()->Current(), f.Station(1));
    QVERIFY(f.view->MonitorHub()->Page()->StatusLine()->text().size() > 0);

    // Another error: reported; the errors gone: said once.
    f.sim.SetStatus(1, 1);
    QTRY_VERIFY_WITH_TIMEOUT(f.Output().count(header) == 2, 10000);
    QCOMPARE(f.Output().mid(f.Output().lastIndexOf(header), 2),
             (QStringList{header, f.Tip("ad-conv-failed")}));
    f.sim.SetStatus(1, 0);
    const QString cleared = ToQ(FormatText(f.t.localizer.GetExtString("dev-errors-cleared"),
                                           {FromQ(f.view->LabelOf(f.Station(1)))}));
    QTRY_VERIFY_WITH_TIMEOUT(f.Output().contains(cleared), 10000);
    const std::size_t passes = f.flows->Trend().Of(1)->Size();
    QTRY_VERIFY_WITH_TIMEOUT(f.flows->Trend().Of(1)->Size() >= passes + 2, 10000);
    QCOMPARE(f.Output().count(cleared), 1);
    QCOMPARE(f.Output().count(header), 2);

    // Monitoring goes on while another program is the active one.
    f.view->SetAppActive(false);
    const std::size_t before = Samples(f, 2);
    QTRY_VERIFY_WITH_TIMEOUT(Samples(f, 1) >= passes + 4 && Samples(f, 2) > before, 10000);
    f.view->SetAppActive(true);

    f.Run(CKelToolView::kCmdStopMonitorAll);
    QCOMPARE(f.Output().last(), f.Tip("tip-monitor-stop"));
    QCOMPARE(f.Tree().ItemOf(f.Station(3))->text(0), f.view->LabelOf(f.Station(3)));
}

void TestStationWorkflows::monitoringPollsEveryStationInRounds() {
    const std::vector<LineStation> five = {{1, kModelAi12, "A"},
                                           {2, kModelDio32, "B"},
                                           {3, kModelAio24, "C"},
                                           {4, kModelAi12, "D"},
                                           {5, kModelDio32, "E"}};
    LineFixture f(five);
    // A settings page on screen: every station is read, round after round.
    QCOMPARE(f.view->PageModeNow(), int(CKelToolView::kModeConfig));
    f.Run(CKelToolView::kCmdStartMonitorAll);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (int num = 1; num <= 5; ++num)
                if (Samples(f, num) < 3)
                    return false;
            return true;
        }(),
        20000);
    std::vector<int> order = PassOrder(f, 0);
    // In turn, in the tree's order.
    for (std::size_t i = 0; i < 10; ++i)
        QCOMPARE(order[i], int(i % 5) + 1);

    // The selected station's monitor page on screen: it is read between every two others, the
    // others still in turn.
    f.Select(3, TreeItemRef::kPageMonitor);
    const std::int64_t from = TrendHistory::NowMs() + 1500; // after the passes queued before
    QTRY_VERIFY_WITH_TIMEOUT(PassOrder(f, from).size() >= 18, 20000);
    order = PassOrder(f, from);
    std::vector<int> others;
    int sinceSelected = 0;
    int selected = 0;
    for (int num : order) {
        if (num == 3) {
            ++selected;
            QVERIFY2(sinceSelected <= 2, "the selected station waited for more than two others");
            sinceSelected = 0;
            continue;
        }
        ++sinceSelected;
        if (!others.empty())
            QCOMPARE(num, others.back() % 5 + 1 == 3 ? 4 : others.back() % 5 + 1);
        others.push_back(num);
    }
    QVERIFY(selected >= int(order.size()) / 3 - 1);
    for (int num : {1, 2, 4, 5})
        QVERIFY(std::count(others.begin(), others.end(), num) >= 2);
    QCOMPARE(f.view->MonitorHub()->Page()->Current(), f.Station(3));

    f.Run(CKelToolView::kCmdStopMonitorAll);
    QVERIFY(f.Settle());
}

void TestStationWorkflows::startMonitorAllStartsTheStationsNotMonitored() {
    LineFixture f(kThree);
    f.Run(CKelToolView::kCmdStartMonitorAll);
    QTRY_VERIFY_WITH_TIMEOUT(Samples(f, 3) >= 1, 10000);
    // A station added while the others are monitored (nothing selected, so the line goes on).
    f.view->ClearStation();
    AnswerSiteDialog({"new", "KX-AI12", "4"});
    f.Run(CKelToolView::kCmdAddStation);
    CQorDataBase* s4 = f.Station(4);
    QVERIFY(s4);
    f.sim.AddStation(4, kModelAi12);
    QCOMPARE(s4->m_bMonitoring, std::uint8_t(0));
    f.ClearOutput();
    f.Run(CKelToolView::kCmdStartMonitorAll);
    QCOMPARE(f.Output(), QStringList{f.Tip("tip-monitor-start")});
    QCOMPARE(s4->m_bMonitoring, std::uint8_t(1));
    QCOMPARE(f.Tree().ItemOf(s4)->text(0), f.view->LabelOf(s4) + f.Spe("monitoring"));
    const std::size_t before = Samples(f, 1);
    QTRY_VERIFY_WITH_TIMEOUT(Samples(f, 4) >= 2 && Samples(f, 1) >= before + 2, 10000);
    // All monitored: Start again does nothing.
    f.ClearOutput();
    f.Run(CKelToolView::kCmdStartMonitorAll);
    QVERIFY(f.Output().isEmpty());

    // Stop, then Stop again with nothing running: no line says something stopped.
    f.Run(CKelToolView::kCmdStopMonitorAll);
    QCOMPARE(f.Output(), QStringList{f.Tip("tip-monitor-stop")});
    QVERIFY(f.Settle());
    f.Run(CKelToolView::kCmdStopMonitorAll);
    QCOMPARE(f.Output(), QStringList{f.Tip("tip-monitor-stop")});
}

void TestStationWorkflows::deletingStationsWhileTheirReportsAreOnTheWay() {
    LineFixture f(kThree);
    f.Select(1, TreeItemRef::kPageMonitor);
    f.Run(CKelToolView::kCmdStartMonitorAll);
    // Station 2's pass is under way and the reports of station 1 wait undelivered.
    QVERIFY(WaitQueueDownTo(f.Engine(), 6));
    f.Tree().Select({f.Station(2), TreeItemRef::kPageStation});
    QCOMPARE(f.view->SelectedStation(), f.Station(2));
    f.env.Boxes().buttons = {QMessageBox::Yes};
    f.Run(CKelToolView::kCmdSiteDelete);
    QCOMPARE(f.env.Boxes().asked.back().text,
             f.Tip("tip-del-site").replace("%s", QString::fromUtf8("站点(2)(KX-DIO32)")));
    QVERIFY(f.Settle());

    QCOMPARE(f.Project().Stations().size(), size_t(2));
    QCOMPARE(f.Project().Sites().size(), size_t(2));
    QCOMPARE(f.Project().Sites()[1].Num, 3);
    CQorDataBase* s1 = f.Station(1);
    CQorDataBase* s3 = f.Station(3);
    QCOMPARE(f.Tree().Stations(), (std::vector<CQorDataBase*>{s1, s3}));
    QCOMPARE(f.view->SelectedStation(), s1); // the first station is selected
    QCOMPARE(f.Tree().Current().station, s1);

    // Answered No: nothing goes.
    f.env.Boxes().buttons = {QMessageBox::No};
    f.Run(CKelToolView::kCmdDeleteStation);
    QCOMPARE(f.Project().Stations().size(), size_t(2));

    // Deleted while monitoring runs for it; then the last one: no pages, no label.
    f.Run(CKelToolView::kCmdStartMonitorAll);
    QVERIFY(WaitQueueDownTo(f.Engine(), 6));
    f.view->ClearStation(); // nothing selected: the line is not silenced first
    f.env.Boxes().buttons = {QMessageBox::Yes, QMessageBox::Yes};
    f.Run(CKelToolView::kCmdDeleteStation);
    QCOMPARE(f.Project().Stations().size(), size_t(1));
    f.Tree().Select({f.Station(3), TreeItemRef::kPageStation});
    f.Run(CKelToolView::kCmdDeleteStation);
    QVERIFY(f.Settle());
    QVERIFY(f.Project().Stations().empty() && f.Project().Sites().empty());
    QVERIFY(f.Tree().Stations().empty());
    QCOMPARE(f.view->SelectedStation(), nullptr);
    QCOMPARE(f.view->PageModeNow(), int(CKelToolView::kModeNone));
    QCOMPARE(f.view->ConfigHub()->Station(), nullptr);
    QVERIFY(f.view->LabelControl()->text().isEmpty());
    // In place of the pages, what to do next; Start Monitor All says there is nothing to watch.
    QVERIFY(f.view->EmptyHint()->isVisibleTo(f.view));
    QCOMPARE(f.view->EmptyHint()->text(), ToQ(f.t.localizer.GetExtString("empty-project-hint")));
    f.ClearOutput();
    f.Run(CKelToolView::kCmdStartMonitorAll);
    QCOMPARE(f.Output(), QStringList{ToQ(f.t.localizer.GetExtString("monitor-no-stations"))});
    AnswerSiteDialog({"", "KX-AI12", "1"});
    f.Run(CKelToolView::kCmdAddStation);
    QVERIFY(!f.view->EmptyHint()->isVisibleTo(f.view));
}

void TestStationWorkflows::addAndModifyStations() {
    LineFixture f({{1, kModelAi12, "泵站"}});
    CQorDataBase* s1 = f.Station(1);

    // Offered the first free number, the used ones marked in the list.
    QString offeredNumber, usedTip, freeTip;
    OnNextDialog([&](QWidget* w) {
        auto* number = FindById<QComboBox>(w, CSiteDlg::kIdNumber);
        offeredNumber = number->currentText();
        usedTip = number->itemData(0, Qt::ToolTipRole).toString();
        freeTip = number->itemData(1, Qt::ToolTipRole).toString();
        static_cast<QDialog*>(w)->reject();
    });
    f.Run(CKelToolView::kCmdAddStation);
    QCOMPARE(offeredNumber, QString("2"));
    QCOMPARE(usedTip, ToQ(f.t.localizer.GetExtString("site-num-used")));
    QVERIFY(!usedTip.isEmpty() && freeTip.isEmpty());
    QCOMPARE(f.Project().Stations().size(), std::size_t(1));

    // Added without a name: the record and the label use the "site" text.
    AnswerSiteDialog({"", "KX-AI24", "5"});
    f.Run(CKelToolView::kCmdAddStation);
    CQorDataBase* s5 = f.Station(5);
    QVERIFY(s5 && dynamic_cast<CKelADData*>(s5));
    QCOMPARE(s5->m_nModel, std::uint16_t(kModelAi24));
    QCOMPARE(s5->m_nStation, std::uint16_t(5));
    const structSiteProp& site = f.Project().Sites().back();
    QCOMPARE(site.Num, 5);
    QCOMPARE(ToQ(site.Name), f.Spe("site"));
    QVERIFY(QRegularExpression("^\\d{8}_\\d{6}$").match(ToQ(site.ConfigData)).hasMatch());
    QCOMPARE(site.MonData, site.ConfigData);
    QCOMPARE(f.Tree().Stations(), (std::vector<CQorDataBase*>{s1, s5}));
    QCOMPARE(f.Tree().ItemOf(s5)->text(0), f.Spe("site") + "(5)(KX-AI24)");
    QCOMPARE(f.Tree().Current().station, s5);
    QCOMPARE(f.Tree().Current().page, int(TreeItemRef::kPageConfig));
    QCOMPARE(f.view->SelectedStation(), s5);
    QCOMPARE(f.view->ConfigHub()->Station(), s5);

    // A new name only: same object, same settings.
    f.Select(1);
    static_cast<CKelADData*>(s1)->m_group[0].mode[2] = 3;
    SiteAnswer offered;
    AnswerSiteDialog({"Pump", "KX-AI12", "1"}, &offered);
    f.Run(CKelToolView::kCmdModifyStation);
    QCOMPARE(offered.name, QString::fromUtf8("泵站"));
    QCOMPARE(offered.model, QString("KX-AI12"));
    QCOMPARE(offered.number, QString("1"));
    QCOMPARE(f.Station(1), s1);
    QCOMPARE(static_cast<CKelADData*>(s1)->m_group[0].mode[2], std::int16_t(3));
    QCOMPARE(f.Tree().ItemOf(s1)->text(0), QString("Pump(1)(KX-AI12)"));
    QCOMPARE(f.Project().Sites()[0].Name, std::string("Pump"));
    QCOMPARE(f.view->LabelControl()->text(), QString("Pump(1)(KX-AI12)"));

    // Another model, answered No: neither the number nor the name changes.
    f.env.Boxes().buttons = {QMessageBox::No};
    AnswerSiteDialog({"Other", "KX-AIO24", "9"});
    f.Run(CKelToolView::kCmdSiteModify);
    QCOMPARE(f.env.Boxes().asked.back().text, f.Tip("tip-type-change"));
    QCOMPARE(f.Station(1), s1);
    QCOMPARE(f.Station(9), nullptr);
    QCOMPARE(f.Tree().ItemOf(s1)->text(0), QString("Pump(1)(KX-AI12)"));

    // Answered Yes: a new object with the new model's defaults, under the new number.
    f.env.Boxes().buttons = {QMessageBox::Yes};
    AnswerSiteDialog({"Pump", "KX-AIO24", "9"});
    f.Run(CKelToolView::kCmdSiteModify);
    CQorDataBase* s9 = f.Station(9);
    QVERIFY(s9 && s9 != s1);
    QCOMPARE(f.Station(1), nullptr);
    QCOMPARE(s9->m_nModel, std::uint16_t(kModelAio24));
    QCOMPARE(static_cast<CKelADData*>(s9)->m_group[0].mode[2], std::int16_t(1));
    // Its item moves to where number 9 belongs.
    QCOMPARE(f.Tree().Stations(), (std::vector<CQorDataBase*>{s5, s9}));
    QCOMPARE(f.Tree().ItemOf(s9)->text(0), QString("Pump(9)(KX-AIO24)"));
    QCOMPARE(f.Project().Sites()[0].Num, 9);
    QCOMPARE(f.view->SelectedStation(), s9);
    QCOMPARE(f.view->ConfigHub()->Station(), s9);
    QCOMPARE(f.view->MonitorHub()->CurrentObject(), s9);

    // Only a new number: the same object moves in the map.
    AnswerSiteDialog({"Pump", "KX-AIO24", "11"});
    f.Run(CKelToolView::kCmdSiteModify);
    QCOMPARE(f.Station(11), s9);
    QCOMPARE(f.Station(9), nullptr);
    QCOMPARE(s9->m_nStation, std::uint16_t(11));
    QCOMPARE(f.Project().Sites()[0].Num, 11);
    QCOMPARE(f.Tree().ItemOf(s9)->text(0), QString("Pump(11)(KX-AIO24)"));
    QCOMPARE(f.view->LabelControl()->text(), QString("Pump(11)(KX-AIO24)"));

    // The new number reaches the line.
    f.sim.AddStation(11, kModelAio24);
    f.Run(CKelToolView::kCmdSiteDownload);
    QCOMPARE(f.Output().last(), f.Tip("tip-save-ok"));
    QCOMPARE(f.sim.SaveCount(11), 1);
}

void TestStationWorkflows::theTreeKeepsStationNumberOrder() {
    // The project file has them as 5, 2, 9.
    LineFixture f({{5, kModelAi12, "A"}, {2, kModelDio32, "B"}, {9, kModelAio24, "C"}});
    CQorDataBase* s2 = f.Station(2);
    CQorDataBase* s5 = f.Station(5);
    CQorDataBase* s9 = f.Station(9);
    QCOMPARE(f.Tree().Stations(), (std::vector<CQorDataBase*>{s2, s5, s9}));
    QCOMPARE(f.Tree().Current().station, s2);

    AnswerSiteDialog({"D", "KX-AI12", "7"});
    f.Run(CKelToolView::kCmdAddStation);
    CQorDataBase* s7 = f.Station(7);
    QCOMPARE(f.Tree().Stations(), (std::vector<CQorDataBase*>{s2, s5, s7, s9}));
    AnswerSiteDialog({"E", "KX-AI12", "1"});
    f.Run(CKelToolView::kCmdAddStation);
    CQorDataBase* s1 = f.Station(1);
    QCOMPARE(f.Tree().Stations(), (std::vector<CQorDataBase*>{s1, s2, s5, s7, s9}));

    // Renumbered 2 -> 8: its item moves, still current, still open.
    f.Select(2, TreeItemRef::kPageMonitor);
    AnswerSiteDialog({"B", "KX-DIO32", "8"});
    f.Run(CKelToolView::kCmdSiteModify);
    QCOMPARE(f.Tree().Stations(), (std::vector<CQorDataBase*>{s1, s5, s7, s2, s9}));
    QCOMPARE(f.Tree().Current().station, s2);
    QCOMPARE(f.Tree().Current().page, int(TreeItemRef::kPageMonitor));
    QVERIFY(f.Tree().ItemOf(s2)->isExpanded());
    QCOMPARE(f.view->SelectedStation(), s2);

    // Download All goes through them in the tree's order.
    f.sim.AddStation(1, kModelAi12);
    f.sim.AddStation(7, kModelAi12);
    f.sim.AddStation(8, kModelDio32);
    f.ClearOutput();
    f.Run(CKelToolView::kCmdDownloadAll);
    QStringList started;
    for (const QString& line : f.Output())
        for (int n : {1, 2, 5, 7, 8, 9})
            if (line == f.Tip("tip-down-start", n))
                started << QString::number(n);
    QCOMPARE(started, (QStringList{"1", "5", "7", "8", "9"}));
}

void TestStationWorkflows::resetStationAndResetAll() {
    LineFixture f(kThree);
    CQorDataBase* old1 = f.Station(1);
    static_cast<CKelADData*>(old1)->m_group[0].mode[0] = 4;
    f.ClearOutput();
    const QString question = ToQ(f.t.localizer.GetExtString("ask-reset-station"))
                                 .replace("%s", QString::fromUtf8("泵站(1)(KX-AI12)"));

    // Asked first, No by default: answered No, nothing changes.
    f.env.Boxes().buttons = {QMessageBox::No};
    f.Run(CKelToolView::kCmdSiteReset);
    QCOMPARE(f.env.Boxes().asked.size(), size_t(1));
    QCOMPARE(f.env.Boxes().asked[0].text, question);
    QCOMPARE(f.env.Boxes().asked[0].buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(f.env.Boxes().asked[0].defaultButton, QMessageBox::No);
    QCOMPARE(f.Station(1), old1);
    QCOMPARE(static_cast<CKelADData*>(old1)->m_group[0].mode[0], std::int16_t(4));
    QCOMPARE(f.Output(), QStringList());

    f.env.Boxes().buttons = {QMessageBox::Yes};
    f.Run(CKelToolView::kCmdSiteReset);
    CQorDataBase* s1 = f.Station(1);
    QVERIFY(s1 && dynamic_cast<CKelADData*>(s1));
    QCOMPARE(static_cast<CKelADData*>(s1)->m_group[0].mode[0], std::int16_t(1));
    QCOMPARE(s1->m_nModel, std::uint16_t(kModelAi12));
    QCOMPARE(f.Tree().Stations().front(), s1);
    QCOMPARE(f.view->SelectedStation(), s1);
    QCOMPARE(f.view->ConfigHub()->Station(), s1);
    QCOMPARE(f.view->MonitorHub()->CurrentObject(), s1);
    QVERIFY(f.Output().isEmpty()); // nothing was running, so nothing says it stopped

    // Reset All names how many stations it resets; No leaves every one alone.
    const QString all =
        ToQ(f.t.localizer.GetExtString("ask-reset-all")).replace("%d", QString::number(3));
    static_cast<CKelADData*>(s1)->m_group[0].mode[0] = 4;
    f.env.Boxes().asked.clear();
    f.env.Boxes().buttons = {QMessageBox::No};
    const std::vector<CQorDataBase*> kept = f.Tree().Stations();
    f.Run(CKelToolView::kCmdResetAll);
    QCOMPARE(f.env.Boxes().asked.size(), size_t(1));
    QCOMPARE(f.env.Boxes().asked[0].text, all);
    QCOMPARE(f.env.Boxes().asked[0].defaultButton, QMessageBox::No);
    QCOMPARE(f.Tree().Stations(), kept);
    QCOMPARE(static_cast<CKelADData*>(s1)->m_group[0].mode[0], std::int16_t(4));

    // Reset All while monitoring runs and nothing is selected (so monitoring is not stopped):
    // the new objects keep their monitoring flags and marks.
    f.Run(CKelToolView::kCmdStartMonitorAll);
    f.view->ClearStation();
    QVERIFY(WaitQueueDownTo(f.Engine(), 6));
    const std::vector<CQorDataBase*> before = f.Tree().Stations();
    f.env.Boxes().buttons = {QMessageBox::Yes};
    f.Run(CKelToolView::kCmdResetAll);
    const std::vector<CQorDataBase*> after = f.Tree().Stations();
    QCOMPARE(after.size(), size_t(3));
    for (std::size_t i = 0; i < after.size(); ++i) {
        QVERIFY(after[i] != before[i]);
        QCOMPARE(f.Station(after[i]->m_nStation), after[i]);
        QCOMPARE(after[i]->m_bMonitoring, std::uint8_t(1));
        QVERIFY(f.Tree().ItemOf(after[i])->text(0).endsWith(f.Spe("monitoring")));
        QVERIFY(SameIcon(f.Tree().ItemOf(after[i])->icon(0), NamedIcon("tree-monitoring")));
    }
    QCOMPARE(f.view->SelectedStation(), nullptr);
    // What was queued for the old objects went with them; the rounds go on with the new ones.
    QTRY_VERIFY_WITH_TIMEOUT(f.flows->Trend().Of(3) && f.flows->Trend().Of(3)->Object() == after[2],
                             10000);
    f.Run(CKelToolView::kCmdStopMonitorAll);
    QVERIFY(f.Settle());
}

void TestStationWorkflows::imageNamesOfNewStationsAreUnique() {
    const std::vector<std::string> taken = {"20240102_030405", "20240102_030405_2", "other"};
    QCOMPARE(StationCommands::UniqueImageName(taken, "20240102_030405"),
             std::string("20240102_030405_3"));
    QCOMPARE(StationCommands::UniqueImageName(taken, "20240102_030406"),
             std::string("20240102_030406"));
}

QTEST_MAIN(TestStationWorkflows)
#include "test_station_workflows.moc"
