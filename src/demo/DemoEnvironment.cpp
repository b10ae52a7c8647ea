#include "DemoEnvironment.h"

#include "data/CKelADData.h"
#include "engine/LinkCalls.h"
#include "i18n/LanguageFile.h"
#include "i18n/PieLocalizer.h"
#include "platform/PortMap.h"
#include "platform/VirtualLine.h"
#include "project/CProjMana.h"

#include <tinyxml2.h>

#include <cstdlib>
#include <ctime>
#include <set>

namespace kel {

namespace fs = std::filesystem;

namespace {

void SetError(std::string* error, const std::string& text) {
    if (error)
        *error = text;
}

// The lines a demo run enters in the port map: the simulator's pseudo-terminal, or its virtual
// line where there are none.
bool IsDemoLinePath(const std::string& path) {
    return path.rfind("/dev/pts/", 0) == 0 || IsVirtualEndpoint(path);
}

// The number n of a device the system names "\\.\COMn" (Windows); 0 for any other name.
int SystemPortNumber(const std::string& device) {
    const std::string prefix = "\\\\.\\";
    return device.rfind(prefix, 0) == 0 ? PortMap::PortNumberOf(device.substr(prefix.size())) : 0;
}

} // namespace

const DemoEnvironment::DemoStation DemoEnvironment::kStations[4] = {
    {1, kModelDio32, "Valves"},
    {2, kModelAi12, "Pressure"},
    {3, kModelAi24, "Temperatures"},
    {4, kModelAio24, "Dosing"},
};

DemoEnvironment::DemoEnvironment(UserStore& store, fs::path dataFolder)
    : m_store(store), m_folder(std::move(dataFolder)), m_sim(SerialSettings::kModeRtu) {}

DemoEnvironment::~DemoEnvironment() {
    m_sim.Stop();
}

fs::path DemoEnvironment::DefaultDataFolder() {
#ifdef _WIN32
    // The user's local application data folder; HOME is not set on most Windows machines.
    const wchar_t* local = ::_wgetenv(L"LOCALAPPDATA");
    if (local && *local && fs::path(local).is_absolute())
        return fs::path(local) / "Halvex" / "Kelbridge" / "Demo";
#endif
    const char* xdg = std::getenv("XDG_DATA_HOME");
    fs::path base;
    if (xdg && *xdg && fs::path(xdg).is_absolute()) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = fs::path(home && *home ? home : ".") / ".local" / "share";
    }
    return base / "Halvex" / "Kelbridge" / "Demo";
}

SimLineFlaws DemoEnvironment::FlawedLine() {
    SimLineFlaws flaws;
    flaws.echo = true;
    flaws.junk = {0x00};
    flaws.junkPercent = 20;
    flaws.foreignStation = 17;
    flaws.foreignPercent = 10;
    return flaws;
}

std::string DemoEnvironment::ProjectPath() const {
    return (m_folder / "Demo.kelproj").u8string();
}

int DemoEnvironment::ChoosePort() const {
    PortMap map(m_store);
    const auto entries = map.Entries();
    // A number the system has a port of its own under (Windows numbers its ports itself) is
    // left to it: the demo's entry would take precedence over that port in every program run
    // that resolves the number.
    std::set<int> system;
    for (const auto& device : map.DetectDevices())
        if (const int n = SystemPortNumber(device); n > 0)
            system.insert(n);
    // A number a previous demo run left behind is taken again, so demo runs do not use up the
    // port numbers of real adapters. Its line is gone, or this run's line has the same name (the
    // kernel handed out the same pseudo-terminal, or the virtual line was numbered as last time).
    const std::string ours = m_sim.DevicePath();
    for (const auto& e : entries)
        if (IsDemoLinePath(e.path) && (!e.present || e.path == ours) && !system.count(e.port))
            return e.port;
    int n = 1;
    for (bool taken = true; taken; ++n) {
        taken = system.count(n) > 0;
        for (const auto& e : entries)
            taken = taken || e.port == n;
        if (!taken)
            return n;
    }
    return n;
}

bool DemoEnvironment::Start(std::string* error, const PieLang::PieLocalizer* loc) {
    for (const auto& s : kStations)
        m_sim.AddStation(s.address, s.model);
    std::string why;
    if (!m_sim.Start(&why)) {
        SetError(error, "cannot start the simulated modules: " + why);
        return false;
    }
    // Bit 2 of the analog status word: an NTC input is open.
    m_sim.SetStatus(kFaultyStation, 1u << CKelADData::kNtcNoAccess);

    m_port = ChoosePort();
    PortMap map(m_store);
    if (map.Assign(m_port, m_sim.DevicePath()) != kStoreOk) {
        SetError(error, "cannot write the port map");
        return false;
    }
    return PrepareProject(error, loc);
}

bool DemoEnvironment::PrepareProject(std::string* error, const PieLang::PieLocalizer* loc) {
    // The project is only written here; it never talks to the modules.
    NullLinkCalls link;
    CProjMana project(nullptr, link);
    const std::string path = ProjectPath();
    std::error_code ec;
    if (fs::exists(fs::u8path(path), ec)) {
        project.Init(path, "", "");
        ProjectLoadReport report;
        if (!project.Load(&report)) {
            // Left as it is, to be looked at: a demo project refused is not written over.
            std::unique_ptr<tinyxml2::XMLDocument> builtin;
            PieLang::PieLocalizer own;
            if (!loc) {
                builtin = PieLang::ParseLanguageBytes(PieLang::BuiltinLanguageBytes());
                own.Attach(builtin.get());
                loc = &own;
            }
            SetError(error, "cannot read the demo project " + path + ": " +
                                ProjectLoadErrorText(report.error, *loc));
            return false;
        }
    } else {
        if (!fs::create_directories(m_folder, ec) && ec) {
            SetError(error, "cannot create " + m_folder.u8string());
            return false;
        }
        project.Init(path, "Simulated modules of every model", m_folder.u8string());
        if (!project.CreateProjectFiles()) {
            SetError(error, "cannot create the demo project " + path);
            return false;
        }
        std::time_t now = std::time(nullptr);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", std::localtime(&now));
        for (const auto& s : kStations) {
            auto station = CreateStationData(s.model);
            station->m_nModel = s.model;
            station->m_nStation = static_cast<std::uint16_t>(s.address);
            const std::string file = std::string(stamp) + "_" + std::to_string(s.address);
            project.Stations()[s.address] = std::move(station);
            project.Sites().push_back({s.address, s.name, file, file});
        }
    }
    // The simulated line: RTU at the default rate; a pseudo-terminal carries no parity.
    SerialSettings& serial = project.Serial();
    serial.Port = m_port;
    serial.SetMode(SerialSettings::kModeRtu);
    serial.Parity = 0;
    if (!project.Save()) {
        SetError(error, "cannot write the demo project " + path);
        return false;
    }
    return true;
}

} // namespace kel
