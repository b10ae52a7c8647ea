/*
 * Maps each result code to a name and an English meaning through one table. Station exception
 * codes that have no entry share one fallback, and every other code gets an unknown entry.
 * LinkResultText joins code, name, meaning and any standard exception name into one line for
 * people.
 */
#include "link/LinkResult.h"

#include "link/LinkObserver.h"

namespace kel {

namespace {

// The echo entries take their meaning from constants in link/LinkObserver.h, not from literals
// here.
const LinkResultInfo kResults[] = {
    {MB_OK, "MB_OK", "done"},
    {MB_ERR_CHECKSUM, "MB_ERR_CHECKSUM", "the CRC (RTU) or LRC (ASCII) of the reply is wrong"},
    {MB_ERR_FRAME, "MB_ERR_FRAME",
     "the ASCII reply does not begin with ':' or end with CR LF, or holds a non-hex character"},
    {MB_ERR_NO_REPLY, "MB_ERR_NO_REPLY",
     "no reply, or a reply too short, within the time-out; or the request could not be written"},
    {MB_ERR_NO_MEMORY, "MB_ERR_NO_MEMORY", "a frame buffer could not be allocated"},
    {MB_ERR_NOT_OPEN, "MB_ERR_NOT_OPEN", "the port is not open"},
    {MB_ERR_OPEN_FAILED, "MB_ERR_OPEN_FAILED", "the port could not be opened or configured"},
    {MB_ERR_BAD_ARG, "MB_ERR_BAD_ARG",
     "an argument is out of range, the buffer is not usable, or the element name does not resolve"},
    {MB_PORT_LOST, "MB_PORT_LOST",
     "the port's device went away (the adapter was unplugged, the network connection closed); "
     "the next command opens it again"},
    {MB_LINE_ECHO_FAULT, "MB_LINE_ECHO_FAULT", kEchoDifferedReason},
    {MB_LINE_NO_ECHO, "MB_LINE_NO_ECHO", kNoEchoReason},
    {MB_ENGINE_FAULT, "MB_ENGINE_FAULT",
     "the program could not carry out the command (out of memory or a system error)"},
    {MB_WRONG_MODEL, "MB_WRONG_MODEL",
     "the module is not the model the project says, or would not tell its model; nothing was "
     "written to it"},
};

} // namespace

// The table is searched first, so the engine's codes above 255 are found there.
// DescribeLinkResult(2) finds no entry and falls to the shared exception entry; 300 falls to the
// unknown one.
LinkResultInfo DescribeLinkResult(int code) {
    for (const auto& r : kResults)
        if (r.code == code)
            return r;
    if (IsDeviceException(code))
        return {code, "device exception",
                "the station refused the request with an exception reply"};
    return {code, "unknown result", "not a result of the device link"};
}

// Codes 7, 9 and everything above 11 give the empty string.
const char* ModbusExceptionName(int code) {
    switch (code) {
    case 1:
        return "illegal function";
    case 2:
        return "illegal data address";
    case 3:
        return "illegal data value";
    case 4:
        return "slave device failure";
    case 5:
        return "acknowledge";
    case 6:
        return "slave device busy";
    case 8:
        return "memory parity error";
    case 10:
        return "gateway path unavailable";
    case 11:
        return "gateway target device failed to respond";
    default:
        return "";
    }
}

std::string LinkResultText(int code) {
    const LinkResultInfo info = DescribeLinkResult(code);
    std::string text = std::to_string(code) + " " + info.name + ": " + info.meaning;
    // An empty exception name adds no parenthesis: code 2 ends in "(illegal data address)", while
    // code 7 ends right after the meaning.
    if (IsDeviceException(code) && *ModbusExceptionName(code))
        text += std::string(" (") + ModbusExceptionName(code) + ")";
    return text;
}

} // namespace kel
