// The main view with a real project and command engine over a recording link: page modes and the
// tree selection rules, the refused-entry veto, the priority poll, the station menu and command
// enabling, and the engine's reports arriving as events (and dropped when they must be).

#include "../pages/TestLanguage.h"
#include "common/AppEvents.h"
#include "common/QtText.h"
#include "data/CKelADData.h"
#include "data/CKelIOData.h"
#include "link/ModbusLink.h"
#include "pages/CBaseConfig.h"
#include "pages/CConfigHub.h"
#include "pages/CDiffEdit.h"
#include "pages/CMonitorDlg.h"
#include "pages/CMonitorHub.h"
#include "pages/CMyListCtrl.h"
#include "project/CProjMana.h"
#include "stations/CKelToolView.h"
#include "stations/EngineEventPoster.h"
#include "stations/WorkflowSupport.h"
#include "support/GuiTestBase.h"
#include "workflow/LinkTexts.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include <condition_variable>
#include <map>
#include <mutex>

using namespace kel;

namespace {

// Records the data calls; while held, every call waits until released, so queued commands stay
// queued; `fail` makes calls answer "no reply" at once.
class GateLink : public ILinkCalls {
public:
    int Open(int, int, int, int, int, int, int, int) override { return 0; }
    int Close(int) override { return 0; }
    int ReadBits(int, int station, const char* e, int, std::uint8_t*) override {
        return Call(station, std::string("rb ") + e);
    }
    int WriteBits(int, int station, const char* e, int, const std::uint8_t*) override {
        return Call(station, std::string("wb ") + e);
    }
    int ReadWords(int, int station, const char* e, int n, std::uint16_t* w) override {
        // The ident read before a station's first command: its module is what the project says.
        if (std::string(e) == "D4094" && n == 2) {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto it = models.find(station);
            w[0] = it == models.end() ? 0 : it->second;
            w[1] = 0x0103;
            return 0;
        }
        return Call(station, std::string("rw ") + e);
    }
    int WriteWords(int, int station, const char* e, int, const std::uint16_t*) override {
        return Call(station, std::string("ww ") + e);
    }

    void Hold() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = true;
    }
    void Release() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_held = false;
        }
        m_cv.notify_all();
    }
    void FailFrom(const std::string& element) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_failFrom = element;
    }
    QStringList Calls() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    // The model of each station's module, set before the engine runs.
    std::map<int, std::uint16_t> models;

private:
    int Call(int station, const std::string& what) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_calls << QString("%1:%2").arg(station).arg(QString::fromStdString(what));
        m_cv.wait(lock, [this] { return !m_held; });
        if (!m_failFrom.empty() && what.find(m_failFrom) != std::string::npos)
            m_fail = true;
        return m_fail ? 94 : 0;
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_held = false;
    bool m_fail = false;
    std::string m_failFrom;
    QStringList m_calls;
};

// A project with an analog station 1 "泵站" and a digital station 2 without a name.
struct Fixture {
    GuiTestEnv env;
    TestLanguage lang;
    GateLink link;
    CProjMana project{nullptr, link};
    CQorDataBase* s1 = nullptr;
    CQorDataBase* s2 = nullptr;
    CKelToolView view{lang.Loc()};

    Fixture() {
        project.Init((env.ProjectsDir() + "/demo.kelproj").toStdString(), "", "");
        auto a = CreateStationData(kModelAi12);
        a->m_nStation = 1;
        s1 = a.get();
        project.Stations()[1] = std::move(a);
        project.Sites().push_back({1, "泵站", "s1", ""});
        link.models = {{1, kModelAi12}, {2, kModelDio32}};
        auto d = CreateStationData(kModelDio32);
        d->m_nStation = 2;
        s2 = d.get();
        project.Stations()[2] = std::move(d);
        project.Sites().push_back({2, "", "s2", ""});
        view.resize(1000, 600);
    }
    ~Fixture() {
        link.FailFrom(" "); // whatever is still queued fails at once
        link.Release();
        project.Close();
    }
    void Select(TreeItemRef previous, TreeItemRef next) {
        view.OnTreeSelectionChanging(previous, next);
    }
    QPushButton* Button(int id) { return FindById<QPushButton>(&view, id); }
};

// The station pane as far as the view changes it.
class FakeTree : public IStationTree {
public:
    struct Entry {
        CQorDataBase* station;
        QString text;
        int image = kImageStation;
    };
    std::vector<Entry> items;

    Entry* Find(CQorDataBase* s) {
        for (Entry& e : items)
            if (e.station == s)
                return &e;
        return nullptr;
    }
    void AddStation(CQorDataBase* s, const QString& label) override { items.push_back({s, label}); }
    void PlaceByNumber(CQorDataBase*) override {}
    void RemoveStation(CQorDataBase*) override {}
    void ReplaceStation(CQorDataBase*, CQorDataBase*) override {}
    QString StationText(CQorDataBase* s) const override {
        return const_cast<FakeTree*>(this)->Find(s)->text;
    }
    void SetStationText(CQorDataBase* s, const QString& text) override { Find(s)->text = text; }
    void SetStationImage(CQorDataBase* s, int image) override { Find(s)->image = image; }
    std::vector<CQorDataBase*> Stations() const override {
        std::vector<CQorDataBase*> out;
        for (const Entry& e : items)
            out.push_back(e.station);
        return out;
    }
    void Select(const TreeItemRef&) override {}
    TreeItemRef Current() const override { return {}; }
    void Clear() override { items.clear(); }
};

struct Lines : IOutputSink {
    QStringList lines;
    void AppendLine(const QString& line) override { lines << line; }
};

TreeItemRef Item(CQorDataBase* s, int page = TreeItemRef::kPageStation) {
    return {s, page};
}

} // namespace

class TestMainView : public QObject {
    Q_OBJECT
private slots:
    void portProblemsInBothLanguages();
    void selectionRulesAndPageModes();
    void priorityPollOnComingToTheMonitorPage();
    void refusedEntryKeepsStationAndVetoesClose();
    void commandsFollowTheProject();
    void engineReportsArriveAsEvents();
    void reportsWithoutAProjectOrWhileIgnoredAreDropped();
    void stopMonitorAllSilencesEverything();
};

void TestMainView::selectionRulesAndPageModes() {
    Fixture f;
    CKelToolView& v = f.view;
    QCOMPARE(v.PageModeNow(), int(CKelToolView::kModeNone));
    QVERIFY(!f.Button(1048)->isVisibleTo(&v) && !f.Button(1049)->isVisibleTo(&v));
    QVERIFY(!v.ConfigHub()->isVisibleTo(&v) && !v.MonitorHub()->isVisibleTo(&v));
    QCOMPARE(f.Button(1048)->text(), QString::fromUtf8("配置站点"));

    f.Select({}, Item(f.s1)); // no project yet: ignored
    QCOMPARE(v.SelectedStation(), nullptr);

    v.SetProject(&f.project);
    f.Select({}, Item(f.s1));
    QCOMPARE(v.PageModeNow(), int(CKelToolView::kModeConfig));
    QCOMPARE(v.SelectedStation(), f.s1);
    QCOMPARE(v.ConfigHub()->Station(), f.s1);
    QCOMPARE(v.MonitorHub()->CurrentObject(), f.s1);
    QVERIFY(f.Button(1048)->isVisibleTo(&v) && !f.Button(1049)->isVisibleTo(&v));
    QVERIFY(v.ConfigHub()->isVisibleTo(&v) && !v.MonitorHub()->isVisibleTo(&v));
    QCOMPARE(v.LabelControl()->text(), QString::fromUtf8("泵站(1)(KX-AI12)"));

    f.Select(Item(f.s1), Item(f.s1, TreeItemRef::kPageMonitor));
    QCOMPARE(v.PageModeNow(), int(CKelToolView::kModeMonitor));
    QVERIFY(!f.Button(1048)->isVisibleTo(&v) && f.Button(1049)->isVisibleTo(&v));
    QVERIFY(!v.ConfigHub()->isVisibleTo(&v) && v.MonitorHub()->isVisibleTo(&v));
    QVERIFY(v.MonitorPageShown());

    // The selected station's own item keeps the page; another station's shows its settings,
    // always from the first tab.
    f.Select(Item(f.s1, TreeItemRef::kPageMonitor), Item(f.s1));
    QCOMPARE(v.PageModeNow(), int(CKelToolView::kModeMonitor));
    v.ConfigHub()->setCurrentIndex(1);
    f.Select(Item(f.s1), Item(f.s2));
    QCOMPARE(v.PageModeNow(), int(CKelToolView::kModeConfig));
    QCOMPARE(v.ConfigHub()->currentIndex(), 0);
    QCOMPARE(v.ConfigHub()->Station(), f.s2);
    QVERIFY(!v.MonitorPageShown());
    QCOMPARE(v.LabelControl()->text(), QString::fromUtf8("站点(2)(KX-DIO32)"));
    f.Select(Item(f.s2), Item(f.s1, TreeItemRef::kPageConfig));
    QCOMPARE(v.SelectedStation(), f.s1);
    QCOMPARE(v.PageModeNow(), int(CKelToolView::kModeConfig));

    // An item whose station is gone changes nothing.
    CKelADData stray;
    f.Select(Item(f.s1), Item(&stray, TreeItemRef::kPageMonitor));
    QCOMPARE(v.SelectedStation(), f.s1);

    // No station left.
    v.ClearStation();
    QCOMPARE(v.PageModeNow(), int(CKelToolView::kModeNone));
    QCOMPARE(v.SelectedStation(), nullptr);
    QCOMPARE(v.ConfigHub()->Station(), nullptr);
    QCOMPARE(v.MonitorHub()->CurrentObject(), nullptr);
    QVERIFY(v.LabelControl()->text().isEmpty());
    QVERIFY(!f.Button(1048)->isVisibleTo(&v) && !v.ConfigHub()->isVisibleTo(&v));

    // Closing the project drops the selection with it.
    f.Select({}, Item(f.s2));
    v.SetProject(nullptr);
    QCOMPARE(v.SelectedStation(), nullptr);
    QCOMPARE(v.PageModeNow(), int(CKelToolView::kModeNone));
}

void TestMainView::priorityPollOnComingToTheMonitorPage() {
    Fixture f;
    f.view.SetProject(&f.project);
    CCmdModBus* engine = f.project.Engine();
    f.link.Hold(); // commands stay queued until released
    f.s1->m_bMonitoring = 1;

    f.Select({}, Item(f.s1, TreeItemRef::kPageMonitor)); // no previous item: no poll
    QCOMPARE(engine->QueueSize(), size_t(0));
    f.Select(Item(f.s1, TreeItemRef::kPageMonitor), Item(f.s1, TreeItemRef::kPageConfig));
    QCOMPARE(engine->QueueSize(), size_t(0));
    f.Select(Item(f.s1, TreeItemRef::kPageConfig), Item(f.s1, TreeItemRef::kPageMonitor));
    // Priority codes go behind the head in turn, so the status word is read first.
    QTRY_COMPARE(f.link.Calls().value(0), QString("1:rw D1330"));
    QCOMPARE(engine->QueueSize(), size_t(4));
    // From the monitor page to the station's own item: the page stays, no second poll.
    f.Select(Item(f.s1, TreeItemRef::kPageMonitor), Item(f.s1));
    QCOMPARE(engine->QueueSize(), size_t(4));
    // An unmonitored station is not polled.
    f.Select(Item(f.s1), Item(f.s2, TreeItemRef::kPageMonitor));
    QCOMPARE(engine->QueueSize(), size_t(4));
}

void TestMainView::refusedEntryKeepsStationAndVetoesClose() {
    Fixture f;
    f.view.SetProject(&f.project);
    f.view.show();
    f.view.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.view));
    f.Select({}, Item(f.s1));
    CBaseConfig* page = f.view.ConfigHub()->BasePage();
    QTableWidget* grid = page->Grid();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->model()->index(2, 1)).center());
    QTest::keyClicks(page->NumberEditor(), "65");

    f.Select(Item(f.s1), Item(f.s2));
    QCOMPARE(f.view.SelectedStation(), f.s1);
    QCOMPARE(f.view.ConfigHub()->Station(), f.s1);
    QCOMPARE(f.view.PageModeNow(), int(CKelToolView::kModeConfig));
    QCOMPARE(f.env.Boxes().asked.size(), size_t(1));
    QVERIFY(page->NumberEditor()->hasFocus());
    f.Select(Item(f.s2), Item(f.s1, TreeItemRef::kPageMonitor));
    QCOMPARE(f.view.PageModeNow(), int(CKelToolView::kModeConfig));
    QVERIFY(!f.view.IsPageValid()); // the frame's close asks this

    page->NumberEditor()->selectAll();
    QTest::keyClicks(page->NumberEditor(), "16");
    f.Select(Item(f.s1), Item(f.s2));
    QCOMPARE(f.view.SelectedStation(), f.s2);
    QCOMPARE(static_cast<CKelADData*>(f.s1)->m_group[0].avgCount[0], std::int16_t(16));
    QVERIFY(f.view.IsPageValid());
}

void TestMainView::commandsFollowTheProject() {
    Fixture f;
    QList<int> ran;
    const QList<int> mainCommands = {32776, 32777, 32778, 32780, 32781, 32790, 32791, 32792};
    for (int id : mainCommands + QList<int>{32796})
        f.view.SetCommandHandler(id, [&ran, id] { ran << id; });

    for (int id : mainCommands)
        QVERIFY(!f.view.IsCommandEnabled(id));
    f.view.RunCommand(32780);
    QVERIFY(ran.isEmpty());

    f.view.SetProject(&f.project);
    for (int id : mainCommands)
        QVERIFY(f.view.IsCommandEnabled(id));
    QVERIFY(!f.view.IsCommandEnabled(32771)); // not a station command
    QVERIFY(!f.view.IsCommandEnabled(32796)); // station menu: needs a selected station
    f.view.RunCommand(32780);
    QCOMPARE(ran, QList<int>{32780});

    // The station menu behind both buttons: texts from the language file, items dispatch.
    f.Select({}, Item(f.s1));
    QMenu* menu = f.Button(1048)->menu();
    QCOMPARE(menu, f.Button(1049)->menu());
    QStringList texts;
    QAction* download = nullptr;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator())
            continue;
        texts << a->text();
        if (CmdId(a) == 32796)
            download = a;
    }
    QCOMPARE(texts.size(), 6);
    QCOMPARE(texts[3], QString::fromUtf8("下载"));
    QVERIFY(download);
    download->trigger();
    QCOMPARE(ran, (QList<int>{32780, 32796}));
    f.view.RunCommand(32798); // no workflow behind it yet: nothing happens
    QCOMPARE(ran.size(), 2);

    f.view.SetProject(nullptr);
    QVERIFY(!f.view.IsCommandEnabled(32790));
}

void TestMainView::engineReportsArriveAsEvents() {
    Fixture f;
    QStringList seen;
    f.view.SetReportHandler([&](const CommandReport& r) {
        seen << (r.failed ? QString("failed %1 %2 %3")
                                .arg(r.station.number)
                                .arg(r.monitoring)
                                .arg(r.linkResult)
                          : QString("done %1 %2").arg(r.station.number).arg(r.step));
    });
    f.view.SetProject(&f.project);

    // A monitor pass whose status read fails: three reports and a failure (monitoring, with the
    // link's result), from the worker.
    f.link.FailFrom("D1330");
    f.s1->m_bMonitoring = 1;
    f.project.Engine()->Post(f.s1, kCmdMonitor);
    QTRY_COMPARE(seen, (QStringList{"done 1 39", "done 1 40", "done 1 41", "failed 1 1 94"}));

    // 1326: the view queues the save command of a station on its own engine.
    AppEvent save(kEventQueueSave, quintptr(f.s2), kCmdSave); // sent, not posted: ours to keep
    QCoreApplication::sendEvent(&f.view, &save);
    QTRY_VERIFY(f.link.Calls().contains("2:ww D1300"));
}

void TestMainView::reportsWithoutAProjectOrWhileIgnoredAreDropped() {
    Fixture f;
    int handled = 0;
    f.view.SetReportHandler([&](const CommandReport&) { ++handled; });
    auto post = [&](CQorDataBase* s, bool failed) {
        CommandReport r;
        r.station = KeyOf(s);
        r.step = 42;
        r.failed = failed;
        QCoreApplication::postEvent(&f.view, new EngineReportEvent(r));
        QCoreApplication::processEvents();
    };
    post(f.s1, false); // no project yet
    QCOMPARE(handled, 0);
    f.view.SetProject(&f.project);
    post(f.s2, true);
    QCOMPARE(handled, 1);

    f.view.SetIgnoreWorkerMessages(true);
    post(f.s1, false);
    QCOMPARE(handled, 1);
    f.view.SetIgnoreWorkerMessages(false);
    post(f.s1, false);
    QCOMPARE(handled, 2);
}

void TestMainView::stopMonitorAllSilencesEverything() {
    Fixture f;
    FakeTree tree;
    Lines out;
    f.view.SetStationTree(&tree);
    f.view.SetOutput(&out);
    f.view.SetProject(&f.project);
    const QString mark = f.lang.Spe("monitoring");
    tree.AddStation(f.s1, f.view.LabelOf(f.s1) + mark);
    tree.AddStation(f.s2, f.view.LabelOf(f.s2) + mark);
    for (auto& e : tree.items) {
        e.station->m_bMonitoring = 1;
        e.image = IStationTree::kImageMonitoring;
    }
    f.Select({}, Item(f.s1, TreeItemRef::kPageMonitor));
    CMonitorDlg* page = f.view.MonitorHub()->Page();
    page->Grid()->SetHeaderHighlight(1);
    f.link.Hold();
    f.project.Engine()->Post(f.s2, kCmdMonitor);
    f.project.Engine()->Post(f.s1, kCmdMonitor);

    f.view.RunCommand(CKelToolView::kCmdStopMonitorAll);
    QCOMPARE(out.lines, QStringList{f.lang.Tip("tip-monitor-stop")});
    QVERIFY(f.project.Engine()->QueueSize() <= 1); // at most the command under way
    for (const auto& e : tree.items) {
        QCOMPARE(e.station->m_bMonitoring, std::uint8_t(0));
        QCOMPARE(e.image, int(IStationTree::kImageStation));
        QCOMPARE(e.text, f.view.LabelOf(e.station));
    }
    QCOMPARE(page->Grid()->HeaderHighlight(), std::uint8_t(0));
    QVERIFY(page->StatusLine()->text().isEmpty());

    // Nothing monitored any more: no line says that something stopped.
    const int lines = out.lines.size();
    f.view.StopMonitorAll();
    QCOMPARE(out.lines.size(), lines);
}

// Why a port could not be opened, as the output pane and the message box word it: a refusal names
// the group to join and the command, or that logging in again is enough; any other reason is the
// link's own after the port's name. And that a port was lost.
void TestMainView::portProblemsInBothLanguages() {
    LinkOpenFailure denied;
    denied.port = 3;
    denied.result = 97;
    denied.device = "/dev/ttyUSB0";
    denied.reason = "COM3 (/dev/ttyUSB0): permission denied: ...";
    denied.access = SerialAccess{true, "dialout", false, "anna"};
    LinkOpenFailure joined = denied;
    joined.access.joinedSinceLogin = true;
    LinkOpenFailure noGroup = denied;
    noGroup.access.group.clear();
    LinkOpenFailure missing;
    missing.port = 3;
    missing.result = 97;
    missing.reason = "COM3: no device in the port map";
    for (bool english : {false, true}) {
        TestLanguage lang(english);
        // The language file's text with its "%s" filled in order.
        auto ext = [&](const char* key, const QStringList& values) {
            QString text = QString::fromStdString(lang.Loc().GetExtString(key));
            for (const QString& v : values)
                text.replace(text.indexOf("%s"), 2, v);
            return text;
        };
        const QString port = "COM3 (/dev/ttyUSB0)";
        QCOMPARE(ToQ(PortProblemText(lang.Loc(), denied)),
                 ext("port-denied-group", {port, "dialout", "anna", "anna", "dialout"}));
        QCOMPARE(ToQ(PortProblemText(lang.Loc(), joined)),
                 ext("port-denied-relogin", {port, "anna", "dialout"}));
        QCOMPARE(ToQ(PortProblemText(lang.Loc(), noGroup)), ext("port-denied", {port}));
        QCOMPARE(ToQ(PortProblemText(lang.Loc(), missing)),
                 ext("port-open-failed", {"COM3: no device in the port map"}));
        QCOMPARE(PortProblemText(lang.Loc(), LinkOpenFailure()), std::string());
        // Each reason the link knows is said by a text of its own, with what to check.
        struct Reason {
            LinkOpenProblem problem;
            const char* key;
            QStringList values;
        };
        const QString net = "COM4 (tcp://10.0.0.5:4001)";
        const Reason reasons[] = {
            {LinkOpenProblem::kNoDevice, "port-why-no-device", {net}},
            {LinkOpenProblem::kNotFound, "port-why-not-found", {net}},
            {LinkOpenProblem::kBusy, "port-why-busy", {net}},
            {LinkOpenProblem::kBadSetting, "port-why-bad-setting", {net}},
            {LinkOpenProblem::kNotSerial, "port-why-not-serial", {net}},
            {LinkOpenProblem::kBadEndpoint, "port-why-bad-endpoint", {net, "no port number"}},
            {LinkOpenProblem::kUnknownHost, "port-why-unknown-host", {net, "10.0.0.5:4001"}},
            {LinkOpenProblem::kRefused, "port-why-refused", {net, "10.0.0.5:4001"}},
            {LinkOpenProblem::kNoAnswer, "port-why-no-answer", {net, "10.0.0.5:4001", "2.5"}},
            {LinkOpenProblem::kUnreachable, "port-why-unreachable", {net, "10.0.0.5:4001"}},
        };
        for (const Reason& r : reasons) {
            LinkOpenFailure f;
            f.port = 4;
            f.result = 97;
            f.device = "tcp://10.0.0.5:4001";
            f.reason = "COM4 (tcp://10.0.0.5:4001): in the link's words";
            f.problem = r.problem;
            f.target = "10.0.0.5:4001";
            f.detail = "no port number";
            f.connectTimeoutMs = 2500;
            const QString text = ToQ(PortProblemText(lang.Loc(), f));
            QVERIFY2(!ToQ(lang.Loc().GetExtString(r.key)).isEmpty(), r.key);
            QCOMPARE(text, ext(r.key, r.values));
            QVERIFY2(!text.contains("in the link's words"), r.key);
        }
        // A lost port: an adapter is unplugged, a network port's connection closed.
        QCOMPARE(ToQ(PortLostText(lang.Loc(), LinkPortLoss{3, "/dev/ttyUSB0"})),
                 ext("port-lost", {port}));
        QCOMPARE(ToQ(PortLostText(lang.Loc(), LinkPortLoss{5, "modbus-tcp://10.0.0.5:502"})),
                 ext("port-lost-network", {"COM5 (modbus-tcp://10.0.0.5:502)"}));
        QCOMPARE(PortLostText(lang.Loc(), LinkPortLoss()), std::string());
    }
    // The English advice as a user reads it.
    TestLanguage english(true);
    QCOMPARE(ToQ(PortProblemText(english.Loc(), denied)),
             QString("No permission to open COM3 (/dev/ttyUSB0): the port belongs to the group "
                     "dialout, which the user anna is not in. Add the user to it (sudo adduser "
                     "anna dialout), then log out and in again."));
}

QTEST_MAIN(TestMainView)
#include "test_main_view.moc"
