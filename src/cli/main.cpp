// kelbridge-cli: the device link from a shell, for engineers on site and for scripts.

#include "CliOptions.h"
#include "CliOutput.h"
#include "CliProject.h"
#include "CliRun.h"
#include "CliScan.h"
#include "CliTrace.h"

#include "KelVersion.h"
#include "link/ModbusLink.h"
#include "platform/PortMap.h"

#include <csignal>
#include <iostream>

using namespace kel;

namespace {

// A service manager ends the bridge with SIGTERM, a user with Ctrl+C: the run ends after the
// station being read, so the broker hears "offline" instead of the last will.
extern "C" void OnStopSignal(int) {
    StopMonitoring();
}

int ListPorts() {
    auto store = UserStore::OpenDefault();
    PortMap map(*store);
    for (const auto& p : map.Refresh()) {
        std::cout << "COM" << p.port << " " << p.path
                  << (p.network   ? " (network)"
                      : p.present ? ""
                                  : " (absent)");
        // The system's name for the device, as its device manager shows it.
        if (!p.friendlyName.empty())
            std::cout << "  " << p.friendlyName;
        if (!p.maker.empty())
            std::cout << (p.friendlyName.empty() ? "  " : ", ") << p.maker;
        if (p.latencyMs >= 0)
            std::cout << "  latency " << p.latencyMs << " ms";
        const PortOptions lineOptions = map.Options(p.port);
        if (lineOptions != PortOptions())
            std::cout << "  " << FormatPortOptions(lineOptions);
        std::cout << '\n';
        if (p.latencyMs > kLowLatencyMs)
            std::cout << "    " << AdapterLatencyHint(p.latencyMs) << '\n';
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    CliOptions options;
    std::string error;
    if (!ParseCliOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::cerr << UsageErrorLine(error, "kelbridge-cli --help");
        return 2;
    }
    if (options.help) {
        std::cout << CliUsage();
        return 0;
    }
    if (options.version) {
        std::cout << "kelbridge-cli " << kProgramVersion << '\n';
        return 0;
    }
    if (options.command == "ports")
        return ListPorts();
    if (options.command == "scan")
        return ScanMain(options.scanArgs, std::cout, std::cerr);

    ModbusLinkConfig config;
    config.portOptions = RunPortOptions(options.lineOptions, !options.device.empty());
    if (!options.device.empty()) {
        // The given path for the port number, leaving the stored port map alone.
        const std::string device = options.device;
        config.resolvePort = [device](int, std::string& path, std::string&) {
            path = device;
            return true;
        };
        // Named by the user: messages name it alone, not as the COM number it stands in for.
        config.deviceGiven = true;
    }
    if (options.command == "monitor") {
        std::signal(SIGTERM, OnStopSignal);
        std::signal(SIGINT, OnStopSignal);
    }
    std::ofstream file;
    std::ostream* out = &std::cout;
    if (!options.outputFile.empty()) {
        if (!OpenOutputFile(options.outputFile, options.format == "csv", file, error)) {
            std::cerr << "kelbridge-cli: " << options.outputFile << ": " << error << '\n';
            return 2;
        }
        out = &file;
    }
    ModbusLink link(config);
    TraceObserver trace(std::cerr);
    if (options.trace)
        link.AddObserver(&trace);
    int result = IsProjectCommand(options.command)
                     ? RunProjectCommand(options, link, *out, std::cerr)
                     : RunLinkOperation(options, link, *out, std::cerr);
    link.RemoveObserver(&trace);
    if (file.is_open() && !CloseOutputFile(file, error)) {
        std::cerr << "kelbridge-cli: " << options.outputFile << ": " << error << '\n';
        if (result == 0)
            result = 1;
    }
    return result;
}
