// kelbridge-sim with the flaws of a real two-wire line: the adapter's echo of the request, stray
// bytes before a reply, another station's reply first. The test plays the master on the
// simulator's pseudo-terminal and reads the raw bytes that come back, so what the link's tests
// rely on is seen on the wire itself: what comes, in which order, with which checks.

#include "ModuleSimulator.h"

#include "data/StationTypes.h"
#include "link/ModbusFrame.h"
#include "platform/NetDevice.h"
#include "platform/NetEndpoint.h"
#include "platform/SerialDevice.h"
#include "platform/VirtualLine.h"

#include "LinkTestSupport.h"
#include "RunningProgram.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <termios.h>
#include <unistd.h>

using namespace kel;
using kel::test::ReadFileBytes;
using kel::test::RunningProgram;
using kel::test::TempDir;

namespace {

using Clock = std::chrono::steady_clock;

// The master's side: the slave side of the simulator's pseudo-terminal, raw.
class MasterPort {
public:
    // Takes over an open descriptor (the master side of a pair the test made).
    explicit MasterPort(int fd) : m_fd(fd) {}
    explicit MasterPort(const std::string& device) {
        m_fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        termios tio{};
        if (m_fd >= 0 && ::tcgetattr(m_fd, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(m_fd, TCSANOW, &tio);
        }
    }
    ~MasterPort() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool IsOpen() const { return m_fd >= 0; }

    void Send(const Bytes& bytes) {
        ASSERT_EQ(::write(m_fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // What arrives until it ends with `tail` (or, with no tail, until nothing has come for
    // quietMs), and then whatever follows within quietMs: a test sees bytes that should not be
    // there.
    Bytes Receive(const Bytes& tail, int quietMs = 150) {
        Bytes got;
        auto endsWithTail = [&] {
            return !tail.empty() && got.size() >= tail.size() &&
                   std::equal(tail.begin(), tail.end(), got.end() - tail.size());
        };
        const auto deadline = Clock::now() + std::chrono::seconds(3);
        while (!endsWithTail() && Clock::now() < deadline) {
            if (!ReadSome(got, tail.empty() ? quietMs : 20) && tail.empty())
                return got;
        }
        while (ReadSome(got, quietMs)) {
        }
        return got;
    }

private:
    // False when nothing came within ms.
    bool ReadSome(Bytes& got, int ms) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0 || !(p.revents & POLLIN))
            return false;
        std::uint8_t buf[256];
        const ssize_t n = ::read(m_fd, buf, sizeof(buf));
        if (n <= 0)
            return false;
        got.insert(got.end(), buf, buf + n);
        return true;
    }

    int m_fd = -1;
};

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

std::string Hex(const Bytes& bytes) {
    std::ostringstream out;
    for (std::uint8_t b : bytes)
        out << "0123456789ABCDEF"[b >> 4] << "0123456789ABCDEF"[b & 15] << ' ';
    return out.str();
}

// The simulator as a program, with station 3 (KX-AI24) and station 4 silent, in one framing.
class FlawedLine {
public:
    FlawedLine(bool rtu, std::vector<std::string> flaws, const TempDir& dir) : m_rtu(rtu) {
        std::vector<std::string> args = {KEL_SIM_PATH, "--station",  "3:KX-AI24",
                                         "--station",  "4:KX-DIO32", "--silent",
                                         "4",          "--mode",     rtu ? "rtu" : "ascii"};
        args.insert(args.end(), flaws.begin(), flaws.end());
        m_sim = std::make_unique<RunningProgram>(
            args, std::vector<std::string>{"XDG_CONFIG_HOME=" + (dir / "config").string()});
        if (m_sim->Started())
            m_device = m_sim->ReadLine();
        if (!m_device.empty())
            m_port = std::make_unique<MasterPort>(m_device);
    }
    bool Ready() const { return m_port && m_port->IsOpen(); }
    MasterPort& Port() { return *m_port; }
    RunningProgram& Program() { return *m_sim; }

    Bytes Frame(const Bytes& message) const {
        return m_rtu ? FrameRtu(message) : FrameAscii(message);
    }
    // The ident read of a station (model code and firmware version), and the reply station 3
    // gives it as from `station`.
    Bytes IdentRequest(int station) const {
        return Frame(BuildReadRequest(static_cast<std::uint8_t>(station), 3, 4094, 2));
    }
    Bytes IdentReply(int station) const {
        return Frame({static_cast<std::uint8_t>(station), 3, 4, 0, kModelAi24, 1, 3});
    }

private:
    bool m_rtu;
    std::unique_ptr<RunningProgram> m_sim;
    std::string m_device;
    std::unique_ptr<MasterPort> m_port;
};

const char* FramingName(bool rtu) {
    return rtu ? "RTU" : "ASCII";
}

// Every flaw on its own and together, in both framings: exactly these bytes, in this order.
TEST(SimLineFlaws, WhatComesBackAfterARequest) {
    struct Case {
        std::vector<std::string> flaws;
        // What comes back for a request to station 3, from the echo, the foreign reply (station
        // 7's), the junk and the reply.
        bool echo;
        bool foreign;
        Bytes junk;
    };
    const Case cases[] = {
        {{}, false, false, {}},
        {{"--echo"}, true, false, {}},
        {{"--junk", "00"}, false, false, {0x00}},
        {{"--junk", "FF00:100"}, false, false, {0xFF, 0x00}},
        {{"--junk", "a5ff00:0"}, false, false, {}},
        {{"--foreign", "7:100"}, false, true, {}},
        {{"--foreign", "7:0"}, false, false, {}},
        {{"--echo", "--junk", "FF", "--foreign", "7:100"}, true, true, {0xFF}},
    };
    for (bool rtu : {true, false}) {
        for (const Case& c : cases) {
            std::string name = FramingName(rtu);
            for (const std::string& f : c.flaws)
                name += " " + f;
            SCOPED_TRACE(name);
            TempDir dir;
            FlawedLine line(rtu, c.flaws, dir);
            ASSERT_TRUE(line.Ready());
            const Bytes request = line.IdentRequest(3);
            const Bytes reply = line.IdentReply(3);
            Bytes expected;
            if (c.echo)
                expected = request;
            if (c.foreign)
                expected = Join({expected, line.IdentReply(7)});
            expected = Join({expected, c.junk, reply});
            for (int round = 0; round < 2; ++round) {
                line.Port().Send(request);
                const Bytes got = line.Port().Receive(reply);
                EXPECT_EQ(got, expected) << "got " << Hex(got) << "\nwanted " << Hex(expected);
            }
            line.Program().Signal(SIGTERM);
            EXPECT_EQ(line.Program().Wait().exitCode, 0);
        }
    }
}

// The foreign reply is a reply the master would take if it did not look at the station: its
// check is right for its own bytes.
TEST(SimLineFlaws, ForeignReplyHasAValidCheck) {
    for (bool rtu : {true, false}) {
        SCOPED_TRACE(FramingName(rtu));
        TempDir dir;
        FlawedLine line(rtu, {"--foreign", "0:100"}, dir);
        ASSERT_TRUE(line.Ready());
        const Bytes reply = line.IdentReply(3);
        line.Port().Send(line.IdentRequest(3));
        const Bytes got = line.Port().Receive(reply);
        ASSERT_EQ(got.size(), 2 * reply.size()) << Hex(got);
        Bytes message;
        const int r = rtu ? UnframeRtu(got.data(), reply.size(), message)
                          : UnframeAscii(got.data(), reply.size(), message);
        EXPECT_EQ(r, 0) << Hex(got);
        EXPECT_EQ(message, Bytes({0, 3, 4, 0, kModelAi24, 1, 3}));
    }
}

// The adapter echoes whatever the master sends, whether a station answers or not: a silent
// station, an address with no station, a broadcast.
TEST(SimLineFlaws, EchoAlsoOfRequestsNobodyAnswers) {
    for (bool rtu : {true, false}) {
        SCOPED_TRACE(FramingName(rtu));
        TempDir dir;
        FlawedLine line(rtu, {"--echo", "--junk", "00", "--foreign", "7:100"}, dir);
        ASSERT_TRUE(line.Ready());
        const Bytes write =
            line.Frame(BuildWriteWordsRequest(0, 1000, 1, std::vector<std::uint16_t>{5}.data()));
        for (const Bytes& request : {line.IdentRequest(4), line.IdentRequest(9), write}) {
            line.Port().Send(request);
            const Bytes got = line.Port().Receive({});
            EXPECT_EQ(got, request) << Hex(got);
        }
    }
}

// A share of the replies: some with junk, some without, the same ones for the same seed, and
// the tally counts exactly the ones that came.
TEST(SimLineFlaws, PercentOfRepliesAndTheTally) {
    constexpr int kRequests = 40;
    std::vector<bool> firstRun;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        TempDir dir;
        const std::string tally = (dir / "tally.txt").string();
        FlawedLine line(
            true,
            {"--echo", "--junk", "FF00:30", "--foreign", "5:50", "--seed", "11", "--tally", tally},
            dir);
        ASSERT_TRUE(line.Ready());
        const Bytes request = line.IdentRequest(3);
        const Bytes reply = line.IdentReply(3);
        const Bytes foreign = line.IdentReply(5);
        const Bytes junk = {0xFF, 0x00};
        std::vector<bool> pattern;
        int junks = 0, foreigns = 0;
        for (int i = 0; i < kRequests; ++i) {
            line.Port().Send(request);
            Bytes got = line.Port().Receive(reply, 0);
            ASSERT_GE(got.size(), request.size() + reply.size()) << Hex(got);
            ASSERT_TRUE(std::equal(request.begin(), request.end(), got.begin())) << Hex(got);
            Bytes between(got.begin() + static_cast<long>(request.size()),
                          got.end() - static_cast<long>(reply.size()));
            const bool hasForeign = between.size() >= foreign.size() &&
                                    std::equal(foreign.begin(), foreign.end(), between.begin());
            if (hasForeign)
                between.erase(between.begin(), between.begin() + static_cast<long>(foreign.size()));
            const bool hasJunk = between == junk;
            EXPECT_TRUE(between.empty() || hasJunk) << Hex(got);
            junks += hasJunk;
            foreigns += hasForeign;
            pattern.push_back(hasJunk);
            pattern.push_back(hasForeign);
        }
        // Silent station 4: echoed, nothing else.
        line.Port().Send(line.IdentRequest(4));
        EXPECT_EQ(line.Port().Receive({}), line.IdentRequest(4));
        line.Program().Signal(SIGTERM);
        EXPECT_EQ(line.Program().Wait().exitCode, 0);

        EXPECT_GT(junks, 0);
        EXPECT_LT(junks, kRequests);
        EXPECT_GT(foreigns, 0);
        EXPECT_LT(foreigns, kRequests);
        const std::string text = ReadFileBytes(tally);
        std::ostringstream station3, station4, total;
        station3 << "flaws 3 echoed " << kRequests << " junk " << junks << " foreign " << foreigns
                 << "\n";
        station4 << "flaws 4 echoed 1 junk 0 foreign 0\n";
        total << "total flaws echoed " << kRequests + 1 << " junk " << junks << " foreign "
              << foreigns << "\n";
        EXPECT_NE(text.find(station3.str()), std::string::npos) << text;
        EXPECT_NE(text.find(station4.str()), std::string::npos) << text;
        EXPECT_NE(text.find(total.str()), std::string::npos) << text;
        // The station lines stay as they were before the flaws.
        EXPECT_NE(text.find("station 3 requests 40 dropped 0 corrupted 0 silenced 0\n"),
                  std::string::npos)
            << text;
        if (run == 0)
            firstRun = pattern;
        else
            EXPECT_EQ(pattern, firstRun) << "the same seed, other flaws";
    }
}

// What a master at the other end of a LineDevice receives until a read brings nothing more.
Bytes ReceiveOn(LineDevice& device) {
    Bytes got;
    for (;;) {
        std::uint8_t buf[256];
        const int n = device.Read(buf, sizeof(buf), {}, Clock::now(), 200);
        if (n <= 0)
            return got;
        got.insert(got.end(), buf, buf + n);
    }
}

// The simulator in this process, on every kind of line it serves, with every flaw: a line of
// RS-485 bytes has them all, a Modbus TCP gateway none, since it speaks to the line itself.
TEST(SimLineFlaws, EveryLineKindButTheGateway) {
    SimLineFlaws flaws;
    flaws.echo = true;
    flaws.junk = {0xFF, 0x00};
    flaws.foreignStation = 7;
    flaws.foreignPercent = 100;
    const Bytes message = BuildReadRequest(3, 3, 4094, 2);
    const Bytes replyMessage = {3, 3, 4, 0, kModelAi24, 1, 3};
    const Bytes foreignMessage = {7, 3, 4, 0, kModelAi24, 1, 3};
    const Bytes onTheLine =
        Join({FrameRtu(message), FrameRtu(foreignMessage), flaws.junk, FrameRtu(replyMessage)});
    SerialLine serial;
    serial.parity = 0;

    enum Kind { kTerminal, kVirtual, kAttached, kTunnel, kGateway };
    for (Kind kind : {kTerminal, kVirtual, kAttached, kTunnel, kGateway}) {
        SCOPED_TRACE(kind);
        ModuleSimulator sim(kLinkModeRtu);
        sim.AddStation(3, kModelAi24);
        sim.SetLineFlaws(flaws);
        std::string error;
        std::unique_ptr<LineDevice> master;
        std::unique_ptr<MasterPort> cableEnd; // the attached device's other end
        bool started = false;
        switch (kind) {
        case kTerminal:
        case kVirtual: {
            started = kind == kTerminal ? sim.Start(&error) : sim.StartVirtual(&error);
            SerialError serialError;
            if (kind == kTerminal) {
                auto device = std::make_unique<SerialDevice>();
                ASSERT_TRUE(device->Open(sim.DevicePath(), serial, serialError))
                    << serialError.text;
                master = std::move(device);
            } else {
                auto device = std::make_unique<VirtualLineDevice>();
                ASSERT_TRUE(device->Open(sim.DevicePath(), serial, error)) << error;
                master = std::move(device);
            }
            break;
        }
        case kAttached: {
            const int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            char name[128];
            ASSERT_TRUE(fd >= 0 && ::grantpt(fd) == 0 && ::unlockpt(fd) == 0 &&
                        ::ptsname_r(fd, name, sizeof(name)) == 0);
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            cableEnd = std::make_unique<MasterPort>(fd);
            started = sim.Attach(name, serial, &error);
            break;
        }
        case kTunnel:
        case kGateway: {
            started = sim.Listen(kind == kTunnel ? SimNetKind::kTunnel : SimNetKind::kModbusTcp, 0,
                                 &error);
            NetEndpoint endpoint;
            ASSERT_TRUE(ParseNetEndpoint(sim.DevicePath(), endpoint, error)) << error;
            auto device = std::make_unique<NetDevice>();
            NetError netError;
            ASSERT_TRUE(device->Open(endpoint, netError));
            master = std::move(device);
            break;
        }
        }
        ASSERT_TRUE(started) << error;

        for (int round = 0; round < 2; ++round) {
            if (kind == kGateway) {
                const Bytes request = FrameMbap(static_cast<std::uint16_t>(round + 1), message);
                const Bytes reply = FrameMbap(static_cast<std::uint16_t>(round + 1), replyMessage);
                ASSERT_TRUE(master->Write(request.data(), request.size()));
                EXPECT_EQ(ReceiveOn(*master), reply);
            } else if (cableEnd) {
                cableEnd->Send(FrameRtu(message));
                const Bytes got = cableEnd->Receive(FrameRtu(replyMessage));
                EXPECT_EQ(got, onTheLine) << Hex(got);
            } else {
                const Bytes request = FrameRtu(message);
                ASSERT_TRUE(master->Write(request.data(), request.size()));
                const Bytes got = ReceiveOn(*master);
                EXPECT_EQ(got, onTheLine) << Hex(got);
            }
        }
        const SimTally tally = sim.Tallies()[3];
        const bool flawed = kind != kGateway;
        EXPECT_EQ(tally.echoed, flawed ? 2 : 0);
        EXPECT_EQ(tally.junk, flawed ? 2 : 0);
        EXPECT_EQ(tally.foreign, flawed ? 2 : 0);
        EXPECT_EQ(sim.EchoedFrames(), flawed ? 2 : 0);
        master.reset();
        sim.Stop();
    }
}

TEST(SimLineFlaws, BadOptionsAreRefused) {
    for (std::vector<std::string> flaws : std::vector<std::vector<std::string>>{
             {"--junk", ""},
             {"--junk", "0"},
             {"--junk", "0G"},
             {"--junk", "001122334455667788"},
             {"--junk", "00:101"},
             {"--junk", "00:"},
             {"--foreign", "7"},
             {"--foreign", "248:10"},
             {"--foreign", "-1:10"},
             {"--foreign", "7:x"},
         }) {
        SCOPED_TRACE(flaws[0] + " " + flaws[1]);
        std::vector<std::string> args = {KEL_SIM_PATH, "--station", "3:KX-AI24"};
        args.insert(args.end(), flaws.begin(), flaws.end());
        RunningProgram sim(args);
        ASSERT_TRUE(sim.Started());
        const auto result = sim.Wait();
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.err.find("usage:"), std::string::npos) << result.err;
    }
}

} // namespace
