// Download All of a line of 31 analog stations through kelbridge-cli against simulated modules
// on a pseudo-terminal, with the engine's and the link's standard pacing:
//
//   bench_cli_download [stations]
//
// Prints
//   wall_ms        the command's wall time, process start and project load included
//   pacing_ms      what the mandated pacing alone makes of it: per station the link's 50 ms pause
//                  after each request of the five download steps, of the save command and of the
//                  read of the module's ident words before its first command, the engine's 10 ms
//                  after each full block, and its 500 ms after the last queued command (once
//                  after the download, once after the save)
//   ratio          wall_ms / pacing_ms (goal: at most 1.05)

#include "data/CQorDataBase.h"
#include "engine/CCmdModBus.h"
#include "engine/LinkCalls.h"
#include "link/Transport.h"
#include "project/CProjMana.h"
#include "workflow/StationEdits.h"

#include "ModuleSimulator.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

using namespace kel;

namespace {

// Requests and full-block pauses of one station's download, as the engine splits it.
void CountTransfers(CQorDataBase& station, int& requests, int& blockPauses) {
    std::uint16_t words[256];
    std::uint16_t start = 0;
    const int per = station.GetMaxPerTransfer();
    for (std::uint16_t step = kStepDownload1; step <= kStepDownload5; ++step) {
        const int count = station.GetWriteWords(step, words, start);
        requests += count / per + (count % per ? 1 : 0);
        blockPauses += count / per;
    }
}

} // namespace

int main(int argc, char** argv) {
    const int stations = argc > 1 ? std::atoi(argv[1]) : 31;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kel-bench-cli-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "line.kelproj").string();

    ModuleSimulator sim;
    NullLinkCalls none;
    {
        CProjMana project(nullptr, none);
        project.Init(file, "", "");
        project.CreateProjectFiles();
        for (int n = 1; n <= stations; ++n) {
            sim.AddStation(n, kModelAi12);
            AddStation(project, n, kModelAi12, "", "s" + std::to_string(n));
        }
        if (!project.Save()) {
            std::fprintf(stderr, "cannot write %s\n", file.c_str());
            return 1;
        }
    }
    std::string error;
    if (!sim.Start(&error)) {
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
        return 1;
    }

    int requests = 0;
    int blockPauses = 0;
    auto sample = MakeStation(kModelAi12, 1);
    CountTransfers(*sample, requests, blockPauses);
    const CCmdModBus::Timing timing;
    // The download's requests, the save, and the ident read.
    const double perStation = (requests + 2) * kPauseAfterSendMs +
                              blockPauses * timing.blockPauseMs + 2 * timing.lastCommandMs;
    const double pacing = perStation * stations;

    const std::string command = std::string(KEL_CLI_PATH) + " --device " + sim.DevicePath() +
                                " download " + file + " > " + (dir / "out.txt").string() + " 2>&1";
    const auto begin = std::chrono::steady_clock::now();
    const int rc = std::system(command.c_str());
    const double wall =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    std::filesystem::remove_all(dir);
    if (rc != 0) {
        std::fprintf(stderr, "kelbridge-cli failed (%d)\n", rc);
        return 1;
    }
    std::printf("stations %d\nwall_ms %.0f\npacing_ms %.0f\nratio %.3f\n", stations, wall, pacing,
                wall / pacing);
    return 0;
}
