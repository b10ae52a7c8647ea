#pragma once
// COM port numbers for serial devices. Projects name their port by number n ("COMn") so project
// files stay the same on every system; on POSIX systems the per-user store's 'Ports' key maps
// each number to a device path (COM3=/dev/ttyUSB0).
//
// Detected devices: /dev/serial/by-id/* (preferred: the name survives re-plugging), ttyUSB* and
// ttyACM* that no by-id link points at, and ttyS* backed by a real UART. A device seen for the
// first time takes the lowest free number and keeps it, even while it is unplugged, as Windows
// numbers its ports. Any path may be entered explicitly (a pseudo-terminal of the simulator), and
// so may a network endpoint (COM5=modbus-tcp://10.0.0.5:502, see NetEndpoint.h), on every system:
// the link then reaches the line over the network; and so may a virtual line of the simulator in
// this process (COM2=virtual://line-1, see VirtualLine.h), which is how the demo mode reaches
// its modules where there are no pseudo-terminals.

#include "platform/PortOptions.h"
#include "platform/UserStore.h"

#include <filesystem>
#include <string>
#include <vector>

namespace kel {

struct SerialPortInfo {
    int port = 0;         // n of COMn
    std::string path;     // device path
    bool present = false; // the path exists now; a network endpoint always counts as present
                          // (whether it answers shows only when it is opened), a virtual line
                          // while it is open in this process
    bool denied = false;  // it exists and this user may not open it (see SerialAccess)
    bool network = false; // a network endpoint (tcp://, modbus-tcp://), not a device
    // What the system calls the device and who made it, as its device manager shows them
    // ("USB Serial Port (COM5)", "FTDI"); empty where it names none.
    std::string friendlyName;
    std::string maker;
    // A USB adapter's latency timer in ms (how long it holds received bytes back before passing
    // them on; 16 by default for many), -1 where the device has none.
    int latencyMs = -1;
    // The number's line options (echo, RS-485 mode), as stored beside the port map.
    PortOptions options;
};

// Above this an adapter's latency timer delays every reply noticeably.
constexpr int kLowLatencyMs = 1;
// The advice for people, in English (the command line): what a latency timer above 1 ms costs
// and the udev rule that makes 1 ms the adapter's own setting.
std::string AdapterLatencyHint(int latencyMs);

// A serial port as the system describes it (Windows: the Ports device class).
struct PortDescription {
    int port = 0;     // n of COMn
    std::string path; // the device path ("\\.\COM5")
    std::string friendlyName;
    std::string maker;
};

// Gives the listed ports the system's names, by number. A described port missing from the list
// (present, but in no list the port map reads) is added as present; a listed port the system
// does not describe stays as it is. The result stays ordered by number.
void MergePortNames(std::vector<SerialPortInfo>& ports, const std::vector<PortDescription>& named);

// The system's descriptions of its serial ports: on Windows from SetupAPI's Ports class, as
// Device Manager shows them; none elsewhere (a by-id path already says what a device is).
std::vector<PortDescription> SystemPortDescriptions();

class PortMap {
public:
    // Where devices are looked for; tests point these at a folder of their own.
    struct Roots {
        std::filesystem::path dev = "/dev";
        std::filesystem::path sysClassTty = "/sys/class/tty";
    };

    static constexpr const char* kKey = "Ports";
    // The line options of each number (PortOptions.h), kept apart from the paths so that the
    // paths read the same to every version.
    static constexpr const char* kOptionsKey = "PortOptions";

    explicit PortMap(UserStore& store);
    PortMap(UserStore& store, Roots roots);

    // The device of COMn; false when the number has no entry.
    bool Resolve(int port, std::string& path) const;
    // Enters COMn=path, replacing what n named before and any other number naming the same path,
    // so one path has one number. Returns a StoreResult code.
    int Assign(int port, const std::string& path);
    int Remove(int port);
    // COMn's line options; the defaults when it has none or they cannot be read (then `reason`,
    // if given, says why).
    PortOptions Options(int port, std::string* reason = nullptr) const;
    // Stores them (the defaults are stored as no entry). Returns a StoreResult code.
    int SetOptions(int port, const PortOptions& options);
    // Gives path a number: the one it has, or the lowest free one, entered in the store. 0 when
    // the store could not be written.
    int AddEntry(const std::string& path);

    // Numbers every detected device that has none yet (lowest free numbers, written to the store;
    // a Windows port \\.\COMn takes its own number n) and returns all entries, ordered by
    // number, with the system's names for them. The serial settings dialog lists these.
    std::vector<SerialPortInfo> Refresh();
    // All entries without detecting anything, ordered by number.
    std::vector<SerialPortInfo> Entries() const;

    // Serial devices present now, in a stable order.
    std::vector<std::string> DetectDevices() const;
    // The latency timer of the USB adapter behind a device path (a by-id link is followed), from
    // sysfs; -1 where there is none (no USB adapter, another system).
    int LatencyTimerMs(const std::string& path) const;

    // "COM7" -> 7; 0 for anything else.
    static int PortNumberOf(const std::string& valueName);
    // "\\.\COM7" -> 7: a Windows device path names its number; 0 for any other path.
    static int OwnNumberOf(const std::string& path);

private:
    UserStore& m_store;
    Roots m_roots;
};

// The system's resolver for the link: the current user's port map, detecting new devices when
// the number is not yet known. On Windows, the device "\\.\COMn" itself, unless the port map
// names a network endpoint or a virtual line for the number.
bool ResolveSystemPort(int port, std::string& path, std::string& reason);
// The current user's line options for COMn (the defaults where none are stored).
PortOptions SystemPortOptions(int port);

} // namespace kel
