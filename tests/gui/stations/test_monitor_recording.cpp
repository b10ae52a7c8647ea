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
    QVERIFY(f.Settle());
    f.Run(CKelToolView::kCmdStopRecording);
    QVERIFY(!f.flows->Recorder().IsRecording());
    QCOMPARE(f.Output().last(), Ext(f, "record-stopped").replace("%d", "3"));

    QFile csv(file);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(csv.readAll()).split("\r\n", Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 4);
    QVERIFY(lines[0].startsWith("time,station,name,model,CH1.avg,"));
    QVERIFY(lines[1].contains(",1,Pumps,KX-AI12,"));
    QVERIFY(lines[2].contains(",2,,KX-DIO32,"));
    QVERIFY(lines[3].contains(",3,Tank,KX-AIO24,"));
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
    QVERIFY(f.Settle());

    QVERIFY(!f.flows->Recorder().IsRecording());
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
