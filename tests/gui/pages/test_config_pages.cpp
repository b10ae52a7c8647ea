// The configuration pages as a user drives them: typing into the number editor, clicking and
// arrowing through the channel grid, choosing from the lists, entering network values. Every
// test starts from a fresh config folder and scripted message boxes.

#include "TestLanguage.h"
#include "common/OffListValue.h"
#include "data/CKelADData.h"
#include "data/CKelIOData.h"
#include "i18n/FormatText.h"
#include "pages/CBaseConfig.h"
#include "pages/CConfigHub.h"
#include "pages/CDiffEdit.h"
#include "pages/CEthConfig.h"
#include "pages/CIpAddressEdit.h"
#include "support/GuiTestBase.h"
#include "workflow/StationCompare.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtTest>

using namespace kel;

namespace {

// A window holding a page and one control outside it, shown and active so focus moves for real.
struct Window {
    QWidget top;
    QLineEdit* outside;
    explicit Window(QWidget* page) {
        auto* layout = new QVBoxLayout(&top);
        outside = new QLineEdit(&top);
        layout->addWidget(outside);
        page->setParent(&top);
        layout->addWidget(page);
        top.resize(1000, 600);
        top.show();
        top.activateWindow();
    }
    bool Active() { return QTest::qWaitForWindowActive(&top); }
};

void ClickCell(QTableWidget* grid, int row, int column) {
    const QRect cell = grid->visualRect(grid->model()->index(row, column));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
}

void Settle() {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

QStringList RowTexts(QTableWidget* grid, int row) {
    QStringList out;
    for (int c = 1; c < grid->columnCount(); ++c)
        out << grid->item(row, c)->text();
    return out;
}

std::unique_ptr<CKelADData> Analog(std::uint16_t model) {
    auto d = std::make_unique<CKelADData>();
    d->m_nModel = model;
    return d;
}

// What a list shows for a value it does not hold.
QString NotInList(const TestLanguage& lang, int value) {
    return NotInListText(lang.Loc(), QString::number(value));
}

// The user picks the item the list shows, as a click on it in the open list does.
void PickShown(QComboBox* list) {
    emit list->activated(list->currentIndex());
}

} // namespace

class TestConfigPages : public QObject {
    Q_OBJECT
private slots:
    void diffEditKeyRules_data();
    void diffEditKeyRules();
    void gridLayoutPerModel();
    void refusedNumberKeepsFocusAndPage();
    void acceptedNumberIsStoredAndArrowMovesOn();
    void arrowNavigationStopsAtEdges();
    void listChoicesStoreTheirLeadingInteger();
    void gridValuesNotInTheirListAreKept_data();
    void gridValuesNotInTheirListAreKept();
    void editorSitsOnItsCellInBothLanguages();
    void networkPageShowsDefaults();
    void networkModeAndProtocolWords();
    void networkNumberChecks();
    void networkFilterListOfDigitalModel();
    void compareWordsValuesAsThePagesShowThem();
    void networkAddressIsStoredOnLeaving();
};

void TestConfigPages::diffEditKeyRules_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("selectAll");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    QTest::newRow("minus after digits") << "42" << false << "-"
                                        << "42";
    QTest::newRow("minus replaces selection") << "42" << true << "-"
                                              << "-";
    QTest::newRow("minus into empty") << "" << false << "-"
                                      << "-";
    QTest::newRow("zero after lone zero") << "0" << false << "0"
                                          << "0";
    QTest::newRow("zero after lone minus") << "-" << false << "0"
                                           << "-";
    QTest::newRow("zero after digit") << "5" << false << "0"
                                      << "50";
    QTest::newRow("zero after minus digit") << "-5" << false << "0"
                                            << "-50";
    QTest::newRow("zero into empty") << "" << false << "0"
                                     << "0";
    QTest::newRow("digit replaces lone zero") << "0" << false << "7"
                                              << "7";
    QTest::newRow("digit after minus") << "-" << false << "7"
                                       << "-7";
    QTest::newRow("dot dropped") << "42" << false << "."
                                 << "42";
    QTest::newRow("letter dropped") << "42" << false << "a"
                                    << "42";
    QTest::newRow("plus dropped") << "" << false << "+"
                                  << "";
    QTest::newRow("backspace") << "42" << false << "\b"
                               << "4";
}

void TestConfigPages::diffEditKeyRules() {
    QFETCH(QString, text);
    QFETCH(bool, selectAll);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    CDiffEdit edit;
    edit.setText(text);
    edit.end(false);
    if (selectAll)
        edit.selectAll();
    if (typed == "\b")
        QTest::keyClick(&edit, Qt::Key_Backspace);
    else
        QTest::keyClicks(&edit, typed);
    QCOMPARE(edit.text(), expected);
}

void TestConfigPages::gridLayoutPerModel() {
    GuiTestEnv env;
    TestLanguage lang;
    CBaseConfig page(lang.Loc());
    QTableWidget* grid = page.Grid();

    auto ai24 = Analog(kModelAi24);
    ai24->m_group[0].mode[0] = 9; // outside 0..5: shown as itself
    page.SetStation(ai24.get());
    QCOMPARE(grid->rowCount(), 10);
    QCOMPARE(grid->columnCount(), 13);
    QCOMPARE(grid->horizontalHeaderItem(1)->text(), QString("B"));
    QCOMPARE(grid->horizontalHeaderItem(12)->text(), QString("M"));
    QCOMPARE(grid->item(0, 0)->text(), lang.Spe("main-input-config"));
    QCOMPARE(grid->item(5, 0)->text(), lang.Spe("ext-input-config"));
    QCOMPARE(RowTexts(grid, 0).first(), QString("CH1"));
    QCOMPARE(RowTexts(grid, 5).first(), QString("CH13"));
    QCOMPARE(RowTexts(grid, 5).last(), QString("CH24"));
    QCOMPARE(grid->item(1, 1)->text(), QString::fromUtf8("9（不在列表中）"));
    QCOMPARE(grid->item(1, 2)->text(), QString::fromUtf8("1: 电压"));
    QCOMPARE(grid->item(4, 2)->text(), QString("5000"));

    auto aio = Analog(kModelAio24);
    aio->m_group[2].mode[3] = -4;
    page.SetStation(aio.get());
    QCOMPARE(grid->rowCount(), 10);
    QCOMPARE(grid->item(5, 0)->text(), lang.Spe("ext-output-config"));
    QCOMPARE(grid->item(7, 0)->text(), lang.Spe("output-channel-val"));
    QCOMPARE(RowTexts(grid, 5).first(), QString("CH1"));
    QCOMPARE(RowTexts(grid, 5).last(), QString("CH12"));
    QCOMPARE(grid->item(6, 4)->text(), NotInList(lang, -4));
    QCOMPARE(grid->item(9, 1)->text(), QString("2000"));

    auto ai12 = Analog(kModelAi12);
    page.SetStation(ai12.get());
    QCOMPARE(grid->rowCount(), 5);
    auto unknown = Analog(203); // no channels
    page.SetStation(unknown.get());
    QCOMPARE(grid->rowCount(), 5);
    QCOMPARE(grid->columnCount(), 1);

    CKelIOData io;
    io.m_yConfig[0] = 5;
    io.m_yConfig[9] = 1;
    page.SetStation(&io);
    QCOMPARE(grid->rowCount(), 1);
    QCOMPARE(grid->columnCount(), 17);
    QCOMPARE(grid->horizontalHeaderItem(0)->text(), lang.Spe("elem-config"));
    QCOMPARE(grid->horizontalHeaderItem(1)->text(), QString("Y0"));
    QCOMPARE(grid->horizontalHeaderItem(9)->text(), QString("Y10"));
    QCOMPARE(grid->horizontalHeaderItem(16)->text(), QString("Y17"));
    QCOMPARE(grid->item(0, 0)->text(), lang.Spe("y-output"));
    QCOMPARE(grid->item(0, 1)->text(), NotInList(lang, 5));
    QCOMPARE(grid->item(0, 2)->text(), QString("0: OFF"));
    QCOMPARE(grid->item(0, 10)->text(), QString("1: ON"));
}

void TestConfigPages::refusedNumberKeepsFocusAndPage() {
    GuiTestEnv env;
    TestLanguage lang;
    auto* hub = new CConfigHub(lang.Loc());
    Window win(hub);
    QVERIFY(win.Active());
    auto data = Analog(kModelAi24);
    hub->SetStation(data.get());
    CBaseConfig* page = hub->BasePage();

    // The range line quotes the row's limits and default while the cell is edited.
    ClickCell(page->Grid(), 2, 1);
    CDiffEdit* edit = page->NumberEditor();
    QVERIFY(edit->isVisible());
    QVERIFY(edit->hasFocus());
    QCOMPARE(
        page->RangeLine()->text(),
        QString::fromStdString(FormatText(lang.Loc().GetTipString("tip-input-range"), {1, 64, 8})));
    QTest::keyClicks(edit, "65");

    // Focus leaving the page refuses the number once and comes back.
    QTest::mouseClick(win.outside, Qt::LeftButton);
    Settle();
    QCOMPARE(env.Boxes().asked.size(), size_t(1));
    QCOMPARE(env.Boxes().asked[0].text, QString("请输入 1 到 64 之间的整数。"));
    QVERIFY(edit->hasFocus());
    QVERIFY(page->IsInvalid());
    QTest::mouseClick(win.outside, Qt::LeftButton);
    Settle();
    QVERIFY(edit->hasFocus());
    QCOMPARE(env.Boxes().asked.size(), size_t(1)); // taken back without asking again

    // The page cannot be left, the host is not valid (station change, close), nothing stored.
    hub->setCurrentIndex(1);
    QCOMPARE(hub->currentIndex(), 0);
    QVERIFY(!hub->IsPageValid());
    QVERIFY(edit->hasFocus());
    QCOMPARE(data->m_group[0].avgCount[0], std::int16_t(8));

    // An arrow key is swallowed while the entry is refused.
    QTest::keyClick(edit, Qt::Key_Down);
    QCOMPARE(page->CurrentRow(), 2);
    QVERIFY(page->IsInvalid());

    // Not a number at all.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Minus);
    env.Boxes().asked.clear();
    QVERIFY(!hub->IsPageValid());
    QCOMPARE(env.Boxes().asked.back().text, QString("请输入整数。"));

    // A valid number clears everything.
    edit->selectAll();
    QTest::keyClicks(edit, "64");
    QVERIFY(hub->IsPageValid());
    QCOMPARE(data->m_group[0].avgCount[0], std::int16_t(64));
    hub->setCurrentIndex(1);
    QCOMPARE(hub->currentIndex(), 1);
}

void TestConfigPages::acceptedNumberIsStoredAndArrowMovesOn() {
    GuiTestEnv env;
    TestLanguage lang;
    auto* page = new CBaseConfig(lang.Loc());
    Window win(page);
    QVERIFY(win.Active());
    auto data = Analog(kModelAio24);
    page->SetStation(data.get());

    // Output channel value row: the full 16-bit range.
    ClickCell(page->Grid(), 7, 3);
    QTest::keyClicks(page->NumberEditor(), "-32768");
    QTest::keyClick(page->NumberEditor(), Qt::Key_Down);
    QCOMPARE(data->m_group[2].avgCount[2], std::int16_t(-32768));
    QCOMPARE(page->Grid()->item(7, 3)->text(), QString("-32768"));
    QCOMPARE(page->CurrentRow(), 8);
    QCOMPARE(page->NumberEditor()->text(), QString("0"));
    QVERIFY(env.Boxes().asked.empty());

    // Enter takes the value too; clicking another cell takes a pending one and moves there.
    QTest::keyClicks(page->NumberEditor(), "12");
    QTest::keyClick(page->NumberEditor(), Qt::Key_Return);
    QCOMPARE(data->m_group[2].zeroValue[2], std::int16_t(12));
    QVERIFY(!page->NumberEditor()->isVisible());
    ClickCell(page->Grid(), 3, 5);
    QTest::keyClicks(page->NumberEditor(), "7");
    ClickCell(page->Grid(), 4, 6);
    QCOMPARE(data->m_group[0].zeroValue[4], std::int16_t(7));
    QCOMPARE(page->CurrentRow(), 4);
    QCOMPARE(page->CurrentColumn(), 6);
}

void TestConfigPages::arrowNavigationStopsAtEdges() {
    GuiTestEnv env;
    TestLanguage lang;
    auto* page = new CBaseConfig(lang.Loc());
    Window win(page);
    QVERIFY(win.Active());
    auto data = Analog(kModelAi12);
    page->SetStation(data.get());

    ClickCell(page->Grid(), 4, 12); // last row, last channel
    QTest::keyClick(page->NumberEditor(), Qt::Key_Right);
    QCOMPARE(page->CurrentColumn(), 12);
    QVERIFY(page->NumberEditor()->isVisible()); // the edit restarts on the same cell
    QTest::keyClick(page->NumberEditor(), Qt::Key_Down);
    QCOMPARE(page->CurrentRow(), 4);
    QVERIFY(page->NumberEditor()->hasFocus());

    ClickCell(page->Grid(), 1, 1); // a list row
    QComboBox* modes = FindById<QComboBox>(page, CBaseConfig::kIdModeList);
    QVERIFY(modes->isVisible());
    QTest::keyClick(modes, Qt::Key_Up);
    QCOMPARE(page->CurrentRow(), 0);
    QVERIFY(!modes->isVisible()); // the channel-label row has no editor
    QVERIFY(page->RangeLine()->text().isEmpty());
    QTest::keyClick(page->Grid(), Qt::Key_Up);
    QCOMPARE(page->CurrentRow(), 0);
    QTest::keyClick(page->Grid(), Qt::Key_Left);
    QCOMPARE(page->CurrentColumn(), 1);
    QTest::keyClick(page->Grid(), Qt::Key_Right);
    QCOMPARE(page->CurrentColumn(), 2);
    QCOMPARE(data->m_group[0].mode[0], std::int16_t(1)); // leaving a list stores nothing
}

void TestConfigPages::listChoicesStoreTheirLeadingInteger() {
    GuiTestEnv env;
    TestLanguage lang;
    auto* page = new CBaseConfig(lang.Loc());
    Window win(page);
    QVERIFY(win.Active());
    auto data = Analog(kModelAi24);
    data->m_group[1].mode[0] = 9;
    page->SetStation(data.get());

    ClickCell(page->Grid(), 6, 1);
    QComboBox* modes = FindById<QComboBox>(page, CBaseConfig::kIdModeList);
    QCOMPARE(modes->currentText(), NotInList(lang, 9)); // the list opens on what the cell shows
    QTest::keyClick(modes, '2'); // keyboard search chooses "2: 电流"
    QCOMPARE(page->Grid()->item(6, 1)->text(), QString::fromUtf8("2: 电流"));
    QCOMPARE(data->m_group[1].mode[0], std::int16_t(2));
    QVERIFY(!modes->isVisible());
    QVERIFY(page->Grid()->hasFocus());
    QCOMPARE(modes->count(), 6); // 9 is gone from the list with the value

    auto aio = Analog(kModelAio24);
    page->SetStation(aio.get());
    ClickCell(page->Grid(), 6, 12);
    QComboBox* outputs = FindById<QComboBox>(page, CBaseConfig::kIdOutputModeList);
    QTest::keyClick(outputs, Qt::Key_Home);
    QCOMPARE(aio->m_group[2].mode[11], std::int16_t(0));

    CKelIOData io;
    page->SetStation(&io);
    ClickCell(page->Grid(), 0, 16);
    QComboBox* onOff = FindById<QComboBox>(page, CBaseConfig::kIdOnOffList);
    QTest::keyClick(onOff, Qt::Key_End);
    QCOMPARE(io.m_yConfig[15], std::uint16_t(1));
    QCOMPARE(page->Grid()->item(0, 16)->text(), QString("1: ON"));
}

// The value a list row of the grid edits, in the object: analog rows 1 and 6 are the modes of
// the main group and of the extension (inputs for a KX-AI24, outputs for a KX-AIO24); the digital
// row 0 the outputs' states.
int GridListValue(CQorDataBase* d, int row, int column) {
    if (auto* io = dynamic_cast<CKelIOData*>(d))
        return io->m_yConfig[column - 1];
    auto* ad = static_cast<CKelADData*>(d);
    const int group = row < 5 ? 0 : ad->m_nModel == kModelAio24 ? 2 : 1;
    return ad->m_group[group].mode[column - 1];
}

void SetGridListValue(CQorDataBase* d, int row, int column, int value) {
    if (auto* io = dynamic_cast<CKelIOData*>(d)) {
        io->m_yConfig[column - 1] = static_cast<std::uint16_t>(value);
        return;
    }
    auto* ad = static_cast<CKelADData*>(d);
    const int group = row < 5 ? 0 : ad->m_nModel == kModelAio24 ? 2 : 1;
    ad->m_group[group].mode[column - 1] = static_cast<std::int16_t>(value);
}

void TestConfigPages::gridValuesNotInTheirListAreKept_data() {
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("listId");
    QTest::addColumn<int>("items"); // the list's own items
    QTest::newRow("input mode 9") << int(kModelAi12) << 1 << 3 << 9 << int(CBaseConfig::kIdModeList) << 6;
    QTest::newRow("extension input mode -1")
        << int(kModelAi24) << 6 << 12 << -1 << int(CBaseConfig::kIdModeList) << 6;
    QTest::newRow("output mode 3")
        << int(kModelAio24) << 6 << 2 << 3 << int(CBaseConfig::kIdOutputModeList) << 3;
    QTest::newRow("output state 5")
        << int(kModelDio32) << 0 << 9 << 5 << int(CBaseConfig::kIdOnOffList) << 2;
}

// A value that the row's list does not hold is shown as itself, and the station keeps it while
// the list is opened and left, or the value is picked again; only another item replaces it.
void TestConfigPages::gridValuesNotInTheirListAreKept() {
    QFETCH(int, model);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, value);
    QFETCH(int, listId);
    QFETCH(int, items);
    GuiTestEnv env;
    TestLanguage lang;
    auto* page = new CBaseConfig(lang.Loc());
    Window win(page);
    QVERIFY(win.Active());
    std::unique_ptr<CQorDataBase> data = CreateStationData(static_cast<std::uint16_t>(model));
    data->m_nModel = static_cast<std::uint16_t>(model);
    SetGridListValue(data.get(), row, column, value);
    page->SetStation(data.get());
    QTableWidget* grid = page->Grid();
    auto* list = FindById<QComboBox>(page, listId);
    QCOMPARE(grid->item(row, column)->text(), NotInList(lang, value));

    // Opened on the cell, the list shows the value too; left, it stores nothing.
    ClickCell(grid, row, column);
    QVERIFY(list->isVisible());
    QCOMPARE(list->currentText(), NotInList(lang, value));
    QCOMPARE(list->count(), items + 1);
    QTest::mouseClick(win.outside, Qt::LeftButton);
    Settle();
    QVERIFY(!list->isVisible());
    QCOMPARE(GridListValue(data.get(), row, column), value);

    // Picked again, it is stored again as it is, whatever the words around it.
    ClickCell(grid, row, column);
    PickShown(list);
    QCOMPARE(GridListValue(data.get(), row, column), value);
    QCOMPARE(grid->item(row, column)->text(), NotInList(lang, value));

    // Another item replaces it, and the list offers its own items only from then on.
    ClickCell(grid, row, column);
    QTest::keyClick(list, Qt::Key_Home);
    QCOMPARE(GridListValue(data.get(), row, column), 0);
    QCOMPARE(grid->item(row, column)->text(), list->itemText(0));
    ClickCell(grid, row, column);
    QCOMPARE(list->count(), items);
    QCOMPARE(list->currentIndex(), 0);
}

void TestConfigPages::editorSitsOnItsCellInBothLanguages() {
    for (bool english : {false, true}) {
        GuiTestEnv env;
        TestLanguage lang(english);
        auto* page = new CBaseConfig(lang.Loc());
        Window win(page);
        QVERIFY(win.Active());
        auto data = Analog(kModelAi24);
        page->SetStation(data.get());
        CLabelGrid* grid = page->Grid();

        // Labels and list texts are whole: the label column keeps its width and a longer text
        // takes more lines; an opened list is wide enough for its items.
        QCOMPARE(grid->columnWidth(0), 120);
        for (int r = 0; r < grid->rowCount(); ++r)
            QVERIFY2(static_cast<QAbstractItemView*>(grid)->sizeHintForRow(r) <= grid->rowHeight(r),
                     qPrintable(grid->item(r, 0)->text()));
        const QFontMetrics fm = grid->fontMetrics();
        QComboBox* modes = FindById<QComboBox>(page, CBaseConfig::kIdModeList);
        for (int i = 0; i < modes->count(); ++i)
            QVERIFY(fm.horizontalAdvance(modes->itemText(i)) < modes->view()->minimumWidth());

        // Scrolled to a far cell, the editor covers exactly that cell.
        for (auto [row, column] : {std::pair{9, 12}, std::pair{6, 11}, std::pair{2, 1}}) {
            if (column == 1)
                page->StartEdit(row, column); // scrolled right: column 1 is out of sight
            else
                ClickCell(grid, row, column);
            QWidget* editor = row == 6 ? static_cast<QWidget*>(modes) : page->NumberEditor();
            QVERIFY(editor->isVisible());
            const QRect cell = grid->visualRect(grid->model()->index(row, column));
            QVERIFY(cell.contains(editor->geometry()));
            // Not under the row labels, which stay in place.
            QVERIFY(editor->geometry().left() >= grid->columnWidth(0));
            QVERIFY(grid->LabelColumn()->isVisible());
            QVERIFY(editor->width() >= cell.width() - 1 && editor->height() >= cell.height() - 1);
            QTest::keyClick(editor, Qt::Key_Up); // leave without changes
        }
    }
}

void TestConfigPages::networkPageShowsDefaults() {
    GuiTestEnv env;
    TestLanguage lang;
    CEthConfig page(lang.Loc());
    auto data = Analog(kModelAi12);
    page.SetStation(data.get());
    QCOMPARE(FindById<QComboBox>(&page, CEthConfig::kIdProtocol)->currentText(),
             QString("Modbus TCP"));
    QCOMPARE(FindById<QComboBox>(&page, CEthConfig::kIdMode)->currentIndex(), 0);
    QCOMPARE(FindById<CIpAddressEdit>(&page, CEthConfig::kIdOwnIp)->Text(),
             QString("192.168.1.100"));
    QCOMPARE(FindById<CIpAddressEdit>(&page, CEthConfig::kIdMask)->Text(),
             QString("255.255.255.0"));
    QCOMPARE(FindById<CIpAddressEdit>(&page, CEthConfig::kIdGateway)->Text(),
             QString("192.168.1.1"));
    QCOMPARE(FindById<QLineEdit>(&page, CEthConfig::kIdOwnPort)->text(), QString("8080"));
    auto* remoteIp = FindById<CIpAddressEdit>(&page, CEthConfig::kIdRemoteIp);
    auto* remotePort = FindById<QLineEdit>(&page, CEthConfig::kIdRemotePort);
    QCOMPARE(remoteIp->Text(), QString("192.168.1.200"));
    QCOMPARE(remotePort->text(), QString("8080"));
    QVERIFY(!remoteIp->isEnabled());
    QVERIFY(!remotePort->isEnabled());
    QCOMPARE(FindById<QLineEdit>(&page, CEthConfig::kIdDelay)->text(), QString("2"));
    QVERIFY(!FindById<QComboBox>(&page, CEthConfig::kIdFilter)->isVisibleTo(&page));

    // Read from a module: high byte 2 is no protocol of the list, low byte 7 no mode; each is
    // shown as itself.
    data->m_net.words[0] = 0x0207;
    data->m_net.words[13] = 65535;
    page.SetStation(data.get());
    QCOMPARE(FindById<QComboBox>(&page, CEthConfig::kIdProtocol)->currentText(), NotInList(lang, 2));
    QCOMPARE(FindById<QComboBox>(&page, CEthConfig::kIdMode)->currentText(), NotInList(lang, 7));
    QCOMPARE(FindById<QLineEdit>(&page, CEthConfig::kIdOwnPort)->text(), QString("65535"));
    // Another station's values replace them.
    auto plain = Analog(kModelAi12);
    page.SetStation(plain.get());
    QCOMPARE(FindById<QComboBox>(&page, CEthConfig::kIdProtocol)->currentIndex(), 1);
    QCOMPARE(FindById<QComboBox>(&page, CEthConfig::kIdProtocol)->count(), 2);
    QCOMPARE(FindById<QComboBox>(&page, CEthConfig::kIdMode)->count(), 3);
}

void TestConfigPages::networkModeAndProtocolWords() {
    GuiTestEnv env;
    TestLanguage lang;
    auto* page = new CEthConfig(lang.Loc());
    Window win(page);
    QVERIFY(win.Active());
    auto data = Analog(kModelAi12);
    page->SetStation(data.get());
    auto* protocol = FindById<QComboBox>(page, CEthConfig::kIdProtocol);
    auto* mode = FindById<QComboBox>(page, CEthConfig::kIdMode);

    mode->setFocus();
    QTest::keyClick(mode, Qt::Key_Down); // TCP client
    QCOMPARE(data->m_net.words[0], std::uint16_t(0x0102));
    QVERIFY(FindById<CIpAddressEdit>(page, CEthConfig::kIdRemoteIp)->isEnabled());
    QVERIFY(FindById<QLineEdit>(page, CEthConfig::kIdRemotePort)->isEnabled());

    protocol->setFocus();
    QTest::keyClick(protocol, Qt::Key_Up); // "Modbus"
    QTest::keyClick(mode, Qt::Key_End);    // UDP server
    QCOMPARE(data->m_net.words[0], std::uint16_t(0x0003));
    QVERIFY(!FindById<QLineEdit>(page, CEthConfig::kIdRemotePort)->isEnabled());

    // A byte that its list does not hold stays in word 0 while the other list is changed, and
    // when it is picked again; picking a mode of the list replaces it.
    data->m_net.words[0] = 0x0207;
    page->SetStation(data.get());
    QTest::keyClick(protocol, Qt::Key_Home); // "Modbus"
    QCOMPARE(data->m_net.words[0], std::uint16_t(0x0007));
    PickShown(mode);
    QCOMPARE(data->m_net.words[0], std::uint16_t(0x0007));
    QCOMPARE(mode->currentText(), NotInList(lang, 7));
    mode->setFocus();
    QTest::keyClick(mode, Qt::Key_Home); // TCP server
    QCOMPARE(data->m_net.words[0], std::uint16_t(0x0001));
    QCOMPARE(mode->count(), 3);
}

void TestConfigPages::networkNumberChecks() {
    GuiTestEnv env;
    TestLanguage lang;
    auto* hub = new CConfigHub(lang.Loc());
    Window win(hub);
    QVERIFY(win.Active());
    auto data = Analog(kModelAi12);
    hub->SetStation(data.get());
    hub->setCurrentIndex(1);
    CEthConfig* page = hub->EthPage();
    auto* delay = FindById<QLineEdit>(page, CEthConfig::kIdDelay);
    auto* ownPort = FindById<QLineEdit>(page, CEthConfig::kIdOwnPort);

    // A long delay goes in and comes back unchanged.
    QTest::mouseClick(delay, Qt::LeftButton);
    delay->selectAll();
    QTest::keyClicks(delay, "40000");
    QTest::mouseClick(ownPort, Qt::LeftButton);
    Settle();
    QCOMPARE(data->m_replyDelay, std::uint16_t(40000));
    hub->SetStation(data.get());
    QCOMPARE(delay->text(), QString("40000"));

    struct Case {
        QLineEdit* edit;
        const char* typed;
        const char* message;
    };
    for (const Case& c :
         {Case{ownPort, "65536", "请输入 0 到 65535 之间的整数。"},
          Case{delay, "1", "请输入 2 到 65535 之间的整数。"}, Case{ownPort, "", "请输入整数。"}}) {
        env.Boxes().asked.clear();
        c.edit->setFocus();
        Settle();
        c.edit->selectAll();
        if (*c.typed)
            QTest::keyClicks(c.edit, c.typed);
        else
            QTest::keyClick(c.edit, Qt::Key_Backspace);
        QTest::mouseClick(win.outside, Qt::LeftButton);
        Settle();
        QCOMPARE(env.Boxes().asked.size(), size_t(1));
        QCOMPARE(env.Boxes().asked[0].text, QString(c.message));
        QVERIFY(c.edit->hasFocus());
        QVERIFY(page->IsInvalid());
        // Neither another tab nor another station while the value is refused.
        hub->setCurrentIndex(0);
        QCOMPARE(hub->currentIndex(), 1);
        QVERIFY(!hub->IsPageValid());
        QVERIFY(c.edit->hasFocus());
        // Corrected, it is stored.
        c.edit->selectAll();
        QTest::keyClicks(c.edit, "9000");
        QVERIFY(hub->IsPageValid());
    }
    QCOMPARE(data->m_net.words[13], std::uint16_t(9000));
    QCOMPARE(data->m_replyDelay, std::uint16_t(9000));
}

void TestConfigPages::networkFilterListOfDigitalModel() {
    GuiTestEnv env;
    TestLanguage lang;
    auto* page = new CEthConfig(lang.Loc());
    Window win(page);
    QVERIFY(win.Active());
    auto* filter = FindById<QComboBox>(page, CEthConfig::kIdFilter);
    CKelIOData io;
    page->SetStation(&io);
    QVERIFY(filter->isVisible());
    QCOMPARE(filter->currentText(), QString("8"));
    // A constant the list does not offer is shown as itself, not as an item that begins alike
    // ("16" for 1): that one would not be what the download sends.
    for (const int value : {1, 20}) {
        io.m_filter = static_cast<std::uint16_t>(value);
        page->SetStation(&io);
        QCOMPARE(filter->currentText(), NotInList(lang, value));
    }
    PickShown(filter);
    QCOMPARE(io.m_filter, std::uint16_t(20));
    io.m_filter = 0;
    page->SetStation(&io);
    QCOMPARE(filter->currentText(), QString("0"));
    QCOMPARE(filter->count(), 7);

    filter->setFocus();
    QTest::keyClick(filter, Qt::Key_End);
    QCOMPARE(io.m_filter, std::uint16_t(64));

    auto ad = Analog(kModelAi12);
    page->SetStation(ad.get());
    QVERIFY(!filter->isVisible());
}

// Compare names the project's values as the pages show them: a value outside its list by the
// same number the page shows beside "not in the list", a list value by the page's item.
void TestConfigPages::compareWordsValuesAsThePagesShowThem() {
    GuiTestEnv env;
    TestLanguage lang;
    CBaseConfig channels(lang.Loc());
    CEthConfig network(lang.Loc());
    auto* filter = FindById<QComboBox>(&network, CEthConfig::kIdFilter);

    auto project = Analog(kModelAi12);
    auto module = Analog(kModelAi12);
    project->m_group[0].mode[0] = 9;
    module->m_group[0].mode[0] = 2;
    channels.SetStation(project.get());
    std::vector<SettingDifference> found = CompareStations(*project, *module, lang.Loc());
    QCOMPARE(found.size(), std::size_t(1));
    QCOMPARE(channels.Grid()->item(1, 1)->text(),
             NotInListText(lang.Loc(), QString::fromStdString(found[0].projectValue)));
    channels.SetStation(module.get());
    QCOMPARE(channels.Grid()->item(1, 1)->text(), QString::fromStdString(found[0].moduleValue));

    CKelIOData projectIo;
    CKelIOData moduleIo;
    projectIo.m_filter = 20;
    moduleIo.m_filter = 16;
    network.SetStation(&projectIo);
    found = CompareStations(projectIo, moduleIo, lang.Loc());
    QCOMPARE(found.size(), std::size_t(1));
    QCOMPARE(filter->currentText(),
             NotInListText(lang.Loc(), QString::fromStdString(found[0].projectValue)));
    network.SetStation(&moduleIo);
    QCOMPARE(filter->currentText(), QString::fromStdString(found[0].moduleValue));
}

void TestConfigPages::networkAddressIsStoredOnLeaving() {
    GuiTestEnv env;
    TestLanguage lang;
    auto* page = new CEthConfig(lang.Loc());
    Window win(page);
    QVERIFY(win.Active());
    CKelIOData io;
    page->SetStation(&io);
    auto* ownIp = FindById<CIpAddressEdit>(page, CEthConfig::kIdOwnIp);

    // Typing an address octet by octet: three digits or a dot move on.
    QTest::mouseClick(ownIp->Octet(0), Qt::LeftButton);
    ownIp->Octet(0)->selectAll();
    QTest::keyClicks(ownIp->Octet(0), "10.");
    QVERIFY(ownIp->Octet(1)->hasFocus());
    QTest::keyClicks(QApplication::focusWidget(), "300");
    QVERIFY(ownIp->Octet(2)->hasFocus());
    QTest::keyClicks(QApplication::focusWidget(), "7.");
    QTest::keyClicks(QApplication::focusWidget(), "9");
    Settle();
    QCOMPARE(io.m_net.words[9], std::uint16_t(192)); // still inside the control: not stored

    // 300 is refused on leaving, like a number out of range: a message, the focus back on it.
    QTest::mouseClick(win.outside, Qt::LeftButton);
    Settle();
    QCOMPARE(env.Boxes().asked.size(), std::size_t(1));
    QCOMPARE(env.Boxes().asked[0].text, QString("请输入 0 到 255 之间的整数。"));
    QVERIFY(ownIp->Octet(1)->hasFocus());
    QCOMPARE(ownIp->Octet(1)->selectedText(), QString("300"));
    QCOMPARE(io.m_net.words[9], std::uint16_t(192));

    QTest::keyClicks(ownIp->Octet(1), "30");
    QTest::mouseClick(win.outside, Qt::LeftButton);
    Settle();
    QCOMPARE(env.Boxes().asked.size(), std::size_t(1));
    QCOMPARE(ownIp->Text(), QString("10.30.7.9"));
    const std::uint16_t expected[] = {10, 30, 7, 9};
    for (int i = 0; i < 4; ++i)
        QCOMPARE(io.m_net.words[9 + i], expected[i]);
}

QTEST_MAIN(TestConfigPages)
#include "test_config_pages.moc"
