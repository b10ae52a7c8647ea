// The kernel's RS-485 mode on a serial device that has none: a pseudo-terminal, whose driver
// refuses the request as most USB adapters do. The open fails with a reason naming the mode and
// leaves the device closed, so the same port opens again at once without the mode. (A UART that
// takes the mode is not at hand here: setting it and putting the driver's own setting back on
// close need real hardware.)

#include "platform/PortOptions.h"
#include "platform/SerialDevice.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace kel {
namespace {

// A fresh pseudo-terminal pair; the slave side is the device opened.
class PseudoTerminal {
public:
    PseudoTerminal() {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128];
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0 ||
            ::ptsname_r(m_master, name, sizeof(name)) != 0)
            throw std::runtime_error("no pseudo-terminal");
        m_device = name;
    }
    ~PseudoTerminal() { ::close(m_master); }
    const std::string& Device() const { return m_device; }

    // Whether bytes written on the device arrive at the other side.
    bool Carries(SerialDevice& device) {
        const std::uint8_t byte = 0x5A;
        if (!device.Write(&byte, 1))
            return false;
        std::uint8_t got = 0;
        return ::read(m_master, &got, 1) == 1 && got == byte;
    }

private:
    int m_master = -1;
    std::string m_device;
};

SerialLine LineWith(Rs485Mode mode, int before = 0, int after = 0) {
    SerialLine line;
    line.rs485.mode = mode;
    line.rs485.delayBeforeSendMs = before;
    line.rs485.delayAfterSendMs = after;
    return line;
}

TEST(SerialRs485, OffOpensAsBefore) {
    PseudoTerminal pty;
    SerialDevice device;
    SerialError error;
    ASSERT_TRUE(device.Open(pty.Device(), LineWith(Rs485Mode::kOff), error)) << error.text;
    EXPECT_EQ(error.kind, SerialError::kNone);
    EXPECT_TRUE(pty.Carries(device));
}

TEST(SerialRs485, RefusedModeFailsTheOpenAndLeavesThePortFree) {
    const SerialLine asks[] = {
        LineWith(Rs485Mode::kRtsOnSend),
        LineWith(Rs485Mode::kRtsAfterSend),
        LineWith(Rs485Mode::kRtsOnSend, 5, 10),
    };
    for (const SerialLine& line : asks) {
        const std::string mode = Rs485ModeName(line.rs485.mode);
        SCOPED_TRACE(FormatRs485Setting(line.rs485));
        PseudoTerminal pty;
        SerialDevice device;
        SerialError error;
        EXPECT_FALSE(device.Open(pty.Device(), line, error));
        EXPECT_FALSE(device.IsOpen());
        EXPECT_EQ(error.kind, SerialError::kRs485Refused);
        EXPECT_NE(error.systemCode, 0);
        EXPECT_NE(error.text.find("RS-485 mode"), std::string::npos) << error.text;
        EXPECT_NE(error.text.find("(" + mode + ")"), std::string::npos) << error.text;

        // Closed with its lock and exclusive mode gone: another opener gets the port, and so
        // does this object, which also drops a port it held when an open fails.
        SerialDevice other;
        SerialError otherError;
        ASSERT_TRUE(other.Open(pty.Device(), LineWith(Rs485Mode::kOff), otherError))
            << otherError.text;
        EXPECT_TRUE(pty.Carries(other));
        other.Close();
        ASSERT_TRUE(device.Open(pty.Device(), LineWith(Rs485Mode::kOff), error)) << error.text;
        EXPECT_FALSE(device.Open(pty.Device(), line, error));
        EXPECT_FALSE(device.IsOpen());
        EXPECT_TRUE(other.Open(pty.Device(), LineWith(Rs485Mode::kOff), otherError))
            << otherError.text;
    }
}

} // namespace
} // namespace kel
