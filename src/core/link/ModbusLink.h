#pragma once
// The device link: the program's Modbus master on a serial line, reached through a serial port
// or over the network (a serial device server's tunnel, a Modbus TCP gateway).
//
// Six calls make its outside, with a few for the port's probing, its tap and what it tells of its
// ports. ModbusOpen opens port n ("COMn", resolved through the port map to a
// serial device or a network endpoint, see NetEndpoint.h) with its line settings; the four data
// calls address module data by element name
// ("D4094", "Y0", "X2260") and quantity, resolve it through the element map, run one Modbus
// transaction with retries and answer an int result (see LinkResult.h). Nothing thrown escapes a
// call; a failed transaction leaves the port open and usable, unless its device went away
// (PortLost).
//
// Threads: any thread may call; one mutex serialises the calls on ports of one ModbusLink, so a
// close from another thread waits until a transaction in progress has finished (the program's
// command engine makes every call from its worker, so nobody else waits). What the link tells of
// its ports afterwards (LastOpenFailure, LastPortLoss) is published under a lock of its own, never
// held across a transaction, so any thread may read it at any time. Calls block: a data call
// costs at least 50 ms (the pause after every send, counted from the end of the write; a reply
// that comes within it is collected, logged and checked meanwhile) plus what of the reply comes
// after it, and a silent station costs attempts x (50 ms + the reply wait, at least 500 ms unless
// the port's reply wait is bounded with ModbusSetReplyWait).
//
// Buffers (one byte per bit, one host-order word per register) must hold the quantity the element
// name resolves to: for the 32-bit counters (C9700 and up) that is twice the quantity passed; see
// ResolveElement in ElementMap.h. A reply never makes the link write more than that into a
// buffer, whatever the line delivers.

#include "link/LineLimits.h"
#include "link/LinkObserver.h"
#include "link/LinkProblems.h"
#include "link/LinkResult.h"
#include "platform/PortOptions.h"
#include "platform/SerialAccess.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kel {

class TrafficLog;
struct ResolvedElement;

// What an open port reaches. A network port keeps the pauses, attempts and time-outs of a serial
// one, its reply waits lengthened by the endpoint's allowance; a tunnel carries RTU or ASCII as
// the mode says, a Modbus TCP gateway takes MBAP frames whatever the mode. The line settings of
// both belong to the far side's serial port and are not sent anywhere.
enum class LinkPortKind {
    kSerial,    // a serial device (also: a port that is not open)
    kTunnel,    // tcp://HOST:PORT
    kModbusTcp, // modbus-tcp://HOST:PORT
};

// For people: "COM3 (/dev/ttyUSB0): the device went away (was the adapter unplugged?)", or for
// a network port "COM3 (tcp://10.0.0.5:4001): the connection was closed (by the far end or the
// network)"; the port named as PortLabel does.
std::string PortLossReason(const LinkPortLoss& loss);

struct ModbusLinkConfig {
    // Turns a port number into a device path. Returns false with a reason when the port has no
    // device. Unset: the system's port map (the per-user 'Ports' key, new serial devices numbered
    // as they appear).
    std::function<bool(int port, std::string& path, std::string& reason)> resolvePort;
    // resolvePort hands out a device the user named directly (the command line's --device), not
    // a port map entry: the link's reasons and records name the device without its port number
    // (PortLabel, LinkOpenFailure::deviceGiven, LinkPortLoss::deviceGiven).
    bool deviceGiven = false;
    // The traffic log file. Empty: TrafficLog::DefaultPath().
    std::filesystem::path logPath;
    // How long opening a network port may take, name resolution included (NetDevice).
    int connectTimeoutMs = 3000;
    // The line options of a port number (echo, RS-485 mode), read when the port opens. Unset:
    // the system's (the per-user 'PortOptions' key) when resolvePort is unset as well, else the
    // defaults.
    std::function<PortOptions(int port)> portOptions;
};

class ModbusLink {
public:
    ModbusLink();
    explicit ModbusLink(ModbusLinkConfig config);
    ~ModbusLink(); // closes every open port
    ModbusLink(const ModbusLink&) = delete;
    ModbusLink& operator=(const ModbusLink&) = delete;

    // The process-wide link the program uses (default port map and log).
    static ModbusLink& Instance();

    // Opens port n (1..256) with bit rate (one of kLinkBaudRates), data bits 4..8 (the port
    // accepts 5..8), stop bits and parity as the codes of LineLimits.h, mode
    // kLinkModeAscii/kLinkModeRtu, attempts >= 1 per transaction and the reply time-out in ms >= 0.
    // An open port of the same number is closed first; a failed open leaves the port closed. 98 for
    // a bad argument or a setting the port refuses, 97 when the device is missing, denied, busy or
    // cannot be configured, or when a network port's endpoint is malformed, unknown, refuses or
    // does not answer within the connect limit (LastOpenFailure says which).
    int ModbusOpen(int port, int baud, int dataBits, int stopBits, int parity, int mode,
                   int attempts, int timeoutMs);
    // Closes port n if it is open; 0 either way, 98 for port <= 0.
    int ModbusClose(int port);

    // Station 0..31. Station 0 is the broadcast address: every station acts on a write to it and
    // none answers, so such a write is sent once, waits only the pause after the send and answers
    // 0; a read of it answers 98 (nobody would reply). Reads fill exactly the resolved quantity
    // of elements; bits arrive as 0 or 1.
    // Quantity limits: read bits 2000, read words 125, write bits 1968, write words 120.
    int ModbusReadBits(int port, int station, const char* name, int quantity, std::uint8_t* buffer);
    int ModbusReadWords(int port, int station, const char* name, int quantity,
                        std::uint16_t* buffer);
    // Any byte other than 0 writes a 1.
    int ModbusWriteBits(int port, int station, const char* name, int quantity,
                        const std::uint8_t* buffer);
    int ModbusWriteWords(int port, int station, const char* name, int quantity,
                         const std::uint16_t* buffer);

    // Bounds the reply wait of every transaction on open port n: no reply is waited for longer
    // than waitMs after the 50 ms pause, even when the time-out and the port time-outs would
    // allow more (a silent station otherwise costs at least 500 ms per attempt). For probing
    // stations that may not be there: a reply's wire time at the port's bit rate plus a margin.
    // waitMs < 0 lifts the bound. Holds until the port is closed or opened again. 0, 96 when
    // the port is not open, 98 for port <= 0.
    int ModbusSetReplyWait(int port, int waitMs);
    // Marks every transaction on open port n as a probe in the tap's records (LinkTransaction::
    // probe), or stops marking them: the bus scan's reads of station numbers that may hold
    // nobody, which the link health must not count. Holds until the port is closed or opened
    // again. 0, 96 when the port is not open, 98 for port <= 0.
    int ModbusSetProbing(int port, bool probing);

    // The tap (LinkObserver.h): every attempt of every data call is reported to each observer
    // added, on the calling thread after the call. Adding an observer twice adds it once. Once
    // RemoveObserver returns the observer is not called again. Either may be called from any
    // thread but never from inside OnTransaction. Without observers a call records nothing.
    void AddObserver(ILinkObserver* observer);
    void RemoveObserver(ILinkObserver* observer);

    bool IsOpen(int port) const;
    // The device of open port n went away (an unplugged adapter, a pseudo-terminal whose other
    // side closed, a network connection that was closed): the data call that found it answered 94
    // at once, without its further attempts, and so does every later one. Holds until the port is
    // closed or opened again; an open once the device is back gives a working port.
    bool PortLost(int port) const;
    // The last data call on open port n failed because the adapter's echo, required on the port
    // (EchoMode::kOn), was missing or differed: the call answered 94, the line is at fault.
    bool EchoFaulted(int port) const;
    // Of such a fault: no echo came at all (nothing, or the reply without it), rather than one
    // that differed. The adapter does not read back what it sends.
    bool EchoMissing(int port) const;
    // Since open port n was opened, a data call's reply came after the request's own echo
    // although the port's echo is off (LinkTransaction::echoWhileOff).
    bool EchoedWhileOff(int port) const;
    LinkPortKind PortKind(int port) const;
    LinkPortLoss LastPortLoss() const;
    LinkOpenFailure LastOpenFailure() const;
    const std::filesystem::path& LogPath() const;

private:
    struct PortEntry;
    PortEntry* FindPort(int port);
    void ClosePort(int port);
    // One data call: the transaction under the lock, then the tap's records to the observers.
    template <typename Build, typename Use>
    int RunData(int port, int station, const char* name, int quantity, std::uint8_t function,
                const ResolvedElement& el, Build build, Use use);
    void Notify(const std::vector<LinkTransaction>& records);

    ModbusLinkConfig m_config;
    std::unique_ptr<TrafficLog> m_log;
    std::vector<std::unique_ptr<PortEntry>> m_ports; // the port registry, in opening order
    LinkOpenFailure m_lastOpenFailure;
    LinkPortLoss m_lastPortLoss;
    mutable std::mutex m_mutex; // serialises the calls on ports (open, close, data, settings)
    // Guards the two published records; taken briefly, inside m_mutex or alone, never across I/O.
    mutable std::mutex m_publishedMutex;
    template <typename T> void Publish(T& field, const T& value);

    std::mutex m_observerMutex; // guards m_observers; held while observers are called
    std::vector<ILinkObserver*> m_observers;
    std::atomic<bool> m_observed{false}; // m_observers is not empty: the one test a call makes
};

} // namespace kel
