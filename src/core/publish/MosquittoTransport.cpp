// IMqttTransport over libmosquitto: the library's network loop (mosquitto_loop_forever) connects,
// reconnects with back-off and writes, on a thread of this transport; Send only queues into the
// library, which wakes the loop.
//
// Why not the library's mosquitto_loop_start: its thread ends for good on the errors the loop
// takes for fatal (a TLS handshake that fails, a host name that does not resolve), so a broker
// that restarts mid-handshake, or a network that comes up after the bridge, would end publishing
// until the bridge is restarted. Here the loop is started again after them, with the same
// back-off from 1 to 60 s.

#include "publish/MqttTransport.h"

#include <mosquitto.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace kel {

namespace {

void InitLibraryOnce() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// What the network thread works with, held by the thread and the transport together: a thread
// that outlives Stop (a connect still hanging at the end) still finds it. The events are told
// only while the transport is there to hear them.
struct MosquittoState {
    MqttSession session;
    mosquitto* mosq = nullptr;

    std::mutex eventsMutex; // guards events: Stop takes them away
    IMqttEvents* events = nullptr;

    std::mutex waitMutex; // with wake: the back-off's wait, the end of the thread, Stop's message
    std::condition_variable wake;
    bool runDone = false;   // under waitMutex
    bool abandoned = false; // under waitMutex: Stop let the thread go; it cleans up after itself
    bool keepDelivered = false; // under waitMutex, with delivered: Stop's last message
    std::set<int> delivered;

    std::atomic<bool> connected{false};
    std::atomic<bool> wasConnected{false};
    std::atomic<bool> stopping{false};
    std::atomic<bool> refused{false}; // the login was refused: no more connects

    std::mutex tlsMutex;  // the library logs from whichever thread calls it
    std::string tlsError; // the TLS library's error of the latest connect, as the library logged it
    std::atomic<int> onlineMid{-1};

    template <typename Tell> void TellEvents(Tell tell) {
        std::lock_guard<std::mutex> lock(eventsMutex);
        if (events)
            tell(*events);
    }
};

class MosquittoTransport : public IMqttTransport {
public:
    ~MosquittoTransport() override { Stop(nullptr, 0); }

    bool Start(const MqttSession& session, IMqttEvents& events, std::string& error) override {
        InitLibraryOnce();
        m_s = std::make_shared<MosquittoState>();
        MosquittoState& s = *m_s;
        s.session = session;
        s.events = &events;
        s.mosq =
            mosquitto_new(session.clientId.empty() ? nullptr : session.clientId.c_str(), true, &s);
        if (!s.mosq) {
            error = "cannot make an MQTT client (out of memory or a bad client id)";
            return Fail();
        }
        mosquitto* mosq = s.mosq;
        mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        mosquitto_connect_callback_set(mosq, &OnConnect);
        mosquitto_disconnect_callback_set(mosq, &OnDisconnect);
        mosquitto_publish_callback_set(mosq, &OnPublish);
        mosquitto_log_callback_set(mosq, &OnLog);
        mosquitto_reconnect_delay_set(mosq, 1, 60, true);
        const BrokerUrl& b = session.broker;
        if (!b.user.empty() && mosquitto_username_pw_set(
                                   mosq, b.user.c_str(),
                                   session.password.empty() ? nullptr : session.password.c_str()) !=
                                   MOSQ_ERR_SUCCESS) {
            error = "the broker user name is not usable";
            return Fail();
        }
        const MqttMessage& w = session.will;
        if (mosquitto_will_set(mosq, w.topic.c_str(), static_cast<int>(w.payload.size()),
                               w.payload.data(), w.qos, w.retain) != MOSQ_ERR_SUCCESS) {
            error = "the last will cannot be set";
            return Fail();
        }
        if (b.tls) {
            int rc = MOSQ_ERR_SUCCESS;
            if (session.caFile.empty())
                rc = mosquitto_int_option(mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
            else
                rc = mosquitto_tls_set(mosq, session.caFile.c_str(), nullptr, nullptr, nullptr,
                                       nullptr);
            if (rc != MOSQ_ERR_SUCCESS) {
                error = "TLS cannot be set up" +
                        (session.caFile.empty() ? std::string()
                                                : " with the CA file " + session.caFile) +
                        ": " + mosquitto_strerror(rc);
                return Fail();
            }
        }
        // Publishing from the monitoring thread while the loop runs on this one.
        mosquitto_threaded_set(mosq, true);
        m_thread = std::thread([state = m_s] { Run(*state); });
        return true;
    }

    bool Send(const MqttMessage& m) override {
        if (!m_s || !m_s->connected.load())
            return false;
        const int rc = mosquitto_publish(m_s->mosq, nullptr, m.topic.c_str(),
                                         static_cast<int>(m.payload.size()), m.payload.data(),
                                         m.qos, m.retain);
        return rc == MOSQ_ERR_SUCCESS;
    }

    void Stop(const MqttMessage* last, int waitMs) override {
        if (!m_s)
            return;
        MosquittoState& s = *m_s;
        if (m_thread.joinable()) {
            if (last && s.connected.load()) {
                // Delivered mids are kept from here on: the acknowledgement may come before
                // mosquitto_publish has even returned the mid.
                {
                    std::lock_guard<std::mutex> lock(s.waitMutex);
                    s.keepDelivered = true;
                }
                int mid = 0;
                if (mosquitto_publish(s.mosq, &mid, last->topic.c_str(),
                                      static_cast<int>(last->payload.size()), last->payload.data(),
                                      last->qos, last->retain) == MOSQ_ERR_SUCCESS) {
                    std::unique_lock<std::mutex> lock(s.waitMutex);
                    s.wake.wait_for(lock, std::chrono::milliseconds(waitMs), [&] {
                        return s.delivered.count(mid) > 0 || !s.connected.load();
                    });
                }
            }
            // From here on nobody hears of the connection: the owner of the events may go.
            {
                std::lock_guard<std::mutex> lock(s.eventsMutex);
                s.events = nullptr;
            }
            {
                std::lock_guard<std::mutex> lock(s.waitMutex);
                s.stopping = true;
            }
            s.wake.notify_all();
            mosquitto_disconnect(s.mosq); // the loop returns once it has been written
            // A connect that hangs (a broker whose packets are dropped) is not waited out: the
            // process is ending, and the broker publishes the will when it notices. The thread
            // keeps the state and frees the client when its connect gives up.
            std::unique_lock<std::mutex> lock(s.waitMutex);
            if (!s.wake.wait_for(lock, std::chrono::seconds(5), [&s] { return s.runDone; })) {
                s.abandoned = true;
                lock.unlock();
                m_thread.detach();
                m_s.reset();
                return;
            }
            lock.unlock();
            m_thread.join();
        }
        mosquitto_destroy(s.mosq);
        m_s.reset();
    }

private:
    // The network thread: connects, runs the library's loop (which reconnects by itself after
    // an ordinary loss), and starts it again after the errors that end it.
    static void Run(MosquittoState& s) {
        const BrokerUrl& b = s.session.broker;
        int rc = mosquitto_connect(s.mosq, b.host.c_str(), b.port, s.session.keepAliveS);
        int delayS = 1;
        while (!s.stopping && !s.refused) {
            if (rc == MOSQ_ERR_SUCCESS) {
                rc = mosquitto_loop_forever(s.mosq, 1000, 1);
                if (s.stopping || s.refused)
                    break;
            }
            if (rc != MOSQ_ERR_SUCCESS && !s.stopping) {
                s.connected = false;
                const std::string reason = ConnectErrorText(s, rc);
                s.TellEvents([&](IMqttEvents& e) { e.OnConnectFailed(reason); });
            }
            if (s.wasConnected.exchange(false))
                delayS = 1;
            std::unique_lock<std::mutex> lock(s.waitMutex);
            if (s.wake.wait_for(lock, std::chrono::seconds(delayS),
                                [&s] { return s.stopping.load(); }))
                break;
            lock.unlock();
            delayS = std::min(delayS * 2, 60);
            {
                std::lock_guard<std::mutex> tls(s.tlsMutex);
                s.tlsError.clear();
            }
            rc = mosquitto_reconnect(s.mosq);
        }
        std::unique_lock<std::mutex> lock(s.waitMutex);
        s.runDone = true;
        if (s.abandoned) {
            lock.unlock();
            mosquitto_destroy(s.mosq);
            return;
        }
        s.wake.notify_all();
    }

    bool Fail() {
        if (m_s && m_s->mosq)
            mosquitto_destroy(m_s->mosq);
        m_s.reset();
        return false;
    }

    static std::string ConnectErrorText(MosquittoState& s, int rc) {
        if (rc == MOSQ_ERR_EAI)
            return "the host name cannot be resolved";
        if (rc == MOSQ_ERR_TLS) {
            std::lock_guard<std::mutex> lock(s.tlsMutex);
            return TlsFailureText(s.tlsError, BrokerName(s.session.broker));
        }
        return mosquitto_strerror(rc);
    }

    // The TLS library's reason for a failed handshake reaches the program only as the library's
    // log line ("OpenSSL Error[0]: error:0A000126:SSL routines::unexpected eof while reading").
    static void OnLog(mosquitto*, void* state, int level, const char* text) {
        if (level != MOSQ_LOG_ERR || !text || std::strncmp(text, "OpenSSL Error", 13) != 0)
            return;
        auto& s = *static_cast<MosquittoState*>(state);
        std::lock_guard<std::mutex> lock(s.tlsMutex);
        if (s.tlsError.empty())
            s.tlsError = text;
    }

    static void OnConnect(mosquitto* mosq, void* state, int rc) {
        auto& s = *static_cast<MosquittoState*>(state);
        if (rc != 0) {
            const std::string cause = LoginRefusalCause(rc);
            if (!cause.empty()) {
                // The same login would be refused again: no more connects, the owner is told.
                s.refused = true;
                s.TellEvents([&](IMqttEvents& e) { e.OnLoginRefused(cause); });
                mosquitto_disconnect(mosq); // ends the library's loop
                return;
            }
            // Unavailable for now, or a client id it does not take: the library tries again.
            const std::string reason = mosquitto_connack_string(rc);
            s.TellEvents([&](IMqttEvents& e) { e.OnConnectFailed(reason); });
            return;
        }
        {
            std::lock_guard<std::mutex> lock(s.tlsMutex);
            s.tlsError.clear();
        }
        const MqttMessage& on = s.session.online;
        int mid = 0;
        mosquitto_publish(mosq, &mid, on.topic.c_str(), static_cast<int>(on.payload.size()),
                          on.payload.data(), on.qos, on.retain);
        // Its delivery is told on this thread, after this callback.
        s.onlineMid = mid;
        s.connected = true;
        s.wasConnected = true;
        s.TellEvents([](IMqttEvents& e) { e.OnConnected(); });
    }

    static void OnDisconnect(mosquitto*, void* state, int rc) {
        auto& s = *static_cast<MosquittoState*>(state);
        const bool was = s.connected.exchange(false);
        if (s.stopping || s.refused || rc == MOSQ_ERR_CONN_REFUSED)
            return; // a refusal was told by OnConnect
        const std::string reason = ConnectErrorText(s, rc);
        if (was)
            s.TellEvents([&](IMqttEvents& e) {
                e.OnConnectionLost(rc == MOSQ_ERR_CONN_LOST ? std::string() : reason);
            });
        else
            s.TellEvents([&](IMqttEvents& e) { e.OnConnectFailed(reason); });
    }

    static void OnPublish(mosquitto*, void* state, int mid) {
        auto& s = *static_cast<MosquittoState*>(state);
        {
            std::lock_guard<std::mutex> lock(s.waitMutex);
            if (s.keepDelivered) {
                s.delivered.insert(mid);
                s.wake.notify_all();
                return;
            }
        }
        // The availability message of a connect is the transport's own, not one Send counted.
        if (mid != s.onlineMid.load())
            s.TellEvents([](IMqttEvents& e) { e.OnDelivered(); });
    }

    std::shared_ptr<MosquittoState> m_s;
    std::thread m_thread;
};

} // namespace

std::unique_ptr<IMqttTransport> CreateMqttTransport() {
    return std::make_unique<MosquittoTransport>();
}

} // namespace kel
