#pragma once
// Why a port could not be opened, and which port's device went away: what the link tells of its
// ports beyond a result code, for a message in the user's language. Plain records, so that the
// command engine can hand them on with its reports without depending on the link itself.

#include "link/LinkResult.h"
#include "platform/SerialAccess.h"

#include <string>

namespace kel {

// What kept a port from opening, so that a message in the user's language can say it and what
// to check.
enum class LinkOpenProblem {
    kOther,       // the system's own words in `detail`
    kNoDevice,    // the port map has no device for the port number
    kNotFound,    // the device is not there (an unplugged adapter)
    kDenied,      // this user may not open it (`access` says more)
    kBusy,        // another program holds it
    kBadSetting,  // the port does not take the line settings
    kNotSerial,   // the device is not a serial port
    kBadEndpoint, // a network entry that cannot be read (`detail` says why)
    kUnknownHost, // the host name does not resolve (`target` is the name)
    kRefused,     // the endpoint turned the connection away (`target`: HOST:PORT)
    kNoAnswer,    // no answer within the connect limit (`target`, `connectTimeoutMs`)
    kUnreachable, // no route to the endpoint (`target`)
};

// How a message names a port: "COM3 (/dev/serial/by-id/usb-...)" when the port map gave its
// device, "COM3" when the port has none, and the device alone ("/dev/ttyUSB0",
// "tcp://10.0.0.5:4001") when the user named the device directly (the command line's --device),
// since the port number then stands for nothing that user chose.
std::string PortLabel(int port, const std::string& device, bool deviceGiven);

// Why the most recent ModbusOpen failed, for a later message.
struct LinkOpenFailure {
    int port = 0;             // port number of the failed open; 0 when no open has failed
    int result = MB_OK;       // what ModbusOpen answered (97 or 98)
    std::string device;       // the device path tried, empty when the port has no device
    bool deviceGiven = false; // the device was named directly, not the port map's (PortLabel)
    std::string reason;       // "COM3 (/dev/ttyUSB0): device is in use by another program"
    // Set when the device refused this user: what would give access.
    SerialAccess access;
    LinkOpenProblem problem = LinkOpenProblem::kOther;
    std::string target;       // a network port's host, or HOST:PORT
    std::string detail;       // the system's or the parser's words, for kOther and kBadEndpoint
    int connectTimeoutMs = 0; // kNoAnswer: the limit that passed
};

// The port whose device most recently went away while open, for a later message.
struct LinkPortLoss {
    int port = 0;             // 0 when no device went away yet
    std::string device;       // the device path the port had opened
    bool deviceGiven = false; // the device was named directly, not the port map's (PortLabel)
};

} // namespace kel
