#pragma once
// kelbridge-cli on a project: project, download, upload, factory-reset and monitor, run through
// the same station workflows as the desktop program, with lines on stdout and the exit code as
// the outcome.

#include "CliOptions.h"

#include <ostream>

namespace kel {

class ModbusLink;

// Exit codes.
enum CliExit {
    kExitOk = 0,           // every station succeeded
    kExitFailed = 1,       // a station failed (the others were still done)
    kExitBadInput = 2,     // bad arguments, a project or language file that cannot be used
    kExitLoginRefused = 3, // monitor --publish: the broker refused the login
    kExitDiffers = 4,      // compare: module and project differ
};

// Runs a project command over `link` (its port map or --device decide the device). The project
// file is written only by upload and factory-reset, atomically, and never with the --port of
// this run.
// Ends a monitor run after the station being read (the publisher says "offline" and
// disconnects cleanly). Safe to call from a signal handler.
void StopMonitoring();

int RunProjectCommand(const CliOptions& options, ModbusLink& link, std::ostream& out,
                      std::ostream& err);

} // namespace kel
