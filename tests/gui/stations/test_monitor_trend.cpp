// The Trend tab through the main window against simulated modules: every pass of the shown
// station becomes a point of its plot (seen zoomed in to the passes, a column each), the station is
// polled while its trend is on screen, and the tab stays chosen from station to station.

#include "LineFixture.h"

#include "data/CKelADData.h"
#include "pages/CMonitorHub.h"
#include "pages/CTrendPage.h"
#include "pages/TrendPlot.h"
#include "workflow/TrendHistory.h"

using namespace kel;

class TestMonitorTrend : public QObject {
    Q_OBJECT
private slots:
    void theTrendShowsThePointsOfPassesThatHappened();
};

void TestMonitorTrend::theTrendShowsThePointsOfPassesThatHappened() {
    LineFixture f({{1, kModelAi12, "Pumps"}, {2, kModelDio32, ""}});
    // What each pass of station 1 read, as the workflows received it.
    QList<QPointF> passes;
    f.view->SetReportHandler([&](const CommandReport& report) {
        f.flows->Flows().OnReport(report);
        CQorDataBase* station = f.Station(1);
        if (!report.failed && report.station == KeyOf(station) && report.step == kStepMonitor4)
            passes << QPointF(0, static_cast<CKelADData*>(station)->m_mainAvg[0]);
    });

    CMonitorHub* hub = f.view->MonitorHub();
    f.Select(1, TreeItemRef::kPageMonitor);
    hub->setCurrentIndex(1); // the user opens the Trend tab
    CTrendPage* trend = hub->Trend();
    QVERIFY(trend->isVisible());
    f.Run(CKelToolView::kCmdStartMonitorAll);
    // The first pass goes over both stations; station 1, on screen, is polled on.
    QTRY_VERIFY_WITH_TIMEOUT(passes.size() >= 4, 20000);
    f.view->StopMonitorAll();
    QVERIFY(f.Settle());

    trend->Replot();
    const StationTrend* history = f.flows->Trend().Of(1);
    QVERIFY(history);
    QCOMPARE(history->Size(), std::size_t(passes.size()));
    TrendPlot* plot = trend->Plot();
    QCOMPARE(plot->Until(), history->Time(history->Size() - 1));
    plot->SetRange(double(history->Time(0)), double(history->Time(history->Size() - 1)));
    QCOMPARE(plot->Channels().at(0).label, trend->ShownName("CH1.avg"));
    QCOMPARE(plot->Drawn().lines.at(0).strokes.size(), std::size_t(1));
    const QPolygonF plotted = plot->Drawn().lines[0].strokes[0];
    QCOMPARE(plotted.size(), passes.size());
    for (int i = 0; i < plotted.size(); ++i) {
        QCOMPARE(plotted[i].y(), passes[i].y());
        if (i > 0)
            QVERIFY(plotted[i].x() > plotted[i - 1].x());
    }

    // Station 2 had its pass too; on selecting it the tab stays the trend and shows that pass.
    f.Select(2, TreeItemRef::kPageMonitor);
    QCOMPARE(hub->currentIndex(), 1);
    QVERIFY(trend->isVisible());
    const StationTrend* digital = f.flows->Trend().Of(2);
    QVERIFY(digital && digital->Size() >= 1);
    QVERIFY(plot->Digital());
    QCOMPARE(plot->Channels().at(0).label, QString("X0"));
    QVERIFY(!plot->Drawn().lines.at(0).strokes.empty());

    // Selected while its trend is on screen, station 2 is the one polled now.
    const std::size_t before = digital->Size();
    f.Run(CKelToolView::kCmdStartMonitorAll);
    QTRY_VERIFY_WITH_TIMEOUT(f.flows->Trend().Of(2)->Size() >= before + 3, 20000);
    f.view->StopMonitorAll();
    QVERIFY(f.Settle());
}

QTEST_MAIN(TestMonitorTrend)
#include "test_monitor_trend.moc"
