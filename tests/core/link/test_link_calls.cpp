// The six calls' argument checks, open failures and port registry, on real pseudo-terminals.

#include "link/ModbusLink.h"
#include "platform/SerialDevice.h"

#include "LinkTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

using namespace kel;
#ifndef _WIN32
using kel::test::SimLine;
#endif
using kel::test::TempDir;

namespace {

struct ArgCase {
    const char* what;
    std::function<int(ModbusLink&)> call;
    int result;
};

std::ostream& operator<<(std::ostream& os, const ArgCase& c) {
    return os << c.what;
}

class LinkArguments : public ::testing::TestWithParam<ArgCase> {};

// Every check runs before the port is looked up: with no port open at all, a bad argument still
// answers 98 and a good one 96.
TEST_P(LinkArguments, CheckedBeforeThePort) {
    TempDir dir;
    ModbusLinkConfig config;
    config.logPath = dir / "log";
    config.resolvePort = [](int, std::string&, std::string& why) {
        why = "none";
        return false;
    };
    ModbusLink link(config);
    EXPECT_EQ(GetParam().call(link), GetParam().result);
}

std::uint16_t gWords[300];
std::uint8_t gBits[2100];

INSTANTIATE_TEST_SUITE_P(
    Table, LinkArguments,
    ::testing::Values(
        ArgCase{"read words ok -> not open",
                [](ModbusLink& l) { return l.ModbusReadWords(1, 1, "D0", 1, gWords); }, 96},
        ArgCase{"port 0", [](ModbusLink& l) { return l.ModbusReadWords(0, 1, "D0", 1, gWords); },
                98},
        ArgCase{"station 32",
                [](ModbusLink& l) { return l.ModbusReadWords(1, 32, "D0", 1, gWords); }, 98},
        ArgCase{"station -1", [](ModbusLink& l) { return l.ModbusReadBits(1, -1, "Y0", 1, gBits); },
                98},
        ArgCase{"station 0 passes",
                [](ModbusLink& l) { return l.ModbusWriteWords(1, 0, "D0", 1, gWords); }, 96},
        ArgCase{"read words of station 0 (broadcast)",
                [](ModbusLink& l) { return l.ModbusReadWords(1, 0, "D0", 1, gWords); }, 98},
        ArgCase{"read bits of station 0 (broadcast)",
                [](ModbusLink& l) { return l.ModbusReadBits(1, 0, "Y0", 1, gBits); }, 98},
        ArgCase{"read words 126",
                [](ModbusLink& l) { return l.ModbusReadWords(1, 1, "D0", 126, gWords); }, 98},
        ArgCase{"read words 125",
                [](ModbusLink& l) { return l.ModbusReadWords(1, 1, "D0", 125, gWords); }, 96},
        ArgCase{"read bits 2001",
                [](ModbusLink& l) { return l.ModbusReadBits(1, 1, "M0", 2001, gBits); }, 98},
        ArgCase{"read bits 2000",
                [](ModbusLink& l) { return l.ModbusReadBits(1, 1, "M0", 2000, gBits); }, 96},
        ArgCase{"write bits 1969",
                [](ModbusLink& l) { return l.ModbusWriteBits(1, 1, "M0", 1969, gBits); }, 98},
        ArgCase{"write words 121",
                [](ModbusLink& l) { return l.ModbusWriteWords(1, 1, "D0", 121, gWords); }, 98},
        ArgCase{"write words 120",
                [](ModbusLink& l) { return l.ModbusWriteWords(1, 1, "D0", 120, gWords); }, 96},
        ArgCase{"quantity 0",
                [](ModbusLink& l) { return l.ModbusReadWords(1, 1, "D0", 0, gWords); }, 98},
        ArgCase{"quantity -5",
                [](ModbusLink& l) { return l.ModbusWriteBits(1, 1, "Y0", -5, gBits); }, 98},
        ArgCase{"unresolved name",
                [](ModbusLink& l) { return l.ModbusReadWords(1, 1, "Q1", 1, gWords); }, 98},
        ArgCase{"null name",
                [](ModbusLink& l) { return l.ModbusReadBits(1, 1, nullptr, 1, gBits); }, 98},
        ArgCase{"null read-words buffer",
                [](ModbusLink& l) { return l.ModbusReadWords(1, 1, "D0", 1, nullptr); }, 98},
        ArgCase{"null read-bits buffer",
                [](ModbusLink& l) { return l.ModbusReadBits(1, 1, "Y0", 1, nullptr); }, 98},
        ArgCase{"null write-bits buffer",
                [](ModbusLink& l) { return l.ModbusWriteBits(1, 1, "Y0", 1, nullptr); }, 98},
        ArgCase{"null write-words buffer",
                [](ModbusLink& l) { return l.ModbusWriteWords(1, 1, "D0", 1, nullptr); }, 98},
        ArgCase{"open baud 14400",
                [](ModbusLink& l) { return l.ModbusOpen(1, 14400, 8, 0, 0, 1, 3, 500); }, 98},
        ArgCase{"open data bits 3",
                [](ModbusLink& l) { return l.ModbusOpen(1, 19200, 3, 0, 0, 1, 3, 500); }, 98},
        ArgCase{"open data bits 9",
                [](ModbusLink& l) { return l.ModbusOpen(1, 19200, 9, 0, 0, 1, 3, 500); }, 98},
        ArgCase{"open stop bits 3",
                [](ModbusLink& l) { return l.ModbusOpen(1, 19200, 8, 3, 0, 1, 3, 500); }, 98},
        ArgCase{"open parity 3",
                [](ModbusLink& l) { return l.ModbusOpen(1, 19200, 8, 0, 3, 1, 3, 500); }, 98},
        ArgCase{"open mode 2",
                [](ModbusLink& l) { return l.ModbusOpen(1, 19200, 8, 0, 0, 2, 3, 500); }, 98},
        ArgCase{"open attempts 0",
                [](ModbusLink& l) { return l.ModbusOpen(1, 19200, 8, 0, 0, 1, 0, 500); }, 98},
        ArgCase{"open timeout -1",
                [](ModbusLink& l) { return l.ModbusOpen(1, 19200, 8, 0, 0, 1, 3, -1); }, 98},
        ArgCase{"open port 0",
                [](ModbusLink& l) { return l.ModbusOpen(0, 19200, 8, 0, 0, 1, 3, 500); }, 98},
        ArgCase{"open 7 data bits ASCII, no device",
                [](ModbusLink& l) { return l.ModbusOpen(1, 9600, 7, 2, 2, 0, 1, 0); }, 97},
        ArgCase{"close unknown port", [](ModbusLink& l) { return l.ModbusClose(5); }, 0},
        ArgCase{"close port 0", [](ModbusLink& l) { return l.ModbusClose(0); }, 98}));

TEST(LinkOpen, MissingDeviceIs97AndLeavesNoEntry) {
    TempDir dir;
    ModbusLinkConfig config;
    config.logPath = dir / "log";
    config.resolvePort = [&](int, std::string& path, std::string&) {
        path = (dir / "ttyUSB9").string();
        return true;
    };
    ModbusLink link(config);
    EXPECT_EQ(link.ModbusOpen(3, 19200, 8, 0, 1, 1, 3, 500), MB_ERR_OPEN_FAILED);
    EXPECT_FALSE(link.IsOpen(3));
    std::uint16_t w[1];
    EXPECT_EQ(link.ModbusReadWords(3, 1, "D0", 1, w), MB_ERR_NOT_OPEN);
    const LinkOpenFailure f = link.LastOpenFailure();
    EXPECT_EQ(f.port, 3);
    EXPECT_EQ(f.result, MB_ERR_OPEN_FAILED);
    const std::string device = (dir / "ttyUSB9").string();
    EXPECT_EQ(f.reason.rfind("COM3 (" + device + "): ", 0), 0u) << f.reason;
    EXPECT_NE(f.reason.find("no such device"), std::string::npos) << f.reason;
    EXPECT_FALSE(f.deviceGiven);

    // A device the user named (--device) is named alone: its port number means nothing to them.
    config.deviceGiven = true;
    ModbusLink given(config);
    EXPECT_EQ(given.ModbusOpen(3, 19200, 8, 0, 1, 1, 3, 500), MB_ERR_OPEN_FAILED);
    const LinkOpenFailure g = given.LastOpenFailure();
    EXPECT_TRUE(g.deviceGiven);
    EXPECT_EQ(g.reason.rfind(device + ": ", 0), 0u) << g.reason;
    EXPECT_EQ(g.reason.find("COM3"), std::string::npos) << g.reason;
    EXPECT_EQ(PortLossReason(LinkPortLoss{3, device, true}),
              device + ": the device went away (was the adapter unplugged?)");
    EXPECT_EQ(PortLabel(3, "", true), "COM3") << "no device to name";
}

TEST(LinkOpen, RegularFileIsNoSerialPort) {
    TempDir dir;
    std::ofstream(dir / "file") << "x";
    ModbusLinkConfig config;
    config.logPath = dir / "log";
    config.resolvePort = [&](int, std::string& path, std::string&) {
        path = (dir / "file").string();
        return true;
    };
    ModbusLink link(config);
    EXPECT_EQ(link.ModbusOpen(1, 19200, 8, 0, 1, 1, 3, 500), MB_ERR_OPEN_FAILED);
#ifndef _WIN32 // Windows reports the refused comm-state call by its number
    EXPECT_NE(link.LastOpenFailure().reason.find("not a serial device"), std::string::npos);
#endif
}

// The rest is about what a serial device refuses, on the simulator's pseudo-terminal. The Windows
// build has no pseudo-terminals (its serial layer is tested in tests/core/platform/
// test_serial_win.cpp), and the virtual line it simulates on has no device to refuse anything.
#ifndef _WIN32

TEST(LinkOpen, SettingsThePortCannotTakeAre98) {
    SimLine line;
    ModbusLink& link = *line.link;
    // 4 data bits and one and a half stop bits pass the argument checks but no POSIX port
    // can do them: the "invalid parameter" of the system, 98, and the port stays closed.
    EXPECT_EQ(link.ModbusOpen(SimLine::kPort, 19200, 4, 0, 0, 1, 1, 0), MB_ERR_BAD_ARG);
    EXPECT_EQ(link.LastOpenFailure().result, MB_ERR_BAD_ARG);
    EXPECT_EQ(link.ModbusOpen(SimLine::kPort, 19200, 8, 1, 0, 1, 1, 0), MB_ERR_BAD_ARG);
    EXPECT_FALSE(link.IsOpen(SimLine::kPort));
    // Five to eight data bits, two stop bits, every parity and rate open.
    for (int bits = 5; bits <= 8; ++bits)
        EXPECT_EQ(link.ModbusOpen(SimLine::kPort, 1200, bits, 2, 2, 0, 1, 0), MB_OK) << bits;
    for (int baud : kLinkBaudRates)
        EXPECT_EQ(link.ModbusOpen(SimLine::kPort, baud, 8, 0, 1, 1, 1, 0), MB_OK) << baud;
}

TEST(LinkOpen, BusyPortIs97ForEveryOtherOpener) {
    SimLine line;
    ASSERT_EQ(line.Open(1, 0), MB_OK);

    // Another link in this process (the same as another program: the lock is per open).
    TempDir dir;
    ModbusLinkConfig config;
    config.logPath = dir / "log";
    const std::string device = line.sim.DevicePath();
    config.resolvePort = [device](int, std::string& path, std::string&) {
        path = device;
        return true;
    };
    ModbusLink other(config);
    EXPECT_EQ(other.ModbusOpen(4, 19200, 8, 0, 1, 1, 1, 0), MB_ERR_OPEN_FAILED);
    EXPECT_NE(other.LastOpenFailure().reason.find("in use"), std::string::npos);

    SerialDevice raw;
    SerialError error;
    EXPECT_FALSE(raw.Open(device, SerialLine(), error));
    EXPECT_EQ(error.kind, SerialError::kBusy);

    // Once closed, the device opens again, for the other link too.
    EXPECT_EQ(line.link->ModbusClose(SimLine::kPort), MB_OK);
    EXPECT_EQ(other.ModbusOpen(4, 19200, 8, 0, 1, 1, 1, 0), MB_OK);
    EXPECT_EQ(line.Open(1, 0), MB_ERR_OPEN_FAILED);
}

TEST(LinkOpen, FailedReopenLeavesThePortClosed) {
    SimLine line;
    ASSERT_EQ(line.Open(1, 200), MB_OK);
    std::uint16_t w[2];
    ASSERT_EQ(line.link->ModbusReadWords(SimLine::kPort, 1, "D4094", 2, w), MB_OK);
    // Reopening with a setting the port refuses closes the old entry first.
    EXPECT_EQ(line.link->ModbusOpen(SimLine::kPort, 19200, 4, 0, 0, 1, 1, 0), MB_ERR_BAD_ARG);
    EXPECT_EQ(line.link->ModbusReadWords(SimLine::kPort, 1, "D4094", 2, w), MB_ERR_NOT_OPEN);
    // A good reopen gives a working port again.
    ASSERT_EQ(line.Open(1, 200), MB_OK);
    EXPECT_EQ(line.link->ModbusReadWords(SimLine::kPort, 1, "D4094", 2, w), MB_OK);
}

#endif // _WIN32

} // namespace
