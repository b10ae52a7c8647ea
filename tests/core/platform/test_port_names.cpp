// The system's names of its serial ports merged into the port list, on every system; and on
// Windows (under Wine: what it describes) the list of the machine's own ports.

#include "platform/IniUserStore.h"
#include "platform/PortMap.h"

#include "LinkTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace kel;

namespace {

SerialPortInfo Port(int n, const std::string& path, bool present = true) {
    SerialPortInfo p;
    p.port = n;
    p.path = path;
    p.present = present;
    return p;
}

TEST(PortNames, TheSystemsNamesGoToItsOwnPortsByNumber) {
    std::vector<SerialPortInfo> ports = {
        Port(1, "\\\\.\\COM1"),
        Port(2, "virtual://demo"),       // the user's entry for a number the system also has
        Port(5, "\\\\.\\COM5", false),   // listed before, now described: present again
        Port(9, "modbus-tcp://10.0.0.5:502"),
    };
    const std::vector<PortDescription> named = {
        {5, "\\\\.\\COM5", "USB Serial Port (COM5)", "FTDI"},
        {2, "\\\\.\\COM2", "Communications Port (COM2)", "(Standard port types)"},
        {3, "\\\\.\\COM3", "Prolific USB-to-Serial Comm Port (COM3)", "Prolific"},
        {0, "\\\\.\\LPT1", "Printer Port (LPT1)", ""}, // not a COM port
    };
    MergePortNames(ports, named);
    ASSERT_EQ(ports.size(), 5u);
    // By number, in order; a port the system does not name keeps its entry as it was.
    const int numbers[] = {1, 2, 3, 5, 9};
    for (std::size_t i = 0; i < ports.size(); ++i)
        EXPECT_EQ(ports[i].port, numbers[i]);
    EXPECT_EQ(ports[0].friendlyName, "");
    EXPECT_TRUE(ports[0].present);
    // The user's own entry for COM2 stands: it is not the device the system names.
    EXPECT_EQ(ports[1].path, "virtual://demo");
    EXPECT_EQ(ports[1].friendlyName, "");
    // A described port the list did not have is added, present.
    EXPECT_EQ(ports[2].path, "\\\\.\\COM3");
    EXPECT_EQ(ports[2].friendlyName, "Prolific USB-to-Serial Comm Port (COM3)");
    EXPECT_EQ(ports[2].maker, "Prolific");
    EXPECT_TRUE(ports[2].present);
    EXPECT_EQ(ports[3].friendlyName, "USB Serial Port (COM5)");
    EXPECT_EQ(ports[3].maker, "FTDI");
    EXPECT_TRUE(ports[3].present);
    EXPECT_EQ(ports[4].friendlyName, "");
}

TEST(PortNames, AWindowsDevicePathNamesItsNumber) {
    EXPECT_EQ(PortMap::OwnNumberOf("\\\\.\\COM5"), 5);
    EXPECT_EQ(PortMap::OwnNumberOf("\\\\.\\COM12"), 12);
    EXPECT_EQ(PortMap::OwnNumberOf("\\\\.\\LPT1"), 0);
    EXPECT_EQ(PortMap::OwnNumberOf("/dev/ttyUSB0"), 0);
    EXPECT_EQ(PortMap::OwnNumberOf("COM5"), 0);
}

#ifdef _WIN32
// The machine's ports as the serial settings dialog lists them: each of the system's ports under
// its own number (the link opens \\.\COMn for COMn), with the names the system has for them.
TEST(PortNames, TheMachinesPortsKeepTheirOwnNumbers) {
    kel::test::TempDir dir;
    IniUserStore store(dir / "Kelbridge.conf");
    // A number the user sent elsewhere stays theirs.
    PortMap map(store);
    ASSERT_EQ(map.Assign(1, "virtual://demo"), kStoreOk);
    const auto ports = map.Refresh();
    for (const SerialPortInfo& p : ports) {
        if (p.port == 1) {
            EXPECT_EQ(p.path, "virtual://demo");
            continue;
        }
        const int own = PortMap::OwnNumberOf(p.path);
        if (own > 0) {
            EXPECT_EQ(p.port, own) << p.path;
        }
    }
    const auto described = SystemPortDescriptions();
    for (const PortDescription& d : described) {
        EXPECT_GT(d.port, 0);
        EXPECT_EQ(PortMap::OwnNumberOf(d.path), d.port);
    }
    std::printf("the system lists %zu ports and describes %zu\n", ports.size(), described.size());
}
#endif

} // namespace
