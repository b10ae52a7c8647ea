#pragma once
// A network port: one outgoing TCP connection to a serial device server (tcp://) or a Modbus TCP
// gateway (modbus-tcp://), the network kind of LineDevice. The connection carries whatever the
// link frames (the serial line's bytes through a tunnel, MBAP frames to a gateway); this class
// only moves bytes and keeps the port time-outs, each lengthened by the endpoint's allowance for
// the network's own delay.
//
// Opening resolves the host (a numeric address at once; a name through the system's resolver)
// and connects without blocking, trying each address the name has, all within the connect limit
// (3 s); a refusal, an unknown host, an unreachable network or a silent endpoint fail the open
// with a reason for people. The connection has Nagle's delay switched off, so every frame leaves
// at once. A connection the far end or the network closes is Lost(), as an unplugged adapter is.
// Nothing here ever listens.
//
// POSIX: non-blocking socket, poll(). Win32: Winsock 2, non-blocking socket, select().

#include "platform/LineDevice.h"
#include "platform/NetEndpoint.h"

#include <memory>
#include <string>

namespace kel {

// Why an open failed.
struct NetError {
    enum Kind {
        kNone,
        kUnknownHost, // the name does not resolve (or the name service gave no answer in time)
        kRefused,     // nothing listens at the port, or the endpoint turned the connection away
        kNoAnswer,    // no answer to the connection attempt within the connect limit
        kUnreachable, // no route to the network or host
        kOther,
    };
    Kind kind = kNone;
    int systemCode = 0; // errno, the Winsock error or the resolver's code
    std::string text;   // for people: "connection refused by 10.0.0.5:4001"
};

class NetDevice : public LineDevice {
public:
    static constexpr int kConnectTimeoutMs = 3000;

    NetDevice();
    ~NetDevice() override; // closes
    NetDevice(const NetDevice&) = delete;
    NetDevice& operator=(const NetDevice&) = delete;

    // Connects to the endpoint within connectTimeoutMs, name resolution included. Closes a
    // connection this object held before.
    bool Open(const NetEndpoint& endpoint, NetError& error,
              int connectTimeoutMs = kConnectTimeoutMs);
    void Close() override;
    bool IsOpen() const override;
    bool Lost() const override;
    // Drops whatever the far end sent that nobody has read (late replies of earlier requests);
    // finds a connection that was closed meanwhile Lost().
    void Purge() override;
    bool Write(const std::uint8_t* data, std::size_t count) override;
    // Takes bytes as they come, before `from` too, and ends as soon as done() says the frame is
    // whole. The gap between bytes and the total wait are the port time-outs plus the allowance.
    using LineDevice::Read;
    int Read(std::uint8_t* buffer, std::size_t count, const ReadDone& done, TimePoint from,
             int maxWaitMs) override;

    // The endpoint's allowance in ms, 0 while closed.
    int AllowanceMs() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The reason of a failed open for people, the same on every system: "connection refused by
// 10.0.0.5:4001", "no answer from 10.0.0.5:4001 within 3 s", "unknown host gw-hall3", "no
// route to 10.0.0.5:4001", or the address and the system's own words (systemText). systemText
// adds to an unknown host what the resolver said.
std::string NetErrorText(NetError::Kind kind, const NetEndpoint& endpoint, int connectTimeoutMs,
                         const std::string& systemText = "");

} // namespace kel
