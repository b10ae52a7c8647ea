/*
 * Implements the scan command. ScanMain parses the arguments into a ScanCommand, opens the
 * language file, takes the line of a named project and opens any output file. It then makes the
 * link and runs RunScanCommand with SIGINT turned into a cancel flag. RunScanCommand hands the
 * options to RunBusScan and prints a progress line on err whenever the probed combination changes.
 * It writes each found module as a record and ends with a summary that also picks the exit code.
 * Argument, language, project and output-file errors all return 2 before the link is made.
 */
#include "CliScan.h"

#include "CliLanguage.h"
#include "CliOptions.h"
#include "CliOutput.h"

#include "engine/LinkCalls.h"
#include "i18n/PieLocalizer.h"
#include "link/ModbusLink.h"
#include "project/CProjMana.h"

#include <tinyxml2.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace kel {

namespace {

// getline drops a final empty field, so "9600," alone would give just "9600". The extra push keeps
// the empty item so the list can be refused. "a,,b" gives an empty middle item, and an empty
// string gives no items.
std::vector<std::string> SplitCommas(const std::string& s) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, ','))
        parts.push_back(part);
    if (!s.empty() && s.back() == ',')
        parts.push_back(""); // a trailing comma leaves an empty item, refused below
    return parts;
}

// One line's settings for messages, e.g. "19200 bit/s, odd parity, RTU".
std::string Describe(const ScanLine& line) {
    return std::to_string(line.baud) + " bit/s, " + ParityName(line.parity) + " parity, " +
           (line.mode == kLinkModeRtu ? "RTU" : "ASCII");
}

// "1-31" or "7".
bool ParseStations(const std::string& v, int& first, int& last) {
    // Without a dash one number is both ends, so "7" probes 7 to 7. With a dash both sides must be
    // valid stations in order, so "31-1" is refused.
    const auto dash = v.find('-');
    if (dash == std::string::npos) {
        if (!ParseInt(v, kMinStation, kMaxStation, first))
            return false;
        last = first;
        return true;
    }
    return ParseInt(v.substr(0, dash), kMinStation, kMaxStation, first) &&
           ParseInt(v.substr(dash + 1), kMinStation, kMaxStation, last) && first <= last;
}

// "all" or a comma list of names or numbers; the values each item names.
template <typename Lookup>
bool ParseList(const std::string& v, std::vector<int>& out, Lookup lookup) {
    // "all" leaves the list empty. One item the lookup refuses fails the whole list, and so does a
    // value that yields no items.
    out.clear();
    if (v == "all")
        return true;
    for (const std::string& item : SplitCommas(v)) {
        int value = 0;
        if (!lookup(item, value))
            return false;
        out.push_back(value);
    }
    return !out.empty();
}

// Shared through std::atomic between the signal handler, which sets it, and the scan, which reads
// it as its cancel flag.
std::atomic<bool> g_interrupted{false};

extern "C" void OnInterrupt(int) {
    // Only the flag is set here; the scan notices it before its next probe.
    g_interrupted = true;
    // A second Ctrl+C ends the program at once.
    std::signal(SIGINT, SIG_DFL);
}

} // namespace

const char* ScanUsage() {
    return "usage: kelbridge-cli scan [PROJECT.kelproj] [--device PATH | --port N]\n"
           "         [--stations 1-31] [--baud all|LIST] [--parity all|LIST]\n"
           "         [--mode all|rtu|ascii] [--margin-ms 20] [--format text|csv|json]\n"
           "         [--output FILE]\n"
           "Finds the modules on a line whose settings are not known: reads the ident words of\n"
           "every station number at each combination of bit rate, parity and framing, and\n"
           "stops after the first combination that gets an answer, since all modules of a line\n"
           "share its settings. With a project, its line is tried first (on its port unless\n"
           "--port or --device says otherwise); then, as without one, a new project's line\n"
           "(19200 bit/s, odd parity, RTU) and the other combinations, most likely first.\n"
           "  --stations A-B   station numbers to probe (default 1-31; one number for one)\n"
           "  --baud LIST      bit rates, e.g. 9600,19200 (default all eight, 1200...115200)\n"
           "  --parity LIST    none, odd, even, e.g. odd,even (default all)\n"
           "  --mode           rtu, ascii or all (default all; ASCII uses 7 data bits)\n"
           "  --margin-ms N    added to each probe's wire time (default 20); more for modules\n"
           "                   with a long reply delay\n"
           "  --format         text (a table, default), csv or json (one object per line)\n"
           "  --output FILE    the modules found into FILE (replaced) instead of standard\n"
           "                   output; a CSV file begins with a UTF-8 byte-order mark\n"
           "  --echo, --rs485  the adapter's echo and the kernel's RS-485 mode, as for the\n"
           "                   other commands (kelbridge-cli --help)\n"
           "  --lang PATH      texts from this language file, as for the other commands\n"
           "  --device may name a network endpoint (see kelbridge-cli --help). Through a\n"
           "  device server (tcp://) only the framing is tried, since the server's own port\n"
           "  sets the bit rate and parity; through a Modbus TCP gateway (modbus-tcp://) one\n"
           "  pass over the stations is made, the gateway's serial side being set there.\n"
           "Prints one record per module that answered: station, model, model code, firmware,\n"
           "and the line settings it answered at; progress goes to stderr. Exit code 0 when\n"
           "the scan ran to its end (found or not), 1 when the port could not be opened (or\n"
           "the --output file not written), 2 for bad arguments, 130 when stopped with\n"
           "Ctrl+C (what was found is printed first).\n";
}

bool ParseScanCommand(const std::vector<std::string>& args, ScanCommand& c, std::string& error) {
    // Kept local and stored only after the loop, so --port with --device is refused in either
    // order.
    bool portGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // --help returns at once; arguments after it are not checked.
        if (a == "--help" || a == "-h") {
            c.help = true;
            return true;
        }
        // Any argument not starting with "--" is the project file; a second one, or an empty
        // argument, is refused.
        if (a.rfind("--", 0) != 0) {
            if (!c.project.empty() || a.empty()) {
                error = "scan takes one project file, not " + a;
                return false;
            }
            c.project = a;
            continue;
        }
        // Every option takes a value, so an option given as the last argument is refused here.
        if (i + 1 >= args.size()) {
            error = a + " needs a value";
            return false;
        }
        const std::string& v = args[++i];
        bool ok = true;
        // Line options are tried first. When one rejects its value with its own message, that
        // message stands; without a message, the generic bad-value message below is used.
        if (ParseLineOption(a, v, c.lineOptions, ok, error)) {
            if (!ok && !error.empty())
                return false;
        } else if (a == "--port") {
            ok = ParseInt(v, kMinComPort, kMaxComPort, c.scan.port);
            portGiven = true;
        } else if (a == "--device") {
            c.device = v;
            ok = !v.empty();
        } else if (a == "--stations") {
            ok = ParseStations(v, c.scan.firstStation, c.scan.lastStation);
        } else if (a == "--baud") {
            // Besides parsing as a number, the rate must appear in kLinkBaudRates, so an unlisted
            // rate is refused.
            ok = ParseList(v, c.scan.bauds, [](const std::string& item, int& value) {
                if (!ParseInt(item, 1, 10000000, value))
                    return false;
                for (int b : kLinkBaudRates)
                    if (b == value)
                        return true;
                return false;
            });
        } else if (a == "--parity") {
            // Items are matched against ParityName of each parity, so the accepted words are
            // exactly those the messages print.
            ok = ParseList(v, c.scan.parities, [](const std::string& item, int& value) {
                for (int p : {kParityNone, kParityOdd, kParityEven})
                    if (item == ParityName(p)) {
                        value = p;
                        return true;
                    }
                return false;
            });
        } else if (a == "--mode") {
            // Cleared first, so "all" leaves the list empty and any other word sets ok to false.
            c.scan.modes.clear();
            if (v == "rtu")
                c.scan.modes = {kLinkModeRtu};
            else if (v == "ascii")
                c.scan.modes = {kLinkModeAscii};
            else
                ok = v == "all";
        } else if (a == "--margin-ms") {
            ok = ParseInt(v, 0, 5000, c.scan.replyMarginMs);
        } else if (a == "--format") {
            ok = ParseOutputFormat(v, c.format);
        } else if (a == "--output") {
            c.outputFile = v;
            ok = !v.empty();
        } else if (a == "--lang") {
            c.langFile = v;
            ok = !v.empty();
        } else {
            error = "unknown option " + a;
            return false;
        }
        if (!ok) {
            error = "bad value for " + a + ": " + v;
            return false;
        }
    }
    if (portGiven && !c.device.empty()) {
        error = "give --port or --device, not both";
        return false;
    }
    c.portGiven = portGiven;
    return true;
}

bool TakeProjectLine(ScanCommand& c, const PieLang::PieLocalizer& loc, std::string& error) {
    if (c.project.empty())
        return true;
    std::error_code ec;
    // u8path reads the name as UTF-8. A missing file or a directory is refused before any loading.
    if (!std::filesystem::is_regular_file(std::filesystem::u8path(c.project), ec)) {
        error = c.project + ": no such project file";
        return false;
    }
    // Only the line is wanted: the project talks to no line.
    NullLinkCalls calls;
    CProjMana project(nullptr, calls);
    project.Init(c.project, "", "");
    ProjectLoadReport report;
    // A failed load is reported in the words of loc, the language of the project commands.
    if (!project.Load(&report)) {
        error = ProjectLoadErrorText(report.error, loc);
        return false;
    }
    const SerialSettings& s = project.Serial();
    // The project's port is used only when neither --port nor --device was given; its line becomes
    // the first combination tried either way.
    if (!c.portGiven && c.device.empty())
        c.scan.port = s.Port;
    c.scan.first = ScanLineOf(s);
    return true;
}

int RunScanCommand(const ScanCommand& c, ModbusLink& link, std::ostream& out, std::ostream& err,
                   const std::atomic<bool>& cancel) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    int lastCombination = 0;
    // Prints only when the combination number differs from the last one printed, so each
    // combination gets at most one progress line however often progress is reported.
    const ScanResult r = RunBusScan(link, c.scan, cancel, [&](const ScanProgress& p) {
        if (p.combination == lastCombination)
            return;
        lastCombination = p.combination;
        err << "kelbridge-cli: scan " << p.combination << " of " << p.combinations << ": "
            << Describe(p.line) << ", stations " << c.scan.firstStation << "-" << c.scan.lastStation
            << '\n';
        err.flush();
    });

    {
        // Scoped to this block so the records are complete before the summary lines on err.
        RecordWriter w(out, c.format,
                       {"station", "model", "code", "firmware", "baud", "parity", "mode",
                        "data_bits", "stop_bits", "exception"});
        for (const FoundModule& m : r.modules) {
            // A module that answered with an exception has no ident, so its model, code and
            // firmware cells stay empty and its exception cell is filled; an identified module is
            // the reverse.
            const bool ident = m.exception == 0;
            w.Write({m.station,
                     ident && !m.modelName.empty() ? OutputValue(m.modelName) : OutputValue(),
                     ident ? OutputValue(m.model) : OutputValue(),
                     ident ? OutputValue(FirmwareText(m.firmware)) : OutputValue(), m.line.baud,
                     ParityName(m.line.parity), ModeName(m.line.mode), m.line.DataBits(),
                     m.line.stopBits == kStopBitsTwo ? 2 : 1,
                     ident ? OutputValue() : OutputValue(m.exception)});
        }
    }

    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    char took[32];
    std::snprintf(took, sizeof(took), "%.1f s", seconds);
    const std::string frames = std::to_string(r.framesSent) + " frames in " + took;
    // Checked after the records are written; an open failure returns exit 1 with the link's detail
    // when there is one.
    if (r.openResult != MB_OK) {
        err << "kelbridge-cli: " << LinkResultText(r.openResult);
        if (!r.openError.empty())
            err << " -- " << r.openError;
        err << '\n';
        return kScanExitNoPort;
    }
    // Combinations the port refused were skipped, not probed, so each is named.
    for (const ScanLine& line : r.refused)
        err << "kelbridge-cli: the port does not take " << Describe(line) << "; skipped\n";
    if (r.damagedReplies > 0)
        err << "kelbridge-cli: " << r.damagedReplies
            << " damaged replies: something on the line speaks other settings, or the wiring is "
               "poor\n";
    // The records found so far were already written above; the result is still exit 130.
    if (r.cancelled) {
        err << "kelbridge-cli: interrupted; " << r.modules.size() << " found, " << frames << '\n';
        return kScanExitInterrupted;
    }
    // All found modules share one line, so the first module's settings describe the whole result.
    if (r.modules.empty())
        err << "kelbridge-cli: no module answered; " << frames << '\n';
    else
        err << "kelbridge-cli: " << r.modules.size() << " found at "
            << Describe(r.modules.front().line) << "; " << frames << '\n';
    return kScanExitDone;
}

int ScanMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    ScanCommand command;
    std::string error;
    if (!ParseScanCommand(args, command, error)) {
        err << UsageErrorLine(error, "kelbridge-cli scan --help");
        return kScanExitBadArguments;
    }
    if (command.help) {
        out << ScanUsage();
        return kScanExitDone;
    }

    ModbusLinkConfig config;
    config.portOptions = RunPortOptions(command.lineOptions, !command.device.empty());
    if (!command.device.empty()) {
        // The given path for the port number, leaving the stored port map alone.
        const std::string device = command.device;
        // Every port number the link asks for resolves to this path, and the lookup always
        // succeeds.
        config.resolvePort = [device](int, std::string& path, std::string&) {
            path = device;
            return true;
        };
        // Named by the user: messages name it alone, not as the COM number it stands in for.
        config.deviceGiven = true;
    }
    // In the language of the project commands: only a project that cannot be read is told in it.
    std::unique_ptr<tinyxml2::XMLDocument> language;
    // A language file that cannot be opened counts as a bad argument.
    if (!OpenCliLanguage(command.langFile, language, err))
        return kScanExitBadArguments;
    PieLang::PieLocalizer loc;
    loc.Attach(language.get());
    if (!TakeProjectLine(command, loc, error)) {
        err << "kelbridge-cli: " << error << '\n';
        return kScanExitBadArguments;
    }
    std::ofstream file;
    // Opened before the scan so a bad path fails at once instead of after a long scan; the CSV
    // flag asks for the byte-order mark.
    if (!command.outputFile.empty() &&
        !OpenOutputFile(command.outputFile, command.format == OutputFormat::kCsv, file, error)) {
        err << "kelbridge-cli: " << command.outputFile << ": " << error << '\n';
        return kScanExitBadArguments;
    }
    ModbusLink link(config);
    // Reset in case an earlier scan in this process left it set. The handler is in place only
    // around the scan, and the default is restored after it.
    g_interrupted = false;
    std::signal(SIGINT, OnInterrupt);
    // Records go to the file when one is open, else to out; progress and the summary always go to
    // err.
    int code = RunScanCommand(command, link, file.is_open() ? file : out, err, g_interrupted);
    std::signal(SIGINT, SIG_DFL);
    // A file that fails on close turns a finished scan into exit 1, while exits 2 and 130 are
    // kept.
    if (file.is_open() && !CloseOutputFile(file, error)) {
        err << "kelbridge-cli: " << command.outputFile << ": " << error << '\n';
        if (code == kScanExitDone)
            code = kScanExitNoPort;
    }
    return code;
}

} // namespace kel
