#pragma once
// The demo mode's world: simulated modules of all four models on a pseudo-terminal (on Windows a
// virtual line inside the program, see VirtualLine.h), a COM number for it in the user's port
// map, and a demo project that names that port. Lets a user without hardware try every workflow.
// On Windows the number is one the system has no port under, so the demo never hides a real
// adapter.
//
// The project lives in the user's data folder ($XDG_DATA_HOME/Halvex/Kelbridge/Demo, default
// ~/.local/share/...; on Windows %LOCALAPPDATA%\Halvex\Kelbridge\Demo). A first start creates
// it with one station per model; later starts reopen it as the user left it and only point it at
// this run's port.

#include "ModuleSimulator.h"
#include "platform/UserStore.h"

#include <filesystem>
#include <memory>
#include <string>

namespace kel {

namespace PieLang {
class PieLocalizer;
}

class DemoEnvironment {
public:
    // The simulated stations: address and model, in the project's order.
    struct DemoStation {
        int address;
        std::uint16_t model;
        const char* name;
    };
    static const DemoStation kStations[4];
    // The station that reports a device error (an open NTC input) while the demo runs.
    static constexpr int kFaultyStation = 3;

    DemoEnvironment(UserStore& store, std::filesystem::path dataFolder = DefaultDataFolder());
    ~DemoEnvironment();

    // Starts the simulator, maps it to a COM number and creates or updates the demo project.
    // False with a reason when any step fails; why a demo project could not be read is said in
    // the language of `loc` (the built-in language when null).
    bool Start(std::string* error = nullptr, const PieLang::PieLocalizer* loc = nullptr);

    std::string ProjectPath() const; // .../Demo/Demo.kelproj
    int Port() const { return m_port; }
    ModuleSimulator& Simulator() { return m_sim; }

    static std::filesystem::path DefaultDataFolder();

    // A line like a real one in need of care, for `kelbridge --demo-line-flaws`: an adapter that
    // reads back every request, a stray byte before some replies, another station's reply now
    // and then (from a number no demo station has), so View -> Line Traffic shows how the link
    // copes. Set on Simulator() before Start.
    static SimLineFlaws FlawedLine();

private:
    bool PrepareProject(std::string* error, const PieLang::PieLocalizer* loc);
    int ChoosePort() const;

    UserStore& m_store;
    std::filesystem::path m_folder;
    ModuleSimulator m_sim;
    int m_port = 0;
};

} // namespace kel
