#include "DemoEnvironment.h"

#include "data/CKelADData.h"
#include "engine/LinkCalls.h"
#include "platform/PortMap.h"
#include "project/CProjMana.h"

#include <cstdlib>
#include <ctime>

namespace kel {

namespace fs = std::filesystem;

namespace {

void SetError(std::string* error, const std::string& text) {
    if (error)
        *error = text;
}

bool IsPseudoTerminalPath(const std::string& path) { return path.rfind("/dev/pts/", 0) == 0; }

} // namespace

const DemoEnvironment::DemoStation DemoEnvironment::kStations[4] = {
    {1, kModelDio32, "Valves"},
    {2, kModelAi12, "Pressure"},
    {3, kModelAi24, "Temperatures"},
    {4, kModelAio24, "Dosing"},
};

DemoEnvironment::DemoEnvironment(UserStore& store, fs::path dataFolder)
    : m_store(store), m_folder(std::move(dataFolder)), m_sim(SerialSettings::kModeRtu) {}

DemoEnvironment::~DemoEnvironment() { m_sim.Stop(); }

fs::path DemoEnvironment::DefaultDataFolder() {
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

std::string DemoEnvironment::ProjectPath() const { return (m_folder / "Demo.kelproj").u8string(); }

int DemoEnvironment::ChoosePort() const {
    PortMap map(m_store);
    const auto entries = map.Entries();
    // A number a previous demo run left behind is taken again, so demo runs do not use up the
    // port numbers of real adapters. Its pseudo-terminal is gone, or the kernel has handed the
    // same one to this run.
    const std::string ours = m_sim.DevicePath();
    for (const auto& e : entries)
        if (IsPseudoTerminalPath(e.path) && (!e.present || e.path == ours))
            return e.port;
    int n = 1;
    for (bool taken = true; taken; ++n) {
        taken = false;
        for (const auto& e : entries)
            taken = taken || e.port == n;
        if (!taken)
            return n;
    }
    return n;
}

bool DemoEnvironment::Start(std::string* error) {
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
    return PrepareProject(error);
}

bool DemoEnvironment::PrepareProject(std::string* error) {
    // The project is only written here; it never talks to the modules.
    NullLinkCalls link;
    CProjMana project(nullptr, link);
    const std::string path = ProjectPath();
    std::error_code ec;
    if (fs::exists(fs::u8path(path), ec)) {
        project.Init(path, "", "");
        if (!project.Load()) {
            SetError(error, "cannot read the demo project " + path);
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
