#include "app/CKelToolApp.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("kelbridge");
    QApplication::setOrganizationName("Halvex");
    QApplication::setDesktopFileName("kelbridge");
    // The window is hidden while locked; the program ends through its close sequence only.
    QApplication::setQuitOnLastWindowClosed(false);
    // The toolkit's own texts (Yes/No, the file dialogs) follow the system's language, as the
    // standard dialogs of the system do; the program's texts come from its language file.
    QTranslator toolkitTexts;
    if (toolkitTexts.load(QLocale::system(), "qtbase", "_",
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&toolkitTexts);

    kel::CKelToolApp kelbridge;
    if (kelbridge.InitInstance() == kel::CKelToolApp::Start::OtherInstance)
        return 0;
    const int rc = QApplication::exec();
    kelbridge.ExitInstance();
    return rc;
}
