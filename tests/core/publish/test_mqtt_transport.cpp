// The real transport at the end of a run whose broker never answers the connect (a firewall that
// drops its packets): the end must not wait for the connect to give up, which takes the system
// minutes, and the events' owner may go at once. Such a broker is made here with a listening
// socket whose accept queue is full, so the kernel drops the connect's SYN as a black hole would.

#include "publish/MqttTransport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

using namespace kel;

namespace {

struct CountingEvents : IMqttEvents {
    std::atomic<int> told{0};
    void OnConnected() override { ++told; }
    void OnConnectFailed(const std::string&) override { ++told; }
    void OnConnectionLost(const std::string&) override { ++told; }
    void OnLoginRefused(const std::string&) override { ++told; }
    void OnDelivered() override { ++told; }
};

#ifndef _WIN32
// A port on 127.0.0.1 whose connects hang: one connection fills an accept queue of one that
// nobody accepts from.
class BlackHoleBroker {
public:
    BlackHoleBroker() {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), size) != 0 ||
            ::listen(m_listen, 0) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            return;
        port = ntohs(a.sin_port);
        m_filler = ::socket(AF_INET, SOCK_STREAM, 0);
        if (m_filler < 0 || ::connect(m_filler, reinterpret_cast<sockaddr*>(&a), size) != 0)
            port = 0;
    }
    ~BlackHoleBroker() {
        if (m_filler >= 0)
            ::close(m_filler);
        if (m_listen >= 0)
            ::close(m_listen);
    }
    int port = 0;

private:
    int m_listen = -1;
    int m_filler = -1;
};
#endif

} // namespace

TEST(MqttTransportEnd, AConnectThatHangsDoesNotHoldUpTheEnd) {
#ifdef _WIN32
    GTEST_SKIP() << "the full accept queue that makes the black hole is the Linux kernel's";
#else
    BlackHoleBroker broker;
    ASSERT_NE(broker.port, 0);
    std::unique_ptr<IMqttTransport> transport = CreateMqttTransport();
    ASSERT_TRUE(transport);
    MqttSession session;
    session.broker.host = "127.0.0.1";
    session.broker.port = broker.port;
    session.online = MqttMessage{"t/availability", "online", 1, true};
    session.will = MqttMessage{"t/availability", "offline", 1, true};
    auto events = std::make_unique<CountingEvents>();
    std::string error;
    ASSERT_TRUE(transport->Start(session, *events, error)) << error;

    // The connect neither succeeds nor fails: it hangs, as behind the firewall.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_EQ(events->told.load(), 0) << "the connect did not hang; the black hole is no test";
    EXPECT_FALSE(transport->Send(MqttMessage{"t/x", "1", 0, false}));

    const MqttMessage last{"t/availability", "offline", 1, true};
    const auto asked = std::chrono::steady_clock::now();
    transport->Stop(&last, 1000);
    const auto took = std::chrono::steady_clock::now() - asked;
    // Waiting out the connect would take the kernel's SYN retries, a minute and more; the end
    // waits a few seconds for the thread, then lets it go with the state it shares.
    EXPECT_LT(took, std::chrono::seconds(30));
    transport.reset();
    events.reset(); // its owner goes; the thread that still connects must never tell it
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
#endif
}
