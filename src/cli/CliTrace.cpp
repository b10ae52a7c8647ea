/*
 * Turns each link transaction into one text line: the time stamp, request fields, result and name,
 * and response time. After these come the bytes sent, any echo, foreign frames and noise, and the
 * bytes received, all as hex. TraceObserver writes these lines as the link reports transactions.
 */
#include "CliTrace.h"

#include "link/LinkResult.h"
#include "workflow/StationTexts.h"

#include <cstdio>

namespace kel {

namespace {

// An empty run prints " -" so each label keeps a field; hex holds a space, two digits and the
// terminator.
void AppendHex(std::string& line, const Bytes& bytes) {
    if (bytes.empty()) {
        line += " -";
        return;
    }
    char hex[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(hex, sizeof(hex), " %02X", b);
        line += hex;
    }
}

} // namespace

std::string FormatTraceLine(const LinkTransaction& t) {
    std::string line = IsoTimeStamp(t.timeMs);
    line += " station " + std::to_string(t.station) + " fn " + std::to_string(t.function) + " " +
            t.element + " (" + std::to_string(t.address) + ") q " + std::to_string(t.quantity) +
            " attempt " + std::to_string(t.attempt) + "/" + std::to_string(t.attempts) + " " +
            std::to_string(t.result) + " " + DescribeLinkResult(t.result).name;
    // Appended only for a device exception whose name is not empty.
    if (IsDeviceException(t.result) && *ModbusExceptionName(t.result) != '\0')
        line += std::string(" (") + ModbusExceptionName(t.result) + ")";
    if (t.echoFault)
        line += std::string(" (") + (t.echoMissing ? kNoEchoReason : kEchoDifferedReason) + ")";
    // A negative response time is printed as "- ms".
    if (t.responseMs >= 0) {
        char ms[32];
        std::snprintf(ms, sizeof(ms), " %.1f ms", t.responseMs);
        line += ms;
    } else {
        line += " - ms";
    }
    line += " sent";
    AppendHex(line, t.sent);
    // What a real line delivered besides the reply, only where it did.
    if (!t.echo.empty()) {
        // What came in place of a faulty echo: bytes that differed, or the reply without one.
        line += !t.echoFault ? " echo" : t.echoMissing ? " no-echo" : " echo-differed";
        AppendHex(line, t.echo);
    }
    for (const Bytes& frame : t.foreign) {
        line += " foreign";
        AppendHex(line, frame);
    }
    if (!t.noise.empty()) {
        line += " noise";
        AppendHex(line, t.noise);
    }
    line += " received";
    AppendHex(line, t.received);
    return line;
}

void TraceObserver::OnTransaction(const LinkTransaction& t) {
    // The newline is joined on before the single insertion, so line and end reach the stream in
    // one write, then it is flushed.
    m_out << FormatTraceLine(t) + "\n" << std::flush;
}

} // namespace kel
