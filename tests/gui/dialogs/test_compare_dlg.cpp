// The compare dialog filled with the differences of real station objects: its rows, its sorting,
// the summary line, and the choice each button returns, in both shipped languages.

#include "../pages/TestLanguage.h"
#include "common/QtText.h"
#include "data/CKelADData.h"
#include "data/CKelIOData.h"
#include "dialogs/CCompareDlg.h"
#include "support/GuiTestBase.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

using namespace kel;

// Registered so that Choice can be a QTest data column in buttonsReturnTheChoice_data.
Q_DECLARE_METATYPE(kel::CCompareDlg::Choice)

namespace {

// Differences of two stations: a KX-AI24 numbered 10 whose module has other modes, an averaging
// count and address, and a KX-DIO32 numbered 2 whose module has an output on.
std::vector<SettingDifference> SomeDifferences(const PieLang::PieLocalizer& loc) {
    // The AI24 pair yields three differences and the DIO pair one, four in all, which the tests
    // below rely on for row counts, channel texts and sort order.
    std::vector<SettingDifference> all;
    CKelADData ai24;
    ai24.m_nModel = kModelAi24;
    ai24.m_nStation = 10;
    CKelADData ai24Module = ai24;
    // Group 0, channel index 1: listed as CH2.
    ai24Module.m_group[0].mode[1] = 2;
    // Group 1, channel index 0: listed as CH13, a channel whose text would sort before CH2 if the
    // column sorted as text.
    ai24Module.m_group[1].avgCount[0] = 32;
    // A network word with no channel, so its channel cell stays empty; the built-in language shows
    // it as the local IP ending in 77.
    ai24Module.m_net.words[12] = 77;
    all = CompareStations(ai24, ai24Module, loc);

    CKelIOData dio;
    dio.m_nStation = 2;
    CKelIOData dioModule = dio;
    // Output index 8, listed as Y10 with the module value 1: ON.
    dioModule.m_yConfig[8] = 1;
    const auto more = CompareStations(dio, dioModule, loc);
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

// Requires an item in the cell; the tests only read cells the dialog filled.
QString Cell(QTableWidget* t, int row, int column) {
    return t->item(row, column)->text();
}

// The texts of one column from top to bottom, in the table's current order, which after a sort
// differs from the order the differences came in.
QStringList Column(QTableWidget* t, int column) {
    QStringList texts;
    for (int r = 0; r < t->rowCount(); ++r)
        texts << Cell(t, r, column);
    return texts;
}

// Reads an extended string of the language under test, so the expected texts follow whichever
// language the row loads.
QString Ext(const TestLanguage& lang, const char* key) {
    return QString::fromStdString(lang.Loc().GetExtString(key));
}

} // namespace

class TestCompareDlg : public QObject {
    Q_OBJECT
private slots:
    // Runs once with the built-in Chinese language and once with English.xml loaded.
    void listsEveryDifference_data() {
        QTest::addColumn<bool>("english");
        QTest::newRow("built-in") << false;
        QTest::newRow("English.xml") << true;
    }

    void listsEveryDifference() {
        QFETCH(bool, english);
        GuiTestEnv env;
        TestLanguage lang(english);
        const auto diffs = SomeDifferences(lang.Loc());
        // Guards the fixture: the rest of the test indexes four rows of diffs.
        QCOMPARE(diffs.size(), std::size_t{4});
        CCompareDlg dlg(diffs, lang.Loc());
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));

        QCOMPARE(dlg.windowTitle(), Ext(lang, "compare-title"));
        // Controls are found by their control id, so the test does not depend on the dialog's
        // layout or object names.
        auto* table = FindById<QTableWidget>(&dlg, CCompareDlg::kIdTable);
        QVERIFY(table);
        QCOMPARE(table->columnCount(), 5);
        const char* headers[] = {"compare-col-station", "compare-col-setting",
                                 "compare-col-channel", "compare-col-project",
                                 "compare-col-module"};
        for (int c = 0; c < 5; ++c)
            QCOMPARE(table->horizontalHeaderItem(c)->text(), Ext(lang, headers[c]));

        // In the order they came, each field in its column.
        QCOMPARE(table->rowCount(), 4);
        // Before any sort, row r shows diffs[r], field by field in the column constants' order.
        for (int r = 0; r < 4; ++r) {
            const SettingDifference& d = diffs[static_cast<std::size_t>(r)];
            QCOMPARE(Cell(table, r, CCompareDlg::kColStation), QString::number(d.station));
            QCOMPARE(Cell(table, r, CCompareDlg::kColSetting), ToQ(d.setting));
            QCOMPARE(Cell(table, r, CCompareDlg::kColChannel), ToQ(d.channelLabel));
            QCOMPARE(Cell(table, r, CCompareDlg::kColProject), ToQ(d.projectValue));
            QCOMPARE(Cell(table, r, CCompareDlg::kColModule), ToQ(d.moduleValue));
        }
        // The third difference has no channel, so its cell holds an empty string.
        QCOMPARE(Column(table, CCompareDlg::kColChannel), (QStringList{"CH2", "CH13", "", "Y10"}));
        if (english) {
            QCOMPARE(Cell(table, 0, CCompareDlg::kColSetting),
                     QString("Main board AD inputs (settings) - Mode"));
            QCOMPARE(Cell(table, 0, CCompareDlg::kColModule), QString("2: Current"));
            QCOMPARE(dlg.Summary(), QString("Settings that differ: 4."));
        } else {
            QCOMPARE(Cell(table, 2, CCompareDlg::kColSetting), QString::fromUtf8("本机IP"));
            QCOMPARE(Cell(table, 2, CCompareDlg::kColModule), QString("192.168.1.77"));
            QCOMPARE(dlg.Summary(), QString::fromUtf8("共有 4 项设置不同。"));
        }
        // The summary label shows the same text that Summary() returns.
        QCOMPARE(FindById<QLabel>(&dlg, CCompareDlg::kIdSummary)->text(), dlg.Summary());

        // Buttons carry their texts and are open; no cell can be edited.
        QCOMPARE(FindById<QPushButton>(&dlg, CCompareDlg::kIdDownload)->text(),
                 Ext(lang, "compare-download"));
        QCOMPARE(FindById<QPushButton>(&dlg, CCompareDlg::kIdUseModule)->text(),
                 Ext(lang, "compare-use-module"));
        QCOMPARE(FindById<QPushButton>(&dlg, CCompareDlg::kIdClose)->text(),
                 Ext(lang, "compare-close"));
        QVERIFY(FindById<QPushButton>(&dlg, CCompareDlg::kIdDownload)->isEnabled());
        QVERIFY(FindById<QPushButton>(&dlg, CCompareDlg::kIdUseModule)->isEnabled());
        // The module cell carries no editable flag, so the table is read-only.
        QVERIFY(!(table->item(0, CCompareDlg::kColModule)->flags() & Qt::ItemIsEditable));
        if (english) {
            QCOMPARE(FindById<QPushButton>(&dlg, CCompareDlg::kIdDownload)->text(),
                     QString("Download project values"));
            QCOMPARE(FindById<QPushButton>(&dlg, CCompareDlg::kIdUseModule)->text(),
                     QString("Use module values"));
        }
    }

    // Clicks go to the middle of a header section. Stations and channels must sort by their
    // numbers: station 2 before 10, and channels with the empty one first, then CH2, Y10 and CH13,
    // where text order would give "", CH13, CH2, Y10.
    void sortsStationsAndChannelsAsNumbers() {
        GuiTestEnv env;
        TestLanguage lang;
        CCompareDlg dlg(SomeDifferences(lang.Loc()), lang.Loc());
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QTableWidget* table = dlg.Table();
        QHeaderView* header = table->horizontalHeader();
        auto clickHeader = [&](int column) {
            // The section's left edge in the viewport plus half its width gives the middle of the
            // header cell.
            const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(x, header->height() / 2));
        };

        clickHeader(CCompareDlg::kColStation);
        // The first click sorts ascending and a second click on the same header reverses the
        // order.
        QCOMPARE(Column(table, CCompareDlg::kColStation), (QStringList{"2", "10", "10", "10"}));
        clickHeader(CCompareDlg::kColStation);
        QCOMPARE(Column(table, CCompareDlg::kColStation), (QStringList{"10", "10", "10", "2"}));
        // No channel, then CH2, Y10 (the ninth output), CH13; as texts CH13 would come first.
        clickHeader(CCompareDlg::kColChannel);
        QCOMPARE(Column(table, CCompareDlg::kColChannel), (QStringList{"", "CH2", "Y10", "CH13"}));
        // A row keeps its cells together.
        const int y10 = Column(table, CCompareDlg::kColChannel).indexOf("Y10");
        QCOMPARE(Cell(table, y10, CCompareDlg::kColStation), QString("2"));
        QCOMPARE(Cell(table, y10, CCompareDlg::kColModule), QString("1: ON"));
    }

    // Each row pairs a button id with the Choice that Ask must return and the dialog's result
    // code: the two action buttons accept, Close rejects with no choice.
    void buttonsReturnTheChoice_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<CCompareDlg::Choice>("choice");
        QTest::addColumn<int>("result");
        QTest::newRow("download") << int(CCompareDlg::kIdDownload)
                                  << CCompareDlg::Choice::DownloadProject << int(QDialog::Accepted);
        QTest::newRow("use module") << int(CCompareDlg::kIdUseModule)
                                    << CCompareDlg::Choice::UseModule << int(QDialog::Accepted);
        QTest::newRow("close") << int(CCompareDlg::kIdClose) << CCompareDlg::Choice::None
                               << int(QDialog::Rejected);
    }

    void buttonsReturnTheChoice() {
        QFETCH(int, button);
        QFETCH(CCompareDlg::Choice, choice);
        QFETCH(int, result);
        GuiTestEnv env;
        TestLanguage lang;
        CCompareDlg dlg(SomeDifferences(lang.Loc()), lang.Loc());
        // The callback receives the dialog once Ask has shown it and clicks the button given by
        // the row, so the click takes place while Ask is waiting.
        OnNextDialog([button](QWidget* shown) {
            QTest::mouseClick(FindById<QPushButton>(shown, button), Qt::LeftButton);
        });
        QCOMPARE(dlg.Ask(), choice);
        QCOMPARE(dlg.GetChoice(), choice);
        QCOMPARE(dlg.result(), result);
        // After the button has returned a choice the dialog is hidden.
        QVERIFY(!dlg.isVisible());
    }

    // Return and Escape pressed with the table focused both end Ask with no choice and a rejected
    // result, so neither key triggers an action button. The same dialog is asked twice, once per
    // key, so it must open again after being closed.
    void enterAndEscapeChooseNothing() {
        GuiTestEnv env;
        TestLanguage lang;
        CCompareDlg dlg(SomeDifferences(lang.Loc()), lang.Loc());
        for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
            OnNextDialog([key](QWidget* shown) {
                FindById<QTableWidget>(shown, CCompareDlg::kIdTable)->setFocus();
                QTest::keyClick(shown, Qt::Key(key));
            });
            QCOMPARE(dlg.Ask(), CCompareDlg::Choice::None);
            QCOMPARE(dlg.result(), int(QDialog::Rejected));
        }
    }

    void noDifferencesLeaveOnlyClose_data() {
        QTest::addColumn<bool>("english");
        QTest::newRow("built-in") << false;
        QTest::newRow("English.xml") << true;
    }

    void noDifferencesLeaveOnlyClose() {
        QFETCH(bool, english);
        GuiTestEnv env;
        TestLanguage lang(english);
        // An empty list gives no rows, the agree text as the summary, and both action buttons
        // disabled.
        CCompareDlg dlg({}, lang.Loc());
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QCOMPARE(dlg.Table()->rowCount(), 0);
        QCOMPARE(dlg.Summary(), Ext(lang, "compare-agree"));
        QVERIFY(!dlg.Summary().isEmpty());
        // After Compare All the summary speaks of the modules.
        CCompareDlg several({}, lang.Loc(), nullptr, 3);
        QCOMPARE(several.Summary(), Ext(lang, "compare-agree-all"));
        QVERIFY(several.Summary() != dlg.Summary());
        auto* download = FindById<QPushButton>(&dlg, CCompareDlg::kIdDownload);
        auto* useModule = FindById<QPushButton>(&dlg, CCompareDlg::kIdUseModule);
        QVERIFY(!download->isEnabled());
        QVERIFY(!useModule->isEnabled());
        // A click on a disabled button does nothing; Close still closes.
        QTest::mouseClick(download, Qt::LeftButton);
        QTest::mouseClick(useModule, Qt::LeftButton);
        QVERIFY(dlg.isVisible());
        QCOMPARE(dlg.GetChoice(), CCompareDlg::Choice::None);
        auto* close = FindById<QPushButton>(&dlg, CCompareDlg::kIdClose);
        QVERIFY(close->isEnabled());
        QTest::mouseClick(close, Qt::LeftButton);
        // Close hides the dialog and leaves the choice at None.
        QVERIFY(!dlg.isVisible());
        QCOMPARE(dlg.GetChoice(), CCompareDlg::Choice::None);
    }
};

QTEST_MAIN(TestCompareDlg)
#include "test_compare_dlg.moc"
