// Monitoring rounds when stations or the port fail: a silent station stays monitored and comes
// back by itself, a line on which nobody answers is tried again, and a port that cannot be opened
// is told as such; against the real main window, engine and link on simulated modules.

#include "LineFixture.h"
#include "i18n/FormatText.h"
#include "link/LinkHealth.h"
#include "pages/CMonitorDlg.h"
#include "pages/CMonitorHub.h"
#include "pages/CMyListCtrl.h"
#include "pages/CTrendPage.h"
#include "pages/TrendPlot.h"
#include "workflow/TrendHistory.h"

#include <QDateTime>
#include <QLabel>

#include <mutex>
#include <vector>

using namespace kel;

namespace {

const std::vector<LineStation> kThree = {
    {1, kModelAi12, "泵站"}, {2, kModelDio32, ""}, {3, kModelAio24, "Tank"}};

// Passes of the station the trend history holds.
std::size_t Samples(LineFixture& f, int station) {
    const StationTrend* t = f.flows->Trend().Of(station);
    return t ? t->Size() : 0;
}

} // namespace

class TestMonitoringFailures : public QObject {
    Q_OBJECT
private slots:
    void aSilentStationStaysMonitoredAndComesBack();
    void aLineOnWhichNobodyAnswersIsTriedAgainUntilSomebodyDoes();
    void aPortThatCannotBeOpenedIsNotASilentStation();
    void aModuleOfAnotherModelIsMarkedAndTakenBackWhenItFits();
};

void TestMonitoringFailures::aSilentStationStaysMonitoredAndComesBack() {
    LineFixture f(kThree);
    LinkHealth health;
    f.link->AddObserver(&health);
    // When each try of station 2 began, as the traffic shows it.
    struct Tries : ILinkObserver {
        std::mutex mutex;
        std::vector<std::int64_t> starts;
        void OnTransaction(const LinkTransaction& t) override {
            std::lock_guard<std::mutex> lock(mutex);
            if (t.station == 2 && t.result != 0)
                starts.push_back(t.timeMs);
        }
    } tries2;
    f.link->AddObserver(&tries2);
    constexpr int kRetryMs = 400;
    f.flows->Flows().SetRetryMs(kRetryMs);
    f.sim.SetFaults(2, SimFaults{true});
    f.Select(2, TreeItemRef::kPageMonitor);
    f.ClearOutput();
    f.Run(CKelToolView::kCmdStartMonitorAll);
    CQorDataBase* s2 = f.Station(2);
    QTRY_VERIFY_WITH_TIMEOUT(s2->m_noAnswerSinceMs != 0, 10000);
    const std::int64_t since = s2->m_noAnswerSinceMs;
    // Still monitored, and marked so in the tree.
    QCOMPARE(s2->m_bMonitoring, std::uint8_t(1));
    QCOMPARE(f.Tree().ItemOf(s2)->text(0), f.view->LabelOf(s2) + f.Spe("monitoring"));
    // The page says since when it has not answered, its last values greyed.
    CMonitorDlg* page = f.view->MonitorHub()->Page();
    QTRY_VERIFY_WITH_TIMEOUT(page->StatusLine()->text().contains(
                                 QDateTime::fromMSecsSinceEpoch(since).toString("HH:mm:ss")),
                             5000);
    QVERIFY(page->StatusLine()->text() != f.Tip("tip-device-ok"));
    QCOMPARE(page->Grid()->item(1, 1)->foreground().color(), CMonitorDlg::kStaleColour);

    // Tried again and again while the others are read; told once.
    const auto tries = [&] { return f.flows->Trend().Of(2) ? Samples(f, 2) : 0; };
    QTRY_VERIFY_WITH_TIMEOUT(Samples(f, 1) >= 6 && Samples(f, 3) >= 6, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(health.Of(5, 2).timeouts >= 3, 10000);
    QCOMPARE(health.Of(5, 2).transactions, health.Of(5, 2).timeouts);
    QCOMPARE(f.Output().count(f.Tip("tip-send-error", 2)), 1);
    QVERIFY(f.env.Boxes().asked.empty()); // monitoring failures ask nothing
    // The next try comes no sooner than the retry interval after the end of the one before: a
    // try (one attempt) lasts the pause after the send and the reply time-out at least.
    {
        std::lock_guard<std::mutex> lock(tries2.mutex);
        QVERIFY(tries2.starts.size() >= 3);
        for (std::size_t i = 1; i < tries2.starts.size(); ++i)
            QVERIFY2(
                tries2.starts[i] - tries2.starts[i - 1] >= kRetryMs + 50 + 150,
                qPrintable(
                    QString("tries %1 ms apart").arg(tries2.starts[i] - tries2.starts[i - 1])));
    }

    // It answers again: back by itself, the page live, one line saying so.
    f.sim.SetFaults(2, SimFaults{});
    QTRY_COMPARE_WITH_TIMEOUT(s2->m_noAnswerSinceMs, std::int64_t(0), 10000);
    const QString again = ToQ(FormatText(f.t.localizer.GetExtString("monitor-answers-again"),
                                         {FromQ(f.view->LabelOf(s2))}));
    QCOMPARE(f.Output().count(again), 1);
    QTRY_COMPARE_WITH_TIMEOUT(page->StatusLine()->text(), f.Tip("tip-device-ok"), 5000);
    QVERIFY(page->Grid()->item(1, 1)->foreground().color() != CMonitorDlg::kStaleColour);
    // The trend has the samples it read and none across the silence.
    QTRY_VERIFY_WITH_TIMEOUT(tries() >= 2, 5000);
    const StationTrend* t = f.flows->Trend().Of(2);
    QVERIFY(!t->Missing(t->Size() - 1));

    // A station that stops answering later leaves a gap in its trend.
    const std::size_t read = Samples(f, 1);
    f.sim.SetFaults(1, SimFaults{true});
    QTRY_VERIFY_WITH_TIMEOUT(f.Station(1)->m_noAnswerSinceMs != 0, 10000);
    const StationTrend* t1 = f.flows->Trend().Of(1);
    QVERIFY(t1->Size() > read);
    QVERIFY(t1->Missing(t1->Size() - 1));
    QVERIFY(!t1->Missing(0));
    // Silent since its last answer: the time of its last good pass, not of the failure's news.
    std::size_t lastGood = t1->Size() - 1;
    while (lastGood > 0 && t1->Missing(lastGood))
        --lastGood;
    QCOMPARE(f.Station(1)->m_noAnswerSinceMs, t1->Time(lastGood));

    // Stop: the marks go, and nothing says the station is silent any more.
    f.Run(CKelToolView::kCmdStopMonitorAll);
    QVERIFY(f.Settle());
    QCOMPARE(s2->m_bMonitoring, std::uint8_t(0));
    QCOMPARE(f.Station(1)->m_noAnswerSinceMs, std::int64_t(0));
    f.link->RemoveObserver(&health);
    f.link->RemoveObserver(&tries2);
}

// With every monitored station silent nothing is due between two tries, and the line goes quiet:
// the rounds must wake by themselves when the next try is due.
void TestMonitoringFailures::aLineOnWhichNobodyAnswersIsTriedAgainUntilSomebodyDoes() {
    LineFixture f({{1, kModelAi12, "A"}, {2, kModelDio32, "B"}});
    LinkHealth health;
    f.link->AddObserver(&health);
    // Longer than the two tries together (one attempt, 150 ms each): a quiet spell between.
    f.flows->Flows().SetRetryMs(1000);
    f.sim.SetFaults(1, SimFaults{true});
    f.sim.SetFaults(2, SimFaults{true});
    f.Select(1, TreeItemRef::kPageMonitor);
    f.Run(CKelToolView::kCmdStartMonitorAll);
    QTRY_VERIFY_WITH_TIMEOUT(
        f.Station(1)->m_noAnswerSinceMs != 0 && f.Station(2)->m_noAnswerSinceMs != 0, 10000);
    // Between tries the queue runs dry; the tries go on all the same.
    QTRY_COMPARE_WITH_TIMEOUT(f.Engine().QueueSize(), size_t(0), 5000);
    const long tried = health.Of(5, 1).timeouts;
    QTRY_VERIFY_WITH_TIMEOUT(health.Of(5, 1).timeouts >= tried + 3 && health.Of(5, 2).timeouts >= 3,
                             10000);
    QCOMPARE(f.Output().count(f.Tip("tip-send-error", 1)), 1);

    f.sim.SetFaults(2, SimFaults{});
    QTRY_COMPARE_WITH_TIMEOUT(f.Station(2)->m_noAnswerSinceMs, std::int64_t(0), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(Samples(f, 2) >= 3, 10000);
    QVERIFY(f.Station(1)->m_noAnswerSinceMs != 0);
    QCOMPARE(f.Station(1)->m_bMonitoring, std::uint8_t(1));
    f.Run(CKelToolView::kCmdStopMonitorAll);
    QVERIFY(f.Settle());
    f.link->RemoveObserver(&health);
}

// Monitoring on a port that cannot be opened: the output says why once for the line, the tree
// and the pages say that the port is not open (no "monitoring", no greyed values that were never
// read), and once the port opens the stations are read as usual.
void TestMonitoringFailures::aPortThatCannotBeOpenedIsNotASilentStation() {
    LineFixture f(kThree);
    f.flows->Flows().SetRetryMs(300);
    const std::string device = f.devicePath;
    f.devicePath = FromQ(f.env.ProjectsDir()) + "/no-such-adapter";
    f.Select(2, TreeItemRef::kPageMonitor);
    f.ClearOutput();
    f.Run(CKelToolView::kCmdStartMonitorAll);
    CQorDataBase* s2 = f.Station(2);
    QTRY_VERIFY_WITH_TIMEOUT(!s2->m_lineProblem.empty() && !f.Station(3)->m_lineProblem.empty(),
                             5000);
    const QString why = ToQ(s2->m_lineProblem);
    QVERIFY(why.contains("no-such-adapter"));
    // Every station was tried, some twice; the reason is told once, no station called silent.
    QTest::qWait(800);
    QCOMPARE(f.Output().count(why), 1);
    QCOMPARE(f.Output().filter(f.Tip("tip-send-error", 2)).size(), 0);
    QVERIFY(f.env.Boxes().asked.empty());
    const QString notOpen = ToQ(f.t.localizer.GetExtString("tree-port-not-open"));
    for (CQorDataBase* station : f.Tree().Stations())
        QCOMPARE(f.Tree().ItemOf(station)->text(0), f.view->LabelOf(station) + notOpen);
    CMonitorDlg* page = f.view->MonitorHub()->Page();
    QTRY_COMPARE(page->StatusLine()->text(), why);
    QCOMPARE(page->Grid()->item(1, 1)->text(), QString()); // never read: nothing to grey
    QCOMPARE(f.view->MonitorHub()->Trend()->Plot()->Message(), why);

    // The adapter is there after all: the stations are read and marked monitored again.
    f.devicePath = device;
    QTRY_VERIFY_WITH_TIMEOUT(s2->m_lineProblem.empty() && Samples(f, 2) >= 1, 10000);
    QTRY_COMPARE(f.Tree().ItemOf(s2)->text(0), f.view->LabelOf(s2) + f.Spe("monitoring"));
    QTRY_COMPARE(page->StatusLine()->text(), f.Tip("tip-device-ok"));
    QVERIFY(!page->Grid()->item(1, 1)->text().isEmpty());
    f.Run(CKelToolView::kCmdStopMonitorAll);
    QVERIFY(f.Settle());
    QCOMPARE(f.Tree().ItemOf(s2)->text(0), f.view->LabelOf(s2));
}

// The module at station 3's number is a KX-AI12 while the project says KX-AIO24: the tree and the
// page say "wrong model", no box interrupts the watch, and the station is read again once the
// right module is in. The tooltip and the page name the module and its firmware.
void TestMonitoringFailures::aModuleOfAnotherModelIsMarkedAndTakenBackWhenItFits() {
    LineFixture f(kThree);
    f.flows->Flows().SetRetryMs(200);
    f.sim.AddStation(3, kModelAi12);
    f.Select(3, TreeItemRef::kPageMonitor);
    f.ClearOutput();
    f.Run(CKelToolView::kCmdStartMonitorAll);
    CQorDataBase* s3 = f.Station(3);
    QTRY_VERIFY_WITH_TIMEOUT(!s3->m_wrongModel.empty(), 5000);
    const QString wrong = ToQ(f.t.localizer.GetExtString("tree-wrong-model"));
    QTRY_COMPARE(f.Tree().ItemOf(s3)->text(0), f.view->LabelOf(s3) + wrong);
    CMonitorDlg* page = f.view->MonitorHub()->Page();
    QTRY_COMPARE(page->StatusLine()->text(), ToQ(s3->m_wrongModel));
    QCOMPARE(page->StatusColour(), CMonitorDlg::kErrorColour);
    // Nothing of the other module was read: the cells are greyed, not shown as its values.
    QCOMPARE(page->Grid()->item(1, 1)->foreground().color(), CMonitorDlg::kStaleColour);
    const QString module = ToQ(FormatText(f.t.localizer.GetExtString("module-identity"),
                                          {std::string("KX-AI12"), std::string("1.03")}));
    QCOMPARE(page->ModuleLine()->text(), module);
    QVERIFY(f.Tree().ItemOf(s3)->toolTip(0).contains(module));
    QVERIFY(f.env.Boxes().asked.empty());
    QCOMPARE(f.Output().filter(QStringLiteral("KX-AI12")).size(), 1);
    // The others are read as usual meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(Samples(f, 1) >= 2 && Samples(f, 2) >= 2, 10000);
    QCOMPARE(Samples(f, 3), std::size_t(0));

    f.sim.AddStation(3, kModelAio24);
    QTRY_VERIFY_WITH_TIMEOUT(s3->m_wrongModel.empty() && Samples(f, 3) >= 1, 10000);
    QTRY_COMPARE(f.Tree().ItemOf(s3)->text(0), f.view->LabelOf(s3) + f.Spe("monitoring"));
    QTRY_COMPARE(page->StatusLine()->text(), f.Tip("tip-device-ok"));
    QVERIFY(f.Tree().ItemOf(s3)->toolTip(0).contains("KX-AIO24"));
    f.Run(CKelToolView::kCmdStopMonitorAll);
    QVERIFY(f.Settle());
    QCOMPARE(f.Tree().ItemOf(s3)->text(0), f.view->LabelOf(s3));
}

QTEST_MAIN(TestMonitoringFailures)
#include "test_monitoring_failures.moc"
