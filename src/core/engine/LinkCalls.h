#pragma once
// The link calls the command engine needs, as an interface, so the engine can run against the
// process-wide Modbus link or against any other implementation of the same calls. Results are the
// link's result codes (0 success, 1-255 a Modbus exception code, 92-98 link errors).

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
};

} // namespace kel

namespace kel {
// The process-wide Modbus link as ILinkCalls.
ILinkCalls& ProcessLinkCalls();
} // namespace kel
