// Station -> Compare with Module / Compare All through the main window against simulated modules
// on a pseudo-terminal: the modules are read without touching the project, the differences are
// shown, and either choice is carried out (download the project's values, or take the modules'
// values into the project and save it).

#include "LineFixture.h"
#include "data/CKelADData.h"
#include "dialogs/CCompareDlg.h"
#include "dialogs/DialogSupport.h"
#include "pages/CProgDlg.h"

#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

using namespace kel;

namespace {

const std::vector<LineStation> kThree = {
    {1, kModelAi12, "Pumps"}, {2, kModelDio32, ""}, {3, kModelAio24, "Tank"}};

// Runs `drive` on the next modal dialog of type T once it is up (progress dialogs come and go
// before it).
template <typename T> void OnDialogOf(std::function<void(T*)> drive) {
    auto* timer = new QTimer(qApp);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, drive] {
        if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            drive(w);
        }
    });
    timer->start();
}

QStringList Column(QTableWidget* table, int column) {
    QStringList cells;
    for (int row = 0; row < table->rowCount(); ++row)
        cells << table->item(row, column)->text();
    return cells;
}

} // namespace

class TestFindAndCompare : public QObject {
    Q_OBJECT
private slots:
    void compareAllTakesTheModulesValuesIntoTheProject();
    void compareWithModuleDownloadsTheProjectsValues();
};

void TestFindAndCompare::compareAllTakesTheModulesValuesIntoTheProject() {
    LineFixture f(kThree);
    f.Run(CKelToolView::kCmdDownloadAll);
    QVERIFY(f.Settle());
    f.sim.WithStation(3, [](SimStation& s) { s.SetWord(1297, 9); }); // the reply delay
    auto* s3 = static_cast<CKelADData*>(f.Station(3));
    const std::uint16_t projectDelay = s3->m_replyDelay;
    QVERIFY(projectDelay != 9);
    f.ClearOutput();

    QStringList stations;
    QStringList moduleValues;
    OnDialogOf<CCompareDlg>([&](CCompareDlg* dlg) {
        stations = Column(dlg->Table(), CCompareDlg::kColStation);
        moduleValues = Column(dlg->Table(), CCompareDlg::kColModule);
        // While the dialog is up the project still holds its own values.
        QCOMPARE(s3->m_replyDelay, projectDelay);
        QTest::mouseClick(FindById<QPushButton>(dlg, CCompareDlg::kIdUseModule), Qt::LeftButton);
    });
    f.Run(CKelToolView::kCmdCompareAll);
    QCOMPARE(stations, QStringList{"3"});
    QCOMPARE(moduleValues, QStringList{"9"});
    QCOMPARE(s3->m_replyDelay, std::uint16_t(9));
    QVERIFY(f.Output().contains(f.Tip("save-proj-ok")));

    // The saved project holds the module's value.
    NullLinkCalls none;
    CProjMana saved(nullptr, none);
    saved.Init(f.Project().GetFilePath(), "", "");
    QVERIFY(saved.Load());
    QCOMPARE(static_cast<CKelADData*>(saved.Station(3))->m_replyDelay, std::uint16_t(9));
    QVERIFY(f.env.Boxes().asked.empty());
}

void TestFindAndCompare::compareWithModuleDownloadsTheProjectsValues() {
    LineFixture f(kThree);
    f.Run(CKelToolView::kCmdDownloadAll);
    QVERIFY(f.Settle());
    const std::uint16_t mode = f.sim.Word(1, 1000);
    f.sim.WithStation(1, [&](SimStation& s) { s.SetWord(1000, mode == 1 ? 2 : 1); });
    f.Select(1);
    const int saves = f.sim.SaveCount(1);

    int rows = -1;
    OnDialogOf<CCompareDlg>([&](CCompareDlg* dlg) {
        rows = dlg->Table()->rowCount();
        QTest::mouseClick(FindById<QPushButton>(dlg, CCompareDlg::kIdDownload), Qt::LeftButton);
    });
    f.Run(CKelToolView::kCmdCompareStation);
    QCOMPARE(rows, 1);
    QCOMPARE(f.sim.Word(1, 1000), mode);
    QCOMPARE(f.sim.SaveCount(1), saves + 1);
    QCOMPARE(f.Output().last(), f.Tip("tip-save-ok"));

    // Module and project agree now: the dialog says so and offers nothing to do.
    bool downloadOffered = true;
    OnDialogOf<CCompareDlg>([&](CCompareDlg* dlg) {
        downloadOffered = FindById<QPushButton>(dlg, CCompareDlg::kIdDownload)->isEnabled();
        dlg->reject();
    });
    f.Run(CKelToolView::kCmdCompareStation);
    QVERIFY(!downloadOffered);
}

QTEST_MAIN(TestFindAndCompare)
#include "test_find_and_compare.moc"
