#pragma once
// The link calls the command engine needs, as an interface, so the engine can run against the
// process-wide Modbus link or against any other implementation of the same calls. Results are the
// link's result codes (0 success, 1-255 a Modbus exception code, 92-98 link errors).

#include "link/LinkProblems.h"

#include <cstdint>

namespace kel {

class ILinkCalls {
public:
    virtual ~ILinkCalls() = default;
    virtual int Open(int port, int baudRate, int byteSize, int stopBits, int parity, int mode,
                     int attempts, int timeoutMs) = 0;
    virtual int Close(int port) = 0;
    virtual int ReadBits(int port, int station, const char* element, int count,
                         std::uint8_t* bits) = 0;
    virtual int WriteBits(int port, int station, const char* element, int count,
                          const std::uint8_t* bits) = 0;
    virtual int ReadWords(int port, int station, const char* element, int count,
                          std::uint16_t* words) = 0;
    virtual int WriteWords(int port, int station, const char* element, int count,
                           const std::uint16_t* words) = 0;
    // The open port's device went away, so every data call fails at once until it is opened
    // again (see ModbusLink::PortLost). A line that cannot lose its device says no.
    virtual bool PortLost(int /*port*/) { return false; }
    // The last data call failed because the adapter's echo was missing or differed (see
    // ModbusLink::EchoFaulted). A line without echo checks says no.
    virtual bool EchoFaulted(int /*port*/) { return false; }
    // Of such a fault: no echo came at all (ModbusLink::EchoMissing).
    virtual bool EchoMissing(int /*port*/) { return false; }
    // The port's echo is off, yet the adapter read a request back since it was opened (see
    // ModbusLink::EchoedWhileOff).
    virtual bool EchoedWhileOff(int /*port*/) { return false; }
    // Why the last open failed, and which port's device went away last (see ModbusLink); a line
    // that cannot tell says nothing.
    virtual LinkOpenFailure LastOpenFailure() { return {}; }
    virtual LinkPortLoss LastPortLoss() { return {}; }
};

} // namespace kel

namespace kel {

// A link with no line behind it: Open answers openResult and every data call dataResult (by
// default "cannot open" and "port not open"). For a project that has to exist without talking to
// modules, such as one being prepared on disk, and for tests (0 and 94 make a silent line).
class NullLinkCalls : public ILinkCalls {
public:
    explicit NullLinkCalls(int openResult = 97, int dataResult = 96)
        : m_open(openResult), m_data(dataResult) {}
    int Open(int, int, int, int, int, int, int, int) override { return m_open; }
    int Close(int) override { return 0; }
    int ReadBits(int, int, const char*, int, std::uint8_t*) override { return m_data; }
    int WriteBits(int, int, const char*, int, const std::uint8_t*) override { return m_data; }
    int ReadWords(int, int, const char*, int, std::uint16_t*) override { return m_data; }
    int WriteWords(int, int, const char*, int, const std::uint16_t*) override { return m_data; }

private:
    int m_open;
    int m_data;
};

// The process-wide Modbus link as ILinkCalls.
ILinkCalls& ProcessLinkCalls();

} // namespace kel
