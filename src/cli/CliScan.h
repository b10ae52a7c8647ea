#pragma once
// `kelbridge-cli scan`: finds the modules on a line whose settings are not known and prints
// what answered, with the line settings it answered at. Progress goes to stderr.
//
// Exit codes: 0 the scan ran to its end, whether or not anything answered (an empty result is
// an answer too: nothing there at these settings); 1 the port could not be opened; 2 bad
// arguments; 130 interrupted with Ctrl+C (SIGINT), after printing what was found until then, as
// shells report a command ended by SIGINT.

#include "CliOptions.h"
#include "workflow/OutputFormat.h"

#include "workflow/BusScan.h"

#include <atomic>
#include <ostream>
#include <string>
#include <vector>

namespace kel {

class ModbusLink;
namespace PieLang {
class PieLocalizer;
}

constexpr int kScanExitDone = 0;
constexpr int kScanExitNoPort = 1;
constexpr int kScanExitBadArguments = 2;
constexpr int kScanExitInterrupted = 130;

struct ScanCommand {
    ScanOptions scan;    // port, stations, value sets, margin
    std::string device;  // --device: this path for the port instead of the port map's entry
    std::string project; // a project file: its line is tried first, its port unless --port
    bool portGiven = false;
    LineOptionOverrides lineOptions; // --echo, --rs485
    OutputFormat format = OutputFormat::kText;
    std::string outputFile; // --output: the modules found into this file, not standard output
    std::string langFile;   // --lang: a language file instead of the system language's texts
    bool help = false;
};

// The arguments after "scan". False with a one-line reason when they are not usable.
bool ParseScanCommand(const std::vector<std::string>& args, ScanCommand& command,
                      std::string& error);

const char* ScanUsage();

// Runs the scan on link and prints the modules found on `out` in the command's format. cancel
// stops it before its next probe. Returns the exit code.
int RunScanCommand(const ScanCommand& command, ModbusLink& link, std::ostream& out,
                   std::ostream& err, const std::atomic<bool>& cancel);

// Takes the project's line into the command: tried first, and its port unless --port or
// --device said otherwise. False with a one-line reason, in the words of loc, when the project
// cannot be read.
bool TakeProjectLine(ScanCommand& command, const PieLang::PieLocalizer& loc, std::string& error);

// The whole command: parses args, opens the language (CliLanguage.h) and reads the project's line
// when one is named, makes the link (with
// --device in place of the port map) and turns Ctrl+C into a cancel; a second Ctrl+C ends the
// program at once.
int ScanMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace kel
