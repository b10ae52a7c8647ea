/*
 * Finds serial devices on POSIX systems and reads USB adapters' latency timers from sysfs, both
 * under the map's roots so that tests can substitute folders. DetectDevices lists by-id links
 * first, then ttyUSB and ttyACM devices that no by-id link resolves to, then ttyS ports with a
 * real UART, each group in natural order. ResolveSystemPort looks the number up in the store and,
 * only when it is missing, refreshes the map and looks again.
 */
#include "platform/PortMap.h"

#include <algorithm>
#include <fstream>
#include <set>

namespace kel {

namespace fs = std::filesystem;

namespace {

// "ttyUSB10" sorts after "ttyUSB2".
bool NaturalLess(const std::string& a, const std::string& b) {
    // Splits off the trailing digits: "ttyUSB10" gives ("ttyUSB", 10) and "ttyUSB2" gives
    // ("ttyUSB", 2), so the prefix is compared first and then the number.
    auto split = [](const std::string& s) {
        std::size_t i = s.size();
        while (i > 0 && s[i - 1] >= '0' && s[i - 1] <= '9')
            --i;
        const std::string digits = s.substr(i);
        // No digits, or more than nine, give -1; this keeps stol within range and puts such names
        // before the numbered ones that share their prefix.
        return std::make_pair(s.substr(0, i),
                              digits.empty() || digits.size() > 9 ? -1L : std::stol(digits));
    };
    return split(a) < split(b);
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end(), NaturalLess);
    return v;
}

bool StartsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

} // namespace

std::vector<std::string> PortMap::DetectDevices() const {
    std::error_code ec;
    std::vector<std::string> out;
    // Holds canonical paths, so a ttyUSB entry that resolves to the same file as a by-id link is
    // not listed twice.
    std::set<fs::path> covered; // devices a by-id link already names

    std::vector<std::string> byId;
    for (fs::directory_iterator it(m_roots.dev / "serial" / "by-id", ec), end; !ec && it != end;
         it.increment(ec)) {
        // A link whose target cannot be resolved (dangling) is not listed at all.
        const fs::path target = fs::canonical(it->path(), ec);
        if (ec) {
            ec.clear();
            continue;
        }
        covered.insert(target);
        byId.push_back(it->path().string());
    }
    // A missing by-id folder is not an error; clearing ec lets the scan of the device folder run.
    ec.clear();
    for (auto& p : Sorted(byId))
        out.push_back(p);

    std::vector<std::string> usb, uart;
    for (fs::directory_iterator it(m_roots.dev, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (StartsWith(name, "ttyUSB") || StartsWith(name, "ttyACM")) {
            // A separate error code, because a failure here would set ec and end the outer loop's
            // `!ec` test; a device whose path cannot be resolved is still listed.
            std::error_code e2;
            const fs::path target = fs::canonical(it->path(), e2);
            if (!e2 && covered.count(target))
                continue;
            usb.push_back(name);
        } else if (StartsWith(name, "ttyS")) {
            // The kernel lists every possible 8250 port; only those with a UART behind them
            // report a type other than 0 (unknown).
            std::ifstream typeFile(m_roots.sysClassTty / name / "type");
            int type = 0;
            // A missing or unreadable type file leaves type at 0, so the port is skipped.
            if (typeFile >> type && type != 0)
                uart.push_back(name);
        }
    }
    for (auto& n : Sorted(usb))
        out.push_back((m_roots.dev / n).string());
    for (auto& n : Sorted(uart))
        out.push_back((m_roots.dev / n).string());
    return out;
}

int PortMap::LatencyTimerMs(const std::string& path) const {
    // /sys/class/tty/ttyUSB0/device is the adapter's port; drivers with a latency timer (FTDI
    // and its kind) have it there.
    std::error_code ec;
    // Resolves a by-id link to the node itself (/dev/ttyUSB0), whose file name is the sysfs entry;
    // a path that does not exist gives -1.
    const fs::path device = fs::canonical(path, ec);
    if (ec)
        return -1;
    std::ifstream timer(m_roots.sysClassTty / device.filename() / "device" / "latency_timer");
    int ms = -1;
    return timer >> ms && ms >= 0 ? ms : -1;
}

bool ResolveSystemPort(int port, std::string& path, std::string& reason) {
    auto store = UserStore::OpenDefault();
    PortMap map(*store);
    if (map.Resolve(port, path))
        return true;
    // Refresh runs only on a miss, because it writes numbers for new devices into the store.
    map.Refresh();
    if (map.Resolve(port, path))
        return true;
    reason = "no serial device is assigned to this port number";
    return false;
}

std::vector<PortDescription> SystemPortDescriptions() {
    return {};
}

} // namespace kel
