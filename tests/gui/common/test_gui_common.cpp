/*
 * Checks the Qt adapters through which a localizer writes texts into widgets. A dialog target
 * finds controls by their control id anywhere below a dialog and sets each kind where it shows its
 * text, or sets a combo box's items. A menu target renames top-level menus by their position in
 * the bar and renames actions by command id. The last test drives GuiTestEnv's scripted message
 * boxes, which answer from a queue of buttons and record each question, and also checks the
 * environment's config folder and the UTF-8 round trip of ToQ and FromQ.
 */
#include "common/LocalizerAdapters.h"
#include "common/QtText.h"
#include "support/GuiTestBase.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QtTest>

using namespace kel;

class TestGuiCommon : public QObject {
    Q_OBJECT
private slots:
    // Each control kind takes the text where it shows it: a label's or button's text, a group
    // box's title, and a combo box's items, which replace the old entry rather than follow it (3
    // items, not 4).
    void dialogTargetFindsControlsById() {
        QDialog dlg;
        auto* label = new QLabel(&dlg);
        auto* button = new QPushButton(&dlg);
        auto* group = new QGroupBox(&dlg);
        auto* combo = new QComboBox(&dlg);
        // The label sits inside the group box, not directly in the dialog, so the lookup by id has
        // to search below the dialog's direct children.
        auto* nested = new QLabel(group);
        SetCtrlId(label, 1001);
        SetCtrlId(button, 1);
        SetCtrlId(group, 1002);
        SetCtrlId(combo, 1003);
        SetCtrlId(nested, 1004);
        combo->addItem("old");

        QtDialogTarget target(&dlg);
        target.SetTitle("登录");
        QVERIFY(target.HasControl(1004));
        QVERIFY(!target.HasControl(999));
        target.SetControlText(1001, "Password:");
        target.SetControlText(1, "OK");
        target.SetControlText(1002, "Group");
        target.SetControlText(1004, "inner");
        target.SetControlText(999, "nowhere"); // ignored
        target.SetControlList(1003, {"Administrator", "Operator", "Monitor"});

        QCOMPARE(dlg.windowTitle(), QString::fromUtf8("登录"));
        QCOMPARE(label->text(), QString("Password:"));
        QCOMPARE(button->text(), QString("OK"));
        QCOMPARE(group->title(), QString("Group"));
        QCOMPARE(nested->text(), QString("inner"));
        QCOMPARE(combo->count(), 3);
        QCOMPARE(combo->itemText(2), QString("Monitor"));
    }

    // Entry indices count the bar's top-level menus, so 1 is View and 5 lies beyond the two menus
    // and changes nothing. A command id shared by actions in different menus renames each of them,
    // including an action inside a submenu.
    void menuTargetRenamesEntriesAndCommands() {
        QMenuBar bar;
        QMenu* file = bar.addMenu("File");
        QMenu* view = bar.addMenu("View");
        QMenu* sub = file->addMenu("Sub");
        QAction* open = file->addAction("Open");
        QAction* deep = sub->addAction("Deep");
        QAction* twice = view->addAction("Same");
        SetCmdId(open, 57601);
        SetCmdId(deep, 32800);
        SetCmdId(twice, 57601);

        QtMenuTarget target(&bar);
        target.SetEntryText(1, "视图");
        target.SetEntryText(5, "ignored");
        target.SetCommandText(57601, "打开");
        target.SetCommandText(32800, "Deep!");
        QCOMPARE(view->title(), QString::fromUtf8("视图"));
        QCOMPARE(open->text(), QString::fromUtf8("打开"));
        QCOMPARE(twice->text(), QString::fromUtf8("打开"));
        QCOMPARE(deep->text(), QString("Deep!"));
        // File is entry 0 and keeps its title, which shows that SetEntryText(1) touched only the
        // second menu.
        QCOMPARE(file->title(), QString("File"));
    }

    // The button queue holds one Yes: the first question takes it and returns true, and the second
    // finds the queue empty and returns false. Both questions are recorded in order, and with no
    // queued path OpenFile returns an empty string.
    void scriptedBoxesAnswerAndRecord() {
        GuiTestEnv env;
        env.Boxes().buttons.push_back(QMessageBox::Yes);
        QVERIFY(MessageBoxes::Instance().AskYesNo(nullptr, "Kelbridge", "Save?"));
        QVERIFY(!MessageBoxes::Instance().AskYesNo(nullptr, "Kelbridge", "Again?"));
        QCOMPARE(env.Boxes().asked.size(), size_t(2));
        QCOMPARE(env.Boxes().asked[1].text, QString("Again?"));
        QVERIFY(MessageBoxes::Instance().OpenFile(nullptr, "", "", "").isEmpty());
        // GuiTestEnv points XDG_CONFIG_HOME at its own folder, so settings written by the code
        // under test land in the temporary config folder.
        QCOMPARE(qEnvironmentVariable("XDG_CONFIG_HOME"), env.ConfigDir());
        QCOMPARE(FromQ(ToQ("Grüße")), std::string("Grüße"));
    }
};

QTEST_MAIN(TestGuiCommon)
#include "test_gui_common.moc"
