// A manual harness, not a test: shows the compare dialog over a small main window, filled with
// the differences of one station per model, in a given language, and saves a screenshot of the
// screen. For looking at the dialog under Xvfb:
//
//   compare_gallery <out.png> <zh|en> [agree|sorted|interactive]

#include "../pages/TestLanguage.h"
#include "data/CKelADData.h"
#include "data/CKelIOData.h"
#include "dialogs/CCompareDlg.h"
#include "support/GuiTestBase.h"

#include <QApplication>
#include <QHeaderView>
#include <QMainWindow>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>

using namespace kel;

namespace {

// Builds the rows the gallery shows by comparing a project station with a copy changed in a few
// fields, one pair per model, and appending the lists in station order. The last pair compares an
// analogue station object with a digital one of default values.
std::vector<SettingDifference> Differences(const PieLang::PieLocalizer& loc) {
    std::vector<SettingDifference> all;
    auto add = [&all](std::vector<SettingDifference> more) {
        all.insert(all.end(), more.begin(), more.end());
    };

    CKelIOData dio;
    dio.m_nStation = 1;
    // The copy starts equal to the project station, so only the fields set below differ.
    CKelIOData dioModule = dio;
    dioModule.m_yConfig[0] = 1;
    dioModule.m_yConfig[9] = 1;
    dioModule.m_filter = 16;
    dioModule.m_net.words[0] = 0x0102;
    add(CompareStations(dio, dioModule, loc));

    CKelADData ai12;
    ai12.m_nStation = 2;
    CKelADData ai12Module = ai12;
    ai12Module.m_group[0].mode[3] = 4;
    ai12Module.m_group[0].avgCount[3] = 64;
    ai12Module.m_net.words[12] = 23;
    ai12Module.m_replyDelay = 20;
    add(CompareStations(ai12, ai12Module, loc));

    CKelADData ai24;
    ai24.m_nModel = kModelAi24;
    ai24.m_nStation = 3;
    CKelADData ai24Module = ai24;
    ai24Module.m_group[1].zeroValue[11] = -32768;
    ai24Module.m_group[1].mode[0] = 5;
    add(CompareStations(ai24, ai24Module, loc));

    CKelADData aio24;
    aio24.m_nModel = kModelAio24;
    aio24.m_nStation = 12;
    CKelADData aio24Module = aio24;
    aio24Module.m_group[2].mode[6] = 2;
    aio24Module.m_group[2].avgCount[6] = 1500;
    aio24Module.m_net.words[0] = 0x0003;
    add(CompareStations(aio24, aio24Module, loc));

    CKelADData other;
    other.m_nStation = 31;
    CKelIOData otherModule;
    add(CompareStations(other, otherModule, loc));
    return all;
}

} // namespace

// The output path and the language are required; with fewer arguments the program returns 2 before
// any window is shown.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const QString out = argv[1];
    const bool english = QString(argv[2]) == "en";
    const QString state = argc > 3 ? argv[3] : QString();

    GuiTestEnv env;
    TestLanguage lang(english);
    QMainWindow win;
    win.resize(1100, 760);
    win.show();

    // With agree the dialog gets an empty list and shows its no-difference state.
    const auto diffs =
        state == "agree" ? std::vector<SettingDifference>{} : Differences(lang.Loc());
    CCompareDlg dlg(diffs, lang.Loc(), &win);
    if (state == "sorted")
        dlg.Table()->sortByColumn(CCompareDlg::kColChannel, Qt::AscendingOrder);
    // Unless interactive, a timer grabs the whole screen 600 ms after the event loop starts and
    // then rejects the dialog, so Ask returns and the program ends; in interactive mode the dialog
    // waits for the user.
    if (state != "interactive") {
        QTimer::singleShot(600, [&] {
            QGuiApplication::primaryScreen()->grabWindow(0).save(out);
            dlg.reject();
        });
    }
    // Ask runs the dialog modally; the number printed is the Choice value it returned.
    const CCompareDlg::Choice choice = dlg.Ask();
    std::printf("choice %d\n", static_cast<int>(choice));
    return 0;
}
