// The link on the Win32 serial layer ("\\.\COMn", comm state, time-outs, synchronous reads and
// writes) against real simulated modules. serial_on_wine.sh runs the simulator of the Linux build
// twice, RTU and ASCII, each on a pseudo-terminal that Wine's COM ports KEL_SIM_RTU_PORT and
// KEL_SIM_ASCII_PORT lead to. Stations on both lines: 1 KX-AI12, 2 KX-DIO32, 3 silent,
// 4 answering every request with exception 2, 5 replying in four pieces 20 ms apart.
//
// What Wine on a pseudo-terminal cannot do is left alone. A pseudo-terminal keeps 8 bits without
// parity whatever it is told, and the C library then reports the change as failed, which Wine
// passes on as ERROR_INVALID_PARAMETER from SetCommState: so both lines run 8 bits, no parity
// (the simulator takes any setting). The parity does not read back through GetCommState, and a
// second open of the same port is not refused.

#include "link/ModbusLink.h"
#include "platform/LogFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

using namespace kel;
namespace fs = std::filesystem;

namespace {

constexpr int kAnalog = 1;
constexpr int kDigital = 2;
constexpr int kSilent = 3;
constexpr int kRefusing = 4;
constexpr int kSplitting = 5;

long long MsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 t)
        .count();
}

int PortFromEnvironment(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::atoi(v) : 0;
}

// The traffic log as text: UTF-16LE with ASCII content, so every second byte.
std::string LogText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::string text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += bytes[i];
    return text;
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

struct Line {
    int mode;
    const char* portVariable;
};

class SerialOnWine : public ::testing::TestWithParam<Line> {
protected:
    void SetUp() override {
        m_port = PortFromEnvironment(GetParam().portVariable);
        if (m_port <= 0)
            GTEST_SKIP() << GetParam().portVariable
                         << " is not set: run this test through ctest (serial_on_wine.sh)";
        m_log = fs::temp_directory_path() / ("kel-serial-" + std::to_string(std::random_device()()) +
                                             ".log");
        ModbusLinkConfig config;
        config.logPath = m_log; // the default resolver: "\\.\COMn" of the system
        m_link = std::make_unique<ModbusLink>(config);
    }
    void TearDown() override {
        m_link.reset();
        std::error_code ec;
        fs::remove(m_log, ec);
    }

    int Open(int attempts, int timeoutMs) {
        return m_link->ModbusOpen(m_port, 19200, 8, kStopBitsOne, kParityNone, GetParam().mode,
                                  attempts, timeoutMs);
    }

    int m_port = 0;
    fs::path m_log;
    std::unique_ptr<ModbusLink> m_link;
};

} // namespace

TEST_P(SerialOnWine, ReadsAndWritesWordsAndBits) {
    ASSERT_EQ(Open(1, 500), MB_OK) << m_link->LastOpenFailure().reason;

    std::uint16_t ident[2] = {};
    ASSERT_EQ(m_link->ModbusReadWords(m_port, kAnalog, "D4094", 2, ident), MB_OK);
    EXPECT_EQ(ident[0], 200);

    // A download-sized block and back: 50 words are 105 bytes in RTU, 211 characters in ASCII.
    std::uint16_t out[50], in[60];
    for (int i = 0; i < 50; ++i)
        out[i] = static_cast<std::uint16_t>(0xF000 + i * 37 + GetParam().mode);
    ASSERT_EQ(m_link->ModbusWriteWords(m_port, kAnalog, "D1000", 50, out), MB_OK);
    ASSERT_EQ(m_link->ModbusReadWords(m_port, kAnalog, "D1000", 60, in), MB_OK);
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(in[i], out[i]) << i;

    const std::uint8_t y[16] = {1, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
    ASSERT_EQ(m_link->ModbusWriteBits(m_port, kDigital, "Y0", 16, y), MB_OK);
    std::uint8_t back[16] = {};
    ASSERT_EQ(m_link->ModbusReadBits(m_port, kDigital, "Y0", 16, back), MB_OK);
    const std::uint8_t want[16] = {1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(0, memcmp(back, want, 16));

    const std::string log = LogText(m_log);
    EXPECT_EQ(Count(log, "Send ["), 5);
    EXPECT_EQ(Count(log, "Received ["), 5);
}

TEST_P(SerialOnWine, ExceptionReplyIsReturnedWithoutWaitingForTheTimeOut) {
    ASSERT_EQ(Open(1, 2000), MB_OK);
    std::uint16_t w[10] = {};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(m_link->ModbusReadWords(m_port, kRefusing, "D1000", 10, w), 2);
    // The short reply ends the read after the port's 100 ms gap, far inside the reply time-out.
    EXPECT_LT(MsSince(start), 1200);
}

TEST_P(SerialOnWine, ReplyInPiecesIsCollected) {
    ASSERT_EQ(Open(1, 1000), MB_OK);
    std::uint16_t ident[2] = {};
    ASSERT_EQ(m_link->ModbusReadWords(m_port, kSplitting, "D4094", 2, ident), MB_OK);
    EXPECT_EQ(ident[0], 200);
}

TEST_P(SerialOnWine, SilentStationIs94AfterAllAttemptsAndTheLineStaysUsable) {
    ASSERT_EQ(Open(2, 300), MB_OK);
    std::uint16_t w[2] = {};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(m_link->ModbusReadWords(m_port, kSilent, "D4094", 2, w), MB_ERR_NO_REPLY);
    EXPECT_GE(MsSince(start), 2 * (50 + 300));
    const std::string log = LogText(m_log);
    EXPECT_EQ(Count(log, "Send ["), 2);
    EXPECT_EQ(Count(log, "Received ["), 0);

    EXPECT_EQ(m_link->ModbusReadWords(m_port, kAnalog, "D4094", 2, w), MB_OK);
    EXPECT_EQ(w[0], 200);
}

INSTANTIATE_TEST_SUITE_P(Framing, SerialOnWine,
                         ::testing::Values(Line {kLinkModeRtu, "KEL_SIM_RTU_PORT"},
                                           Line {kLinkModeAscii, "KEL_SIM_ASCII_PORT"}),
                         [](const ::testing::TestParamInfo<Line>& info) {
                             return std::string(info.param.mode == kLinkModeRtu ? "Rtu" : "Ascii");
                         });

TEST(SerialOnWineOpen, PortWithoutDeviceIs97) {
    ModbusLinkConfig config;
    config.logPath = fs::temp_directory_path() / "kel-serial-unused.log";
    ModbusLink link(config);
    // No device behind this number in the test prefix.
    EXPECT_EQ(link.ModbusOpen(199, 19200, 8, kStopBitsOne, kParityNone, kLinkModeRtu, 1, 500),
              MB_ERR_OPEN_FAILED);
    EXPECT_FALSE(link.IsOpen(199));
    EXPECT_EQ(link.LastOpenFailure().result, MB_ERR_OPEN_FAILED);
    EXPECT_FALSE(link.LastOpenFailure().reason.empty());
}

TEST(SerialOnWineLog, TrafficLogIsAtTheWindowsPlace) {
    const int port = PortFromEnvironment("KEL_SIM_RTU_PORT");
    if (port <= 0)
        GTEST_SKIP() << "KEL_SIM_RTU_PORT is not set: run this test through ctest";
    const fs::path place = DefaultTrafficLogPath();
    EXPECT_EQ(place, fs::path(L"c:\\modbusdll.log"));
    std::error_code ec;
    fs::remove(place, ec);
    {
        ModbusLink link; // the program's own configuration
        EXPECT_EQ(link.LogPath(), place);
        ASSERT_EQ(link.ModbusOpen(port, 19200, 8, kStopBitsOne, kParityNone, kLinkModeRtu, 1, 500),
                  MB_OK);
        std::uint16_t w[2] = {};
        ASSERT_EQ(link.ModbusReadWords(port, kAnalog, "D4094", 2, w), MB_OK);
    }
    const std::string log = LogText(place);
    EXPECT_EQ(Count(log, "Send [8 bytes]"), 1);
    EXPECT_EQ(Count(log, "Received [9 bytes]"), 1);
    fs::remove(place, ec);
}
