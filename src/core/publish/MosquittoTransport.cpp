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
#include <mutex>
#include <set>
#include <thread>

namespace kel {

namespace {

void InitLibraryOnce() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

class MosquittoTransport : public IMqttTransport {
public:
    ~MosquittoTransport() override { Stop(nullptr, 0); }

    bool Start(const MqttSession& session, IMqttEvents& events, std::string& error) override {
        InitLibraryOnce();
        m_session = session;
        m_events = &events;
        m_mosq = mosquitto_new(session.clientId.empty() ? nullptr : session.clientId.c_str(), true,
                               this);
        if (!m_mosq) {
            error = "cannot make an MQTT client (out of memory or a bad client id)";
            return false;
        }
        mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        mosquitto_connect_callback_set(m_mosq, &MosquittoTransport::OnConnect);
        mosquitto_disconnect_callback_set(m_mosq, &MosquittoTransport::OnDisconnect);
        mosquitto_publish_callback_set(m_mosq, &MosquittoTransport::OnPublish);
        mosquitto_reconnect_delay_set(m_mosq, 1, 60, true);
        const BrokerUrl& b = session.broker;
        if (!b.user.empty() && mosquitto_username_pw_set(
                                   m_mosq, b.user.c_str(),
                                   session.password.empty() ? nullptr : session.password.c_str()) !=
                                   MOSQ_ERR_SUCCESS) {
            error = "the broker user name is not usable";
            return Fail();
        }
        const MqttMessage& w = session.will;
        if (mosquitto_will_set(m_mosq, w.topic.c_str(), static_cast<int>(w.payload.size()),
                               w.payload.data(), w.qos, w.retain) != MOSQ_ERR_SUCCESS) {
            error = "the last will cannot be set";
            return Fail();
        }
        if (b.tls) {
            int rc = MOSQ_ERR_SUCCESS;
            if (session.caFile.empty())
                rc = mosquitto_int_option(m_mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
            else
                rc = mosquitto_tls_set(m_mosq, session.caFile.c_str(), nullptr, nullptr, nullptr,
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
        mosquitto_threaded_set(m_mosq, true);
        m_running = true;
        m_thread = std::thread([this] { Run(); });
        return true;
    }

    bool Send(const MqttMessage& m) override {
        if (!m_connected.load())
            return false;
        const int rc =
            mosquitto_publish(m_mosq, nullptr, m.topic.c_str(), static_cast<int>(m.payload.size()),
                              m.payload.data(), m.qos, m.retain);
        return rc == MOSQ_ERR_SUCCESS;
    }

    void Stop(const MqttMessage* last, int waitMs) override {
        if (!m_mosq)
            return;
        if (m_running) {
            if (last && m_connected.load()) {
                // Delivered mids are kept from here on: the acknowledgement may come before
                // mosquitto_publish has even returned the mid.
                {
                    std::lock_guard<std::mutex> lock(m_waitMutex);
                    m_keepDelivered = true;
                }
                int mid = 0;
                if (mosquitto_publish(m_mosq, &mid, last->topic.c_str(),
                                      static_cast<int>(last->payload.size()), last->payload.data(),
                                      last->qos, last->retain) == MOSQ_ERR_SUCCESS) {
                    std::unique_lock<std::mutex> lock(m_waitMutex);
                    m_wake.wait_for(lock, std::chrono::milliseconds(waitMs), [&] {
                        return m_delivered.count(mid) > 0 || !m_connected.load();
                    });
                }
            }
            {
                std::lock_guard<std::mutex> lock(m_waitMutex);
                m_stopping = true;
            }
            m_wake.notify_all();
            mosquitto_disconnect(m_mosq); // the loop returns once it has been written
            // A connect that hangs (a broker whose packets are dropped) is not waited out: the
            // process is ending, and the broker publishes the will when it notices.
            std::unique_lock<std::mutex> lock(m_waitMutex);
            if (!m_wake.wait_for(lock, std::chrono::seconds(5), [this] { return m_runDone; })) {
                lock.unlock();
                m_thread.detach();
                m_mosq = nullptr; // still the thread's
                m_running = false;
                return;
            }
            lock.unlock();
            m_thread.join();
            m_running = false;
        }
        mosquitto_destroy(m_mosq);
        m_mosq = nullptr;
    }

private:
    // The network thread: connects, runs the library's loop (which reconnects by itself after
    // an ordinary loss), and starts it again after the errors that end it.
    void Run() {
        const BrokerUrl& b = m_session.broker;
        int rc = mosquitto_connect(m_mosq, b.host.c_str(), b.port, m_session.keepAliveS);
        int delayS = 1;
        while (!m_stopping) {
            if (rc == MOSQ_ERR_SUCCESS) {
                rc = mosquitto_loop_forever(m_mosq, 1000, 1);
                if (m_stopping)
                    break;
            }
            if (rc != MOSQ_ERR_SUCCESS && !m_stopping) {
                m_connected = false;
                m_events->OnConnectFailed(ConnectErrorText(rc));
            }
            if (m_wasConnected.exchange(false))
                delayS = 1;
            std::unique_lock<std::mutex> lock(m_waitMutex);
            if (m_wake.wait_for(lock, std::chrono::seconds(delayS),
                                [this] { return m_stopping.load(); }))
                break;
            lock.unlock();
            delayS = std::min(delayS * 2, 60);
            rc = mosquitto_reconnect(m_mosq);
        }
        std::lock_guard<std::mutex> lock(m_waitMutex);
        m_runDone = true;
        m_wake.notify_all();
    }

    bool Fail() {
        mosquitto_destroy(m_mosq);
        m_mosq = nullptr;
        return false;
    }

    static std::string ConnectErrorText(int rc) {
        if (rc == MOSQ_ERR_ERRNO || rc == MOSQ_ERR_CONN_REFUSED)
            return mosquitto_strerror(rc);
        if (rc == MOSQ_ERR_EAI)
            return "the host name cannot be resolved";
        if (rc == MOSQ_ERR_TLS)
            return "TLS failed (is the broker's certificate signed by the CA given?)";
        return mosquitto_strerror(rc);
    }

    static void OnConnect(mosquitto* mosq, void* self, int rc) {
        auto* t = static_cast<MosquittoTransport*>(self);
        if (rc != 0) {
            // Refused: a wrong login, an unacceptable client id. The library tries again.
            t->m_events->OnConnectFailed(mosquitto_connack_string(rc));
            return;
        }
        const MqttMessage& on = t->m_session.online;
        int mid = 0;
        mosquitto_publish(mosq, &mid, on.topic.c_str(), static_cast<int>(on.payload.size()),
                          on.payload.data(), on.qos, on.retain);
        // Its delivery is told on this thread, after this callback.
        t->m_onlineMid = mid;
        t->m_connected = true;
        t->m_wasConnected = true;
        t->m_events->OnConnected();
    }

    static void OnDisconnect(mosquitto*, void* self, int rc) {
        auto* t = static_cast<MosquittoTransport*>(self);
        const bool was = t->m_connected.exchange(false);
        if (t->m_stopping || rc == MOSQ_ERR_CONN_REFUSED)
            return; // a refusal was told by OnConnect
        if (was)
            t->m_events->OnConnectionLost(rc == MOSQ_ERR_CONN_LOST ? std::string()
                                                                   : ConnectErrorText(rc));
        else
            t->m_events->OnConnectFailed(ConnectErrorText(rc));
    }

    static void OnPublish(mosquitto*, void* self, int mid) {
        auto* t = static_cast<MosquittoTransport*>(self);
        {
            std::lock_guard<std::mutex> lock(t->m_waitMutex);
            if (t->m_keepDelivered) {
                t->m_delivered.insert(mid);
                t->m_wake.notify_all();
                return;
            }
        }
        // The availability message of a connect is the transport's own, not one Send counted.
        if (mid != t->m_onlineMid.load())
            t->m_events->OnDelivered();
    }

    MqttSession m_session;
    IMqttEvents* m_events = nullptr;
    mosquitto* m_mosq = nullptr;
    bool m_running = false;
    std::thread m_thread;
    std::mutex m_waitMutex; // with m_wake: the back-off's wait, and the end of the thread
    std::condition_variable m_wake;
    bool m_runDone = false;
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_wasConnected{false};
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_onlineMid{-1};
    bool m_keepDelivered = false; // under m_waitMutex, with m_delivered: Stop's last message
    std::set<int> m_delivered;
};

} // namespace

std::unique_ptr<IMqttTransport> CreateMqttTransport() {
    return std::make_unique<MosquittoTransport>();
}

} // namespace kel
