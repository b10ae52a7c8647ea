// Station -> Compare with Module / Compare All through the main window against simulated modules
// on a pseudo-terminal: the modules are read without touching the project, the differences are
// shown, and either choice is carried out (download the project's values, or take the modules'
// values into the project and save it).

#include "LineFixture.h"
#include "data/CKelADData.h"
#include "data/CKelIOData.h"
#include "dialogs/CCompareDlg.h"
#include "dialogs/CFindModulesDlg.h"
#include "dialogs/DialogSupport.h"
#include "i18n/FormatText.h"
#include "pages/CProgDlg.h"
#include "workflow/StationTexts.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>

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

// The progress windows seen while a command runs, each as "title | group text", in order and
// without repeats; the window is looked at whenever the event loop turns.
class ProgressWatch {
public:
    explicit ProgressWatch(CProgDlg* dialog) {
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this, dialog] {
            if (!dialog->isVisible())
                return;
            const QString seen = dialog->windowTitle() + " | " + dialog->GroupText();
            if (shown.isEmpty() || shown.last() != seen)
                shown << seen;
        });
        m_timer.start();
    }
    QStringList shown;

private:
    QTimer m_timer;
};

QString Ext(const LineFixture& f, const char* key) {
    return ToQ(f.t.localizer.GetExtString(key));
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
    void findModulesAddsTheCheckedModulesAndTakesTheirLine();
    void addToProjectReadsWhatTheModulesHold();
    void compareAllTakesTheModulesValuesIntoTheProject();
    void compareWithModuleDownloadsTheProjectsValues();
    void compareShowsAModuleOfAnotherModelFirstAndGoesOn();
};

void TestFindAndCompare::findModulesAddsTheCheckedModulesAndTakesTheirLine() {
    LineFixture f(kThree);
    f.view->SetLink(f.link.get());
    // The line runs at 9600 bit/s, even parity, ASCII; station 2 is an analog module although the
    // project has it as the digital one; 5 and 7 are not in the project yet.
    f.sim.SetMode(0);
    SimLineSettings line;
    line.baud = 9600;
    line.parity = 2;
    f.sim.SetRequiredLine(line);
    f.sim.AddStation(2, kModelAi12);
    f.sim.AddStation(5, kModelDio32);
    f.sim.AddStation(7, kModelAi24);
    f.env.Boxes().buttons = {QMessageBox::Yes}; // change station 2 to the module's model
    f.ClearOutput();

    QStringList found;
    OnDialogOf<CFindModulesDlg>([&](CFindModulesDlg* dlg) {
        // A short search: stations 1-8 at two bit rates, every parity and both framings.
        FindById<QSpinBox>(dlg, CFindModulesDlg::kIdLastStation)->setValue(8);
        for (int i = 0; i < 8; ++i)
            if (kLinkBaudRates[i] != 9600 && kLinkBaudRates[i] != 19200)
                FindById<QCheckBox>(dlg, CFindModulesDlg::kIdBaudFirst + i)->setChecked(false);
        QTest::mouseClick(FindById<QPushButton>(dlg, CFindModulesDlg::kIdStart), Qt::LeftButton);
        QVERIFY(dlg->IsScanning());
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->IsScanning(), 60000);
        QTreeWidget* list = dlg->List();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            found << list->topLevelItem(i)->text(CFindModulesDlg::kColStation) + " " +
                         list->topLevelItem(i)->text(CFindModulesDlg::kColModel);
        // Station 1 stays out.
        list->topLevelItem(0)->setCheckState(CFindModulesDlg::kColStation, Qt::Unchecked);
        QTest::mouseClick(FindById<QPushButton>(dlg, CFindModulesDlg::kIdAdd), Qt::LeftButton);
    });
    f.Run(CKelToolView::kCmdFindModules);
    QCOMPARE(found,
             (QStringList{"1 KX-AI12", "2 KX-AI12", "3 KX-AIO24", "5 KX-DIO32", "7 KX-AI24"}));
    QCOMPARE(f.env.Boxes().asked.size(), std::size_t(1));
    QVERIFY(f.env.Boxes().asked[0].text.contains("KX-DIO32"));

    CProjMana& p = f.Project();
    QCOMPARE(p.Stations().size(), std::size_t(5));
    QCOMPARE(int(f.Station(2)->m_nModel), int(kModelAi12));
    QCOMPARE(int(f.Station(5)->m_nModel), int(kModelDio32));
    QCOMPARE(int(f.Station(7)->m_nModel), int(kModelAi24));
    QCOMPARE(p.Sites().size(), std::size_t(5));
    QCOMPARE(f.Tree().Stations().size(), std::size_t(5));
    QCOMPARE(p.Serial().BaudRate, 9600);
    QCOMPARE(p.Serial().Parity, 2);
    QCOMPARE(p.Serial().Mode, 0);
    QCOMPARE(p.Serial().ByteSize, 7);
    // The station changed to the module's model was read from it too, at the line found.
    QVERIFY(f.Output().contains(f.Tip("tip-up-ok", 2)));

    // The project talks to its modules at the settings found.
    f.Select(7);
    f.ClearOutput();
    f.Run(CKelToolView::kCmdSiteUpload);
    QVERIFY(f.Output().contains(f.Tip("tip-up-ok", 7)));
}

void TestFindAndCompare::addToProjectReadsWhatTheModulesHold() {
    LineFixture f({{1, kModelAi12, "Pumps"}, {3, kModelAio24, "Tank"}});
    f.view->SetLink(f.link.get());
    // Modules 2 and 7 are not in the project yet and hold settings other than the defaults.
    f.sim.AddStation(2, kModelDio32);
    f.sim.AddStation(7, kModelAi24);
    f.sim.WithStation(2, [](SimStation& s) {
        s.SetWord(1297, 11);
        s.SetCoil(4, true);
    });
    f.sim.WithStation(7, [](SimStation& s) { s.SetWord(1297, 13); });
    f.ClearOutput();

    OnDialogOf<CFindModulesDlg>([&](CFindModulesDlg* dlg) {
        // Stations 1-8 at the line's own settings only.
        FindById<QSpinBox>(dlg, CFindModulesDlg::kIdLastStation)->setValue(8);
        for (int i = 0; i < 8; ++i)
            FindById<QCheckBox>(dlg, CFindModulesDlg::kIdBaudFirst + i)
                ->setChecked(kLinkBaudRates[i] == 19200);
        for (int i = 1; i < 3; ++i)
            FindById<QCheckBox>(dlg, CFindModulesDlg::kIdParityFirst + i)->setChecked(false);
        FindById<QCheckBox>(dlg, CFindModulesDlg::kIdModeAscii)->setChecked(false);
        QTest::mouseClick(FindById<QPushButton>(dlg, CFindModulesDlg::kIdStart), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->IsScanning(), 60000);
        QCOMPARE(dlg->List()->topLevelItemCount(), 4);
        // Module 7 stops answering between the scan and the reading.
        f.sim.SetFaults(7, SimFaults{true});
        QTest::mouseClick(FindById<QPushButton>(dlg, CFindModulesDlg::kIdAdd), Qt::LeftButton);
    });
    f.Run(CKelToolView::kCmdFindModules);

    auto* s2 = static_cast<CKelIOData*>(f.Station(2));
    auto* s7 = static_cast<CKelADData*>(f.Station(7));
    QVERIFY(s2 && s7);
    QCOMPARE(s2->m_replyDelay, std::uint16_t(11));
    QCOMPARE(s2->m_yConfig[4], std::uint16_t(1));
    QCOMPARE(s7->m_replyDelay, CKelADData().m_replyDelay);
    QCOMPARE(f.Tree().Stations(), (std::vector<CQorDataBase*>{f.Station(1), s2, f.Station(3), s7}));
    const QString warning = ToQ(
        FormatText(f.t.localizer.GetExtString("find-read-failed"), {7, std::string("KX-AI24")}));
    const QString counts = ToQ(FormatText(f.t.localizer.GetExtString("find-read-count"), {1, 1}));
    QVERIFY(InOrder(f.Output(), {f.Tip("tip-up-ok", 2), warning, counts}));
    QCOMPARE(f.Output().last(), counts);
    // The failed read was told as a failure of the line is.
    QCOMPARE(f.env.Boxes().asked.size(), std::size_t(1));
    QVERIFY(f.env.Boxes().asked[0].text.startsWith(f.Tip("tip-send-error", 7)));
    // Not saved by itself: the title says there is something to save.
    QTRY_VERIFY(f.frame->isWindowModified());

    // Compare right after: the station read agrees with its module; the one left at the defaults
    // does not, once its module answers again.
    int rows = -1;
    OnDialogOf<CCompareDlg>([&](CCompareDlg* dlg) {
        rows = dlg->Table()->rowCount();
        dlg->reject();
    });
    f.Select(2);
    f.Run(CKelToolView::kCmdCompareStation);
    QCOMPARE(rows, 0);
    f.sim.SetFaults(7, SimFaults{});
    QStringList stations;
    OnDialogOf<CCompareDlg>([&](CCompareDlg* dlg) {
        stations = Column(dlg->Table(), CCompareDlg::kColStation);
        dlg->reject();
    });
    f.Select(7);
    f.Run(CKelToolView::kCmdCompareStation);
    QVERIFY(stations.contains("7"));
}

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
    bool progressGone = false;
    ProgressWatch progress(f.view->ProgressDialog());
    OnDialogOf<CCompareDlg>([&](CCompareDlg* dlg) {
        progressGone = !f.view->ProgressDialog()->isVisible();
        stations = Column(dlg->Table(), CCompareDlg::kColStation);
        moduleValues = Column(dlg->Table(), CCompareDlg::kColModule);
        // While the dialog is up the project still holds its own values.
        QCOMPARE(s3->m_replyDelay, projectDelay);
        QTest::mouseClick(FindById<QPushButton>(dlg, CCompareDlg::kIdUseModule), Qt::LeftButton);
    });
    f.Run(CKelToolView::kCmdCompareAll);
    // The modules are read under a window titled for comparing, which says where the walk
    // stands and is gone when the differences come up.
    QStringList reading;
    const auto& loc = f.t.localizer;
    for (int n : {1, 2, 3})
        reading << Ext(f, "compare-progress-title") + " | " +
                       ToQ(FormatText(loc.GetExtString("compare-progress-note"), {n})) + " " +
                       ToQ(FormatText(loc.GetExtString("progress-station-of"), {n, 3}));
    QCOMPARE(progress.shown, reading);
    QVERIFY(progressGone);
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
    ProgressWatch progress(f.view->ProgressDialog());
    OnDialogOf<CCompareDlg>([&](CCompareDlg* dlg) {
        rows = dlg->Table()->rowCount();
        QTest::mouseClick(FindById<QPushButton>(dlg, CCompareDlg::kIdDownload), Qt::LeftButton);
    });
    f.Run(CKelToolView::kCmdCompareStation);
    // The one module is read under the compare title; the download chosen then is a download.
    QCOMPARE(progress.shown, (QStringList{Ext(f, "compare-progress-title") + " | " +
                                              Ext(f, "compare-progress-note").replace("%d", "1"),
                                          f.Spe("download") + " | " + f.Tip("tip-down-note", 1)}));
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

// Station 2 of the project is a KX-DIO32, but a KX-AI12 answers at its number: Compare All names
// the model (with the module's firmware) as that station's difference, compares the others, and
// never takes the other model's values for the project's.
void TestFindAndCompare::compareShowsAModuleOfAnotherModelFirstAndGoesOn() {
    LineFixture f(kThree);
    f.sim.AddStation(2, kModelAi12);
    f.sim.SetFaults(1, SimFaults{true}); // station 1 does not answer: said, and the walk goes on
    f.sim.WithStation(3, [](SimStation& s) { s.SetWord(1297, 9); }); // a real difference
    const std::vector<std::uint8_t> image2 = f.Station(2)->SaveImage();

    QStringList stations, settings, projectValues, moduleValues;
    OnDialogOf<CCompareDlg>([&](CCompareDlg* dlg) {
        stations = Column(dlg->Table(), CCompareDlg::kColStation);
        settings = Column(dlg->Table(), CCompareDlg::kColSetting);
        projectValues = Column(dlg->Table(), CCompareDlg::kColProject);
        moduleValues = Column(dlg->Table(), CCompareDlg::kColModule);
        QTest::mouseClick(FindById<QPushButton>(dlg, CCompareDlg::kIdUseModule), Qt::LeftButton);
    });
    f.Run(CKelToolView::kCmdCompareAll);
    QVERIFY(!stations.isEmpty());
    QCOMPARE(stations.first(), QString("2"));
    QCOMPARE(settings.first(), Ext(f, "compare-model"));
    QCOMPARE(projectValues.first(), QString("KX-DIO32"));
    QCOMPARE(moduleValues.first(), QString("KX-AI12, 1.03"));
    QVERIFY2(stations.contains("3"), "the walk went on past station 2");
    QCOMPARE(f.Station(2)->SaveImage(), image2);
    QCOMPARE(f.Station(2)->m_nModel, std::uint16_t(kModelDio32));
    QCOMPARE(static_cast<CKelADData*>(f.Station(3))->m_replyDelay, std::uint16_t(9));
    QVERIFY(f.Output().contains(ToQ(UnreadModulesText(f.t.localizer, {1}))));
}

QTEST_MAIN(TestFindAndCompare)
#include "test_find_and_compare.moc"
