// A simulated line answers only a master at the line settings it was given: the bit rate and
// parity the master set on its side of the pseudo-terminal, and the framing of the request.
// The real link opens the port each time, as a program would.

#include "ModuleSimulator.h"

#include "data/StationTypes.h"
#include "link/ModbusLink.h"

#include "LinkTestSupport.h"
#include "RunningProgram.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace kel;
using kel::test::RunningProgram;
using kel::test::TempDir;

namespace {

constexpr int kPort = 3;

struct LineCase {
    int baud;
    int parity;
    int mode;
    bool answers;
};

std::string Describe(const LineCase& c) {
    static const char* parity[] = {"none", "odd", "even"};
    return std::to_string(c.baud) + "/" + parity[c.parity] + "/" +
           (c.mode == kLinkModeRtu ? "RTU" : "ASCII");
}

// The ident read of a station through a link opened at the case's settings; the link's result.
int ReadIdentAt(const std::string& device, const TempDir& dir, const LineCase& c, int station,
                std::uint16_t* ident) {
    ModbusLinkConfig config;
    config.resolvePort = [device](int, std::string& path, std::string&) {
        path = device;
        return true;
    };
    config.logPath = dir / "modbusdll.log";
    ModbusLink link(config);
    const int dataBits = c.mode == kLinkModeRtu ? 8 : 7;
    const int opened =
        link.ModbusOpen(kPort, c.baud, dataBits, kStopBitsOne, c.parity, c.mode, 1, 500);
    if (opened != MB_OK)
        return opened;
    link.ModbusSetReplyWait(kPort, 50); // silence is expected half the time
    return link.ModbusReadWords(kPort, station, "D4094", 2, ident);
}

TEST(SimLineSettings, ProgramAnswersOnlyAtItsBaudParityAndFraming) {
    TempDir dir;
    RunningProgram sim({KEL_SIM_PATH, "--station", "3:KX-AI24", "--baud", "9600", "--parity",
                        "even", "--mode", "ascii"},
                       {"XDG_CONFIG_HOME=" + (dir / "config").string()});
    ASSERT_TRUE(sim.Started());
    const std::string device = sim.ReadLine();
    ASSERT_EQ(device.rfind("/dev/pts/", 0), 0u) << device;

    const LineCase cases[] = {
        {19200, kParityOdd, kLinkModeRtu, false},    {9600, kParityOdd, kLinkModeAscii, false},
        {9600, kParityNone, kLinkModeAscii, false},  {9600, kParityEven, kLinkModeRtu, false},
        {19200, kParityEven, kLinkModeAscii, false}, {9600, kParityEven, kLinkModeAscii, true},
    };
    for (const LineCase& c : cases) {
        std::uint16_t ident[2] = {};
        const int r = ReadIdentAt(device, dir, c, 3, ident);
        if (c.answers) {
            EXPECT_EQ(r, MB_OK) << Describe(c);
            EXPECT_EQ(ident[0], kModelAi24) << Describe(c);
        } else {
            EXPECT_EQ(r, MB_ERR_NO_REPLY) << Describe(c);
        }
    }
    sim.Signal(SIGTERM);
    EXPECT_EQ(sim.Wait().exitCode, 0);
}

// Given nothing, the line answers at any bit rate and parity, in the framing of each request.
TEST(SimLineSettings, UnsetAnswersAtAnything) {
    TempDir dir;
    ModuleSimulator sim(ModuleSimulator::kModeAny);
    sim.AddStation(5, kModelDio32);
    ASSERT_TRUE(sim.Start());
    const LineCase cases[] = {
        {1200, kParityNone, kLinkModeRtu, true},
        {115200, kParityEven, kLinkModeAscii, true},
        {19200, kParityOdd, kLinkModeRtu, true},
        {9600, kParityOdd, kLinkModeAscii, true},
    };
    for (const LineCase& c : cases) {
        std::uint16_t ident[2] = {};
        EXPECT_EQ(ReadIdentAt(sim.DevicePath(), dir, c, 5, ident), MB_OK) << Describe(c);
        EXPECT_EQ(ident[0], kModelDio32) << Describe(c);
    }

    // Only the bit rate given: any parity at that rate, nothing at another.
    SimLineSettings line;
    line.baud = 38400;
    sim.SetRequiredLine(line);
    std::uint16_t ident[2] = {};
    EXPECT_EQ(
        ReadIdentAt(sim.DevicePath(), dir, {38400, kParityNone, kLinkModeRtu, true}, 5, ident),
        MB_OK);
    EXPECT_EQ(
        ReadIdentAt(sim.DevicePath(), dir, {38400, kParityOdd, kLinkModeAscii, true}, 5, ident),
        MB_OK);
    EXPECT_EQ(
        ReadIdentAt(sim.DevicePath(), dir, {57600, kParityNone, kLinkModeRtu, false}, 5, ident),
        MB_ERR_NO_REPLY);
}

} // namespace
