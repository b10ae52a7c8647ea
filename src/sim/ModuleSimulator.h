#pragma once
// Modules on a simulated RS-485 line, with a thread that answers requests as the stations would,
// RTU or ASCII. The line is either a pseudo-terminal pair of its own whose slave side a Modbus
// master opens like a serial port (Start, DevicePath(); POSIX), or a virtual line inside this
// process that the link opens by its endpoint name (StartVirtual; what Start gives on Windows,
// see VirtualLine.h), or a serial device that already exists, whose other end the master holds
// (Attach: a null-modem cable between two ports, a virtual null-modem pair on Windows, or a
// pseudo-terminal), or a TCP port on the loopback address, served as a serial device server or
// a Modbus TCP gateway would (Listen; POSIX only). Used in-process by tests and the demo mode,
// and by kelbridge-sim.
//
// Faults per station make the line misbehave the ways real lines do: a station that stays silent,
// replies with a broken checksum, refuses everything with an exception, replies in pieces with
// gaps, or answers late; noise drops or damages replies at random, and a tally counts what was
// injected. Flaws of the line itself come on top: an adapter that reads back the master's request,
// stray bytes before a reply, a reply from another station first. A reply filter lets a test send
// whatever bytes it likes instead.
//
// Thread-safe: the serving thread and the owner's thread share the stations under one mutex.

#include "SimStation.h"

#include "platform/SerialDevice.h"
#include "platform/VirtualLine.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace kel {

// The line a pseudo-terminal simulator answers at. The simulator looks at the settings the master
// gave its side of the pseudo-terminal when a request arrives, and stays silent, as a module set
// to other line settings would, when they do not match. A pseudo-terminal shows the bit rate;
// parity it shows through the master's input check flags (INPCK with PARODD odd, INPCK alone
// even, neither none; see SerialDevice), since it drops the parity bits themselves.
struct SimLineSettings {
    int baud = 0;    // bit rate; 0: any
    int parity = -1; // 0 none, 1 odd, 2 even; -1: any
};

struct SimFaults {
    bool silent = false;          // never answers
    bool corruptChecksum = false; // answers with the CRC or LRC damaged
    int exceptionCode = 0;        // answers every request with this exception code (0 = off)
    int splitPieces = 1;          // sends each reply in this many pieces ...
    int splitGapMs = 0;           // ... with this pause between them
    int extraDelayMs = 0;         // waits this long before answering
};

// Random damage on the line, for long runs under faults: each reply a station would send is
// dropped with dropPercent % probability, else sent with a broken checksum with corruptPercent %.
// The same seed gives the same faults for the same run of requests.
struct SimNoise {
    double dropPercent = 0;
    double corruptPercent = 0;
    unsigned seed = 1;
};

// Flaws of a two-wire RS-485 line rather than of a station. An adapter whose receiver stays on
// while it sends reads back every byte the master sends (echo), whether a station answers or not;
// an unbiased line floats when no one drives it, and the receiver makes bytes of that (junk)
// just before a station's transmitter takes the line; and a late reply, or one from a station
// set to the same line that answers another address, can come before the right one (foreign).
// On the wire: the echo as the request comes, then the foreign reply, the junk, the reply.
// Junk and foreign replies are rolled on the noise's random source, so the same seed repeats
// them. A Modbus TCP gateway has none of them: it speaks to the line on the master's behalf.
struct SimLineFlaws {
    bool echo = false;
    std::vector<std::uint8_t> junk; // written before a reply (empty: none) ...
    double junkPercent = 100;       // ... of this share of the replies
    int foreignStation = -1;        // a valid copy of the reply as from this address (0..247;
                                    // -1: none; none either before a reply of that station) ...
    double foreignPercent = 0;      // ... goes out first before this share of the replies
};

// What a simulator listening on a TCP port is (Listen).
enum class SimNetKind {
    kTunnel,    // a serial device server in TCP server mode: the line's bytes, RTU or ASCII
    kModbusTcp, // a Modbus TCP gateway: MBAP frames
};

// What became of the requests that reached one station.
struct SimTally {
    long requests = 0;  // request frames for the station (broadcasts not counted)
    long dropped = 0;   // replies the noise dropped
    long corrupted = 0; // replies sent with a broken checksum (noise or the corruptChecksum fault)
    long silenced = 0;  // requests the station left unanswered because it was silent
    long echoed = 0;    // request frames for the station that the line read back (SimLineFlaws)
    long junk = 0;      // replies with junk before them
    long foreign = 0;   // replies with a foreign station's reply before them
};

class ModuleSimulator {
public:
    // Framing, as the link's mode argument: 0 ASCII, 1 RTU; kModeAny answers each request in
    // the framing it came in (a frame that begins with ':' and a hex digit is ASCII).
    static constexpr int kModeAny = -1;
    explicit ModuleSimulator(int mode = 1);
    ~ModuleSimulator(); // stops
    ModuleSimulator(const ModuleSimulator&) = delete;
    ModuleSimulator& operator=(const ModuleSimulator&) = delete;

    // Adds (or replaces) the station at a Modbus address 1..247 with a model code (100, 200,
    // 201, 202). Returns false for an unknown model or address.
    bool AddStation(int address, std::uint16_t model);

    // Opens a fresh pseudo-terminal pair and starts answering. Windows has no pseudo-terminals:
    // there it starts on a fresh virtual line instead (StartVirtual), so whoever opens
    // DevicePath() in this process reaches the modules on every system. False with a reason on
    // failure.
    bool Start(std::string* error = nullptr);
    // Starts answering on a fresh virtual line ("virtual://line-3", DevicePath()) that only this
    // process can open. Served like the pseudo-terminal: a request is answered as soon as it is
    // whole, a pause of kSilenceMs ends one whose length its function code does not tell, and
    // SetRequiredLine applies to the settings the master opened the line with. Stop closes the
    // line: the master finds its port lost. Does not fail; error is there so that it can stand
    // in for Start.
    bool StartVirtual(std::string* error = nullptr);
    // Opens the serial device at path (as SerialDevice::Open takes it: /dev/ttyUSB1, "\\.\COM7")
    // with the line settings, raw, and starts answering what arrives on it. The device is read a
    // byte at a time with the port's fixed time-outs, so a pause on the line is noticed only when
    // a read ends empty (after about half a second): a request whose length its function code
    // does not tell is answered that late, and Stop waits up to that long. False with a reason
    // on failure.
    bool Attach(const std::string& path, const SerialLine& line, std::string* error = nullptr);
    // Listens on the loopback address 127.0.0.1 at tcpPort (0: a free port the system picks, see
    // ListenPort) and serves one client at a time, the next one once it has gone (a second
    // client waits in the listen queue meanwhile): as a tunnel, the line's bytes in the
    // simulator's framing (either one with kModeAny); as a gateway, MBAP frames, each answered
    // with its transaction id (a header that is not Modbus TCP closes the connection, as
    // gateways do). Faults and the reply filter apply as on a serial line; a damaged reply to an
    // MBAP frame has its protocol id spoilt. False with a reason on failure (always on Windows).
    bool Listen(SimNetKind kind, int tcpPort, std::string* error = nullptr);
    // The TCP port listened on; 0 unless listening.
    int ListenPort() const { return m_listenPort; }
    // Closes the present client's connection, as a device server that restarts would; the next
    // client is served as usual. Returns once it is closed. Called on the serving thread (from a
    // reply filter), it closes the connection once the request at hand is done.
    void DropClient();
    // Connections accepted since Listen.
    int ClientsAccepted() const { return m_clients.load(); }
    void Stop();
    // The slave side of the pseudo-terminal, e.g. /dev/pts/7, the virtual line's endpoint
    // ("virtual://line-3"), the attached device, or the endpoint listened on
    // ("tcp://127.0.0.1:40123", "modbus-tcp://127.0.0.1:40123"); empty while stopped.
    std::string DevicePath() const;

    void SetMode(int mode);
    // Answers only at these line settings (pseudo-terminal and virtual line only; an attached
    // device has line settings of its own, and a master at others is garbled, as on a real
    // line).
    void SetRequiredLine(const SimLineSettings& line);
    void SetFaults(int address, const SimFaults& faults);
    SimFaults Faults(int address) const;
    void SetNoise(const SimNoise& noise);
    void SetLineFlaws(const SimLineFlaws& flaws);
    // Counts from the start, by station address; stations never addressed are absent.
    std::map<int, SimTally> Tallies() const;
    // Request frames the line read back, for any address (broadcasts and addresses without a
    // station included, which no station's tally counts).
    long EchoedFrames() const;

    // Replaces every reply frame (checksum included) of a station by what the filter returns;
    // an empty result sends nothing. Faults still apply to what it returns. Runs on the serving
    // thread.
    using ReplyFilter = std::function<std::vector<std::uint8_t>(
        const std::vector<std::uint8_t>& request, const std::vector<std::uint8_t>& reply)>;
    void SetReplyFilter(ReplyFilter filter);

    // Runs fn on a station under the lock; false when the address has no station.
    bool WithStation(int address, const std::function<void(SimStation&)>& fn);
    std::uint16_t Word(int address, int reg);
    bool Coil(int address, int coil);
    void SetStatus(int address, std::uint16_t status);
    int SaveCount(int address);

    // Request frames that reached a station (including those it stayed silent on).
    int RequestCount() const { return m_requests.load(); }

    // A pause this long on the simulator's own line (pseudo-terminal, virtual line, TCP tunnel)
    // ends an RTU frame whose length the function code does not tell.
    static constexpr int kSilenceMs = 20;

private:
    // Whether this system has pseudo-terminals for Start (the per-OS file says).
    static bool HasPseudoTerminals();
    // The pseudo-terminal line (ModuleSimulator_posix.cpp; absent on Windows).
    bool StartTerminal(std::string* error);
    void ServeTerminal();
    void WakeTerminal(); // ends the serving thread's wait
    void CloseTerminal();
    void SendTerminal(const std::uint8_t* data, std::size_t count);
    // Whether the master's side of the pseudo-terminal is at the required line settings.
    bool TerminalLineMatches();

    // The TCP line (SimNetwork_posix.cpp; absent on Windows).
    bool StartListener(SimNetKind kind, int tcpPort, std::string* error);
    void ServeNetwork();
    void CloseClient(std::vector<std::uint8_t>& pending);
    void CloseListener();
    void SendClient(const std::uint8_t* data, std::size_t count);
    void ProcessMbap(std::vector<std::uint8_t>& in);

    enum class Framing { kAscii, kRtu, kMbap };
    enum class LineKind { kNone, kTerminal, kVirtual, kDevice, kNetwork };

    void ServeDevice();
    void ServeVirtual();
    // Whether the master of the simulator's own line is at the required settings.
    bool RequiredLineMet();
    void Process(std::vector<std::uint8_t>& in);
    void LinePaused(std::vector<std::uint8_t>& in);
    static bool IsAsciiStart(const std::vector<std::uint8_t>& in);
    bool TakeRtuFrame(std::vector<std::uint8_t>& in, bool silence,
                      std::vector<std::uint8_t>& message);
    bool TakeAsciiFrame(std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& message);
    // transactionId: the request's, for an MBAP reply.
    void Answer(const std::vector<std::uint8_t>& request, Framing framing,
                std::uint16_t transactionId = 0);
    bool Pause(int ms); // false when asked to stop
    void Send(const std::uint8_t* data, std::size_t count);
    // What the line reads back of bytes the master sent, as they arrive (SimLineFlaws::echo).
    void Echo(const std::uint8_t* data, std::size_t count);
    // Whether a flaw of the given share of the replies befalls this one; called under m_mutex.
    bool Roll(double percent);

    std::atomic<int> m_mode;
    int m_master = -1;
    int m_slaveKeep = -1; // keeps the line up while no master has the port open
    int m_wake[2] = {-1, -1};
    std::unique_ptr<SerialDevice> m_device; // the attached device; null on a pseudo-terminal
    std::unique_ptr<VirtualLine> m_virtual; // the virtual line; null on any other
    LineKind m_line = LineKind::kNone;
    SimNetKind m_netKind = SimNetKind::kTunnel;
    int m_listen = -1; // the listening socket
    int m_client = -1; // the connection being served
    int m_listenPort = 0;
    std::atomic<bool> m_dropClient{false};
    std::atomic<int> m_clients{0};
    std::string m_path;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::mutex m_pauseMutex; // with m_pauseWake: Stop ends a pause at once
    std::condition_variable m_pauseWake;
    std::atomic<int> m_requests{0};
    long long m_startMs = 0;

    mutable std::mutex m_mutex;
    std::map<int, std::unique_ptr<SimStation>> m_stations;
    std::map<int, SimFaults> m_faults;
    SimNoise m_noise;
    SimLineFlaws m_flaws;
    std::atomic<bool> m_echo{false}; // m_flaws.echo, for the serving loops without the lock
    std::mt19937 m_random;
    std::map<int, SimTally> m_tallies;
    long m_echoedFrames = 0;
    SimLineSettings m_required;
    ReplyFilter m_filter;
};

} // namespace kel
