#pragma once
// Publishing monitor passes to a broker, as the recorder writes them to a file: after each pass
// of a station the caller hands over the station, and the publisher queues its state message;
// every HealthPeriodMs it queues each station's link health. It never waits for the broker:
// messages go into a bounded queue that is handed to the transport's network thread while the
// broker is there. While it is not, the queue keeps the newest QueueLimit messages and drops the
// oldest, counted. The course of the connection is told as notices (once per outage, not per
// pass) that the caller prints.
//
//   MonitorPublisher pub(CreateMqttTransport(), options);
//   pub.Start(session, nowMs, error);
//   pub.SetHealth(&health, port, stations);
//   pub.Describe(station);      // discovery, once the station's firmware is known
//   each pass:  pub.Publish(ReadingOf(station, ...), nowMs);  pub.Poll(nowMs);  TakeNotices()
//   pub.Stop();   // "offline" published, clean disconnect
//
// Thread use: every call from one thread (the monitoring's); the transport's events arrive on
// its network thread and only touch state under the mutex.

#include "publish/MqttTransport.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kel {

class LinkHealth;

struct PublishOptions {
    int qos = 0;
    bool retain = true;          // state and health; availability and discovery are always retained
    bool onChange = false;       // a station's state only when it changed, or after HeartbeatMs
    std::string discoveryPrefix; // empty: no discovery messages
};

class MonitorPublisher : private IMqttEvents {
public:
    static constexpr std::size_t kQueueLimit = 1000;   // messages kept while the broker is away
    static constexpr std::size_t kInFlightLimit = 100; // handed to the library, not yet out
    static constexpr std::int64_t kHealthPeriodMs = 10000;
    static constexpr std::int64_t kHeartbeatMs = 60000;
    // How long a broker may take to answer at start before the notice says it is unreachable.
    static constexpr std::int64_t kStartGraceMs = 3000;

    MonitorPublisher(std::unique_ptr<IMqttTransport> transport, const PublishOptions& options);
    ~MonitorPublisher() override;

    // Starts connecting; false with the reason when the session cannot be set up. `nowMs` is the
    // steady clock's, as for Poll.
    bool Start(MqttSession session, std::int64_t nowMs, std::string& error);
    // The stations whose health is published, from `health` counted for `port`: every
    // HealthPeriodMs from the start, and once more at the end with the final counts.
    void SetHealth(const LinkHealth* health, int port, std::vector<int> stations);
    // A station for the discovery (with a discovery prefix): its messages are queued now and
    // again after every reconnect.
    void Describe(const DiscoveredStation& station);

    // Queues the station's state (with on-change, only when it differs from the last one
    // published or the heartbeat is due). `nowMs` steady clock.
    void Publish(const StationReading& reading, std::int64_t nowMs);
    // Hands queued messages to the transport, queues health when due, and notices an outage
    // at start. Call after each station and while waiting between passes.
    void Poll(std::int64_t nowMs);
    // Publishes "offline" (when connected) and disconnects cleanly.
    void Stop();

    // Lines for the user, oldest first (without the program's name), taken once.
    std::vector<std::string> TakeNotices();

    long Dropped() const;
    long Queued() const;
    bool Connected() const;

private:
    void OnConnected() override;
    void OnConnectFailed(const std::string& reason) override;
    void OnConnectionLost(const std::string& reason) override;
    void OnDelivered() override;

    void Enqueue(MqttMessage message); // under m_mutex
    void Pump();
    void PublishHealth(std::int64_t nowMs);

    std::unique_ptr<IMqttTransport> m_transport;
    PublishOptions m_options;
    MqttSession m_session;
    std::string m_broker; // "host:port" for notices
    const LinkHealth* m_health = nullptr;
    int m_port = 0;
    std::vector<int> m_healthStations;
    std::vector<DiscoveredStation> m_described;
    bool m_started = false;

    struct LastState {
        StationReading reading;
        std::int64_t publishedMs = 0;
    };
    std::map<int, LastState> m_last; // by station number
    std::int64_t m_lastHealthMs = 0;

    mutable std::mutex m_mutex; // what the network thread touches
    std::deque<MqttMessage> m_queue;
    std::size_t m_inFlight = 0;
    bool m_connected = false;
    bool m_everConnected = false;
    bool m_resend = false;     // a connect happened: discovery goes out again
    bool m_outageTold = false; // the current outage was told
    std::int64_t m_startMs = 0;
    long m_dropped = 0;         // in all
    long m_droppedInOutage = 0; // since the outage was told
    std::vector<std::string> m_notices;
};

} // namespace kel
