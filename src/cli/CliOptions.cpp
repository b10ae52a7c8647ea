/*
 * Turns kelbridge-cli's argument list into a CliOptions, or a one-line error. ParseCliOptions
 * first diverts scan, help and version. It then walks the arguments once, taking each word that
 * starts with "--" as an option, most of them with the next argument as value (through ParseInt or
 * ParseLineOption), and collecting every other word. Afterwards it checks how the options combine
 * and shapes the words into a command. The name helpers map the numeric line codes back to option
 * spellings, and RunPortOptions turns the --echo and --rs485 overrides into a per-port options
 * factory.
 */
#include "CliOptions.h"

#include "link/LineLimits.h"
#include "link/LinkResult.h"
#include "platform/PortMap.h"
#include "publish/BrokerUrl.h"

#include <cerrno>
#include <cstdlib>

namespace kel {

// Narrows to int only after the range test, so min and max must lie within int. out is written
// only on success, so a failed parse leaves the caller's default in place.
bool ParseInt(const std::string& s, long min, long max, int& out) {
    // Refused first because strtol on an empty string parses nothing, leaves end at the terminator
    // and returns 0, which would pass as the number 0.
    if (s.empty())
        return false;
    char* end = nullptr;
    // Cleared so that an ERANGE seen below comes from this strtol call alone, marking overflow.
    errno = 0;
    const long v = std::strtol(s.c_str(), &end, 10);
    // The end must be the terminator, so "12x" fails; then the range: "70000" against 1..65535
    // fails.
    if (errno != 0 || *end != '\0' || v < min || v > max)
        return false;
    out = static_cast<int>(v);
    return true;
}

// Parity codes as ParseCliOptions stores them: 0 none, 1 odd, 2 even; --parity odd stores 1, which
// maps back to "odd".
const char* ParityName(int parity) {
    return parity == 0 ? "none" : parity == 2 ? "even" : parity == 1 ? "odd" : "?";
}

// Framing code 1 is RTU and 0 is ASCII, as --mode stores it; EffectiveDataBits reads the same code
// (1 gives 8 data bits).
const char* ModeName(int mode) {
    return mode == 1 ? "rtu" : mode == 0 ? "ascii" : "?";
}

// Stop-bit link code: 0 one, 1 one and a half, 2 two. --stop-bits only produces 0 or 2, so "1.5"
// comes only from a code set elsewhere, such as a project's line shown by ShowProject.
const char* StopBitsName(int code) {
    return code == 0 ? "1" : code == 1 ? "1.5" : code == 2 ? "2" : "?";
}

// The return value says whether option a is --echo or --rs485, whatever v holds; ok carries
// whether v is valid. A bad --echo value leaves error untouched, so the caller reports its generic
// bad-value line.
bool ParseLineOption(const std::string& a, const std::string& v, LineOptionOverrides& o, bool& ok,
                     std::string& error) {
    if (a == "--echo") {
        EchoMode mode = EchoMode::kAuto;
        ok = ParseEchoMode(v, mode);
        if (ok)
            o.echo = mode;
        return true;
    }
    // Not consumed: returning false hands a and v back to ParseCliOptions' own chain of options.
    if (a != "--rs485")
        return false;
    Rs485Setting setting;
    ok = ParseRs485Setting(v, setting);
#ifdef _WIN32
    // The adapters switch the transceiver themselves here; the system has no such mode.
    if (ok && setting.mode != Rs485Mode::kOff) {
        // Only off passes on Windows; rts-on-send parses but is refused here with a reason of its
        // own, which the caller returns as it stands.
        ok = false;
        error = "--rs485: RS-485 mode is not available on this system (the adapter switches by "
                "itself)";
        return true;
    }
#endif
    // Stored only when valid, so a rejected setting never reaches the port options.
    if (ok)
        o.rs485 = setting;
    (void)error;
    return true;
}

// The lambda captures the overrides and the flag by copy, so the returned function stays usable
// after o is gone. For each port it starts from default PortOptions for --device, or from
// SystemPortOptions(port) otherwise. It then replaces only the fields given: --echo off alone
// keeps the stored RS-485 setting.
std::function<PortOptions(int port)> RunPortOptions(const LineOptionOverrides& o, bool device) {
    return [o, device](int port) {
        PortOptions options = device ? PortOptions() : SystemPortOptions(port);
        if (o.echo)
            options.echo = *o.echo;
        if (o.rs485)
            options.rs485 = *o.rs485;
        return options;
    };
}

const char* LineOptionUsage() {
    return "  --echo auto|on|off          the adapter's echo of each request: auto (default)\n"
           "                              drops received bytes that begin with the request,\n"
           "                              on requires them, off takes every byte as the reply\n"
           "  --rs485 off|rts-on-send|rts-after-send[,BEFORE,AFTER]\n"
           "                              the kernel's RS-485 mode (Linux): RTS switches the\n"
           "                              transceiver, with delays in ms before and after\n"
           "                              sending; a driver that refuses fails the open\n"
           "  Both apply to --port and --device alike, for this run, over the port map's\n"
           "  options of the port (see the serial settings of the program).\n";
}

// MB_LINE_NO_ECHO always gets the "echo on, none read" advice. Otherwise echoedWhileOff matters
// only for the no-reply, checksum and frame results. Any other case, such as MB_ERR_CHECKSUM with
// echoedWhileOff false, gives an empty string.
std::string EchoAdvice(int result, bool echoedWhileOff) {
    if (result == MB_LINE_NO_ECHO)
        return "the port's echo is on, but the adapter reads nothing back; use --echo auto";
    if (echoedWhileOff &&
        (result == MB_ERR_NO_REPLY || result == MB_ERR_CHECKSUM || result == MB_ERR_FRAME))
        return "the reply looks like the request's echo: the adapter reads back what it sends, "
               "but the port's echo is off; use --echo auto";
    return {};
}

// Six commands take a project file instead of a station operation. ParseCliOptions uses this list
// for the one-file rule, for --output and for the --ha-discovery lookahead.
bool IsProjectCommand(const std::string& command) {
    return command == "project" || command == "download" || command == "upload" ||
           command == "factory-reset" || command == "monitor" || command == "compare";
}

// Wrapping the literal in std::string makes + concatenate instead of adding pointers.
// LineOptionUsage is appended, so the --echo and --rs485 details come last in --help.
std::string CliUsage() {
    return std::string(
               "usage: kelbridge-cli [--help] [--version] [--port N | --device PATH] [--baud "
               "19200]\n"
               "         [--parity none|odd|even] [--data-bits 8] [--stop-bits 1|2]\n"
               "         [--mode rtu|ascii] [--attempts 3] [--timeout-ms 500]\n"
               "         [--echo auto|on|off] [--rs485 MODE]\n"
               "         [--count N] [--interval MS] [--stats] [--trace] --station S OPERATION\n"
               "operations:\n"
               "  read-words ELEMENT COUNT    e.g. read-words D1000 10\n"
               "  write-words ELEMENT V...    values 0..65535 (or -32768..-1)\n"
               "  read-bits ELEMENT COUNT     e.g. read-bits X2260 16\n"
               "  write-bits ELEMENT B...     bits 0 or 1\n"
               "  ports                       list the port map (COMn and device or endpoint)\n"
               "  Exit codes: 0 done; 1 the port could not be opened or a transaction failed\n"
               "  (the reason on stderr); 2 bad arguments.\n"
               "project commands: kelbridge-cli [--port N | --device PATH] COMMAND FILE [options]\n"
               "  project FILE [--identify]   the serial settings and every station; with\n"
               "                              --identify also each module's model and firmware\n"
               "                              as read from the line\n"
               "  download FILE [--station N]...  download then save, station by station\n"
               "  upload FILE [--station N]...    read the modules into the project and save it "
               "(the\n"
               "                              files it replaces are kept in Backup/ beside it)\n"
               "  factory-reset FILE --station N  reset the module, then upload it into the "
               "project\n"
               "  monitor FILE [--station N]... [--passes 1] [--interval 1000]\n"
               "                              one line per station and pass: values, status word;\n"
               "                              --passes 0 runs until ended (SIGTERM, SIGINT; exit\n"
               "                              code 0, or 1 when the port was lost), telling a\n"
               "                              station's failure once until it answers again\n"
               "  compare FILE [--station N]...   read the modules and list every setting that\n"
               "                              differs from the project (which stays untouched)\n"
               "  --format text|csv|json      output of project, monitor and compare (JSON: one\n"
               "                              object a line, without the values a record does\n"
               "                              not have); times are local with their offset\n"
               "                              from UTC (2026-12-13T09:30:00.125+08:00)\n"
               "  --output FILE               that output into FILE (replaced) instead of "
               "standard\n"
               "                              output; a CSV file begins with a UTF-8 byte-order\n"
               "                              mark, so that spreadsheet programs read its text\n"
               "  --lang PATH                 texts from this language file; by default Chinese\n"
               "                              (built in) when the user-interface language\n"
               "                              (LANGUAGE, LC_ALL, LC_MESSAGES, LANG) is Chinese,\n"
               "                              else English (English.xml, installed with the\n"
               "                              program)\n"
               "  Without --station a command takes every station of the project, in number\n"
               "  order. --port/--device override the project's port for this run only.\n"
               "  Exit codes: 0 every station done; 1 a station failed (the reason on stderr,\n"
               "  the other stations are still done); 2 bad arguments or a project that cannot\n"
               "  be opened; compare: 4 when module and project differ.\n"
               "  monitor --publish: 3 when the broker refused the login (user, password).\n"
               "  scan ...                    (first) find the modules on a line: scan --help\n"
               "publishing: monitor FILE --publish URL [options] also publishes every pass to an\n"
               "MQTT broker, for plant systems (SCADA, historians, dashboards):\n"
               "  --publish mqtt://[USER@]HOST[:PORT]/PREFIX   port 1883 when left out; PREFIX\n"
               "                              (default kelbridge) may have levels: plant/line3\n"
               "  --publish mqtts://...       TLS, port 8883; the broker's certificate is checked\n"
               "  --mqtt-ca FILE              against this CA (PEM) instead of the system's\n"
               "  --mqtt-password-file FILE   the password for USER (its first line); else the\n"
               "                              environment variable KELBRIDGE_MQTT_PASSWORD. The\n"
               "                              password is never given on the command line.\n"
               "  --mqtt-qos 0|1              (default 0)\n"
               "  --mqtt-retain yes|no        retain state and health (default yes)\n"
               "  --mqtt-on-change            a station's state only when its values or status\n"
               "                              changed, and at least every 60 s\n"
               "  --mqtt-client-id ID         (default: one made up by the library)\n"
               "  --ha-discovery [PREFIX]     Home Assistant discovery under PREFIX (default\n"
               "                              homeassistant): a device per station, a sensor per\n"
               "                              analog value, a binary sensor per digital point\n"
               "  Topics (retained): PREFIX/availability \"online\", \"offline\" at the end and\n"
               "  as the last will; PREFIX/<station>/state after each pass: JSON with time (UTC),\n"
               "  pass, station, model, name, ok, values (as the monitor page shows them) and\n"
               "  status (word, hex, texts), or ok false and the reason when the pass failed;\n"
               "  PREFIX/<station>/health every 10 s: the link health counts and response times.\n"
               "  Monitoring never waits for the broker: while it is away up to 1000 messages\n"
               "  wait (the oldest are dropped, counted), reconnecting every 1 to 60 s; stderr\n"
               "  tells each outage once.\n"
               "--device names a serial device, or a line behind the network: tcp://HOST:PORT (a\n"
               "serial device server in TCP server mode; the line's own bytes, RTU or ASCII as "
               "--mode\n"
               "says) or modbus-tcp://HOST:PORT (a Modbus TCP gateway; PORT 502 when left out).\n"
               "HOST is an IPv4 address, an IPv6 address in brackets ([fe80::1]) or a host name.\n"
               "The line settings then belong to the far side and are not sent; ?allowance=MS "
               "after\n"
               "the port (default 100, up to 10000) is the time the network may add to each reply\n"
               "wait. The port map ('ports') may name such an endpoint for a COM number too. An\n"
               "endpoint that refuses, is unknown or does not answer within 3 s cannot be opened;\n"
               "a connection that closes ends the run as a lost port does.\n"
               "Defaults are a new project's: COM1, 19200 bit/s, odd parity, 1 stop bit, RTU with "
               "8\n"
               "data bits (ASCII: 7), 3 attempts, 500 ms. --count repeats the operation, starting\n"
               "one every --interval ms (default 1000, 0 = back to back); --stats ends with the\n"
               "transactions, failures, median and 95th-percentile time in ms. --trace (also with\n"
               "the project commands) prints every attempt of every transaction on stderr as it\n"
               "happens: local time (with its offset from UTC), station, function, element\n"
               "(address), quantity, attempt, result, response time in ms, the bytes sent and\n"
               "received in hex (and between them what a real line delivered besides the reply:\n"
               "echo, foreign frames, noise).\n") +
           LineOptionUsage();
}

// For example, error "no operation" with helpCommand "kelbridge-cli --help" gives "kelbridge-cli:
// no operation; see kelbridge-cli --help" and a newline.
std::string UsageErrorLine(const std::string& error, const char* helpCommand) {
    return "kelbridge-cli: " + error + "; see " + helpCommand + "\n";
}

// Fills o in place: fields keep their defaults unless an option sets them, and after a false
// return o may be partly filled. Options may stand anywhere among the words; the combination rules
// run only after the whole line is read, so order does not matter.
bool ParseCliOptions(const std::vector<std::string>& args, CliOptions& o, std::string& error) {
    // The scan takes options of its own (CliScan).
    if (!args.empty() && args[0] == "scan") {
        o.command = "scan";
        o.scanArgs.assign(args.begin() + 1, args.end());
        return true;
    }
    // Asking for help is never an error, whatever else the line holds.
    for (const auto& a : args) {
        // This search runs over every argument before any value is parsed, so "--baud x --help"
        // prints the usage instead of a bad-value error. The first --help or --version found wins.
        if (a == "--help" || a == "-h") {
            o.help = true;
            return true;
        }
        if (a == "--version") {
            o.version = true;
            return true;
        }
    }
    std::vector<std::string> words;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A word not starting with "--" is a command word, an element or a value, so a negative
        // value such as -1 for write-words stays a word.
        if (a.rfind("--", 0) != 0) {
            words.push_back(a);
            continue;
        }
        // Flags without a value are taken before the value fetch below, which would otherwise
        // swallow the next argument.
        if (a == "--stats") {
            o.stats = true;
            continue;
        }
        if (a == "--trace") {
            o.trace = true;
            continue;
        }
        if (a == "--identify") {
            o.identify = true;
            continue;
        }
        if (a == "--mqtt-on-change") {
            o.mqttOnChange = true;
            continue;
        }
        if (a == "--ha-discovery" || a.rfind("--ha-discovery=", 0) == 0) {
            // The prefix is optional: the next word is it unless it is an option, a command or
            // a project file.
            std::string prefix = "homeassistant";
            // "--ha-discovery" is 14 characters, so a length of 15 or more means the
            // "--ha-discovery=" form, and the text after '=' is the prefix: --ha-discovery=plant
            // gives plant.
            if (a.size() >= 15) {
                prefix = a.substr(15);
            } else if (i + 1 < args.size() && args[i + 1].rfind("-", 0) != 0 &&
                       !IsProjectCommand(args[i + 1]) &&
                       args[i + 1].find(".kelproj") == std::string::npos) {
                // With "--ha-discovery plant monitor x.kelproj" plant is taken. With
                // "--ha-discovery monitor x.kelproj" the default stays and monitor remains the
                // command word.
                prefix = args[++i];
            }
            // Both a given prefix and the default pass the topic check; this error names the
            // prefix, which, unlike a --publish URL, carries no password.
            if (!IsPublishableTopic(prefix)) {
                error = "bad value for --ha-discovery: " + prefix;
                return false;
            }
            o.haDiscovery = prefix;
            continue;
        }
        // Every option not handled above needs a value, so such an option in last place fails
        // here. The value is the next argument whatever it looks like: "--format --trace" takes
        // "--trace" and fails as a bad value.
        if (i + 1 >= args.size()) {
            error = a + " needs a value";
            return false;
        }
        const std::string& v = args[++i];
        bool ok = true;
        // A bad line-option value with a reason returns at once with that reason. Without a
        // reason, ok stays false and the common bad-value message below applies.
        if (ParseLineOption(a, v, o.lineOptions, ok, error)) {
            if (!ok && !error.empty())
                return false;
        } else if (a == "--port") {
            ok = ParseInt(v, kMinComPort, kMaxComPort, o.port);
            // portGiven feeds the --port/--device clash check, and lets a project command swap its
            // project's port for this one.
            o.portGiven = true;
        } else if (a == "--device") {
            o.device = v;
            // Only emptiness is checked here; the path or endpoint form is not examined during
            // parsing.
            ok = !v.empty();
        } else if (a == "--baud") {
            ok = ParseInt(v, 1, 10000000, o.baud);
        } else if (a == "--parity") {
            // Stored as the codes that ParityName maps back.
            if (v == "none")
                o.parity = 0;
            else if (v == "odd")
                o.parity = 1;
            else if (v == "even")
                o.parity = 2;
            else
                ok = false;
        } else if (a == "--data-bits") {
            ok = ParseInt(v, kMinDataBits, kMaxDataBits, o.dataBits);
        } else if (a == "--stop-bits") {
            // Only 1 and 2 are accepted: 1 is stored as code 0 and 2 as code 2, so code 1 (one and
            // a half) is never produced here.
            if (v == "1")
                o.stopBits = 0;
            else if (v == "2")
                o.stopBits = 2;
            else
                ok = false;
        } else if (a == "--mode") {
            if (v == "rtu")
                o.mode = 1;
            else if (v == "ascii")
                o.mode = 0;
            else
                ok = false;
        } else if (a == "--attempts") {
            ok = ParseInt(v, 1, 1000, o.attempts);
        } else if (a == "--timeout-ms") {
            // 0 to 3600000 ms: from zero up to one hour.
            ok = ParseInt(v, 0, 3600000, o.timeoutMs);
        } else if (a == "--station") {
            // Each --station is appended to stations, duplicates included. station keeps the last
            // one given, which the single operations use; it stays -1 without the option.
            ok = ParseInt(v, 0, kMaxStation, o.station); // 0: broadcast
            o.stations.push_back(o.station);
        } else if (a == "--passes") {
            // 0 means monitor until stopped by a signal.
            ok = ParseInt(v, 0, 100000000, o.passes);
        } else if (a == "--format") {
            o.format = v;
            // Stored before it is validated; a rejected value returns below, so it never reaches
            // the run.
            ok = v == "text" || v == "csv" || v == "json";
        } else if (a == "--output") {
            o.outputFile = v;
            ok = !v.empty();
        } else if (a == "--lang") {
            o.langFile = v;
            ok = !v.empty();
        } else if (a == "--publish") {
            BrokerUrl url;
            std::string why;
            if (!ParseBrokerUrl(v, url, why)) {
                error = "--publish: " + why; // never the URL itself: it may hold a password
                return false;
            }
            // The parsed BrokerUrl serves only as validation and is dropped; the text is what is
            // kept.
            o.publishUrl = v;
        } else if (a == "--mqtt-ca") {
            o.mqttCaFile = v;
            ok = !v.empty();
        } else if (a == "--mqtt-password-file") {
            o.mqttPasswordFile = v;
            ok = !v.empty();
        } else if (a == "--mqtt-client-id") {
            o.mqttClientId = v;
            // MQTT strings carry a 16-bit length, so 65535 bytes is the longest client ID; size()
            // counts bytes, not characters.
            ok = !v.empty() && v.size() <= 65535;
        } else if (a == "--mqtt-qos") {
            ok = ParseInt(v, 0, 1, o.mqttQos);
        } else if (a == "--mqtt-retain") {
            ok = v == "yes" || v == "no";
            // Any value but yes or no already failed through ok, so only yes and no reach the run.
            o.mqttRetain = v == "yes";
        } else if (a == "--count") {
            ok = ParseInt(v, 1, 100000000, o.repeat);
        } else if (a == "--interval") {
            // Up to 86400000 ms, one day; 0 starts the next run back to back.
            ok = ParseInt(v, 0, 86400000, o.intervalMs);
        } else {
            error = "unknown option " + a;
            return false;
        }
        // Reached for every value option; the message repeats the value, for example "bad value
        // for --baud: 0", since --baud starts at 1.
        if (!ok) {
            error = "bad value for " + a + ": " + v;
            return false;
        }
    }
    // Checked after the loop, so --device before --port is caught too. portGiven, not port's
    // value, shows the option was given, because port defaults to 1.
    if (o.portGiven && !o.device.empty()) {
        error = "give --port or --device, not both";
        return false;
    }
    if (words.empty()) {
        error = "no operation";
        return false;
    }
    // The first collected word is the command; the remaining words are its arguments.
    o.command = words[0];
    if (o.command == "ports")
        return words.size() == 1 || (error = "ports takes no arguments", false);
    const bool publishing = !o.publishUrl.empty();
    // Only options that left their defaults are visible here: a qos of 0 and retain yes look like
    // no option at all, so "--mqtt-retain yes" alone passes.
    if (!publishing &&
        (!o.mqttCaFile.empty() || !o.mqttPasswordFile.empty() || !o.mqttClientId.empty() ||
         o.mqttOnChange || !o.haDiscovery.empty() || o.mqttQos != 0 || !o.mqttRetain)) {
        error = "the --mqtt-* and --ha-discovery options go with --publish";
        return false;
    }
    // --publish is accepted only with monitor: "download x.kelproj --publish ..." fails.
    if (publishing && o.command != "monitor") {
        error = "--publish goes with monitor";
        return false;
    }
    // A --mqtt-ca reaching here comes with --publish, given the check above; the URL must use the
    // mqtts scheme.
    if (!o.mqttCaFile.empty() && o.publishUrl.rfind("mqtts://", 0) != 0) {
        error = "--mqtt-ca goes with an mqtts:// broker";
        return false;
    }
    if (o.identify && o.command != "project") {
        error = "--identify goes with project";
        return false;
    }
    if (!o.outputFile.empty() && !IsProjectCommand(o.command)) {
        error = "--output goes with the project commands";
        return false;
    }
    if (IsProjectCommand(o.command)) {
        // Exactly one word must follow the command: "download a.kelproj b.kelproj" fails.
        if (words.size() != 2) {
            error = o.command + " takes one project file";
            return false;
        }
        o.projectFile = words[1];
        // Duplicates count: "--station 3 --station 3" gives two entries and fails.
        if (o.command == "factory-reset" && o.stations.size() != 1) {
            error = "factory-reset needs exactly one --station";
            return false;
        }
        return true;
    }
    const bool read = o.command == "read-words" || o.command == "read-bits";
    const bool write = o.command == "write-words" || o.command == "write-bits";
    if (!read && !write) {
        error = "unknown operation " + o.command;
        return false;
    }
    // Only the station operations need a station; the project commands default to every station of
    // the project.
    if (o.station < 0) {
        error = "--station is required";
        return false;
    }
    // Under three words the element or the first count or value is missing. The check also ensures
    // words[2] exists for the count message below.
    if (words.size() < 3) {
        error = o.command + " needs an element and " + (read ? "a count" : "values");
        return false;
    }
    o.element = words[1];
    if (read) {
        // Extra words after the count fail too, reported as a bad count: "read-words D1000 10 20"
        // gives "bad count: 10".
        if (words.size() != 3 || !ParseInt(words[2], 1, 100000, o.count)) {
            error = "bad count: " + words[2];
            return false;
        }
        return true;
    }
    const bool bits = o.command == "write-bits";
    for (std::size_t i = 2; i < words.size(); ++i) {
        int v = 0;
        // Words accept -32768..65535, so the signed and unsigned spellings of a 16-bit value both
        // fit.
        if (!ParseInt(words[i], bits ? 0 : -32768, bits ? 1 : 65535, v)) {
            error = "bad value: " + words[i];
            return false;
        }
        // Conversion to an unsigned type wraps: -1 becomes 65535 and -32768 becomes 32768, while
        // bits stay 0 or 1.
        o.values.push_back(static_cast<std::uint16_t>(v));
    }
    return true;
}

} // namespace kel
