#include "KelVersion.h"
#include "app/CKelToolApp.h"
#include "app/CommandLine.h"
#include "app/DemoMode.h"
#include "common/MessageBoxes.h"

#include <QApplication>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

#ifdef _WIN32
const char kUsage[] =
    "usage: kelbridge [--demo | --demo-line-flaws] [--help] [--version]\n"
    "                 [toolkit options such as -platform NAME] [FILE.kelproj]\n"
    "Configures and monitors Halvex KX remote I/O modules on an RS-485 line.\n"
    "  FILE.kelproj  open that project after the login (when the program runs already, the\n"
    "             running program opens it, asking first about unsaved changes)\n"
    "  --demo     start with simulated modules of all four models on a virtual line of\n"
    "             their own and a demo project, so every workflow can be tried without\n"
    "             hardware\n"
    "  --demo-line-flaws  the same on a line like a real one in need of care: the adapter\n"
    "             reads back every request, stray bytes and another station's replies come\n"
    "             before some replies (see View > Line Traffic)\n"
    "  --help     print this text and exit\n"
    "  --version  print the version and exit\n"
    "The program starts locked: log in with a role's password. A second start brings the\n"
    "running program to the front. Settings are kept in the registry under\n"
    "HKEY_CURRENT_USER\\Software\\Halvex\\Kelbridge, the traffic log in\n"
    "c:\\modbusdll.log.\n"
    "Exit codes: 0 the program ended (also when it was already running and was brought to\n"
    "the front).\n";
#else
const char kUsage[] =
    "usage: kelbridge [--demo | --demo-line-flaws] [--help] [--version]\n"
    "                 [toolkit options such as -platform NAME] [FILE.kelproj]\n"
    "Configures and monitors Halvex KX remote I/O modules on an RS-485 line.\n"
    "  FILE.kelproj  open that project after the login (when the program runs already, the\n"
    "             running program opens it, asking first about unsaved changes)\n"
    "  --demo     start with simulated modules of all four models on a pseudo-terminal\n"
    "             and a demo project, so every workflow can be tried without hardware\n"
    "  --demo-line-flaws  the same on a line like a real one in need of care: the adapter\n"
    "             reads back every request, stray bytes and another station's replies come\n"
    "             before some replies (see View > Line Traffic)\n"
    "  --help     print this text and exit\n"
    "  --version  print the version and exit\n"
    "The program starts locked: log in with a role's password. A second start brings the\n"
    "running program to the front. Settings are kept in ~/.config/Halvex/Kelbridge.conf,\n"
    "the traffic log in ~/.local/state/Halvex/Kelbridge.\n"
    "Exit codes: 0 the program ended (also when it was already running and was brought to\n"
    "the front); the toolkit aborts with 134 when it finds no display to start on.\n";
#endif

// A Windows program without a console window of its own writes nowhere when started from a
// command prompt: the answer goes to the prompt's console, unless the output is redirected.
void ReachTheConsole() {
#ifdef _WIN32
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if ((out == nullptr || out == INVALID_HANDLE_VALUE) && ::AttachConsole(ATTACH_PARENT_PROCESS))
        std::freopen("CONOUT$", "w", stdout);
#endif
}

// --help and --version are answered before the toolkit starts, so they work without a display.
bool AnsweredFromTheCommandLine(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0 ||
            std::strcmp(argv[i], "--version") == 0)
            ReachTheConsole();
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return true;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("kelbridge %s\n", kel::kProgramVersion);
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (AnsweredFromTheCommandLine(argc, argv))
        return 0;
    QApplication app(argc, argv);
    QApplication::setApplicationName("kelbridge");
    QApplication::setOrganizationName("Halvex");
    QApplication::setDesktopFileName("kelbridge");
    // The window is hidden while locked; the program ends through its close sequence only.
    QApplication::setQuitOnLastWindowClosed(false);
    // The project file to open (a double-click in the file manager), made absolute here: a
    // running program that it is handed to has a working folder of its own.
    const QString file = kel::ProjectFileArgument(QCoreApplication::arguments());
    kel::CKelToolApp kelbridge;
    if (kelbridge.InitInstance(file) == kel::CKelToolApp::Start::OtherInstance)
        return 0;
    // Without hardware: simulated modules and a demo project, opened once the user has logged in.
    std::unique_ptr<kel::DemoMode> demo;
    if (kel::DemoMode::Requested(argc, argv)) {
        demo = std::make_unique<kel::DemoMode>();
        std::string error;
        if (!demo->Start(&error, kel::DemoMode::LineFlawsRequested(argc, argv),
                         &kelbridge.Localizer()))
            kel::MessageBoxes::Instance().Warn(nullptr, kelbridge.AppTitle(),
                                               QString::fromStdString("Demo mode: " + error));
        else if (file.isEmpty()) // a file given opens instead (a project on the demo's line)
            kelbridge.OpenAfterLogin(demo->ProjectPath());
    }
    const int rc = QApplication::exec();
    kelbridge.ExitInstance();
    demo.reset(); // the simulated modules go after the project that talks to them
    return rc;
}
