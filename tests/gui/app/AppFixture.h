#pragma once
// The whole program in a test: a CKelToolApp started as main() starts it (its own instance name,
// a temporary program folder for Languages, a temporary config folder through GuiTestEnv),
// helpers to log in, to answer the next modal dialog, and to write projects to disk.

#include "app/CKelToolApp.h"
#include "common/AppEvents.h"
#include "common/QtText.h"
#include "data/CQorDataBase.h"
#include "dialogs/CLockDlg.h"
#include "dialogs/DialogTestContext.h"
#include "engine/LinkCalls.h"
#include "frame/CMainFrame.h"
#include "frame/COutputViewBar.h"
#include "frame/CommandTable.h"
#include "project/CProjMana.h"
#include "support/GuiTestBase.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <QtTest>

#include <functional>
#include <memory>

namespace kel {

struct Station {
    int num;
    std::uint16_t model;
    std::string name;
};

// Writes <folder>/<name>/<name>.kelproj with the stations in this order; returns the file.
inline std::string WriteProject(const QString& folder, const QString& name,
                                const std::vector<Station>& stations) {
    const QString dir = QDir(folder).filePath(name);
    QDir().mkpath(dir);
    const std::string file = FromQ(QDir::toNativeSeparators(dir + "/" + name + ".kelproj"));
    CProjMana p(nullptr, ProcessLinkCalls());
    p.Init(file, "test project", FromQ(QDir::toNativeSeparators(dir)));
    if (!p.CreateProjectFiles())
        return {};
    for (const Station& s : stations) {
        auto obj = CreateStationData(s.model);
        obj->m_nModel = s.model;
        obj->m_nStation = static_cast<std::uint16_t>(s.num);
        p.Stations()[s.num] = std::move(obj);
        const std::string image = "st" + std::to_string(s.num);
        p.Sites().push_back({s.num, s.name, image, image});
    }
    return p.Save() ? file : std::string();
}

// Program options whose serial port list holds one adapter, present as COM2 (/dev/ttyUSB0).
inline CKelToolApp::Options OneAdapterOptions() {
    CKelToolApp::Options options;
    options.ports = [] {
        SerialPortInfo port;
        port.port = 2;
        port.path = "/dev/ttyUSB0";
        port.present = true;
        return std::vector<SerialPortInfo>{port};
    };
    return options;
}

class AppFixture {
public:
    // Started at once unless the test prepares something first and calls Start itself.
    explicit AppFixture(bool start = true) {
        if (start)
            Start();
    }

    // With a file: as `kelbridge FILE` starts.
    void Start(CKelToolApp::Options options = {}, const QString& file = QString()) {
        if (options.instanceName.isEmpty())
            options.instanceName = "kel-test-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
        // A Chinese system unless the test says otherwise: the first start keeps the built-in
        // language, whatever this machine's locale.
        options.locations = CAppContext::Locations{FromQ(programDir.path()), {}, systemLanguage};
        options.quitWhenClosed = false;
        app = std::make_unique<CKelToolApp>(std::move(options));
        started = app->InitInstance(file) == CKelToolApp::Start::Ok;
        Settle();
    }

    // Lets the events posted so far (and those they post) run, as the event loop would.
    static void Settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    CMainFrame* Frame() const { return app->Frame(); }
    CLockDlg* Login() const { return app->Frame()->LoginDialog(); }
    QString Tip(const char* key) const { return ToQ(app->Localizer().GetTipString(key)); }
    QString OutputText() const { return Frame()->OutputPane()->Text(); }
    // The output pane's lines, without the final line break.
    QStringList OutputLines() const {
        QStringList lines = OutputText().split("\r\n");
        lines.removeLast();
        return lines;
    }

    void TypePassword(const QString& text) {
        auto* box = FindById<QLineEdit>(Login(), CLockDlg::kIdPassword);
        box->clear();
        QTest::keyClicks(box, text);
    }
    void LogIn() {
        TypePassword(ToQ(DialogTestContext::DefaultPassword()));
        QTest::mouseClick(FindById<QPushButton>(Login(), CLockDlg::kIdLogin), Qt::LeftButton);
        Settle();
    }
    // The login dialog's report of a correct password, without typing one: for tests about
    // something else (a real login costs a password hash).
    void Enter() {
        QCoreApplication::postEvent(Frame(), new AppEvent(kEventLoginResult, 1));
        Settle();
    }
    bool Run(int command) { return Frame()->Commands().Run(command); }
    void Copy(const char* languageFile) {
        QDir(programDir.path()).mkpath("Languages");
        QFile::copy(QString(KEL_SOURCE_DIR "/resources/lang/") + languageFile,
                    programDir.filePath(QString("Languages/") + languageFile));
    }

    QTemporaryDir programDir;
    std::string systemLanguage = "zh_CN";
    std::unique_ptr<CKelToolApp> app;
    bool started = false;
};

} // namespace kel
