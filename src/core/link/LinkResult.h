#pragma once
// The results of the link's calls, and the codes the command engine reports for the whole line,
// with the name and meaning of each, in one table used by the link, the command line and the
// program's messages.
//
// 0 is success. 1 to 255, apart from 92 to 98, is the exception code byte of a station's
// exception reply (the station refused the request). 92 to 98 are the link's own errors.
// MB_PORT_LOST lies outside the byte: no link call answers it (the call that finds the device
// gone answers 94); the command engine reports it for the whole line when that happens. So does
// MB_LINE_ECHO_FAULT: the call answers 94, and the engine reports the line's fault instead when
// the link says the echo was at fault (ModbusLink::EchoFaulted), or MB_LINE_NO_ECHO when it says
// that none came (ModbusLink::EchoMissing); and MB_ENGINE_FAULT, for a
// command that the engine could not carry out for a reason of its own, and MB_WRONG_MODEL, for a
// command it did not start because the module is not the one the project says.

#include <string>

namespace kel {

enum LinkResultCode : int {
    MB_OK = 0,               // done
    MB_ERR_CHECKSUM = 92,    // CRC (RTU) or LRC (ASCII) of the reply is wrong
    MB_ERR_FRAME = 93,       // ASCII reply without ':' / CR LF, or with a non-hex character
    MB_ERR_NO_REPLY = 94,    // no reply or a too short one within the time-out; or the write failed
    MB_ERR_NO_MEMORY = 95,   // a frame buffer could not be allocated
    MB_ERR_NOT_OPEN = 96,    // the port is not open
    MB_ERR_OPEN_FAILED = 97, // the port could not be opened or configured, or not connected
    MB_ERR_BAD_ARG = 98,     // an argument is out of range, a buffer unusable, a name unresolved
    MB_PORT_LOST = 256,      // the port's device went away while open (an unplugged adapter, a
                             // closed network connection)
    MB_LINE_ECHO_FAULT = 257, // the adapter's echo of the request was required and was missing or
                              // differed (a collision or a wiring fault)
    MB_ENGINE_FAULT = 258,    // the command engine met an unexpected error (out of memory, a
                              // system error) while running the command; the report holds its text
    MB_WRONG_MODEL = 259,     // the module at the station's number is not the model the command
                              // was queued for, or would not say which it is (its ident read was
                              // refused); nothing was sent to it beyond that read
    MB_LINE_NO_ECHO = 260,    // the adapter's echo of the request was required and none came
                              // (nothing, or the reply alone): the adapter does not echo
};

struct LinkResultInfo {
    int code;
    const char* name;    // "MB_ERR_NO_REPLY"; "device exception" for exception codes
    const char* meaning; // one English sentence fragment, for logs and the command line
};

// True for 1..255 except the link's own codes 92..98. Inline: the command engine, which links no
// part of the link, tells a refusal from silence with it.
inline bool IsDeviceException(int code) {
    return code >= 1 && code <= 255 && !(code >= 92 && code <= 98);
}

// Name and meaning of a result. Exception codes share one entry; codes outside every range give
// the name "unknown result".
LinkResultInfo DescribeLinkResult(int code);

// The usual name of a Modbus exception code ("illegal data address" for 2), or "" if unknown.
const char* ModbusExceptionName(int code);

// One line for people: "94 MB_ERR_NO_REPLY: no reply ..." or, for an exception,
// "2 device exception: the station refused the request (illegal data address)".
std::string LinkResultText(int code);

} // namespace kel
