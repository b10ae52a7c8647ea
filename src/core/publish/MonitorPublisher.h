#pragma once
// Publishing monitor passes to a broker, as the recorder writes them to a file: after each pass
// of a station the caller hands over the station, and the publisher queues its state message;
// every HealthPeriodMs it queues each station's link health. It never waits for the broker:
// messages go into a bounded queue that is handed to the transport's network thread while the
// broker is there. While it is not, the queue keeps the newest queueLimit messages and drops the
// oldest, counted and told once the broker is back. The course of the connection is told as
// notices (once per outage, not per pass) that the caller prints.
//
// The discovery (with a discovery prefix) never goes through that queue: at every connect, the
// first included, the configurations of the stations are built anew from their descriptions and
// sent before any queued state, so a broker that lost its retained messages, or a start while the
// broker was away, never leaves a station undiscovered.
//
//   MonitorPublisher pub(CreateMqttTransport(), options);
//   pub.Start(session, nowMs, error);
//   pub.SetHealth(&health, port, stations);
//   pub.StartDiscovery(descriptions, others);   // before the first pass
//   each pass:  pub.Describe(station);  pub.Publish(ReadingOf(station, ...), nowMs);
//               pub.Poll(nowMs);  TakeNotices();  LoginRefused() ends the run
//   pub.Stop();   // "offline" published, clean disconnect
//
// Thread use: every call from one thread (the monitoring's); the transport's events arrive on
// its network thread and only touch state under the mutex.

#include "publish/DiscoveryMessages.h"
#include "publish/DiscoveryRecord.h"
#include "publish/MqttTransport.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace kel {

class LinkHealth;

struct PublishOptions {
    int qos = 0;
    bool retain = true;          // state and health; availability and discovery are always retained
    bool onChange = false;       // a station's state only when it changed, or after HeartbeatMs
    std::string discoveryPrefix; // empty: no discovery messages
    DiscoveryOrigin origin;      // the program named in every discovery message
    // Where the record of the stations whose discovery was published is kept (DiscoveryRecord);
    // empty: none, and stations removed from the project are not removed from the discovery.
    std::filesystem::path stateFolder;
    std::size_t queueLimit = 1000; // state and health messages kept while the broker is away
};

class MonitorPublisher : private IMqttEvents {
public:
    static constexpr std::size_t kQueueLimit = 1000;   // the default of queueLimit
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
    // The discovery (with a discovery prefix) of the stations this run monitors. `others` are the
    // project's stations that it does not: their discovery stays as an earlier run left it. A
    // station that the record says was announced and is neither (gone from the project) gets
    // empty configurations at every connect until they went out, and then leaves the record;
    // so do the entities a station no longer has after its model changed.
    void StartDiscovery(const std::vector<DiscoveredStation>& stations,
                        const std::set<int>& others);
    // A station's description as it is now: when it changed (its firmware became known), its
    // discovery goes out again at once.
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
    // The broker refused the login (told as a notice): the transport gave up, the run should end.
    bool LoginRefused() const;

private:
    void OnConnected() override;
    void OnConnectFailed(const std::string& reason) override;
    void OnConnectionLost(const std::string& reason) override;
    void OnLoginRefused(const std::string& cause) override;
    void OnDelivered() override;

    void Enqueue(MqttMessage message); // under m_mutex
    void Pump();
    void PublishHealth(std::int64_t nowMs);
    // The discovery of every station (after the empty configurations still to go out), in place
    // of what a previous connection left unsent.
    void QueueDiscovery();
    // Once a connection took every withdrawal: the record without the withdrawn stations.
    void FinishWithdrawals();
    std::vector<MqttMessage> DiscoveryOf(const DiscoveredStation& station) const;

    std::unique_ptr<IMqttTransport> m_transport;
    PublishOptions m_options;
    MqttSession m_session;
    std::string m_broker; // "host:port" for notices
    const LinkHealth* m_health = nullptr;
    int m_port = 0;
    std::vector<int> m_healthStations;
    bool m_started = false;

    // The discovery, on the monitoring thread only.
    std::map<int, DiscoveredStation> m_described; // by station number
    DiscoveryRecord m_record;
    std::vector<AnnouncedStation> m_recordAfter; // the record once the withdrawals went out
    std::vector<MqttMessage> m_withdrawals;      // empty retained configurations still to go out
    std::set<int> m_withdrawnStations;
    long m_discoveryConnect = -1; // the connect whose discovery was queued last

    struct LastState {
        StationReading reading;
        std::int64_t publishedMs = 0;
    };
    std::map<int, LastState> m_last; // by station number
    std::int64_t m_lastHealthMs = 0;

    mutable std::mutex m_mutex;          // what the network thread touches
    std::deque<MqttMessage> m_discovery; // sent before m_queue, never dropped
    std::deque<MqttMessage> m_queue;
    std::size_t m_inFlight = 0;
    bool m_connected = false;
    long m_connects = 0;
    bool m_resend = false;     // a connect happened: the discovery goes out (again)
    bool m_outageTold = false; // the current outage was told
    bool m_loginRefused = false;
    std::int64_t m_startMs = 0;
    long m_dropped = 0;       // in all
    long m_droppedUntold = 0; // while it was away, since the broker was last told back
    bool m_dropsTold = false; // the dropping of this outage (or slow spell) was told
    std::vector<std::string> m_notices;
};

} // namespace kel
