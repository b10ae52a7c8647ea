#include "app/CKelToolApp.h"
#include "app/DemoMode.h"
#include "common/MessageBoxes.h"

#include <QApplication>

#include <memory>
#include <string>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("kelbridge");
    QApplication::setOrganizationName("Halvex");
    QApplication::setDesktopFileName("kelbridge");
    // The window is hidden while locked; the program ends through its close sequence only.
    QApplication::setQuitOnLastWindowClosed(false);
    kel::CKelToolApp kelbridge;
    if (kelbridge.InitInstance() == kel::CKelToolApp::Start::OtherInstance)
        return 0;
    // Without hardware: simulated modules and a demo project, opened once the user has logged in.
    std::unique_ptr<kel::DemoMode> demo;
    if (kel::DemoMode::Requested(argc, argv)) {
        demo = std::make_unique<kel::DemoMode>();
        std::string error;
        if (demo->Start(&error))
            kelbridge.OpenAfterLogin(demo->ProjectPath());
        else
            kel::MessageBoxes::Instance().Warn(nullptr, kelbridge.AppTitle(),
                                               QString::fromStdString("Demo mode: " + error));
    }
    const int rc = QApplication::exec();
    kelbridge.ExitInstance();
    demo.reset(); // the simulated modules go after the project that talks to them
    return rc;
}
