#pragma once
// How a port's line behaves beyond its bit rate and framing: whether the adapter reads back what
// it sends (local echo), and the kernel's RS-485 mode. Kept per port number beside the port map
// (key 'PortOptions', "COM3=echo=on;rs485=rts-on-send,0,0"), set in the serial settings dialog
// and overridden for one run by kelbridge-cli's --echo and --rs485.

#include "platform/SerialDevice.h"

#include <string>

namespace kel {

// What the link does with a copy of its own request before the reply.
enum class EchoMode {
    kAuto, // received bytes that begin with exactly the request are its echo, dropped
    kOn,   // the echo must come first and match; else the line has a fault
    kOff,  // every byte received belongs to the reply
};

struct PortOptions {
    EchoMode echo = EchoMode::kAuto;
    Rs485Setting rs485;

    bool operator==(const PortOptions& o) const {
        return echo == o.echo && rs485.mode == o.rs485.mode &&
               rs485.delayBeforeSendMs == o.rs485.delayBeforeSendMs &&
               rs485.delayAfterSendMs == o.rs485.delayAfterSendMs;
    }
    bool operator!=(const PortOptions& o) const { return !(*this == o); }
};

// "auto", "on", "off".
const char* EchoModeName(EchoMode mode);
bool ParseEchoMode(const std::string& text, EchoMode& mode);
// "off", "rts-on-send", "rts-after-send".
const char* Rs485ModeName(Rs485Mode mode);
bool ParseRs485Mode(const std::string& text, Rs485Mode& mode);
// "off" or "rts-on-send,BEFORE,AFTER" (delays in ms, 0..1000); the delays may be left out.
bool ParseRs485Setting(const std::string& text, Rs485Setting& setting);
std::string FormatRs485Setting(const Rs485Setting& setting);

// The stored form: "echo=auto;rs485=off". Unknown keys are skipped (a newer version's options),
// a known key with a bad value fails with the reason.
std::string FormatPortOptions(const PortOptions& options);
bool ParsePortOptions(const std::string& text, PortOptions& options, std::string& reason);

} // namespace kel
