#pragma once
// Command line of kelbridge-cli: the line settings, the station and one operation over the link.

#include "platform/PortOptions.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kel {

// --echo and --rs485: a port's line options for this run, over what the port map stores for the
// port (for --device, over the defaults).
struct LineOptionOverrides {
    std::optional<EchoMode> echo;
    std::optional<Rs485Setting> rs485;
};

// Takes option `a` with value `v` when it is one of them: true, with ok false and a reason in
// error for a bad value. False for any other option.
bool ParseLineOption(const std::string& a, const std::string& v, LineOptionOverrides& o, bool& ok,
                     std::string& error);
// The link's port options for a run: the stored ones of the port (none for a --device path)
// with the overrides applied.
std::function<PortOptions(int port)> RunPortOptions(const LineOptionOverrides& o, bool device);
// The usage lines of --echo and --rs485.
const char* LineOptionUsage();
// What to do about the adapter's echo after a failed transaction (`result`, a line result such
// as MB_LINE_NO_ECHO), for stderr: the port's echo is on and none came, or it is off and the
// request came back before the reply (`echoedWhileOff`, ModbusLink::EchoedWhileOff), which
// fails a write or garbles a reply. Empty when the echo is not the trouble.
std::string EchoAdvice(int result, bool echoedWhileOff);

struct CliOptions {
    // Line, with the defaults of a new project (COM1, 19200 bit/s, odd parity, one stop bit,
    // RTU, 3 attempts, 500 ms). Data bits follow the framing unless given: 8 RTU, 7 ASCII.
    int port = 1;
    std::string device; // --device: this path instead of the port map's entry for the port
    int baud = 19200;
    int parity = 1;
    int dataBits = 0; // 0: by framing
    int stopBits = 0; // link code: 0 one, 2 two
    int mode = 1;
    int attempts = 3;
    int timeoutMs = 500;
    int station = -1;
    bool portGiven = false;          // --port on the command line (a project's own port otherwise)
    LineOptionOverrides lineOptions; // --echo, --rs485
    std::vector<int> stations;       // every --station, in the order given

    // Project commands: project, download, upload, factory-reset, monitor.
    std::string projectFile;
    int passes = 1;              // monitor: passes over the stations; 0 until ended
    std::string format = "text"; // --format text|csv|json
    std::string outputFile;      // --output: the records into this file, not standard output
    std::string langFile;        // --lang: a language file instead of the built-in one
    bool identify = false;       // project --identify: each module's model and firmware

    std::string command; // read-words, write-words, read-bits, write-bits, ports, scan, or a
                         // project command
    std::string element;
    int count = 0;                     // elements to read
    std::vector<std::uint16_t> values; // words or bits to write
    int repeat = 1;                    // --count
    int intervalMs = 1000;             // --interval, between starts (monitor: between passes)
    bool stats = false;
    bool trace = false;   // --trace: every transaction on stderr as it happens
    bool help = false;    // --help or -h: print the usage and nothing else
    bool version = false; // --version: print the version and nothing else

    // monitor --publish: the broker and how to publish (CliPublish).
    std::string publishUrl;       // mqtt[s]://[USER@]HOST[:PORT]/PREFIX
    std::string mqttCaFile;       // --mqtt-ca
    std::string mqttPasswordFile; // --mqtt-password-file
    std::string mqttClientId;     // --mqtt-client-id
    int mqttQos = 0;
    bool mqttRetain = true;
    bool mqttOnChange = false;
    std::string haDiscovery; // --ha-discovery [PREFIX]: the discovery prefix; empty: none

    // Command "scan" comes first and takes options of its own: its arguments for CliScan.
    std::vector<std::string> scanArgs;

    int EffectiveDataBits() const { return dataBits != 0 ? dataBits : (mode == 1 ? 8 : 7); }
};

// False with a one-line reason when the arguments are not usable.
// The commands that work on a project file.
bool IsProjectCommand(const std::string& command);

bool ParseCliOptions(const std::vector<std::string>& args, CliOptions& options, std::string& error);

std::string CliUsage();
// The answer to arguments that cannot be used: the reason and where the usage is, on one line
// ending in a newline. The whole usage would bury the reason in a journal or a script's log.
std::string UsageErrorLine(const std::string& error, const char* helpCommand);

// A whole decimal number from min to max and nothing else; false otherwise.
bool ParseInt(const std::string& text, long min, long max, int& out);

// Line settings as the options spell them: parity "none", "odd", "even"; framing "rtu",
// "ascii"; stop bits "1", "1.5", "2". "?" for a code that is none of them.
const char* ParityName(int parity);
const char* ModeName(int mode);
const char* StopBitsName(int code);

} // namespace kel
