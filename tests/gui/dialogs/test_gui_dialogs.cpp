// The dialogs driven as a user drives them: keys and clicks on real widgets, a real settings file
// in a temporary config folder, real folders for the New Project dialog.

#include "common/AppEvents.h"
#include "common/OffListValue.h"
#include "common/QtText.h"
#include "data/CQorDataBase.h"
#include "dialogs/CAboutDlg.h"
#include "dialogs/CLockDlg.h"
#include "dialogs/CNetPortDlg.h"
#include "dialogs/CPrefsDlg.h"
#include "dialogs/CProjDlg.h"
#include "dialogs/CSerialDlg.h"
#include "dialogs/CSiteDlg.h"
#include "dialogs/CUserDlg.h"
#include "dialogs/DialogTestContext.h"
#include "i18n/FormatText.h"
#include "support/GuiTestBase.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QtTest>

#include <algorithm>

using namespace kel;

namespace {

// Records the login results the dialog posts to its owner.
class LoginOwner : public QObject {
public:
    // Each login result received, in order of arrival: the tests expect 1 for a successful login
    // and 0 when the dialog is left with Escape.
    std::vector<int> results;

protected:
    // Only the login-result event is taken: its WParam is stored as the result and the event is
    // marked handled. Any other event goes on to QObject so the object's normal events still work.
    bool event(QEvent* e) override {
        if (e->type() == static_cast<QEvent::Type>(kEventLoginResult)) {
            results.push_back(static_cast<int>(static_cast<AppEvent*>(e)->WParam()));
            return true;
        }
        return QObject::event(e);
    }
};

// A missing button fails the test with its id in the message and returns from this helper before
// any click.
void Click(QWidget* dialog, int id) {
    auto* button = FindById<QAbstractButton>(dialog, id);
    QVERIFY2(button, qPrintable(QString("no button %1").arg(id)));
    QTest::mouseClick(button, Qt::LeftButton);
}

// Replaces the field's text as a user would: focus, select all, Delete, then one character at a
// time, so the dialog sees every edit signal. An empty text leaves the field empty.
void TypeInto(QWidget* dialog, int id, const QString& text) {
    auto* edit = FindById<QLineEdit>(dialog, id);
    QVERIFY(edit);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    // Text beyond Latin-1 arrives as an input method commits it (Chinese is typed that way).
    for (QChar c : text) {
        // Characters below 0x80 are typed as key clicks; any other character, such as ü or a
        // Chinese character, is sent as one committed input-method event.
        if (c.unicode() < 0x80) {
            QTest::keyClicks(edit, QString(c));
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(QString(c));
            QCoreApplication::sendEvent(edit, &commit);
        }
    }
}

// Chooses an entry of a drop-down list with the keyboard, as a user does.
void Choose(QWidget* dialog, int id, int index) {
    // Home moves to the first entry and each Down one further, so index 3 takes Home and three
    // Downs; the final comparison checks that the combo box really reached the index.
    auto* combo = FindById<QComboBox>(dialog, id);
    QVERIFY(combo);
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Home);
    for (int i = 0; i < index; ++i)
        QTest::keyClick(combo, Qt::Key_Down);
    QCOMPARE(combo->currentIndex(), index);
}

// The dialogs show paths with native separators, so expected paths are converted the same way
// before comparing.
QString Native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// Builds present ports numbered as given, each with the path /dev/ttyUSBn, in the order given, so
// a test can list COM10 before COM1.
std::vector<SerialPortInfo> Ports(std::initializer_list<int> numbers) {
    std::vector<SerialPortInfo> ports;
    for (int n : numbers) {
        SerialPortInfo p;
        p.port = n;
        p.path = "/dev/ttyUSB" + std::to_string(n);
        p.present = true;
        ports.push_back(p);
    }
    return ports;
}

} // namespace

class TestGuiDialogs : public QObject {
    Q_OBJECT
private slots:
    // --- login and user management ---

    void loginWrongThenRight() {
        // A wrong password keeps the typed text, shows the error and posts nothing to the owner;
        // the default password then logs in as Administrator and posts 1.
        GuiTestEnv env;
        DialogTestContext t;
        LoginOwner owner;
        CLockDlg dlg(t.context, t.localizer, &owner);
        dlg.show();
        // The title is built from the built-in Chinese language that DialogTestContext loads.
        QCOMPARE(dlg.windowTitle(), QString::fromUtf8("KEL 助手 - 登录"));
        // A minimize box, and no maximize box on a dialog of fixed size.
        QVERIFY(dlg.windowFlags() & Qt::CustomizeWindowHint);
        QVERIFY(dlg.windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(!(dlg.windowFlags() & Qt::WindowMaximizeButtonHint));
        // A fresh machine: Administrator, and the note that the password is still the default.
        QCOMPARE(dlg.RoleIndex(), 0);
        QCOMPARE(dlg.Message(), t.Tip("password-default"));
        QVERIFY(FindById<QLabel>(&dlg, CLockDlg::kIdMessage)->isVisible());

        TypeInto(&dlg, CLockDlg::kIdPassword, "wrong-1");
        QTest::keyClick(FindById<QLineEdit>(&dlg, CLockDlg::kIdPassword), Qt::Key_Return);
        // The dialog posts its result to the owner, so pending events are processed before
        // owner.results is read.
        QCoreApplication::processEvents();
        QVERIFY(owner.results.empty());
        QCOMPARE(dlg.Message(), t.Tip("password-error"));
        QCOMPARE(FindById<QLineEdit>(&dlg, CLockDlg::kIdPassword)->text(), QString("wrong-1"));

        TypeInto(&dlg, CLockDlg::kIdPassword, ToQ(DialogTestContext::DefaultPassword()));
        Click(&dlg, CLockDlg::kIdLogin);
        QCoreApplication::processEvents();
        QCOMPARE(owner.results, std::vector<int>{1});
        // A successful login records the role that logged in, here 0 for Administrator.
        QCOMPARE(t.context.GetUserRole(), 0u);
    }

    // Operator gets its own password; the second SetPassword is there for its effect on the
    // recorded role, so that the dialog opens on Administrator rather than Operator.
    void loginRoleChangeEmptiesPasswordAndEscapeLeaves() {
        GuiTestEnv env;
        DialogTestContext t;
        QVERIFY(t.context.SetPassword(1, "operator-pw"));
        t.context.SetPassword(0, DialogTestContext::DefaultPassword()); // recorded role back to 0
        LoginOwner owner;
        CLockDlg dlg(t.context, t.localizer, &owner);
        dlg.show();
        TypeInto(&dlg, CLockDlg::kIdPassword, "nope");
        Click(&dlg, CLockDlg::kIdLogin);
        QCOMPARE(dlg.Message(), t.Tip("password-error"));

        // Choosing another role clears the password field and replaces the error with that role's
        // note.
        Choose(&dlg, CLockDlg::kIdRole, 1);
        QVERIFY(FindById<QLineEdit>(&dlg, CLockDlg::kIdPassword)->text().isEmpty());
        QCOMPARE(dlg.Message(), t.Tip("password-note")); // Operator has its own password

        TypeInto(&dlg, CLockDlg::kIdPassword, "operator-pw");
        Click(&dlg, CLockDlg::kIdLogin);
        QCoreApplication::processEvents();
        QCOMPARE(owner.results, std::vector<int>{1});
        QCOMPARE(t.context.GetUserRole(), 1u); // the role that logged in is recorded

        // Escape on the dialog posts 0, after the 1 of the earlier login.
        QTest::keyClick(&dlg, Qt::Key_Escape);
        QCoreApplication::processEvents();
        QCOMPARE(owner.results, (std::vector<int>{1, 0}));
    }

    // A posted refresh-login event clears a half-typed password and brings back the
    // default-password note of a fresh store.
    void refreshEventEmptiesPassword() {
        GuiTestEnv env;
        DialogTestContext t;
        LoginOwner owner;
        CLockDlg dlg(t.context, t.localizer, &owner);
        dlg.show();
        TypeInto(&dlg, CLockDlg::kIdPassword, "secret");
        QCoreApplication::postEvent(&dlg, new AppEvent(kEventRefreshLogin));
        QCoreApplication::processEvents();
        QVERIFY(FindById<QLineEdit>(&dlg, CLockDlg::kIdPassword)->text().isEmpty());
        QCOMPARE(dlg.Message(), t.Tip("password-default"));
    }

    // Monitor is role index 2. The password abcd (four characters) is refused with the password
    // note and the default stays; abcde (five) is set and the dialog stays open. Switching role
    // afterwards clears the message.
    void userManagementRules() {
        GuiTestEnv env;
        DialogTestContext t;
        {
            CUserDlg dlg(t.context, t.localizer, nullptr);
            dlg.show();
            QVERIFY(FindById<QComboBox>(&dlg, CUserDlg::kIdRole)->isEnabled());
            Choose(&dlg, CUserDlg::kIdRole, 2);
            TypeInto(&dlg, CUserDlg::kIdPassword, "abcd");
            Click(&dlg, CUserDlg::kIdOk);
            QCOMPARE(dlg.Message(), t.Tip("password-note"));
            QVERIFY(t.context.IsDefaultPassword(2));
            TypeInto(&dlg, CUserDlg::kIdPassword, "abcde");
            Click(&dlg, CUserDlg::kIdOk);
            QCOMPARE(dlg.Message(), t.Tip("password-set-ok"));
            QVERIFY(dlg.isVisible()); // OK keeps the dialog open
            QVERIFY(t.context.VerifyPassword(2, "abcde"));
            Choose(&dlg, CUserDlg::kIdRole, 1);
            QVERIFY(dlg.Message().isEmpty());
        }
        // Setting the Monitor password recorded role 2: now only Close works.
        QCOMPARE(t.context.GetUserRole(), 2u);
        CUserDlg dlg(t.context, t.localizer, nullptr);
        dlg.show();
        QCOMPARE(FindById<QComboBox>(&dlg, CUserDlg::kIdRole)->currentIndex(), 2);
        QVERIFY(!FindById<QComboBox>(&dlg, CUserDlg::kIdRole)->isEnabled());
        QVERIFY(!FindById<QLineEdit>(&dlg, CUserDlg::kIdPassword)->isEnabled());
        QVERIFY(!FindById<QPushButton>(&dlg, CUserDlg::kIdOk)->isEnabled());
        Click(&dlg, CUserDlg::kIdClose);
        // Close gives a rejected result even though a password was set in the first dialog.
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
    }

    // --- preferences ---

    void preferencesWithBuiltinLanguageOnly() {
        // With no language files in the program folder the list holds only the built-in language;
        // OK with it unchanged reports no change and returns the catalogue name DefaultLanguage.
        GuiTestEnv env;
        DialogTestContext t;
        CPrefsDlg dlg(t.context.GetLanguageNames(), t.context.GetLanguage(), t.localizer, nullptr);
        dlg.show();
        auto* list = FindById<QComboBox>(&dlg, CPrefsDlg::kIdLanguage);
        QCOMPARE(list->count(), 1);
        QCOMPARE(list->currentText(), QString::fromUtf8("简体中文"));
        Click(&dlg, CPrefsDlg::kIdOk);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QVERIFY(!dlg.LanguageChanged());
        QCOMPARE(dlg.ChosenName(), std::string("DefaultLanguage"));
    }

    // The built-in language is listed by its name in the language in use; choosing it stores
    // the catalogue name, which selects the built-in file at the next start.
    void preferencesNamesTheBuiltinLanguage_data() {
        // Columns: the language the program runs in, how the built-in entry is labelled in that
        // language, the entry picked, and the name that is stored.
        QTest::addColumn<QString>("running");
        QTest::addColumn<QString>("builtinShown");
        QTest::addColumn<QString>("switchTo");
        QTest::addColumn<QString>("storedAfter");
        QTest::newRow("Chinese program")
            << "DefaultLanguage" << QString::fromUtf8("简体中文") << "English"
            << "English";
        QTest::newRow("English program") << "English"
                                         << "Chinese (built-in)"
                                         << "Chinese (built-in)"
                                         << "DefaultLanguage";
    }
    void preferencesNamesTheBuiltinLanguage() {
        QFETCH(QString, running);
        QFETCH(QString, builtinShown);
        QFETCH(QString, switchTo);
        QFETCH(QString, storedAfter);
        GuiTestEnv env;
        DialogTestContext t;
        t.AddLanguage("DefLang.xml");
        t.AddLanguage("English.xml");
        // Restarting the context makes it find the copied language files; the second restart lets
        // the stored running language take effect before the dialog reads the names.
        t.context.Release();
        t.Start();
        t.context.SetLanguage(FromQ(running));
        t.context.Release();
        t.Start();

        CPrefsDlg dlg(t.context.GetLanguageNames(), t.context.GetLanguage(), t.localizer, nullptr);
        dlg.show();
        auto* list = FindById<QComboBox>(&dlg, CPrefsDlg::kIdLanguage);
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->itemText(0), builtinShown);
        QCOMPARE(list->itemText(1), QString("English"));
        // The list holds the built-in entry first and English second, and opens on the running
        // one.
        QCOMPARE(list->currentIndex(), running == "English" ? 1 : 0);
        list->setCurrentIndex(list->findText(switchTo));
        Click(&dlg, CPrefsDlg::kIdOk);
        QVERIFY(dlg.LanguageChanged());
        QCOMPARE(ToQ(dlg.ChosenName()), storedAfter);

        // Stored as the frame stores it; the next start loads that language's file.
        t.context.SetLanguage(dlg.ChosenName());
        // A restart after storing the choice shows which file is then loaded: English.xml for
        // English, DefLang.xml for the built-in language.
        t.context.Release();
        t.Start();
        QCOMPARE(ToQ(t.context.GetLanguage()), storedAfter);
        QCOMPARE(ToQ(t.context.GetCurrentLanguageFile()),
                 storedAfter == "English" ? QString("English.xml") : QString("DefLang.xml"));
    }

    // The current name ENGLISH matches two entries if case is ignored; the dialog opens on the
    // later one, index 2. Picking index 1 then counts as a change although the two names differ
    // only in case.
    void preferencesPicksTheLastOfEqualNames() {
        GuiTestEnv env;
        DialogTestContext t;
        CPrefsDlg dlg({"DefaultLanguage", "English", "english"}, "ENGLISH", t.localizer, nullptr);
        dlg.show();
        QCOMPARE(dlg.OpeningIndex(), 2);
        Choose(&dlg, CPrefsDlg::kIdLanguage, 1);
        Click(&dlg, CPrefsDlg::kIdOk);
        QVERIFY(dlg.LanguageChanged());
        QCOMPARE(dlg.ChosenName(), std::string("English"));
    }

    // --- serial settings ---

    void serialOpensOnTheRecord_data() {
        // Columns: the record's port and bit rate, the first word expected in the port box, and
        // the text expected in the bit-rate box.
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("baud");
        QTest::addColumn<QString>("portText");
        QTest::addColumn<QString>("baudText");
        QTest::newRow("present port, listed baud") << 5 << 9600 << "COM5"
                                                   << "9600";
        // COM1 must not pick COM10, whatever the order of the list.
        QTest::newRow("COM1 beside COM10") << 1 << 19200 << "COM1"
                                           << "19200";
        // A bit rate the list does not offer is shown as itself, beside the list's own.
        QTest::newRow("absent port, unlisted baud")
            << 7 << 1200 << "" << QString::fromUtf8("1200（不在列表中）");
        // Not taken for the item it begins (9600).
        QTest::newRow("baud that begins a listed one")
            << 5 << 960 << "COM5" << QString::fromUtf8("960（不在列表中）");
    }
    // The ports are given as 10, 1, 5. The port box starts with COMn and contains the device path;
    // a port that is not present leaves the box's first word empty. The bit-rate list holds seven
    // rates, and a rate it lacks adds an eighth entry marked as not in the list.
    void serialOpensOnTheRecord() {
        QFETCH(int, port);
        QFETCH(int, baud);
        QFETCH(QString, portText);
        QFETCH(QString, baudText);
        GuiTestEnv env;
        DialogTestContext t;
        SerialSettings record;
        record.Port = port;
        record.BaudRate = baud;
        CSerialDlg dlg(record, Ports({10, 1, 5}), t.localizer, nullptr);
        dlg.show();
        const QString shown = FindById<QComboBox>(&dlg, CSerialDlg::kIdPort)->currentText();
        // section takes the text up to the first space, which is COMn for a listed port.
        QCOMPARE(shown.section(' ', 0, 0), portText);
        if (!portText.isEmpty())
            QVERIFY(shown.contains(QString("ttyUSB%1").arg(port)));
        QCOMPARE(FindById<QComboBox>(&dlg, CSerialDlg::kIdBaud)->currentText(), baudText);
        // A listed rate is shown as the bare number, so a plain-number text means no extra entry
        // was added.
        const bool listed = QString::number(baud) == baudText;
        QCOMPARE(FindById<QComboBox>(&dlg, CSerialDlg::kIdBaud)->count(), listed ? 7 : 8);
    }

    // Settings of the project that the lists do not offer (a project from elsewhere, a hand-made
    // file) are shown as themselves and come back unchanged from OK; what the user picks replaces
    // them.
    void serialKeepsSettingsTheListsDoNotHold() {
        // Bit rate, parity, stop bits and mode are all values the lists do not offer, so each box
        // shows its value with the not-in-list text.
        GuiTestEnv env;
        DialogTestContext t;
        SerialSettings record;
        record.Port = 2;
        record.BaudRate = 1200;
        record.Parity = 4;
        record.StopBit = 1; // one and a half
        record.Mode = 3;
        auto text = [&t](const char* shown) {
            return NotInListText(t.localizer, QString::fromUtf8(shown));
        };
        {
            CSerialDlg dlg(record, Ports({1, 2}), t.localizer, nullptr);
            dlg.show();
            QCOMPARE(FindById<QComboBox>(&dlg, CSerialDlg::kIdBaud)->currentText(), text("1200"));
            QCOMPARE(FindById<QComboBox>(&dlg, CSerialDlg::kIdParity)->currentText(), text("4"));
            QCOMPARE(FindById<QComboBox>(&dlg, CSerialDlg::kIdStop)->currentText(), text("1.5"));
            // Neither ASCII nor RTU is checked; instead one more visible radio button shows mode 3
            // and is checked.
            QVERIFY(!FindById<QRadioButton>(&dlg, CSerialDlg::kIdAscii)->isChecked());
            QVERIFY(!FindById<QRadioButton>(&dlg, CSerialDlg::kIdRtu)->isChecked());
            // The mode as a third choice beside ASCII and RTU.
            QList<QRadioButton*> shownModes;
            for (QRadioButton* b : dlg.findChildren<QRadioButton*>())
                if (b->isVisible() && b->isChecked())
                    shownModes << b;
            QCOMPARE(shownModes.size(), 1);
            QCOMPARE(shownModes[0]->text(), text("3"));
            Click(&dlg, CSerialDlg::kIdOk);
            QCOMPARE(dlg.result(), int(QDialog::Accepted));
            // OK without touching anything returns the record's values unchanged.
            QCOMPARE(dlg.BaudRate(), 1200);
            QCOMPARE(dlg.Parity(), 4);
            QCOMPARE(dlg.StopBits(), 1);
            QCOMPARE(dlg.Mode(), 3);
        }
        CSerialDlg dlg(record, Ports({1, 2}), t.localizer, nullptr);
        dlg.show();
        Choose(&dlg, CSerialDlg::kIdBaud, 2);   // 9600
        Choose(&dlg, CSerialDlg::kIdParity, 2); // even
        Choose(&dlg, CSerialDlg::kIdStop, 1);   // 2
        Click(&dlg, CSerialDlg::kIdAscii);
        // Picked, the lists hold their own items only.
        QCOMPARE(FindById<QComboBox>(&dlg, CSerialDlg::kIdBaud)->count(), 7);
        QCOMPARE(FindById<QComboBox>(&dlg, CSerialDlg::kIdParity)->count(), 3);
        QCOMPARE(FindById<QComboBox>(&dlg, CSerialDlg::kIdStop)->count(), 2);
        Click(&dlg, CSerialDlg::kIdOk);
        // The picked entries replace the record: 9600, parity 2, two stop bits and ASCII.
        QCOMPARE(dlg.BaudRate(), 9600);
        QCOMPARE(dlg.Parity(), 2);
        QCOMPARE(dlg.StopBits(), 2);
        QCOMPARE(dlg.Mode(), int(SerialSettings::kModeAscii));
    }

    // A port this user may not open is marked in the list, and its tooltip says how to get access;
    // it can still be chosen (the group may be joined before the next open).
    void serialMarksPortsTheUserMayNotOpen() {
        GuiTestEnv env;
        DialogTestContext t;
        std::vector<SerialPortInfo> ports = Ports({1, 2});
        ports[1].denied = true;
        SerialSettings record;
        record.Port = 2;
        CSerialDlg dlg(record, ports, t.localizer, nullptr);
        auto* list = FindById<QComboBox>(&dlg, CSerialDlg::kIdPort);
        // The mark is built from the localizer's own text so the expectation holds in any
        // language; the entry separates its parts with two spaces, and the tooltip puts name and
        // full path first and the access hint on a second line.
        const QString mark = "(" + ToQ(t.localizer.GetExtString("port-no-permission")) + ")";
        QVERIFY(!list->itemText(0).contains(mark));
        QCOMPARE(list->itemText(1), "COM2  ttyUSB2  " + mark);
        QCOMPARE(list->itemData(1, Qt::ToolTipRole).toString(),
                 "COM2  /dev/ttyUSB2\n" + ToQ(t.localizer.GetExtString("port-no-permission-tip")));
        QCOMPARE(list->currentIndex(), 1);
    }

    // A port the system names is listed by that name (Windows: as Device Manager shows it); its
    // tooltip keeps the device's path and adds the maker. A port without a name keeps its path.
    void serialShowsTheSystemsNamesOfPorts() {
        // Port 5 carries a Windows-style device path, a friendly name and a maker, while port 3
        // has only its path.
        GuiTestEnv env;
        DialogTestContext t;
        std::vector<SerialPortInfo> ports = Ports({3, 5});
        ports[1].path = "\\\\.\\COM5";
        ports[1].friendlyName = "USB Serial Port (COM5)";
        ports[1].maker = "FTDI";
        SerialSettings record;
        record.Port = 5;
        CSerialDlg dlg(record, ports, t.localizer, nullptr);
        auto* list = FindById<QComboBox>(&dlg, CSerialDlg::kIdPort);
        // Without a friendly name the entry shows the path without /dev/; with one the name
        // replaces the path in the entry, while the tooltip lists path, name and maker on separate
        // lines.
        QCOMPARE(list->itemText(0), QString("COM3  ttyUSB3"));
        QCOMPARE(list->itemText(1), QString("COM5  USB Serial Port (COM5)"));
        QCOMPARE(list->itemData(1, Qt::ToolTipRole).toString(),
                 QString("COM5  \\\\.\\COM5\nUSB Serial Port (COM5)\nFTDI"));
        QCOMPARE(list->currentIndex(), 1);

        // A USB adapter that holds replies back says so, and its tooltip how to lower it.
        ports = Ports({1, 2});
        ports[0].latencyMs = 1;
        ports[1].latencyMs = 16;
        CSerialDlg slow(record, ports, t.localizer, nullptr);
        list = FindById<QComboBox>(&slow, CSerialDlg::kIdPort);
        const QString latency = ToQ(FormatText(t.localizer.GetExtString("port-latency"), {16}));
        QCOMPARE(list->itemText(0), QString("COM1  ttyUSB1"));
        QCOMPARE(list->itemText(1),
                 "COM2  ttyUSB2  (" +
                     ToQ(FormatText(t.localizer.GetExtString("port-latency-short"), {16})) + ")");
        QCOMPARE(list->itemData(1, Qt::ToolTipRole).toString(),
                 "COM2  /dev/ttyUSB2\n" + latency + "\n" +
                     ToQ(t.localizer.GetExtString("port-latency-hint")));
    }

    // Network ports are listed with their endpoint, whole in the box and in the entry's tooltip;
    // Add Network Port enters one through the caller (the port map) and selects it. A gateway
    // sets its serial side itself: its line settings and framing are greyed; a device server's
    // describe the far line and stay.
    void serialAddsNetworkPorts() {
        // The callback stands in for the port map: it records each endpoint and returns the number
        // to list the port under, and the last step shows that 0 is treated as a failure to store
        // it.
        GuiTestEnv env;
        DialogTestContext t;
        auto ext = [&t](const char* key) { return ToQ(t.localizer.GetExtString(key)); };
        std::vector<SerialPortInfo> ports = Ports({1});
        SerialPortInfo tunnel;
        tunnel.port = 4;
        tunnel.path = "tcp://10.0.0.5:4001";
        tunnel.present = tunnel.network = true;
        ports.push_back(tunnel);
        SerialSettings record;
        record.Port = 4;
        std::vector<std::string> added;
        // The number the next added port is listed under, so the new entry becomes COM12.
        int answer = 12;
        CSerialDlg dlg(record, ports, t.localizer, nullptr, [&](const std::string& endpoint) {
            added.push_back(endpoint);
            return answer;
        });
        dlg.show();
        auto* list = FindById<QComboBox>(&dlg, CSerialDlg::kIdPort);
        QWidget* line[] = {FindById<QComboBox>(&dlg, CSerialDlg::kIdBaud),
                           FindById<QComboBox>(&dlg, CSerialDlg::kIdParity),
                           FindById<QComboBox>(&dlg, CSerialDlg::kIdStop),
                           FindById<QRadioButton>(&dlg, CSerialDlg::kIdAscii),
                           FindById<QRadioButton>(&dlg, CSerialDlg::kIdRtu)};
        // True only when every line control is enabled; lineGreyed checks the opposite, so a mixed
        // state fails both.
        auto lineEnabled = [&line] {
            return std::all_of(std::begin(line), std::end(line),
                               [](QWidget* w) { return w->isEnabled(); });
        };
        auto lineGreyed = [&line] {
            return std::none_of(std::begin(line), std::end(line),
                                [](QWidget* w) { return w->isEnabled(); });
        };
        // The box's room for text: its width less the frame and arrow a style draws around it.
        auto showsWhole = [list] {
            QStyleOptionComboBox option;
            option.initFrom(list);
            option.editable = false;
            const QRect text = list->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                             QStyle::SC_ComboBoxEditField, list);
            // The whole current text fits when its pixel width is no more than the edit field's
            // width.
            return text.width() >= list->fontMetrics().horizontalAdvance(list->currentText());
        };
        // The record's port 4 is the network entry, so it is current, and the box's own tooltip
        // repeats its full text.
        QCOMPARE(list->currentText(), QString("COM4  tcp://10.0.0.5:4001"));
        QCOMPARE(list->toolTip(), QString("COM4  tcp://10.0.0.5:4001"));
        QCOMPARE(list->itemData(0, Qt::ToolTipRole).toString(), QString("COM1  /dev/ttyUSB1"));
        QVERIFY(showsWhole());
        QVERIFY(lineEnabled());
        QCOMPARE(FindById<QPushButton>(&dlg, CSerialDlg::kIdAddNetwork)->text(),
                 ext("net-add-port"));

        // A host is needed; the port follows the kind; what is stored reads back as entered.
        OnNextDialog([&](QWidget* w) {
            // The network dialog opens with port 4001 for the first kind, and kind 1 sets 502. OK
            // with no host shows a message and keeps the dialog open. The host is then entered
            // with spaces around it, which the stored endpoint does not have.
            auto* net = qobject_cast<CNetPortDlg*>(w);
            QVERIFY(net);
            QCOMPARE(net->windowTitle(), ext("net-port-title"));
            QCOMPARE(FindById<QSpinBox>(net, CNetPortDlg::kIdPort)->value(), 4001);
            Choose(net, CNetPortDlg::kIdKind, 1);
            QCOMPARE(FindById<QSpinBox>(net, CNetPortDlg::kIdPort)->value(), 502);
            Click(net, CNetPortDlg::kIdOk);
            QCOMPARE(env.Boxes().asked.back().text, ext("net-host-missing"));
            QVERIFY(net->isVisible());
            FindById<QLineEdit>(net, CNetPortDlg::kIdHost)->setText(" gw-hall3 ");
            FindById<QSpinBox>(net, CNetPortDlg::kIdAllowance)->setValue(150);
            Click(net, CNetPortDlg::kIdOk);
        });
        Click(&dlg, CSerialDlg::kIdAddNetwork);
        // The endpoint is built as kind scheme, host, port and the allowance as a query; the
        // callback answered 12, so the new entry reads COM12.
        QCOMPARE(added, std::vector<std::string>{"modbus-tcp://gw-hall3:502?allowance=150"});
        const QString gateway("COM12  modbus-tcp://gw-hall3:502?allowance=150");
        QCOMPARE(list->currentText(), gateway);
        QCOMPARE(list->itemData(2, Qt::ToolTipRole).toString(), gateway);
        QCOMPARE(list->toolTip(), gateway);
        // The dialog grew with the longer entry.
        QVERIFY(showsWhole());
        // Unlike the device server at COM4, the gateway entry greys every line control; choosing
        // COM1 again enables them all.
        QVERIFY(lineGreyed());
        // Greyed, the framing still returns what the project holds.
        QVERIFY(FindById<QRadioButton>(&dlg, CSerialDlg::kIdRtu)->isChecked());
        Choose(&dlg, CSerialDlg::kIdPort, 0);
        QVERIFY(lineEnabled());

        // A host name that cannot be one is refused with the reason.
        OnNextDialog([&](QWidget* w) {
            // A host containing a slash is refused; only the text before the first % of the
            // message is compared, since the rest is filled in. Cancel then closes the dialog
            // without calling the callback, so added still holds one endpoint.
            FindById<QLineEdit>(w, CNetPortDlg::kIdHost)->setText("gw/hall3");
            Click(w, CNetPortDlg::kIdOk);
            QVERIFY(env.Boxes().asked.back().text.startsWith(
                ext("net-port-invalid").section('%', 0, 0)));
            QVERIFY(w->isVisible());
            Click(w, CNetPortDlg::kIdCancel);
        });
        Click(&dlg, CSerialDlg::kIdAddNetwork);
        QCOMPARE(added.size(), size_t(1));

        // The port map cannot be written: said, nothing listed.
        answer = 0;
        // With the answer 0 the dialog shows the store-failed message and lists nothing new,
        // leaving three entries.
        OnNextDialog([&](QWidget* w) {
            FindById<QLineEdit>(w, CNetPortDlg::kIdHost)->setText("10.0.0.9");
            Click(w, CNetPortDlg::kIdOk);
        });
        Click(&dlg, CSerialDlg::kIdAddNetwork);
        QCOMPARE(env.Boxes().asked.back().text, ext("net-port-store-failed"));
        QCOMPARE(list->count(), 3);
        // Index 2 is COM12 from the earlier add; OK returns it together with the RTU framing the
        // record holds.
        Choose(&dlg, CSerialDlg::kIdPort, 2);
        Click(&dlg, CSerialDlg::kIdOk);
        QCOMPARE(dlg.Port(), 12);
        QCOMPARE(dlg.Mode(), int(SerialSettings::kModeRtu));
    }

    // The line options belong to the port number: they follow the port chosen, what the user
    // set for one port stays while another is looked at, and OK returns only what changed.
    void serialLineOptionsFollowThePort() {
        // Options come with each port: COM1 has echo on, COM2 RS-485 with RTS on send and delays 2
        // and 3. Echo index 0 is auto, 1 on and 2 off, as the expected indices below show.
        GuiTestEnv env;
        DialogTestContext t;
        auto ext = [&t](const char* key) { return ToQ(t.localizer.GetExtString(key)); };
        std::vector<SerialPortInfo> ports = Ports({1, 2});
        ports[0].options.echo = EchoMode::kOn;
        ports[1].options.rs485 = Rs485Setting{Rs485Mode::kRtsOnSend, 2, 3};
        SerialPortInfo tunnel;
        tunnel.port = 4;
        tunnel.path = "tcp://10.0.0.5:4001";
        tunnel.present = tunnel.network = true;
        ports.push_back(tunnel);
        SerialSettings record;
        record.Port = 1;
        CSerialDlg dlg(record, ports, t.localizer, nullptr);
        dlg.show();
        auto* echo = FindById<QComboBox>(&dlg, CSerialDlg::kIdEcho);
        QCOMPARE(FindById<QLabel>(&dlg, CSerialDlg::kIdEchoLabel)->text(), ext("serial-echo"));
        QCOMPARE(echo->count(), 3);
        QCOMPARE(echo->itemText(0), ext("serial-echo-auto"));
        QCOMPARE(echo->currentIndex(), 1);
        // Where the dialog offers no RS-485 setting its combo box is not created, and the rest of
        // the test is skipped.
        if (!CSerialDlg::OffersRs485()) {
            QVERIFY(!FindById<QComboBox>(&dlg, CSerialDlg::kIdRs485));
            return;
        }
        auto* rs485 = FindById<QComboBox>(&dlg, CSerialDlg::kIdRs485);
        auto* before = FindById<QSpinBox>(&dlg, CSerialDlg::kIdRs485Before);
        auto* after = FindById<QSpinBox>(&dlg, CSerialDlg::kIdRs485After);
        QCOMPARE(rs485->currentIndex(), 0);
        QVERIFY(!before->isEnabled()); // no delays with the mode off

        Choose(&dlg, CSerialDlg::kIdPort, 1); // COM2
        QCOMPARE(echo->currentIndex(), 0);
        QCOMPARE(rs485->currentIndex(), 1);
        QCOMPARE(before->value(), 2);
        QCOMPARE(after->value(), 3);
        QVERIFY(before->isEnabled() && rs485->isEnabled());
        Choose(&dlg, CSerialDlg::kIdEcho, 2); // off, for COM2
        Choose(&dlg, CSerialDlg::kIdPort, 0);
        QCOMPARE(echo->currentIndex(), 1); // COM1 still on
        Choose(&dlg, CSerialDlg::kIdPort, 2); // the device server: its line may echo, but it has
        QVERIFY(echo->isEnabled());           // no UART here
        QVERIFY(!rs485->isEnabled() && !before->isEnabled());
        Choose(&dlg, CSerialDlg::kIdPort, 1);
        QCOMPARE(echo->currentIndex(), 2); // kept
        after->setValue(7);
        Click(&dlg, CSerialDlg::kIdOk);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(dlg.Port(), 2);
        // Only COM2's options changed (echo off, after-send delay 7), so the map holds one entry
        // keyed by port number 2; COM1 was only looked at.
        QCOMPARE(int(dlg.ChangedOptions().size()), 1);
        const PortOptions changed = dlg.ChangedOptions().at(2);
        QCOMPARE(changed.echo, EchoMode::kOff);
        QCOMPARE(changed.rs485.mode, Rs485Mode::kRtsOnSend);
        QCOMPARE(changed.rs485.delayAfterSendMs, 7);

        // Defaults puts the options back too.
        CSerialDlg again(record, ports, t.localizer, nullptr);
        again.show();
        // Defaults sets COM1's echo back to auto, which differs from its stored on, so the change
        // map holds COM1 with default PortOptions.
        Click(&again, CSerialDlg::kIdDefaults);
        QCOMPARE(FindById<QComboBox>(&again, CSerialDlg::kIdEcho)->currentIndex(), 0);
        Click(&again, CSerialDlg::kIdOk);
        QCOMPARE(int(again.ChangedOptions().size()), 1);
        QVERIFY(again.ChangedOptions().at(1) == PortOptions());
    }

    // Record port 4 is not among ports 1 and 2, so no port is selected: OK shows the select-device
    // tip and keeps the dialog open until a port is chosen.
    void serialOkNeedsAPort() {
        GuiTestEnv env;
        DialogTestContext t;
        SerialSettings record;
        record.Port = 4;
        record.BaudRate = 1200;
        CSerialDlg dlg(record, Ports({1, 2}), t.localizer, nullptr);
        dlg.show();
        Click(&dlg, CSerialDlg::kIdOk);
        QCOMPARE(env.Boxes().asked.size(), size_t(1));
        QCOMPARE(env.Boxes().asked[0].text, t.Tip("tip-select-device"));
        QVERIFY(dlg.isVisible());
        Choose(&dlg, CSerialDlg::kIdPort, 1);
        Click(&dlg, CSerialDlg::kIdOk);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(dlg.Port(), 2);
        QCOMPARE(dlg.BaudRate(), 1200); // not in the list, and kept
    }

    // A record with ASCII, parity 2 and two stop bits. Defaults resets everything but the port,
    // which goes back to the record's COM5 even after COM1 was chosen.
    void serialDefaultsAndAscii() {
        GuiTestEnv env;
        DialogTestContext t;
        SerialSettings record;
        record.Port = 5;
        record.BaudRate = 57600;
        record.Parity = 2;
        record.StopBit = 2;
        record.SetMode(SerialSettings::kModeAscii);
        CSerialDlg dlg(record, Ports({1, 5}), t.localizer, nullptr);
        dlg.show();
        QVERIFY(FindById<QRadioButton>(&dlg, CSerialDlg::kIdAscii)->isChecked());
        QCOMPARE(FindById<QComboBox>(&dlg, CSerialDlg::kIdStop)->currentText(), QString("2"));
        Choose(&dlg, CSerialDlg::kIdPort, 0);
        Click(&dlg, CSerialDlg::kIdDefaults);
        // The port goes back to the record's; the rest to 19200, odd, one stop bit, RTU.
        QVERIFY(FindById<QComboBox>(&dlg, CSerialDlg::kIdPort)->currentText().startsWith("COM5"));
        QCOMPARE(FindById<QComboBox>(&dlg, CSerialDlg::kIdBaud)->currentText(), QString("19200"));
        QCOMPARE(FindById<QComboBox>(&dlg, CSerialDlg::kIdParity)->currentIndex(), 1);
        QCOMPARE(FindById<QComboBox>(&dlg, CSerialDlg::kIdStop)->currentText(), QString("1"));
        QVERIFY(FindById<QRadioButton>(&dlg, CSerialDlg::kIdRtu)->isChecked());
        // Cancel after Defaults: nothing is returned.
        Click(&dlg, CSerialDlg::kIdCancel);
        QCOMPARE(dlg.result(), int(QDialog::Rejected));

        // A second dialog from the same record: only the stop bits are changed, index 0 shown as 1
        // and returned as 0, and the other fields come back as recorded.
        CSerialDlg again(record, Ports({1, 5}), t.localizer, nullptr);
        again.show();
        Choose(&again, CSerialDlg::kIdStop, 0);
        Click(&again, CSerialDlg::kIdOk);
        QCOMPARE(again.Mode(), 0);
        QCOMPARE(again.Parity(), 2);
        QCOMPARE(again.StopBits(), 0);
        QCOMPARE(again.BaudRate(), 57600);
        QCOMPARE(again.Port(), 5);
    }

    // --- new project ---

    void projectPlaceStartsInDocumentsOrTheStoredFolder() {
        // The place starts in Documents when no folder is stored or the stored one does not exist,
        // and otherwise in the stored folder; either way it ends with a native separator.
        GuiTestEnv env;
        DialogTestContext t;
        const QString docs =
            Native(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
        {
            CProjDlg dlg(t.context, t.localizer, nullptr);
            QCOMPARE(FindById<QLineEdit>(&dlg, CProjDlg::kIdPath)->text(),
                     docs + QDir::separator());
        }
        t.context.SetRecentProjPath(FromQ(Native(env.ProjectsDir() + "/gone/")));
        {
            CProjDlg dlg(t.context, t.localizer, nullptr);
            QCOMPARE(FindById<QLineEdit>(&dlg, CProjDlg::kIdPath)->text(),
                     docs + QDir::separator());
        }
        t.context.SetRecentProjPath(FromQ(Native(env.ProjectsDir() + "/")));
        CProjDlg dlg(t.context, t.localizer, nullptr);
        dlg.show();
        auto* path = FindById<QLineEdit>(&dlg, CProjDlg::kIdPath);
        const QString base = Native(env.ProjectsDir() + "/");
        QCOMPARE(path->text(), base);
        TypeInto(&dlg, CProjDlg::kIdName, "Plant");
        // Typing a name appends it and a separator to the place, and clearing the name goes back
        // to the base.
        QCOMPARE(path->text(), base + "Plant" + QDir::separator());
        TypeInto(&dlg, CProjDlg::kIdName, "");
        QCOMPARE(path->text(), base);
        // The place cannot be typed into; it changes only through the name and Browse.
        QVERIFY(!path->isEnabled() || path->isReadOnly());
    }

    void projectValidation_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("refusal"); // empty: accepted
        QTest::addColumn<QString>("folder");  // the project folder made on acceptance
        QTest::newRow("spaces only") << "   "
                                     << "proj-name-empty"
                                     << "";
        QTest::newRow("leading dot") << ".plant"
                                     << "proj-name-invalid"
                                     << "";
        QTest::newRow("slash") << "a/b"
                               << "proj-name-invalid"
                               << "";
        QTest::newRow("colon") << "a:b"
                               << "proj-name-invalid"
                               << "";
        QTest::newRow("backslash") << "a\\b"
                                   << "proj-name-invalid"
                                   << "";
        QTest::newRow("star") << "a*b"
                              << "proj-name-invalid"
                              << "";
        QTest::newRow("bar") << "a|b"
                             << "proj-name-invalid"
                             << "";
        QTest::newRow("inner dot") << "plant.rev"
                                   << ""
                                   << "plant.rev";
        QTest::newRow("CJK") << QString::fromUtf8("工程") << "" << QString::fromUtf8("工程");
        QTest::newRow("trimmed") << " Plant "
                                 << ""
                                 << "Plant";
        // These two rows depend on the fixture below: Taken already holds a .kelproj file, and
        // Blocked is a plain file where the folder would have to be made.
        QTest::newRow("folder holds a project") << "Taken"
                                                << "proj-is-exists"
                                                << "";
        QTest::newRow("folder cannot be made") << "Blocked"
                                               << "proj-dir-createfailed"
                                               << "";
    }
    void projectValidation() {
        QFETCH(QString, name);
        QFETCH(QString, refusal);
        QFETCH(QString, folder);
        GuiTestEnv env;
        DialogTestContext t;
        const QDir projects(env.ProjectsDir());
        projects.mkpath("Taken");
        QFile taken(projects.filePath("Taken/other.kelproj"));
        QVERIFY(taken.open(QIODevice::WriteOnly));
        taken.close();
        QFile blocker(projects.filePath("Blocked")); // a file where the folder would go
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // Stored without a trailing separator; on acceptance it is stored again with one, as the
        // check below shows.
        t.context.SetRecentProjPath(FromQ(Native(env.ProjectsDir())));

        CProjDlg dlg(t.context, t.localizer, nullptr);
        dlg.show();
        TypeInto(&dlg, CProjDlg::kIdName, name);
        // Typed straight into the description, so Description() returns exactly this text.
        QTest::keyClicks(FindById<QPlainTextEdit>(&dlg, CProjDlg::kIdDescription), "line one");
        Click(&dlg, CProjDlg::kIdOk);
        if (refusal.isEmpty()) {
            QVERIFY(env.Boxes().asked.empty());
            QCOMPARE(dlg.result(), int(QDialog::Accepted));
            QCOMPARE(ToQ(dlg.Name()), folder);
            QCOMPARE(ToQ(dlg.Path()), Native(projects.filePath(folder)));
            QVERIFY(QFileInfo(projects.filePath(folder)).isDir());
            QCOMPARE(dlg.Description(), std::string("line one"));
            // Remembered for the next New Project, with its trailing separator.
            QCOMPARE(ToQ(t.context.GetRecentProjPath()), Native(env.ProjectsDir() + "/"));
            return;
        }
        QCOMPARE(env.Boxes().asked.size(), size_t(1));
        // The refusal column names a tip key, and the message must be that tip's text.
        QCOMPARE(env.Boxes().asked[0].text, t.Tip(refusal.toUtf8().constData()));
        QVERIFY(dlg.isVisible());
        QVERIFY(dlg.result() != int(QDialog::Accepted));
        // The focus goes to what must be corrected: the name, or Browse for the place.
        const int focusId =
            refusal.startsWith("proj-name") ? CProjDlg::kIdName : CProjDlg::kIdBrowse;
        QCOMPARE(dlg.focusWidget(), FindControl(&dlg, focusId));
    }

    void projectBrowse() {
        GuiTestEnv env;
        DialogTestContext t;
        t.context.SetRecentProjPath(FromQ(Native(env.ProjectsDir())));
        CProjDlg dlg(t.context, t.localizer, nullptr);
        dlg.show();
        TypeInto(&dlg, CProjDlg::kIdName, "P");
        Click(&dlg, CProjDlg::kIdBrowse); // cancelled: the place stays
        auto* path = FindById<QLineEdit>(&dlg, CProjDlg::kIdPath);
        QCOMPARE(path->text(), Native(env.ProjectsDir() + "/P/"));
        QDir(env.ProjectsDir()).mkpath("sub");
        // The queued path answers the next folder dialog; the name P stays and is appended below
        // the chosen folder.
        env.Boxes().paths.push_back(env.ProjectsDir() + "/sub");
        Click(&dlg, CProjDlg::kIdBrowse);
        QCOMPARE(path->text(), Native(env.ProjectsDir() + "/sub/P/"));
    }

    // --- station dialog ---

    void stationNumberChecks() {
        // Stations 5 and 7 exist. The add dialog has no minimize or maximize box, lists 31 numbers
        // and opens on 1 with KX-DIO32; number 5 is refused, 6 accepted, and a name of only spaces
        // comes back empty.
        GuiTestEnv env;
        DialogTestContext t;
        CSiteDlg::StationMap stations;
        stations[5] = CreateStationData(kModelAi24);
        stations[7] = CreateStationData(kModelDio32);
        {
            CSiteDlg dlg(stations, true, t.localizer, nullptr);
            dlg.show();
            QVERIFY(dlg.windowFlags() & Qt::CustomizeWindowHint);
            QVERIFY(!(dlg.windowFlags() &
                      (Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint)));
            QCOMPARE(FindById<QComboBox>(&dlg, CSiteDlg::kIdNumber)->count(), 31);
            QCOMPARE(FindById<QComboBox>(&dlg, CSiteDlg::kIdNumber)->currentText(), QString("1"));
            QCOMPARE(FindById<QComboBox>(&dlg, CSiteDlg::kIdModel)->currentText(),
                     QString("KX-DIO32"));
            Choose(&dlg, CSiteDlg::kIdNumber, 4); // 5: taken
            Click(&dlg, CSiteDlg::kIdOk);
            QCOMPARE(env.Boxes().asked.size(), size_t(1));
            QCOMPARE(env.Boxes().asked[0].text, t.Tip("site-num-exists"));
            QVERIFY(dlg.isVisible());
            // Index 5 is number 6, which no station holds.
            Choose(&dlg, CSiteDlg::kIdNumber, 5);
            TypeInto(&dlg, CSiteDlg::kIdName, "   ");
            Click(&dlg, CSiteDlg::kIdOk);
            QCOMPARE(dlg.result(), int(QDialog::Accepted));
            QCOMPARE(dlg.Number(), 6);
            QCOMPARE(dlg.Name(), std::string()); // only spaces: no name
        }
        env.Boxes().asked.clear();
        // The modify dialog (false) may keep the station's own number 5 without the taken check,
        // but moving it to 7 is refused with one message.
        CSiteDlg dlg(stations, false, t.localizer, nullptr);
        dlg.SetValues("KX-AI24", "5", "Pump");
        dlg.show();
        QCOMPARE(dlg.windowTitle(), t.Tip("modify-site-tip"));
        Click(&dlg, CSiteDlg::kIdOk); // keeps its own number: no test
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(dlg.ModelName(), std::string("KX-AI24"));
        QCOMPARE(dlg.Name(), std::string("Pump"));
        CSiteDlg taken(stations, false, t.localizer, nullptr);
        taken.SetValues("KX-AI24", "5", "Pump");
        taken.show();
        Choose(&taken, CSiteDlg::kIdNumber, 6); // 7: taken by another station
        Click(&taken, CSiteDlg::kIdOk);
        QCOMPARE(env.Boxes().asked.size(), size_t(1));
        QVERIFY(taken.isVisible());

        // A number beyond the list (from a project file made elsewhere) stays unless another
        // is picked.
        CSiteDlg far(stations, false, t.localizer, nullptr);
        // Number 40 lies beyond the 31 listed numbers; it is shown with the not-in-list text and
        // returned as 40 when OK is pressed without another choice.
        far.SetValues("KX-AI24", "40", "Far");
        far.show();
        QCOMPARE(FindById<QComboBox>(&far, CSiteDlg::kIdNumber)->currentText(),
                 NotInListText(t.localizer, "40"));
        Click(&far, CSiteDlg::kIdOk);
        QCOMPARE(far.result(), int(QDialog::Accepted));
        QCOMPARE(far.Number(), 40);
    }

    // The version label must hold the program's version string, the product label some text, and
    // the title the built-in language's About text.
    void aboutShowsTheVersion() {
        GuiTestEnv env;
        DialogTestContext t;
        CAboutDlg dlg(t.localizer, nullptr);
        QCOMPARE(FindById<QLabel>(&dlg, CAboutDlg::kIdVersion)->text(), QString("1.0.0.17"));
        QVERIFY(!FindById<QLabel>(&dlg, CAboutDlg::kIdProduct)->text().isEmpty());
        QCOMPARE(dlg.windowTitle(), QString::fromUtf8("关于..."));
    }
};

QTEST_MAIN(TestGuiDialogs)
#include "test_gui_dialogs.moc"
