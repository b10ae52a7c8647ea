#include "app/CKelToolApp.h"

#include <QApplication>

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
    const int rc = QApplication::exec();
    kelbridge.ExitInstance();
    return rc;
}
