#pragma once
// The program's main window as a user meets it, with a real project whose line is a simulated
// RS-485 line: the main frame with its station tree and output pane, the main view with the
// station workflows installed, the project's command engine and the real device link talking to
// simulated modules on a pseudo-terminal. Shown as after a login, with the first station's
// configuration item selected.
//
// The line runs with one attempt and a short reply time-out, so a silent station costs little.

#include "ModuleSimulator.h"
#include "common/AppEvents.h"
#include "common/QtText.h"
#include "data/CQorDataBase.h"
#include "dialogs/DialogTestContext.h"
#include "engine/ModbusLinkCalls.h"
#include "frame/CMainFrame.h"
#include "frame/COutputViewBar.h"
#include "frame/CSiteViewBar.h"
#include "link/ModbusLink.h"
#include "platform/IniUserStore.h"
#include "project/CProjMana.h"
#include "stations/CKelToolView.h"
#include "stations/EngineEventPoster.h"
#include "stations/StationWorkflows.h"
#include "support/GuiTestBase.h"

#include <QApplication>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kel {

struct LineStation {
    int num;
    std::uint16_t model;
    std::string name;
};

class LineHost : public IFrameHost {
public:
    CProjMana* Project() const override { return project.get(); }
    void DropProject() override { project.reset(); }
    void SetResetUi() override {}
    std::unique_ptr<CProjMana> project;
};

class LineFixture {
public:
    // english: the program in the English language file instead of the built-in one.
    explicit LineFixture(const std::vector<LineStation>& stations, int timeoutMs = 150,
                         bool english = false) {
        if (english) {
            t.AddLanguage("English.xml");
            t.context.Release();
            t.Start();
            t.context.SelectLanguage("English");
            t.context.LoadLanguageDocument();
            t.localizer.Attach(t.context.GetLanguageDocument());
        }
        for (const LineStation& s : stations)
            sim.AddStation(s.num, s.model);
        std::string error;
        if (!sim.Start(&error))
            qFatal("simulator: %s", error.c_str());
        ModbusLinkConfig config;
        devicePath = sim.DevicePath();
        config.resolvePort = [this](int, std::string& path, std::string&) {
            path = devicePath;
            return true;
        };
        config.logPath = FromQ(env.ProjectsDir() + "/modbusdll.log");
        config.portOptions = [this](int) { return portOptions; };
        link = std::make_unique<ModbusLink>(config);
        calls = std::make_unique<ModbusLinkCalls>(*link);

        host.project = std::make_unique<CProjMana>(&EngineEventPoster::Instance(), *calls);
        CProjMana& p = *host.project;
        p.Init(FromQ(env.ProjectsDir() + "/line.kelproj"), "", "");
        p.Serial().Port = 5;
        p.Serial().Parity = 0; // a pseudo-terminal has no parity to set
        p.Serial().Attempts = 1;
        p.Serial().TimeoutMs = timeoutMs;
        for (const LineStation& s : stations) {
            auto obj = CreateStationData(s.model);
            obj->m_nModel = s.model;
            obj->m_nStation = static_cast<std::uint16_t>(s.num);
            p.Stations()[s.num] = std::move(obj);
            const std::string image = "st" + std::to_string(s.num);
            p.Sites().push_back({s.num, s.name, image, image});
        }

        auto v = std::make_unique<CKelToolView>(t.localizer);
        view = v.get();
        flows = InstallStationWorkflows(*view);
        FrameServices services;
        services.context = &t.context;
        services.localizer = &t.localizer;
        services.store = &store;
        services.host = &host;
        services.appTitle = ToQ(t.localizer.GetAppTitle());
        frame = std::make_unique<CMainFrame>(services, std::move(v));
        QCoreApplication::postEvent(frame.get(), new AppEvent(kEventLoginResult, 1));
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        view->SetProject(&p);
        frame->FillStationTree(p);
    }

    ~LineFixture() {
        // As the program discards a project: the tree and the view let go first.
        view->SetIgnoreWorkerMessages(true);
        frame->StationPane()->Clear();
        view->ClearStation();
        view->SetProject(nullptr);
        host.project.reset();
        frame.reset();
    }

    CProjMana& Project() { return *host.project; }
    CQorDataBase* Station(int num) { return host.project->Station(num); }
    CCmdModBus& Engine() { return *host.project->Engine(); }
    CSiteViewBar& Tree() { return *frame->StationPane(); }
    void Select(int num, int page = TreeItemRef::kPageConfig) {
        Tree().Select({Station(num), page});
    }
    void Run(int command) { view->RunCommand(command); }

    // The output pane's lines.
    QStringList Output() const {
        return frame->OutputPane()->Text().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
    void ClearOutput() { frame->OutputPane()->Clear(); }

    QString Tip(const char* key) const { return ToQ(t.localizer.GetTipString(key)); }
    QString Tip(const char* key, int number) const {
        return Tip(key).replace(QLatin1String("%d"), QString::number(number));
    }
    QString Spe(const char* key) const { return ToQ(t.localizer.GetSpeString(key)); }

    // Lets the engine run dry and delivers what it reported: done once the engine is idle after
    // every report it made has been handled (a report may queue more commands).
    bool Settle(int timeoutMs = 5000) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (Engine().Busy())
                continue;
            // Idle: the engine has posted every report it will make for what it ran.
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            if (!Engine().Busy())
                return true;
        }
        return false;
    }

    GuiTestEnv env;
    DialogTestContext t;
    IniUserStore store{IniUserStore::DefaultPath()};
    ModuleSimulator sim{1};
    std::string devicePath;  // where the project's port leads: the simulator's line
    PortOptions portOptions; // the port's line options, read when the engine opens it
    std::unique_ptr<ModbusLink> link;
    std::unique_ptr<ModbusLinkCalls> calls;
    LineHost host;
    std::unique_ptr<CMainFrame> frame;
    CKelToolView* view = nullptr;
    StationWorkflows* flows = nullptr;
};

// Whether `expected` occurs in `lines` in this order (other lines may come between).
inline bool InOrder(const QStringList& lines, const QStringList& expected) {
    int at = 0;
    for (const QString& line : lines)
        if (at < expected.size() && line == expected[at])
            ++at;
    return at == expected.size();
}

} // namespace kel
