// The main window stays responsive while the line is slow: monitored stations that hold every
// reply for the whole time-out, a port that cannot be opened. Nothing the window does on a
// report (its output, its pages, why the port failed) may wait for the transaction the worker
// runs meanwhile.

#include "LineFixture.h"
#include "support/EventLoopProbe.h"

using namespace kel;

class TestWindowNeverWaits : public QObject {
    Q_OBJECT
private slots:
    void theEventLoopRunsWhileSilentStationsAreMonitored();
};

void TestWindowNeverWaits::theEventLoopRunsWhileSilentStationsAreMonitored() {
    // A long reply wait, so each silent try holds the line for most of a second.
    constexpr int kTimeoutMs = 700;
    LineFixture f(
        {{1, kModelAi12, ""}, {2, kModelDio32, ""}, {3, kModelAi24, ""}, {4, kModelAio24, ""}},
        kTimeoutMs);
    SimFaults silent;
    silent.silent = true;
    for (int n = 1; n <= 4; ++n)
        f.sim.SetFaults(n, silent);
    f.view->SetLink(f.link.get());  // as the program's view has the process-wide link
    f.flows->Flows().SetRetryMs(0); // every round tries them all again: the line never rests
    f.Select(1, TreeItemRef::kPageMonitor);

    EventLoopProbe probe;
    f.Run(CKelToolView::kCmdStartMonitorAll);
    probe.Start();
    QTest::qWait(5000);
    probe.Stop();
    f.view->StopMonitorAll();
    QVERIFY(f.Settle(10000));

    // Several failed tries were handled while the probe ran, each while the next try held the
    // line; waiting for it would have stalled the loop for most of a time-out.
    QVERIFY2(f.Output().size() >= 8, "each silent station was told in the output");
    QVERIFY(probe.TimerLateness().Count() > 100);
    QVERIFY(probe.InputDelay().Count() > 20);
    const double late = probe.TimerLateness().Max();
    const double input = probe.InputDelay().Max();
    qInfo("timer lateness max %.1f ms, input delay max %.1f ms, output lines %d", late, input,
          int(f.Output().size()));
    QVERIFY2(late < kTimeoutMs / 2.0, qPrintable(QString("timer up to %1 ms late").arg(late)));
    QVERIFY2(input < kTimeoutMs / 2.0, qPrintable(QString("input waited up to %1 ms").arg(input)));
}

QTEST_MAIN(TestWindowNeverWaits)
#include "test_window_never_waits.moc"
