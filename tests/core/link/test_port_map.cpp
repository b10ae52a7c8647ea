// COM numbers for serial devices, on a real settings file and a made-up device folder.

#include "platform/IniUserStore.h"
#include "platform/PortMap.h"

#include "LinkTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace kel;
using kel::test::TempDir;
namespace fs = std::filesystem;

namespace {

class PortMapTest : public ::testing::Test {
protected:
    PortMapTest() : store(dir / "config" / "Halvex" / "Kelbridge.conf") {
        roots.dev = dir / "dev";
        roots.sysClassTty = dir / "sys";
        fs::create_directories(roots.dev / "serial" / "by-id");
        fs::create_directories(roots.sysClassTty);
    }
    void AddDevice(const std::string& name) { std::ofstream(roots.dev / name) << ""; }
    void AddUart(const std::string& name, int type) {
        AddDevice(name);
        fs::create_directories(roots.sysClassTty / name);
        std::ofstream(roots.sysClassTty / name / "type") << type << "\n";
    }
    std::string Dev(const std::string& name) { return (roots.dev / name).string(); }

    TempDir dir;
    IniUserStore store;
    PortMap::Roots roots;
};

TEST_F(PortMapTest, DetectsAdaptersAndRealUartsInAStableOrder) {
    AddDevice("ttyUSB10");
    AddDevice("ttyUSB2");
    AddDevice("ttyACM0");
    AddDevice("ttyUSB1");
    AddUart("ttyS0", 4); // a 16550A
    AddUart("ttyS1", 0); // listed by the kernel, no UART behind it
    AddDevice("ttyS2");  // no sysfs entry at all
    AddDevice("tty0");
    // ttyUSB1 is also reachable by its stable name, which is preferred.
    fs::create_symlink("../../ttyUSB1", roots.dev / "serial" / "by-id" / "usb-FTDI_FT232R-if00");

    PortMap map(store, roots);
    EXPECT_EQ(map.DetectDevices(),
              (std::vector<std::string>{
                  (roots.dev / "serial" / "by-id" / "usb-FTDI_FT232R-if00").string(),
                  Dev("ttyACM0"), Dev("ttyUSB2"), Dev("ttyUSB10"), Dev("ttyS0")}));
}

// A USB adapter's latency timer, from the made-up sysfs: through a by-id link too, and none for a
// device without one. Above 1 ms the command line and the dialog add how to lower it.
TEST_F(PortMapTest, AUsbAdaptersLatencyTimerIsReadFromSysfs) {
    AddDevice("ttyUSB0");
    AddDevice("ttyUSB1");
    AddDevice("ttyACM0");
    fs::create_symlink("../../ttyUSB0", roots.dev / "serial" / "by-id" / "usb-FTDI_FT232R-if00");
    auto timer = [&](const std::string& tty, const std::string& text) {
        fs::create_directories(roots.sysClassTty / tty / "device");
        std::ofstream(roots.sysClassTty / tty / "device" / "latency_timer") << text;
    };
    timer("ttyUSB0", "16\n");
    timer("ttyUSB1", "1\n");
    fs::create_directories(roots.sysClassTty / "ttyACM0" / "device"); // no timer: not FTDI-like

    PortMap map(store, roots);
    const std::string byId = (roots.dev / "serial" / "by-id" / "usb-FTDI_FT232R-if00").string();
    EXPECT_EQ(map.LatencyTimerMs(byId), 16);
    EXPECT_EQ(map.LatencyTimerMs(Dev("ttyUSB1")), 1);
    EXPECT_EQ(map.LatencyTimerMs(Dev("ttyACM0")), -1);
    EXPECT_EQ(map.LatencyTimerMs(Dev("ttyUSB9")), -1); // not there
    const auto ports = map.Refresh();
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0].path, byId);
    EXPECT_EQ(ports[0].latencyMs, 16);
    EXPECT_EQ(ports[1].latencyMs, -1);
    EXPECT_EQ(ports[2].latencyMs, 1);
    EXPECT_NE(AdapterLatencyHint(16).find("ATTR{latency_timer}=\"1\""), std::string::npos);
}

TEST_F(PortMapTest, NewDevicesTakeTheLowestFreeNumberAndKeepIt) {
    PortMap map(store, roots);
    ASSERT_EQ(map.Assign(2, "/dev/pts/9"), kStoreOk); // an explicit entry holds COM2
    AddDevice("ttyUSB0");
    AddDevice("ttyUSB1");
    auto ports = map.Refresh();
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0].port, 1);
    EXPECT_EQ(ports[0].path, Dev("ttyUSB0"));
    EXPECT_TRUE(ports[0].present);
    EXPECT_EQ(ports[1].port, 2);
    EXPECT_FALSE(ports[1].present);
    EXPECT_EQ(ports[2].port, 3);
    EXPECT_EQ(ports[2].path, Dev("ttyUSB1"));

    // Unplugged, the adapter keeps COM1; a new one does not take it; plugged back, COM1 again.
    fs::remove(roots.dev / "ttyUSB0");
    AddDevice("ttyACM0");
    ports = map.Refresh();
    std::string path;
    ASSERT_TRUE(map.Resolve(1, path));
    EXPECT_EQ(path, Dev("ttyUSB0"));
    ASSERT_TRUE(map.Resolve(4, path));
    EXPECT_EQ(path, Dev("ttyACM0"));
    AddDevice("ttyUSB0");
    map.Refresh();
    ASSERT_TRUE(map.Resolve(1, path));
    EXPECT_EQ(path, Dev("ttyUSB0"));

    // The numbers live in the settings file, where another process finds them.
    IniUserStore again(store.FilePath());
    std::string value;
    ASSERT_EQ(again.ReadString("Ports", "COM3", value), kStoreOk);
    EXPECT_EQ(value, Dev("ttyUSB1"));
}

TEST_F(PortMapTest, ExplicitEntriesGiveOnePathOneNumber) {
    PortMap map(store, roots);
    ASSERT_EQ(map.Assign(3, "/dev/pts/4"), kStoreOk);
    ASSERT_EQ(map.Assign(5, "/dev/pts/4"), kStoreOk);
    std::string path;
    EXPECT_FALSE(map.Resolve(3, path));
    ASSERT_TRUE(map.Resolve(5, path));
    EXPECT_EQ(path, "/dev/pts/4");
    EXPECT_NE(map.Assign(0, "/dev/pts/4"), kStoreOk);
    EXPECT_NE(map.Assign(1, ""), kStoreOk);
    EXPECT_EQ(map.Remove(5), kStoreOk);
    EXPECT_FALSE(map.Resolve(5, path));
    EXPECT_FALSE(map.Resolve(0, path));
}

// A COM number may send the line over the network; such an entry is no device: it is listed as
// it is, never taken for a missing or refused device, and detection numbers around it.
TEST_F(PortMapTest, NetworkEndpointsAreEntriesOfTheirOwn) {
    fs::create_directories(store.FilePath().parent_path());
    std::ofstream(store.FilePath()) << "[Ports]\nCOM1=sz:modbus-tcp://10.0.0.5:502\n"
                                       "COM2=sz:tcp://[::1]:4001?allowance=150\n";
    AddDevice("ttyUSB0");
    PortMap map(store, roots);
    const auto entries = map.Refresh();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].path, "modbus-tcp://10.0.0.5:502");
    EXPECT_EQ(entries[1].path, "tcp://[::1]:4001?allowance=150");
    for (int i : {0, 1}) {
        EXPECT_TRUE(entries[i].network) << i;
        EXPECT_TRUE(entries[i].present) << i;
        EXPECT_FALSE(entries[i].denied) << i;
    }
    EXPECT_EQ(entries[2].port, 3) << "the adapter takes the lowest free number";
    EXPECT_FALSE(entries[2].network);
    std::string path;
    ASSERT_TRUE(map.Resolve(1, path));
    EXPECT_EQ(path, "modbus-tcp://10.0.0.5:502");
    ASSERT_EQ(map.Assign(4, "tcp://gw-hall3:4001"), kStoreOk);
    ASSERT_TRUE(map.Resolve(4, path));
    EXPECT_EQ(path, "tcp://gw-hall3:4001");

    // Added from the serial settings dialog: the lowest free number, or the one it has.
    EXPECT_EQ(map.AddEntry("modbus-tcp://10.0.0.9:502"), 5);
    EXPECT_EQ(map.AddEntry("tcp://gw-hall3:4001"), 4);
    ASSERT_TRUE(PortMap(store, roots).Resolve(5, path));
    EXPECT_EQ(path, "modbus-tcp://10.0.0.9:502");
}

TEST_F(PortMapTest, HandWrittenEntriesAreRead) {
    fs::create_directories(store.FilePath().parent_path());
    std::ofstream(store.FilePath()) << "[Ports]\ncom12=sz:/dev/ttyUSB7\nCOMx=sz:/dev/bad\n"
                                       "COM0=sz:/dev/zero\nCOM3=dword:00000001\n";
    PortMap map(store, roots);
    const auto entries = map.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].port, 12);
    EXPECT_EQ(entries[0].path, "/dev/ttyUSB7");
    EXPECT_EQ(PortMap::PortNumberOf("COM255"), 255);
    EXPECT_EQ(PortMap::PortNumberOf("COM"), 0);
    EXPECT_EQ(PortMap::PortNumberOf("LPT1"), 0);
}

// The process-wide link resolves through the current user's settings file.
TEST(SystemPortMap, LinkOpensTheDeviceOfTheStoredNumber) {
    TempDir dir;
    kel::test::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").string());
    ModuleSimulator sim;
    sim.AddStation(1, 200);
    ASSERT_TRUE(sim.Start());
    {
        IniUserStore store(IniUserStore::DefaultPath());
        ASSERT_EQ(PortMap(store).Assign(6, sim.DevicePath()), kStoreOk);
    }
    ModbusLinkConfig linkConfig;
    linkConfig.logPath = dir / "log";
    ModbusLink link(linkConfig);
    ASSERT_EQ(link.ModbusOpen(6, 19200, 8, 0, 1, 1, 1, 100), MB_OK);
    std::uint16_t w[2];
    EXPECT_EQ(link.ModbusReadWords(6, 1, "D4094", 2, w), MB_OK);
    EXPECT_EQ(w[0], 200);
    // A number with no device.
    EXPECT_EQ(link.ModbusOpen(250, 19200, 8, 0, 1, 1, 1, 100), MB_ERR_OPEN_FAILED);
    EXPECT_NE(link.LastOpenFailure().reason.find("COM250"), std::string::npos);
}

} // namespace
