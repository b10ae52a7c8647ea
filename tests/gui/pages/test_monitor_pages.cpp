// The monitor page and the progress dialog: grids per model, the status line and its colours,
// the grid's own painting, rebuilding only for a new object, and the progress arithmetic.

#include "TestLanguage.h"
#include "data/CKelADData.h"
#include "data/CKelIOData.h"
#include "i18n/FormatText.h"
#include "pages/CMonitorDlg.h"
#include "pages/CMonitorHub.h"
#include "pages/CMyListCtrl.h"
#include "pages/CProgDlg.h"
#include "support/GuiTestBase.h"

#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace kel;

namespace {

// Reads the label cell of each row, top to bottom; every row is expected to have an item in column
// 0.
QStringList Column0(QTableWidget* grid) {
    QStringList out;
    for (int r = 0; r < grid->rowCount(); ++r)
        out << grid->item(r, 0)->text();
    return out;
}

// Builds an analog data object with only its model set, so each grid layout can be checked from
// the model alone.
std::unique_ptr<CKelADData> Analog(std::uint16_t model) {
    auto d = std::make_unique<CKelADData>();
    d->m_nModel = model;
    return d;
}

} // namespace

// Each `_data` slot supplies the rows that the slot of the same name without the suffix reads
// through QFETCH; the other slots run once.
class TestMonitorPages : public QObject {
    Q_OBJECT
private slots:
    void gridPerModel();
    void statusLine_data();
    void statusLine();
    void rebuildsOnlyForAnotherObject();
    void paintsBackgroundAndHighlightedHeader();
    void columnsShareTheWidth();
    void progressSteps_data();
    void progressSteps();
    void progressTextsAndCancel();
};

// One hub is reused for a digital object and then for four analog models, so each SetCurrentObject
// must rebuild the grid for the new layout.
void TestMonitorPages::gridPerModel() {
    GuiTestEnv env;
    TestLanguage lang;
    CMonitorHub hub(lang.Loc());
    QCOMPARE(hub.tabText(0), lang.Spe("monitor-dlg"));
    CMyListCtrl* grid = hub.Page()->Grid();

    CKelIOData io;
    io.m_xState[0] = 2; // anything but 1 reads as off
    io.m_xState[15] = 1;
    io.m_yState[8] = 1;
    hub.SetCurrentObject(&io);
    hub.Refresh();
    // The 17 columns are the label column plus 16 element columns: column c shows element index
    // c-1, so m_xState[15] lands in column 16.
    QCOMPARE(grid->columnCount(), 17);
    QCOMPARE(grid->horizontalHeaderItem(16)->text(), QString("Q"));
    // Digital objects give four rows: a header row and a state row for the X inputs, then the same
    // pair for the Y outputs.
    QCOMPARE(Column0(grid), QStringList({lang.Spe("elem-data"), lang.Spe("x-input"),
                                         lang.Spe("elem-data"), lang.Spe("y-output")}));
    QCOMPARE(grid->item(0, 9)->text(), QString("X10"));
    QCOMPARE(grid->item(2, 16)->text(), QString("Y17"));
    // m_xState[0] holds 2, yet the cell reads "0: OFF": the shown state is normalised to 0 or 1
    // before formatting.
    QCOMPARE(grid->item(1, 1)->text(), QString("0: OFF"));
    QCOMPARE(grid->item(1, 16)->text(), QString("1: ON"));
    QCOMPARE(grid->item(3, 9)->text(), QString("1: ON"));

    // Each case gives a model, the expected column-0 labels top to bottom, and the column count;
    // model 203 matches no named constant and gets the main block only, with no channel columns.
    struct Case {
        std::uint16_t model;
        QStringList labels;
        int columns;
    };
    const QString avg = lang.Spe("sample-avg"), cur = lang.Spe("sample-cur");
    const Case cases[] = {
        {kModelAi12, {lang.Spe("main-input-data"), avg, cur}, 13},
        {kModelAi24,
         {lang.Spe("main-input-data"), avg, cur, lang.Spe("ext-input-data"), avg, cur},
         13},
        {kModelAio24,
         {lang.Spe("main-input-data"), avg, cur, lang.Spe("ext-output-data"),
          lang.Spe("output-channel-val")},
         13},
        {203, {lang.Spe("main-input-data"), avg, cur}, 1},
    };
    // The same three values are written for every model, so the cell checks show which layout
    // places them where: mainAvg[0] goes to row 1, column 1.
    for (const Case& c : cases) {
        auto ad = Analog(c.model);
        ad->m_mainAvg[0] = -7;
        ad->m_extCur[11] = 321;
        ad->m_extOut[2] = 1500;
        hub.SetCurrentObject(ad.get());
        hub.Refresh();
        QCOMPARE(Column0(grid), c.labels);
        QCOMPARE(grid->columnCount(), c.columns);
        // With only the label column there are no channel cells to read, so the cell checks are
        // skipped.
        if (c.columns == 1)
            continue;
        QCOMPARE(grid->item(0, 12)->text(), QString("CH12"));
        QCOMPARE(grid->item(1, 1)->text(), QString("-7"));
        // On the Ai24 the extension block numbers its channels on from CH13, and extCur[11] sits
        // in its last column; on the Aio24 the extension is the outputs, from CH1.
        if (c.model == kModelAi24) {
            QCOMPARE(grid->item(3, 1)->text(), QString("CH13"));
            QCOMPARE(grid->item(5, 12)->text(), QString("321"));
        }
        if (c.model == kModelAio24) {
            QCOMPARE(grid->item(3, 1)->text(), QString("CH1"));
            QCOMPARE(grid->item(4, 3)->text(), QString("1500"));
        }
    }
}

// Rows give the object kind, m_bMonitoring, m_status, the expected tip key (empty means an empty
// line) and the expected text colour (invalid means unchecked); analog status 2 is an error in
// blue, 3 in red.
void TestMonitorPages::statusLine_data() {
    QTest::addColumn<bool>("digital");
    QTest::addColumn<int>("monitoring");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QColor>("colour");
    const QColor blue(0, 0, 255), red(255, 0, 0);
    QTest::newRow("not monitored") << false << 0 << 3 << "" << QColor();
    QTest::newRow("analog ok") << false << 1 << 0 << "tip-device-ok" << blue;
    QTest::newRow("analog input over") << false << 1 << 2 << "tip-device-error" << blue;
    QTest::newRow("analog conversion fault") << false << 1 << 3 << "tip-device-error" << red;
    QTest::newRow("digital bit 0") << true << 1 << 1 << "tip-device-error" << blue;
    QTest::newRow("digital ok") << true << 1 << 0 << "tip-device-ok" << blue;
}

void TestMonitorPages::statusLine() {
    QFETCH(bool, digital);
    QFETCH(int, monitoring);
    QFETCH(int, status);
    QFETCH(QString, key);
    QFETCH(QColor, colour);
    GuiTestEnv env;
    TestLanguage lang;
    CMonitorHub hub(lang.Loc());
    CKelIOData io;
    CKelADData ad;
    // Both objects get the same status so that the row's value applies whichever one is shown.
    CQorDataBase* data = digital ? static_cast<CQorDataBase*>(&io) : &ad;
    io.m_status = ad.m_status = static_cast<std::uint16_t>(status);
    data->m_bMonitoring = static_cast<std::uint8_t>(monitoring);
    hub.SetCurrentObject(data);
    hub.Refresh();
    QLabel* line = hub.Page()->StatusLine();
    // Tip takes a C string, hence the Latin-1 conversion of the key.
    QCOMPARE(line->text(), key.isEmpty() ? QString() : lang.Tip(key.toLatin1().constData()));
    // Only the not-monitored row has an invalid colour, so it skips the two colour checks.
    if (colour.isValid()) {
        QCOMPARE(hub.Page()->StatusColour(), colour);
        QCOMPARE(line->palette().color(QPalette::WindowText), colour);
    }
}

// BuildCount counts grid rebuilds, which tells a full rebuild apart from a pass that only rewrites
// cells.
void TestMonitorPages::rebuildsOnlyForAnotherObject() {
    GuiTestEnv env;
    TestLanguage lang;
    CMonitorHub hub(lang.Loc());
    CMonitorDlg* page = hub.Page();
    auto a = Analog(kModelAi12);
    hub.SetCurrentObject(a.get());
    hub.Refresh();
    QCOMPARE(page->BuildCount(), 1);

    a->m_mainCur[4] = 999; // a monitor pass rewrites the cells only
    hub.Refresh();
    QCOMPARE(page->BuildCount(), 1);
    // m_mainCur[4] shows in row 2 (the current-sample row of the main block) and column 5 (index
    // plus one).
    QCOMPARE(page->Grid()->item(2, 5)->text(), QString("999"));

    CKelIOData io;
    hub.SetCurrentObject(&io);
    hub.Refresh();
    QCOMPARE(page->BuildCount(), 2);
    QCOMPARE(page->Grid()->rowCount(), 4);

    // The same object after a change of model (or a new object in a freed one's place) gets
    // the rows of its model.
    hub.SetCurrentObject(a.get());
    hub.Refresh();
    // No SetCurrentObject follows the model change, so Refresh itself must see the new model and
    // lay out the six Ai24 rows.
    a->m_nModel = kModelAi24;
    hub.Refresh();
    QCOMPARE(page->Grid()->rowCount(), 6);
}

void TestMonitorPages::paintsBackgroundAndHighlightedHeader() {
    GuiTestEnv env;
    TestLanguage lang;
    CMonitorHub hub(lang.Loc());
    hub.resize(900, 400);
    // Resizing with no station yet must not upset later painting.
    hub.Page()->resize(800, 300);
    auto a = Analog(kModelAi12);
    hub.SetCurrentObject(a.get());
    hub.Refresh();
    hub.show();
    QVERIFY(QTest::qWaitForWindowExposed(&hub));
    CMyListCtrl* grid = hub.Page()->Grid();
    // SelfPaint reports that the grid paints its cells itself, which the pixel checks below depend
    // on.
    QVERIFY(grid->SelfPaint());

    // Below the last row the grid shows its light background.
    const QImage cells = grid->viewport()->grab().toImage();
    // The sample point is three pixels above the viewport's bottom, well below the three Ai12 rows
    // in a 300-pixel page.
    QCOMPARE(QColor(cells.pixel(cells.width() / 2, cells.height() - 3)), CMyListCtrl::kBackground);

    QHeaderView* header = grid->horizontalHeader();
    // A point a quarter into section 3 keeps the samples clear of the section borders.
    const int x = header->sectionViewportPosition(3) + header->sectionSize(3) / 4;
    // The header is grabbed again on each call, so every read shows its latest painting.
    auto pixelAt = [&](int y) { return QColor(header->viewport()->grab().toImage().pixel(x, y)); };
    const int bottom = header->height() - 1;
    QCOMPARE(pixelAt(3), CMyHeader::kFace);
    QVERIFY(pixelAt(bottom) != CMyHeader::kHighlight);
    QVERIFY(grid->SetHeaderHighlight(1));
    // SetHeaderHighlight returns whether the value changed; setting the same value again returns
    // false.
    QVERIFY(!grid->SetHeaderHighlight(1)); // unchanged: no repaint asked
    QCOMPARE(pixelAt(bottom), CMyHeader::kHighlight);
    QCOMPARE(pixelAt(3), CMyHeader::kFace);
}

void TestMonitorPages::columnsShareTheWidth() {
    // Both languages are tried because label lengths differ, and the width and row-height rules
    // must hold for each.
    for (bool english : {false, true}) {
        GuiTestEnv env;
        TestLanguage lang(english);
        CMonitorHub hub(lang.Loc());
        CKelIOData io;
        hub.SetCurrentObject(&io);
        hub.Refresh();
        hub.resize(1400, 400);
        hub.show();
        QVERIFY(QTest::qWaitForWindowExposed(&hub));
        CMyListCtrl* grid = hub.Page()->Grid();
        const QFontMetrics fm = grid->fontMetrics();
        // The label column keeps its width; a longer label takes more lines in a taller row.
        QCOMPARE(grid->columnWidth(0), 90);
        // sizeHintForRow is protected in QTableView, so the call goes through the
        // QAbstractItemView base, where it is public.
        for (int r = 0; r < grid->rowCount(); ++r)
            QVERIFY2(static_cast<QAbstractItemView*>(grid)->sizeHintForRow(r) <= grid->rowHeight(r),
                     qPrintable(grid->item(r, 0)->text()));
        int total = 0;
        for (int c = 0; c < grid->columnCount(); ++c)
            total += grid->columnWidth(c);
        // The columns fill the viewport: no wider than it, and less than 17 pixels short, the
        // digital grid's column count.
        QVERIFY(total <= grid->viewport()->width());
        QVERIFY(total > grid->viewport()->width() - 17);

        // Narrow: values keep their room and the grid scrolls instead.
        hub.resize(500, 300);
        // Processing events lets the resize lay out the grid before the column widths are read.
        QCoreApplication::processEvents();
        // "-32768" stands for the widest value text a 16-bit cell can show.
        QVERIFY(grid->columnWidth(1) >= fm.horizontalAdvance("-32768"));
    }
}

// Rows give the step count and the bar value after each step; the bar moves by 100/total in whole
// numbers, so 12 steps go 8, 16, … 96 and end short of 100.
void TestMonitorPages::progressSteps_data() {
    QTest::addColumn<int>("total");
    QTest::addColumn<QList<int>>("percents");
    QTest::newRow("download, 5 steps") << 5 << QList<int>{20, 40, 60, 80, 100};
    QList<int> twelve;
    for (int i = 1; i <= 12; ++i)
        twelve << 8 * i;
    QTest::newRow("12 steps") << 12 << twelve;
    QTest::newRow("1 step") << 1 << QList<int>{100};
}

void TestMonitorPages::progressSteps() {
    QFETCH(int, total);
    QFETCH(QList<int>, percents);
    GuiTestEnv env;
    TestLanguage lang;
    CProgDlg dlg(lang.Loc());
    // The third argument is the number written into the group's note text, as the next slot shows
    // with "tip-down-note".
    dlg.SetUp(total, CProgDlg::kDownload, 3);
    QList<int> seen;
    QStringList texts;
    bool openBeforeLast = true;
    // A zero-time single shot runs once exec() has started its event loop, so every step happens
    // while the dialog is modal.
    QTimer::singleShot(0, &dlg, [&] {
        for (int i = 0; i < total; ++i) {
            // IsRunning is read before each step, so even the last step must find the dialog still
            // open; exec() then returns Accepted.
            openBeforeLast = openBeforeLast && dlg.IsRunning();
            dlg.Step();
            seen << FindById<QProgressBar>(&dlg, CProgDlg::kIdBar)->value();
            texts << FindById<QLabel>(&dlg, CProgDlg::kIdPercent)->text();
        }
    });
    QCOMPARE(dlg.exec(), int(QDialog::Accepted));
    QVERIFY(openBeforeLast);
    QCOMPARE(seen, percents);
    QCOMPARE(texts.last(), QString("%1%").arg(percents.last()));
}

void TestMonitorPages::progressTextsAndCancel() {
    for (bool english : {false, true}) {
        GuiTestEnv env;
        TestLanguage lang(english);
        CProgDlg dlg(lang.Loc());
        auto* cancel = FindById<QPushButton>(&dlg, CProgDlg::kIdCancel);
        auto* group = FindById<QGroupBox>(&dlg, CProgDlg::kIdGroup);

        dlg.SetUp(5, CProgDlg::kDownload, 3);
        QString title, groupText, percent, cancelText;
        // The texts are read before the step, so the percent label must still show "0%"; the
        // cancel click then ends exec() with Rejected.
        QTimer::singleShot(0, &dlg, [&] {
            title = dlg.windowTitle();
            groupText = group->title();
            percent = FindById<QLabel>(&dlg, CProgDlg::kIdPercent)->text();
            cancelText = cancel->text();
            dlg.Step();
            QTest::mouseClick(cancel, Qt::LeftButton);
        });
        QCOMPARE(dlg.exec(), int(QDialog::Rejected));
        QCOMPARE(title, lang.Spe("download"));
        QCOMPARE(groupText,
                 QString::fromStdString(FormatText(lang.Loc().GetTipString("tip-down-note"), {3})));
        QCOMPARE(percent, QString("0%"));
        // Only the cancel button's text is compared with a literal, in each language.
        QCOMPARE(cancelText, QString::fromStdString(english ? "Cancel" : "取消"));

        // A new run starts again from 0; the window's close button ends it with Cancel.
        dlg.SetUp(5, CProgDlg::kUpload, 12);
        int startValue = -1;
        QTimer::singleShot(0, &dlg, [&] {
            title = dlg.windowTitle();
            groupText = group->title();
            // The bar must read 0 at the start of this run, although the run before it was
            // cancelled after one step.
            startValue = FindById<QProgressBar>(&dlg, CProgDlg::kIdBar)->value();
            dlg.close();
        });
        QCOMPARE(dlg.exec(), int(QDialog::Rejected));
        QCOMPARE(startValue, 0);
        QCOMPARE(title, lang.Spe("upload"));
        QCOMPARE(groupText,
                 QString::fromStdString(FormatText(lang.Loc().GetTipString("tip-up-note"), {12})));
    }
}

// QTEST_MAIN creates the application and runs every slot; the moc include is needed because the
// Q_OBJECT class is defined in this file.
QTEST_MAIN(TestMonitorPages)
#include "test_monitor_pages.moc"
