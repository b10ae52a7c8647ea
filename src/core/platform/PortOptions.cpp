/*
 * Converts a port's line options to and from their stored text, "echo=on;rs485=rts-on-send,0,0".
 * Each parser compares the text with the output of the matching name function, so names and
 * parsing cannot drift apart. Every parser builds its result in a local value and writes the
 * caller's value only on success.
 */
#include "platform/PortOptions.h"

#include <algorithm>
#include <cstdlib>

namespace kel {

namespace {

constexpr int kMaxRs485DelayMs = 1000;

// At most four decimal digits, so atoi cannot overflow; "0500" gives 500, while "1001", "" and
// "-1" fail.
bool ParseDelay(const std::string& text, int& ms) {
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    ms = std::atoi(text.c_str());
    return ms <= kMaxRs485DelayMs;
}

} // namespace

const char* EchoModeName(EchoMode mode) {
    switch (mode) {
    case EchoMode::kOn:
        return "on";
    case EchoMode::kOff:
        return "off";
    case EchoMode::kAuto:
        // kAuto, and any value outside the enumeration, both give "auto".
        break;
    }
    return "auto";
}

bool ParseEchoMode(const std::string& text, EchoMode& mode) {
    // The comparison is case-sensitive: "Auto" is rejected.
    for (EchoMode m : {EchoMode::kAuto, EchoMode::kOn, EchoMode::kOff})
        if (text == EchoModeName(m)) {
            mode = m;
            return true;
        }
    return false;
}

const char* Rs485ModeName(Rs485Mode mode) {
    switch (mode) {
    case Rs485Mode::kRtsOnSend:
        return "rts-on-send";
    case Rs485Mode::kRtsAfterSend:
        return "rts-after-send";
    case Rs485Mode::kOff:
        break;
    }
    return "off";
}

bool ParseRs485Mode(const std::string& text, Rs485Mode& mode) {
    for (Rs485Mode m : {Rs485Mode::kOff, Rs485Mode::kRtsOnSend, Rs485Mode::kRtsAfterSend})
        if (text == Rs485ModeName(m)) {
            mode = m;
            return true;
        }
    return false;
}

bool ParseRs485Setting(const std::string& text, Rs485Setting& setting) {
    // Without a comma, substr takes the whole text as the mode and both delays stay 0.
    const std::size_t comma = text.find(',');
    Rs485Setting parsed;
    if (!ParseRs485Mode(text.substr(0, comma), parsed.mode))
        return false;
    // A comma requires exactly two delays: "rts-on-send,5" fails for lack of a second comma, and
    // "rts-on-send,5,0,1" fails because "0,1" is not a delay.
    if (comma != std::string::npos) {
        const std::string rest = text.substr(comma + 1);
        const std::size_t second = rest.find(',');
        if (second == std::string::npos || !ParseDelay(rest.substr(0, second), parsed.delayBeforeSendMs) ||
            !ParseDelay(rest.substr(second + 1), parsed.delayAfterSendMs))
            return false;
    }
    setting = parsed;
    return true;
}

std::string FormatRs485Setting(const Rs485Setting& setting) {
    // Off drops the delays, so "off,10,20" reads back as plain "off".
    if (setting.mode == Rs485Mode::kOff)
        return "off";
    return std::string(Rs485ModeName(setting.mode)) + "," +
           std::to_string(setting.delayBeforeSendMs) + "," +
           std::to_string(setting.delayAfterSendMs);
}

std::string FormatPortOptions(const PortOptions& options) {
    return std::string("echo=") + EchoModeName(options.echo) +
           ";rs485=" + FormatRs485Setting(options.rs485);
}

bool ParsePortOptions(const std::string& text, PortOptions& options, std::string& reason) {
    PortOptions parsed;
    std::size_t at = 0;
    // The `<=` lets the last item, which has no ';' after it, be read; empty items from ";;" or a
    // trailing ';' are skipped.
    while (at <= text.size()) {
        const std::size_t end = std::min(text.find(';', at), text.size());
        const std::string item = text.substr(at, end - at);
        at = end + 1;
        if (item.empty())
            continue;
        // Keys other than echo and rs485 are ignored. A key without '=' has an empty value, which
        // fails for a known key. When a key repeats, the later value wins.
        const std::size_t eq = item.find('=');
        const std::string key = item.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
        if (key == "echo" && !ParseEchoMode(value, parsed.echo)) {
            reason = "echo must be auto, on or off, not \"" + value + "\"";
            return false;
        }
        if (key == "rs485" && !ParseRs485Setting(value, parsed.rs485)) {
            reason = "rs485 must be off, rts-on-send or rts-after-send, with delays of 0 to 1000 "
                     "ms (rts-on-send,0,0), not \"" +
                     value + "\"";
            return false;
        }
    }
    // Keys that do not appear keep their defaults, and `options` stays untouched when parsing
    // fails.
    options = parsed;
    return true;
}

} // namespace kel
