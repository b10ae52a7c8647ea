// kelbridge-sim: simulated modules on a pseudo-terminal, for trying the program and the command
// line without hardware. Prints the device path to open, then serves until interrupted.

#include "ModuleSimulator.h"

#include "data/CQorDataBase.h"
#include "platform/PortMap.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace kel;

namespace {

void Usage(FILE* out) {
    std::fprintf(
        out, "usage: kelbridge-sim --station S:MODEL [--station ...] [--mode rtu|ascii]\n"
             "                     [--register N] [--status S:VALUE] [--silent S]\n"
             "                     [--corrupt S] [--exception S:CODE] [--split S:PIECES:GAP_MS]\n"
             "                     [--delay S:MS]\n"
             "  S       station address 1..247\n"
             "  MODEL   100, 200, 201, 202 or KX-DIO32, KX-AI12, KX-AI24, KX-AIO24\n"
             "  --register N   enter the device as COMN in the per-user port map while running\n");
}

// Splits "a:b:c" into integers; false unless exactly `count` integers.
bool Ints(const char* text, int count, std::vector<int>& out) {
    out.clear();
    const char* p = text;
    for (int i = 0; i < count; ++i) {
        char* end = nullptr;
        const long v = std::strtol(p, &end, 10);
        if (end == p || v < -1000000 || v > 1000000)
            return false;
        out.push_back(static_cast<int>(v));
        p = end;
        if (i + 1 < count) {
            if (*p != ':')
                return false;
            ++p;
        }
    }
    return *p == '\0';
}

} // namespace

int main(int argc, char** argv) {
    int mode = 1;
    int registerAs = 0;
    struct StationArg {
        int address;
        std::uint16_t model;
    };
    std::vector<StationArg> stations;
    std::vector<std::pair<int, SimFaults>> faults;
    std::vector<std::pair<int, int>> statuses;
    auto faultsOf = [&](int address) -> SimFaults& {
        for (auto& f : faults)
            if (f.first == address)
                return f.second;
        faults.push_back({address, SimFaults()});
        return faults.back().second;
    };

    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        if (opt == "--help" || opt == "-h") {
            Usage(stdout);
            return 0;
        }
        if (i + 1 >= argc) {
            Usage(stderr);
            return 2;
        }
        const char* value = argv[++i];
        std::vector<int> v;
        if (opt == "--station") {
            const char* colon = std::strchr(value, ':');
            if (!colon || !Ints(std::string(value, colon).c_str(), 1, v)) {
                Usage(stderr);
                return 2;
            }
            std::uint16_t model = ModelCodeOf(colon + 1);
            if (model == 0)
                model = static_cast<std::uint16_t>(std::atoi(colon + 1));
            if (!CreateStationData(model)) {
                std::fprintf(stderr, "kelbridge-sim: unknown model '%s'\n", colon + 1);
                return 2;
            }
            stations.push_back({v[0], model});
        } else if (opt == "--mode") {
            if (std::strcmp(value, "rtu") == 0) {
                mode = 1;
            } else if (std::strcmp(value, "ascii") == 0) {
                mode = 0;
            } else {
                Usage(stderr);
                return 2;
            }
        } else if (opt == "--register" && Ints(value, 1, v) && v[0] > 0) {
            registerAs = v[0];
        } else if (opt == "--status" && Ints(value, 2, v)) {
            statuses.push_back({v[0], v[1]});
        } else if (opt == "--silent" && Ints(value, 1, v)) {
            faultsOf(v[0]).silent = true;
        } else if (opt == "--corrupt" && Ints(value, 1, v)) {
            faultsOf(v[0]).corruptChecksum = true;
        } else if (opt == "--exception" && Ints(value, 2, v)) {
            faultsOf(v[0]).exceptionCode = v[1];
        } else if (opt == "--split" && Ints(value, 3, v)) {
            faultsOf(v[0]).splitPieces = v[1];
            faultsOf(v[0]).splitGapMs = v[2];
        } else if (opt == "--delay" && Ints(value, 2, v)) {
            faultsOf(v[0]).extraDelayMs = v[1];
        } else {
            Usage(stderr);
            return 2;
        }
    }
    if (stations.empty()) {
        Usage(stderr);
        return 2;
    }

    // Signals are taken by sigwait below, so block them before any thread starts.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    ModuleSimulator sim(mode);
    for (const auto& s : stations) {
        if (!sim.AddStation(s.address, s.model)) {
            std::fprintf(stderr, "kelbridge-sim: bad station address %d\n", s.address);
            return 2;
        }
    }
    for (const auto& [address, f] : faults)
        sim.SetFaults(address, f);
    for (const auto& [address, status] : statuses)
        sim.SetStatus(address, static_cast<std::uint16_t>(status));

    std::string error;
    if (!sim.Start(&error)) {
        std::fprintf(stderr, "kelbridge-sim: %s\n", error.c_str());
        return 1;
    }
    const std::string path = sim.DevicePath();
    std::unique_ptr<UserStore> store;
    if (registerAs > 0) {
        store = UserStore::OpenDefault();
        if (PortMap(*store).Assign(registerAs, path) != kStoreOk) {
            std::fprintf(stderr, "kelbridge-sim: could not write COM%d to the port map\n",
                         registerAs);
            return 1;
        }
    }
    std::printf("%s\n", path.c_str());
    std::fflush(stdout);

    int sig = 0;
    sigwait(&signals, &sig);

    if (store) {
        // Leave the map as it was unless someone has re-assigned the number meanwhile.
        std::string current;
        PortMap map(*store);
        if (map.Resolve(registerAs, current) && current == path)
            map.Remove(registerAs);
    }
    sim.Stop();
    return 0;
}
