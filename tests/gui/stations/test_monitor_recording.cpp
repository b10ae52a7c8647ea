// Station -> Record Monitoring... through the main window against simulated modules: a row per
// monitor pass and station in the chosen file, the commands' states, and a file that cannot be
// written ending the recording with a message while monitoring goes on.

#include "LineFixture.h"

#include <QFile>

using namespace kel;

namespace {

const std::vector<LineStation> kThree = {
    {1, kModelAi12, "Pumps"}, {2, kModelDio32, ""}, {3, kModelAio24, "Tank"}};

QString Ext(LineFixture& f, const char* key) {
    return ToQ(f.t.localizer.GetExtString(key));
}

} // namespace

class TestMonitorRecording : public QObject {
    Q_OBJECT
private slots:
    void aRowPerPassAndStation();
    void anUnwritableFileEndsTheRecordingNotTheMonitoring();
};

void TestMonitorRecording::aRowPerPassAndStation() {
    LineFixture f(kThree);
    const QString file = f.env.ProjectsDir() + "/rec.csv";
    QVERIFY(f.view->IsCommandEnabled(CKelToolView::kCmdRecordMonitoring));
    QVERIFY(!f.view->IsCommandEnabled(CKelToolView::kCmdStopRecording));
    f.env.Boxes().paths.push_back(file);
    f.Run(CKelToolView::kCmdRecordMonitoring);
    QVERIFY(f.flows->Recorder().IsRecording());
    QVERIFY(!f.view->IsCommandEnabled(CKelToolView::kCmdRecordMonitoring));
    QVERIFY(f.view->IsCommandEnabled(CKelToolView::kCmdStopRecording));

    f.Run(CKelToolView::kCmdStartMonitorAll);
    QTRY_VERIFY_WITH_TIMEOUT(f.flows->Recorder().Rows() >= 6, 10000);
    // A station that stops answering: a row with the reason at each try, none with old values.
    f.flows->Flows().SetRetryMs(300);
    f.sim.SetFaults(2, SimFaults{true});
    QTRY_VERIFY_WITH_TIMEOUT(f.Station(2)->m_noAnswerSinceMs != 0, 10000);
    const long atSilence = f.flows->Recorder().Rows();
    QTRY_VERIFY_WITH_TIMEOUT(f.flows->Recorder().Rows() >= atSilence + 8, 10000);
    f.Run(CKelToolView::kCmdStopRecording);
    QVERIFY(!f.flows->Recorder().IsRecording());
    const long rows = f.flows->Recorder().Rows();
    QCOMPARE(f.Output().last(), Ext(f, "record-stopped").replace("%d", QString::number(rows)));
    f.Run(CKelToolView::kCmdStopMonitorAll);

    QFile csv(file);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(csv.readAll()).split("\r\n", Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), int(rows) + 1);
    QVERIFY(lines[0].startsWith("time,station,name,model,CH1.avg,"));
    QVERIFY(lines[0].endsWith(",status,status_texts,error"));
    // Every station in turn, a row each time it is read.
    for (int round = 0; round < 2; ++round) {
        QVERIFY(lines[1 + 3 * round].contains(",1,Pumps,KX-AI12,"));
        QVERIFY(lines[2 + 3 * round].contains(",2,,KX-DIO32,"));
        QVERIFY(lines[3 + 3 * round].contains(",3,Tank,KX-AIO24,"));
    }
    const QString reason = Ext(f, "traffic-result-94"); // no reply
    int failures = 0;
    for (const QString& line : lines.mid(1)) {
        if (!line.endsWith("," + reason))
            continue;
        ++failures;
        QVERIFY(line.contains(",2,,KX-DIO32,"));
        // Nothing between the model and the reason: no values, no status.
        const QStringList fields = line.split(',');
        for (int i = 4; i < fields.size() - 1; ++i)
            QVERIFY2(fields[i].isEmpty(), qPrintable(line));
    }
    QVERIFY(failures >= 2);
    QCOMPARE(lines.filter(",2,,KX-DIO32,").size() - failures >= 2, true);
}

void TestMonitorRecording::anUnwritableFileEndsTheRecordingNotTheMonitoring() {
#ifdef _WIN32
    QSKIP("a disk that is full is /dev/full, which Windows has no counterpart of");
#endif
    LineFixture f(kThree);
    f.env.Boxes().paths.push_back("/dev/full"); // a disk that is full
    f.Run(CKelToolView::kCmdRecordMonitoring);
    QVERIFY(f.flows->Recorder().IsRecording());
    f.Run(CKelToolView::kCmdStartMonitorAll);
    QTRY_VERIFY_WITH_TIMEOUT(!f.flows->Recorder().IsRecording(), 10000);
    const auto read = [&] { return f.flows->Trend().Of(3) ? f.flows->Trend().Of(3)->Size() : 0; };
    const std::size_t before = read();
    QTRY_VERIFY_WITH_TIMEOUT(read() >= before + 2, 10000);

    QCOMPARE(f.env.Boxes().asked.size(), std::size_t(1)); // once, not once per pass
    QVERIFY(f.env.Boxes().asked[0].text.startsWith(
        Ext(f, "record-failed").left(Ext(f, "record-failed").indexOf("%s"))));
    // Monitoring goes on: every station still monitored and read.
    for (int num : {1, 2, 3})
        QVERIFY(f.Station(num)->m_bMonitoring);
    QVERIFY(f.view->IsCommandEnabled(CKelToolView::kCmdRecordMonitoring));
}

QTEST_MAIN(TestMonitorRecording)
#include "test_monitor_recording.moc"
