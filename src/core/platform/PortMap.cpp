/*
 * Keeps the user's numbering of ports in a store. Each COMn value under kKey holds a device path,
 * a network endpoint or a virtual line's text, and each port's option text sits under kOptionsKey
 * in the same store. Entries reads and checks the stored map, while Assign, AddEntry and Remove
 * change it. Refresh adds detected devices to the map, then MergePortNames fills in the system's
 * descriptions and sorts by number. Value names are read back through PortNumberOf, so any name
 * that is not COM followed by digits is ignored.
 */
#include "platform/PortMap.h"

#include "platform/NetEndpoint.h"
#include "platform/SerialAccess.h"
#include "platform/VirtualLine.h"

#include <algorithm>
#include <map>

namespace kel {

PortMap::PortMap(UserStore& store) : PortMap(store, Roots()) {}

PortMap::PortMap(UserStore& store, Roots roots) : m_store(store), m_roots(std::move(roots)) {}

int PortMap::PortNumberOf(const std::string& name) {
    // Four to nine characters leaves one to six digits, so n stays below a million and cannot
    // overflow.
    if (name.size() < 4 || name.size() > 9)
        return 0;
    for (int i = 0; i < 3; ++i)
        if ((name[i] & ~0x20) != "COM"[i])
            return 0;
    int n = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return 0;
        n = n * 10 + (name[i] - '0');
    }
    return n;
}

int PortMap::OwnNumberOf(const std::string& path) {
    return path.rfind("\\\\.\\", 0) == 0 ? PortNumberOf(path.substr(4)) : 0;
}

bool PortMap::Resolve(int port, std::string& path) const {
    if (port <= 0)
        return false;
    std::string value;
    if (m_store.ReadString(kKey, "COM" + std::to_string(port), value) != kStoreOk || value.empty())
        return false;
    path = value;
    return true;
}

std::vector<SerialPortInfo> PortMap::Entries() const {
    std::vector<std::string> names;
    // A map keyed by number hands the entries back in ascending order; when two value names give
    // one number (such as "COM5" and "COM05"), only the last one listed is kept.
    std::map<int, SerialPortInfo> byNumber;
    if (m_store.ListValues(kKey, names) == kStoreOk) {
        for (const auto& name : names) {
            const int n = PortNumberOf(name);
            std::string path;
            if (n <= 0 || m_store.ReadString(kKey, name, path) != kStoreOk || path.empty())
                continue;
            std::error_code ec;
            SerialPortInfo info;
            info.port = n;
            info.path = path;
            info.network = IsNetEndpoint(path);
            // A virtual line is there while its simulator runs in this process; no file system
            // access rules apply to it.
            const bool virtualLine = IsVirtualEndpoint(path);
            // Network endpoints count as present without any check, and the error_code form of
            // exists does not throw on a path it cannot inspect.
            info.present = info.network || (virtualLine ? VirtualLineExists(path)
                                                        : std::filesystem::exists(path, ec));
            info.denied =
                !info.network && !virtualLine && info.present && CheckSerialAccess(path).denied;
            info.options = Options(n);
            byNumber[n] = info;
        }
    }
    std::vector<SerialPortInfo> out;
    for (auto& [n, info] : byNumber)
        out.push_back(info);
    return out;
}

int PortMap::Assign(int port, const std::string& path) {
    if (port <= 0 || path.empty())
        return kStoreBadName;
    // Any other number holding the same path is deleted first, so each path keeps one number;
    // failures of those deletes are not reported.
    for (const auto& e : Entries())
        if (e.port != port && e.path == path)
            m_store.DeleteValue(kKey, "COM" + std::to_string(e.port));
    return m_store.WriteString(kKey, "COM" + std::to_string(port), path);
}

int PortMap::Remove(int port) {
    return m_store.DeleteValue(kKey, "COM" + std::to_string(port));
}

PortOptions PortMap::Options(int port, std::string* reason) const {
    PortOptions options;
    std::string text;
    std::string why;
    if (port > 0 &&
        m_store.ReadString(kOptionsKey, "COM" + std::to_string(port), text) == kStoreOk &&
        !ParsePortOptions(text, options, why) && reason)
        *reason = "COM" + std::to_string(port) + ": " + why;
    return options;
}

int PortMap::SetOptions(int port, const PortOptions& options) {
    if (port <= 0)
        return kStoreBadName;
    const std::string name = "COM" + std::to_string(port);
    // Default options are stored as no value at all. Reading first means that clearing a port with
    // nothing stored returns kStoreOk without calling DeleteValue.
    if (options == PortOptions()) {
        std::string old;
        if (m_store.ReadString(kOptionsKey, name, old) != kStoreOk)
            return kStoreOk;
        return m_store.DeleteValue(kOptionsKey, name);
    }
    return m_store.WriteString(kOptionsKey, name, FormatPortOptions(options));
}

PortOptions SystemPortOptions(int port) {
    // A fresh default store is opened on each call, and no reason is asked for when the stored
    // text fails to parse.
    auto store = UserStore::OpenDefault();
    return PortMap(*store).Options(port);
}

namespace {

int LowestFreeNumber(const std::vector<SerialPortInfo>& entries) {
    // Finds the smallest number from 1 up that no entry uses: entries 1, 2 and 4 give 3.
    int n = 1;
    while (std::any_of(entries.begin(), entries.end(),
                       [n](const SerialPortInfo& e) { return e.port == n; }))
        ++n;
    return n;
}

} // namespace

int PortMap::AddEntry(const std::string& path) {
    const auto entries = Entries();
    // A path already in the map keeps its number; otherwise it takes the lowest free one. A return
    // of 0 means the store refused the write.
    for (const SerialPortInfo& e : entries)
        if (e.path == path)
            return e.port;
    const int n = LowestFreeNumber(entries);
    return m_store.WriteString(kKey, "COM" + std::to_string(n), path) == kStoreOk ? n : 0;
}

std::vector<SerialPortInfo> PortMap::Refresh() {
    auto entries = Entries();
    // entries starts from the stored map and grows as devices are added, so both LowestFreeNumber
    // and the taken check see numbers given earlier in this loop.
    for (const auto& device : DetectDevices()) {
        const auto known = std::find_if(entries.begin(), entries.end(),
                                        [&](const SerialPortInfo& e) { return e.path == device; });
        if (known != entries.end()) {
            known->present = true; // detected now (a Windows device path is no file to look for)
            continue;
        }
        // A Windows port keeps the number the system gave it: the link opens \\.\COMn for COMn.
        // When the user sent that number elsewhere (a network endpoint, the demo's line), their
        // entry stands and the device is left out.
        int n = OwnNumberOf(device);
        const bool taken = std::any_of(entries.begin(), entries.end(),
                                       [n](const SerialPortInfo& e) { return e.port == n; });
        if (n > 0 && taken)
            continue;
        if (n <= 0)
            n = LowestFreeNumber(entries);
        // A failed write stops the loop, leaving every later device out of both the store and the
        // result.
        if (m_store.WriteString(kKey, "COM" + std::to_string(n), device) != kStoreOk)
            break;
        SerialPortInfo info;
        info.port = n;
        info.path = device;
        info.present = true;
        info.denied = CheckSerialAccess(device).denied;
        entries.push_back(info);
    }
    MergePortNames(entries, SystemPortDescriptions());
    // Latency is asked only of local paths, never of network endpoints.
    for (SerialPortInfo& e : entries)
        if (!e.network)
            e.latencyMs = LatencyTimerMs(e.path);
    return entries;
}

std::string AdapterLatencyHint(int latencyMs) {
    return "the adapter holds received bytes back up to " + std::to_string(latencyMs) +
           " ms; Kelbridge asks it for low latency when it opens the port, and a udev rule makes "
           "1 ms its own setting for every program: ACTION==\"add\", SUBSYSTEM==\"usb-serial\", "
           "DRIVER==\"ftdi_sio\", ATTR{latency_timer}=\"1\" (in "
           "/etc/udev/rules.d/99-usb-serial-latency.rules)";
}

void MergePortNames(std::vector<SerialPortInfo>& ports, const std::vector<PortDescription>& named) {
    for (const PortDescription& d : named) {
        // Descriptions without a number are skipped. An existing number takes the description only
        // when its path is the system's own; a free number gets a new present entry built from the
        // description.
        if (d.port <= 0)
            continue;
        const auto at = std::find_if(ports.begin(), ports.end(),
                                     [&](const SerialPortInfo& p) { return p.port == d.port; });
        if (at != ports.end()) {
            // Only the system's own device under the number: not a network endpoint or a path
            // the user entered for it.
            if (at->path == d.path) {
                at->friendlyName = d.friendlyName;
                at->maker = d.maker;
                at->present = true;
            }
            continue;
        }
        SerialPortInfo info;
        info.port = d.port;
        info.path = d.path;
        info.present = true;
        info.friendlyName = d.friendlyName;
        info.maker = d.maker;
        ports.push_back(info);
    }
    // Entries added here or by Refresh are appended at the end, so this sort restores ascending
    // port order.
    std::sort(ports.begin(), ports.end(),
              [](const SerialPortInfo& a, const SerialPortInfo& b) { return a.port < b.port; });
}

} // namespace kel
