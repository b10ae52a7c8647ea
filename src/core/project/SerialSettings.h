#pragma once
// The serial line of one project: which COM port the RS-485 adapter sits on, how the line is set
// up, which framing is spoken and how patiently the link waits. The project owns it; the command
// engine copies it on its worker thread whenever it opens the port. Once the engine may be at
// work, the record is changed only through CCmdModBus::ChangeLine, which writes it under the
// engine's lock and closes the port, so the next command opens with the new values.

#include <cstdint>

namespace kel {

struct SerialSettings {
    std::int32_t Port = 1;         // COM port number, 3 means COM3
    std::int32_t BaudRate = 19200; // 1200 ... 115200
    std::int32_t ByteSize = 8;     // 7 with ASCII framing, 8 with RTU
    std::int32_t StopBit = 0;      // 0 one, 1 one and a half (refused by the link), 2 two
    std::int32_t Parity = 1;       // 0 none, 1 odd, 2 even
    std::int32_t Attempts = 3;     // tries per transaction; not stored in the project file
    std::int32_t TimeoutMs = 500;  // reply time-out; not stored in the project file
    std::int32_t Mode = 1;         // 0 ASCII, 1 RTU

    static constexpr std::int32_t kModeAscii = 0;
    static constexpr std::int32_t kModeRtu = 1;

    // Changes the framing and the data bits that go with it (7 for ASCII, 8 for RTU).
    void SetMode(std::int32_t mode) {
        Mode = mode;
        ByteSize = mode == kModeAscii ? 7 : 8;
    }
};

} // namespace kel
