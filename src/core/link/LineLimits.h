#pragma once
// What a line can be opened with: the codes of the line settings as the serial settings record
// and the project file keep them, the values the link accepts for each, and the station
// addresses. The link's argument check, the project file's check on load and the command line's
// options all ask these, so what the program can use is said once.

namespace kel {

// Framing: the value of ModbusOpen's mode argument.
constexpr int kLinkModeAscii = 0;
constexpr int kLinkModeRtu = 1;

// Line setting codes, as the project file and the serial settings dialog store them.
constexpr int kStopBitsOne = 0;
constexpr int kStopBitsOneAndHalf = 1; // passes the argument check, refused by the port (98)
constexpr int kStopBitsTwo = 2;
constexpr int kParityNone = 0;
constexpr int kParityOdd = 1;
constexpr int kParityEven = 2;

// The eight accepted bit rates, in order.
inline constexpr int kLinkBaudRates[8] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

// COM port numbers, COM1 to COM256, as Windows numbers its ports.
constexpr int kMinComPort = 1;
constexpr int kMaxComPort = 256;
// Data bits the link accepts (a serial port itself takes 5 to 8).
constexpr int kMinDataBits = 4;
constexpr int kMaxDataBits = 8;
// The addresses a station can have. 0 is the broadcast address, which every station hears and
// none answers: no station of a project has it.
constexpr int kMinStation = 1;
constexpr int kMaxStation = 31;

constexpr bool IsLinkPort(int port) {
    return port >= kMinComPort && port <= kMaxComPort;
}
constexpr bool IsLinkBaudRate(int baud) {
    for (int rate : kLinkBaudRates)
        if (rate == baud)
            return true;
    return false;
}
constexpr bool IsLinkDataBits(int bits) {
    return bits >= kMinDataBits && bits <= kMaxDataBits;
}
constexpr bool IsLinkStopBits(int code) {
    return code >= kStopBitsOne && code <= kStopBitsTwo;
}
constexpr bool IsLinkParity(int code) {
    return code >= kParityNone && code <= kParityEven;
}
constexpr bool IsLinkMode(int mode) {
    return mode == kLinkModeAscii || mode == kLinkModeRtu;
}
constexpr bool IsStationAddress(int station) {
    return station >= kMinStation && station <= kMaxStation;
}

} // namespace kel
