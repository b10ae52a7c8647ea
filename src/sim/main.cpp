// kelbridge-sim: simulated modules for trying the program and the command line without hardware.
// Serves a pseudo-terminal of its own and prints the device path to open (POSIX), or serves a
// serial device it is given with --device, one end of a null-modem pair whose other end the
// program opens (every platform; on Windows a virtual pair of COM ports); prints that device.
// Or listens on a TCP port of the loopback address as a serial device server or a Modbus TCP
// gateway would (POSIX) and prints the endpoint to give the program. Then serves until
// interrupted.

#include "FaultSchedule.h"
#include "KelVersion.h"
#include "ModuleSimulator.h"
#include "StopRequest.h"

#include "link/ModbusLink.h"
#include "platform/PortMap.h"
#include "platform/VirtualLine.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace kel;

namespace {

// Goes to stdout for --help and to stderr before exit code 2. Each %% in the text prints one
// percent sign.
void Usage(FILE* out) {
    std::fprintf(
        out,
        "usage: kelbridge-sim [--help] [--version]\n"
        "       kelbridge-sim --station S:MODEL [--station ...] [--mode rtu|ascii]\n"
        "                     [--baud RATE] [--parity none|odd|even]\n"
        "                     [--register N | --device PATH [--data-bits 8] [--stop-bits 1|2]]\n"
        "                     [--listen-tcp PORT | --listen-modbus-tcp PORT]\n"
        "                     [--status S:VALUE] [--silent S] [--corrupt S]\n"
        "                     [--exception S:CODE] [--split S:PIECES:GAP_MS] [--delay S:MS]\n"
        "                     [--noise DROP:CORRUPT] [--silences EVERY:FOR] [--seed N]\n"
        "                     [--echo] [--junk HEX[:PERCENT]] [--foreign STATION:PERCENT]\n"
        "                     [--tally FILE]\n"
        "  S       station address 1..247\n"
        "  MODEL   100, 200, 201, 202 or KX-DIO32, KX-AI12, KX-AI24, KX-AIO24\n"
        "  On the pseudo-terminal, --baud, --parity and --mode are the line the modules are\n"
        "  set to: they answer only a master whose port is at that bit rate (1200 ... 115200)\n"
        "  and parity and that speaks that framing. Each one not given answers at anything.\n"
        "  --register N   enter the pseudo-terminal (or the endpoint listened on) as COMN in\n"
        "                 the per-user port map while running\n"
        "  --device PATH  serve this serial device instead of a pseudo-terminal: a path, or\n"
        "                 COMn (the system's port n: on Windows the port itself, elsewhere the\n"
        "                 device the port map gives it); the program opens the other end of\n"
        "                 the null-modem pair. Line defaults: 19200 bit/s, odd parity, one\n"
        "                 stop bit, RTU, 8 data bits in RTU and 7 in ASCII\n"
        "  --listen-tcp PORT  listen on 127.0.0.1:PORT as a serial device server in TCP\n"
        "                 server mode: the line's bytes, in the --mode given (either without)\n"
        "  --listen-modbus-tcp PORT  listen on 127.0.0.1:PORT as a Modbus TCP gateway\n"
        "                 (MBAP frames). Either serves one client at a time, the next one once\n"
        "                 it has gone; PORT 0 takes a free port. Prints the endpoint\n"
        "                 (tcp://127.0.0.1:PORT, modbus-tcp://127.0.0.1:PORT) to give the\n"
        "                 program as its device; with --register N it enters it as COMN\n"
        "  --noise DROP:CORRUPT  drop each reply with DROP %% probability, else damage its\n"
        "                 checksum with CORRUPT %% (e.g. 1:1 or 0.5:0)\n"
        "  --silences EVERY:FOR  every EVERY seconds one station, chosen at random, stays\n"
        "                 silent for FOR seconds\n"
        "  --seed N       seed of the random choices (default 1): the same seed, the same faults\n"
        "  --echo         the line reads back every request the master sends before anything\n"
        "                 else, answered or not, as a two-wire adapter whose receiver stays on\n"
        "  --junk HEX[:PERCENT]  write these 1 to 8 bytes (e.g. 00 or FF00) just before PERCENT\n"
        "                 %% of the replies (default 100), as an unbiased line does\n"
        "  --foreign STATION:PERCENT  before PERCENT %% of the replies, the same reply as if\n"
        "                 from STATION (0..247, with its own check) goes out first\n"
        "                 On the wire: the echo, the foreign reply, the junk, the reply\n"
        "  --tally FILE   rewrite FILE every second and at the end with what became of the\n"
        "                 requests per station (requests, dropped, corrupted, silenced), the\n"
        "                 line's flaws (echoed, junk, foreign) and the silences (station,\n"
        "                 from_ms, to_ms since the epoch)\n"
        "  The simulator runs until it is interrupted (Ctrl+C, SIGTERM) and prints the\n"
        "  device path or endpoint of its line first.\n"
        "  Exit codes: 0 stopped; 1 the line could not be opened or served; 2 bad arguments.\n");
}

bool IsLinkBaud(int baud) {
    for (int b : kLinkBaudRates)
        if (b == baud)
            return true;
    return false;
}

// Splits "a:b:c" into integers; false unless exactly `count` integers.
bool Ints(const char* text, int count, std::vector<int>& out) {
    // Each field goes through strtol in base 10. Values beyond ±1000000 are refused, so narrowing
    // to int cannot overflow. For example, "5:3" with count 2 gives {5, 3}, while "5:3:1" fails on
    // the leftover text and "5" fails for want of the colon.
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

// Splits "a:b" into two non-negative numbers of at most 100.
bool Percents(const char* text, double& a, double& b) {
    char* end = nullptr;
    a = std::strtod(text, &end);
    // The first number must be followed directly by a colon, and the second must use up the rest
    // of the text.
    if (end == text || *end != ':')
        return false;
    const char* second = end + 1;
    b = std::strtod(second, &end);
    // Both shares must be non-negative and add up to at most 100: "1:1" passes and "60:50" fails.
    return end != second && *end == '\0' && a >= 0 && b >= 0 && a + b <= 100;
}

// A share of the replies, 0..100 %.
bool Percent(const char* text, double& percent) {
    char* end = nullptr;
    percent = std::strtod(text, &end);
    // The whole text must be one number in 0..100.
    return end != text && *end == '\0' && percent >= 0 && percent <= 100;
}

// "HEX[:PERCENT]": 1 to 8 bytes as hex digits, two a byte.
bool Junk(const char* text, std::vector<std::uint8_t>& bytes, double& percent) {
    // Only the first colon splits the text. Without a colon the share stays 100.
    const char* colon = std::strchr(text, ':');
    const std::string hex = colon ? std::string(text, colon) : std::string(text);
    percent = 100;
    if (colon && !Percent(colon + 1, percent))
        return false;
    // 1 to 8 bytes means an even count of 2 to 16 hex digits.
    if (hex.empty() || hex.size() % 2 != 0 || hex.size() > 16)
        return false;
    bytes.clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        char* end = nullptr;
        const std::string pair = hex.substr(i, 2);
        const long v = std::strtol(pair.c_str(), &end, 16);
        // strtol alone would accept " F" or "+F". Requiring both characters to be used and the
        // first to be a hex digit refuses those, and "0x" fails because only the 0 is read.
        if (end != pair.c_str() + 2 || !std::isxdigit(static_cast<unsigned char>(pair[0])))
            return false;
        bytes.push_back(static_cast<std::uint8_t>(v));
    }
    return true;
}

// "S:PERCENT" with S 0..247.
bool Foreign(const char* text, int& station, double& percent) {
    const char* colon = std::strchr(text, ':');
    std::vector<int> v;
    // The station part is one integer in 0..247, so "248:10" or ":10" is refused.
    if (!colon || !Ints(std::string(text, colon).c_str(), 1, v) || v[0] < 0 || v[0] > 247)
        return false;
    station = v[0];
    return Percent(colon + 1, percent);
}

} // namespace

int main(int argc, char** argv) {
    // Stays -2 unless --mode gives 1 for RTU or 0 for ASCII; it is settled after parsing, by the
    // kind of line.
    int mode = -2; // not given
    int registerAs = 0;
    std::string device;
    // Any value of 0 or more selects a listening line; 0 itself asks for a free port.
    int listenPort = -1; // --listen-tcp / --listen-modbus-tcp; -1: not given
    SimNetKind listenKind = SimNetKind::kTunnel;
    // Counts listen options, so two of them, or one given twice, are refused after parsing.
    int listenOptions = 0;
    SerialLine line;
    bool baudGiven = false;
    bool parityGiven = false;
    // --data-bits accepts only 5..8; 0 means the value is chosen from the framing later.
    int dataBits = 0; // 0: by framing
    struct StationArg {
        int address;
        std::uint16_t model;
    };
    std::vector<StationArg> stations;
    std::vector<std::pair<int, SimFaults>> faults;
    std::vector<std::pair<int, int>> statuses;
    SimNoise noise;
    SimLineFlaws flaws;
    FaultSchedule::Options schedule;
    // Finds or adds the single fault entry of a station, so several options for one station
    // combine. The reference is used at once, before another push_back could move the vector.
    auto faultsOf = [&](int address) -> SimFaults& {
        for (auto& f : faults)
            if (f.first == address)
                return f.second;
        faults.push_back({address, SimFaults()});
        return faults.back().second;
    };

    // --help and --version end at once, --echo takes no value, and every other option takes the
    // next argument.
    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        if (opt == "--help" || opt == "-h") {
            Usage(stdout);
            return 0;
        }
        if (opt == "--version") {
            std::printf("kelbridge-sim %s\n", kProgramVersion);
            return 0;
        }
        if (opt == "--echo") {
            flaws.echo = true;
            continue;
        }
        // A value-taking option given last has no value, so the program exits with code 2.
        if (i + 1 >= argc) {
            Usage(stderr);
            return 2;
        }
        // Moves i onto the value, so the loop's ++i reaches the next option.
        const char* value = argv[++i];
        std::vector<int> v;
        if (opt == "--station") {
            const char* colon = std::strchr(value, ':');
            if (!colon || !Ints(std::string(value, colon).c_str(), 1, v)) {
                Usage(stderr);
                return 2;
            }
            // The model is looked up by name first, then as a number through atoi. Text that is
            // neither a known name nor a known code is refused.
            const SimModel* named = FindSimModel(std::string(colon + 1));
            const std::uint16_t model =
                named ? named->code : static_cast<std::uint16_t>(std::atoi(colon + 1));
            if (!FindSimModel(model)) {
                std::fprintf(stderr, "kelbridge-sim: unknown model '%s'\n", colon + 1);
                return 2;
            }
            // The address is not range-checked here; AddStation refuses bad ones later.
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
        } else if (opt == "--device" && *value != '\0') {
            device = value;
        } else if ((opt == "--listen-tcp" || opt == "--listen-modbus-tcp") && Ints(value, 1, v) &&
                   v[0] >= 0 && v[0] <= 65535) {
            listenPort = v[0];
            listenKind = opt == "--listen-tcp" ? SimNetKind::kTunnel : SimNetKind::kModbusTcp;
            ++listenOptions;
        } else if (opt == "--baud" && Ints(value, 1, v) && v[0] > 0) {
            line.baud = v[0];
            baudGiven = true;
        } else if (opt == "--parity" && std::strcmp(value, "none") == 0) {
            line.parity = 0;
            parityGiven = true;
        } else if (opt == "--parity" && std::strcmp(value, "odd") == 0) {
            line.parity = 1;
            parityGiven = true;
        } else if (opt == "--parity" && std::strcmp(value, "even") == 0) {
            line.parity = 2;
            parityGiven = true;
        } else if (opt == "--data-bits" && Ints(value, 1, v) && v[0] >= 5 && v[0] <= 8) {
            dataBits = v[0];
        } else if (opt == "--stop-bits" && Ints(value, 1, v) && (v[0] == 1 || v[0] == 2)) {
            // Stored as 2 for two stop bits and 0 for one.
            line.stopBits = v[0] == 2 ? 2 : 0;
        } else if (opt == "--status" && Ints(value, 2, v)) {
            // Any integers pass here; the value is cut to 16 bits when it is applied.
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
        } else if (opt == "--noise" && Percents(value, noise.dropPercent, noise.corruptPercent)) {
        } else if (opt == "--silences" && Ints(value, 2, v) && v[0] > 0 && v[1] > 0) {
            schedule.silenceEverySeconds = v[0];
            schedule.silenceForSeconds = v[1];
        } else if (opt == "--seed" && Ints(value, 1, v) && v[0] >= 0) {
            // One seed drives both the per-reply noise and the silence schedule.
            noise.seed = static_cast<unsigned>(v[0]);
            schedule.seed = noise.seed;
        } else if (opt == "--junk" && Junk(value, flaws.junk, flaws.junkPercent)) {
        } else if (opt == "--foreign" &&
                   Foreign(value, flaws.foreignStation, flaws.foreignPercent)) {
        } else if (opt == "--tally" && *value != '\0') {
            schedule.tallyFile = value;
        } else {
            Usage(stderr);
            return 2;
        }
    }
    if (stations.empty()) {
        Usage(stderr);
        return 2;
    }
    // --register cannot be combined with --device.
    if (!device.empty() && registerAs > 0) {
        // The program opens the other end of the pair, never the simulator's device.
        std::fprintf(stderr,
                     "kelbridge-sim: --register is for the pseudo-terminal, not --device\n");
        return 2;
    }
    // Exactly one kind of line is allowed: a device, one listening port, or, when neither is
    // given, the pseudo-terminal.
    if (listenOptions > 1 || (listenPort >= 0 && !device.empty())) {
        std::fprintf(stderr, "kelbridge-sim: serve one line: --device, --listen-tcp or "
                             "--listen-modbus-tcp\n");
        return 2;
    }
    // A listening line cannot take --baud or --parity.
    if (listenPort >= 0 && (baudGiven || parityGiven)) {
        // The far side of a device server sets its own line; nothing here can be matched.
        std::fprintf(stderr, "kelbridge-sim: --baud and --parity are for the pseudo-terminal\n");
        return 2;
    }
    SimLineSettings required;
    // TCP lines answer any framing unless --mode was given.
    if (listenPort >= 0) {
        if (mode == -2)
            mode = ModuleSimulator::kModeAny;
    } else if (device.empty()) {
        // The pseudo-terminal's line: answer only at what was given.
        if (baudGiven && !IsLinkBaud(line.baud)) {
            std::fprintf(stderr, "kelbridge-sim: --baud %d is not a rate the link can use\n",
                         line.baud);
            return 2;
        }
        // A rate or parity that was not given is set to 0 or -1, the values for answering at
        // anything.
        required.baud = baudGiven ? line.baud : 0;
        required.parity = parityGiven ? line.parity : -1;
        if (mode == -2)
            mode = ModuleSimulator::kModeAny;
    } else if (mode == -2) {
        // A device always gets a fixed framing, RTU unless --mode says otherwise.
        mode = 1; // the device's line needs its data bits: RTU unless told
    }
    // The given data bits, or else 7 when mode is 0 (ASCII) and 8 for any other mode.
    line.dataBits = dataBits != 0 ? dataBits : (mode == 0 ? 7 : 8);

    // Placed before the simulator is built or started, as StopRequest.h requires of any thread
    // creation.
    CatchStopRequests();

    ModuleSimulator sim(mode);
    sim.SetRequiredLine(required);
    for (const auto& s : stations) {
        // Station addresses are checked only here, so --station 300:100 fails after parsing, with
        // exit code 2.
        if (!sim.AddStation(s.address, s.model)) {
            std::fprintf(stderr, "kelbridge-sim: bad station address %d\n", s.address);
            return 2;
        }
    }
    // Faults and statuses are applied only after all stations exist.
    for (const auto& [address, f] : faults)
        sim.SetFaults(address, f);
    for (const auto& [address, status] : statuses)
        sim.SetStatus(address, static_cast<std::uint16_t>(status));
    sim.SetNoise(noise);
    sim.SetLineFlaws(flaws);

    std::string error;
    bool started = false;
    if (listenPort >= 0) {
        started = sim.Listen(listenKind, listenPort, &error);
    } else if (device.empty()) {
        started = sim.Start(&error);
        // Without pseudo-terminals (Windows) Start gives a line inside this process, which no
        // other program can open.
        if (started && IsVirtualEndpoint(sim.DevicePath())) {
            sim.Stop();
            started = false;
            error = "this system has no pseudo-terminals: give the simulator a serial port to "
                    "serve (--device COMn)";
        }
    } else {
        std::string path = device;
        // A COMn name is resolved to the system's device first; any other text is used as a path.
        if (const int port = PortMap::PortNumberOf(device); port > 0) {
            std::string reason;
            if (!ResolveSystemPort(port, path, reason)) {
                std::fprintf(stderr, "kelbridge-sim: %s: %s\n", device.c_str(), reason.c_str());
                return 1;
            }
        }
        started = sim.Attach(path, line, &error);
    }
    if (!started) {
        std::fprintf(stderr, "kelbridge-sim: %s\n", error.c_str());
        return 1;
    }
    const std::string path = sim.DevicePath();
    std::unique_ptr<UserStore> store;
    if (registerAs > 0) {
        store = UserStore::OpenDefault();
        // The entry is written before the path is printed, so the port number already resolves
        // when a reader sees the path.
        if (PortMap(*store).Assign(registerAs, path) != kStoreOk) {
            std::fprintf(stderr, "kelbridge-sim: could not write COM%d to the port map\n",
                         registerAs);
            return 1;
        }
    }
    std::printf("%s\n", path.c_str());
    // Flushed because stdout may be a pipe a script reads from while the simulator keeps running.
    std::fflush(stdout);

    std::unique_ptr<FaultSchedule> faultSchedule;
    // Built only when silences or a tally file were asked for; its addresses are the stations as
    // given on the command line.
    if (schedule.silenceEverySeconds > 0 || !schedule.tallyFile.empty()) {
        std::vector<int> addresses;
        for (const auto& st : stations)
            addresses.push_back(st.address);
        faultSchedule = std::make_unique<FaultSchedule>(sim, addresses, schedule);
    }
    WaitForStopRequest();
    // Destroyed here, before the port map cleanup and sim.Stop(), since the schedule was built on
    // sim.
    faultSchedule.reset(); // the last tally

    if (store) {
        // Leave the map as it was unless someone has re-assigned the number meanwhile.
        std::string current;
        PortMap map(*store);
        // The entry is removed only if the number still resolves to this simulator's path.
        if (map.Resolve(registerAs, current) && current == path)
            map.Remove(registerAs);
    }
    // Stops the line only after waiting has ended and the map entry is cleaned up.
    sim.Stop();
    return 0;
}
