#include "publish/MonitorPublisher.h"

#include "link/LinkHealth.h"

#include <chrono>

namespace kel {

namespace {

std::int64_t WallMsNow() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

MonitorPublisher::MonitorPublisher(std::unique_ptr<IMqttTransport> transport,
                                   const PublishOptions& options)
    : m_transport(std::move(transport)), m_options(options) {}

MonitorPublisher::~MonitorPublisher() {
    Stop();
}

bool MonitorPublisher::Start(MqttSession session, std::int64_t nowMs, std::string& error) {
    if (!m_transport) {
        error = "publishing is not available on this system";
        return false;
    }
    const std::string availability = AvailabilityTopic(session.broker.prefix);
    session.online = {availability, "online", m_options.qos, true};
    session.will = {availability, "offline", m_options.qos, true};
    m_session = std::move(session);
    m_broker = BrokerName(m_session.broker);
    m_startMs = nowMs;
    m_lastHealthMs = nowMs;
    if (!m_transport->Start(m_session, *this, error))
        return false;
    m_started = true;
    return true;
}

void MonitorPublisher::SetHealth(const LinkHealth* health, int port, std::vector<int> stations) {
    m_health = health;
    m_port = port;
    m_healthStations = std::move(stations);
}

void MonitorPublisher::Describe(const DiscoveredStation& station) {
    m_described.push_back(station);
    if (m_options.discoveryPrefix.empty())
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (MqttMessage& m :
         DiscoveryMessages(m_options.discoveryPrefix, m_session.broker.prefix, station)) {
        m.qos = m_options.qos;
        Enqueue(std::move(m));
    }
}

void MonitorPublisher::Publish(const StationReading& reading, std::int64_t nowMs) {
    if (!m_started)
        return;
    auto last = m_last.find(reading.station);
    if (m_options.onChange && last != m_last.end() && SameState(last->second.reading, reading) &&
        nowMs - last->second.publishedMs < kHeartbeatMs)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Enqueue({StateTopic(m_session.broker.prefix, reading.station), StateJson(reading),
                 m_options.qos, m_options.retain});
    }
    m_last[reading.station] = {reading, nowMs};
    Pump();
}

void MonitorPublisher::Poll(std::int64_t nowMs) {
    if (!m_started)
        return;
    bool resend = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_connected && !m_outageTold && nowMs - m_startMs >= kStartGraceMs) {
            m_notices.push_back("the broker " + m_broker +
                                " does not answer; monitoring goes on, publishing starts when "
                                "it answers");
            m_outageTold = true;
        }
        resend = m_resend;
        m_resend = false;
    }
    // A broker that restarted without keeping retained messages has forgotten the discovery.
    if (resend && !m_options.discoveryPrefix.empty()) {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const DiscoveredStation& s : m_described)
            for (MqttMessage& m :
                 DiscoveryMessages(m_options.discoveryPrefix, m_session.broker.prefix, s)) {
                m.qos = m_options.qos;
                m_queue.push_front(std::move(m)); // before the states that refer to it
            }
    }
    if (m_health && nowMs - m_lastHealthMs >= kHealthPeriodMs) {
        PublishHealth(nowMs);
        m_lastHealthMs = nowMs;
    }
    Pump();
}

void MonitorPublisher::PublishHealth(std::int64_t) {
    const std::int64_t wallMs = WallMsNow();
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int station : m_healthStations)
        Enqueue({HealthTopic(m_session.broker.prefix, station),
                 HealthJson(station, m_health->Of(m_port, station), wallMs), m_options.qos,
                 m_options.retain});
}

void MonitorPublisher::Enqueue(MqttMessage message) {
    if (m_queue.size() >= kQueueLimit) {
        m_queue.pop_front();
        ++m_dropped;
        if (m_droppedInOutage++ == 0)
            m_notices.push_back("the broker " + m_broker + " is away and " +
                                std::to_string(kQueueLimit) +
                                " messages wait: the oldest are dropped until it is back");
    }
    m_queue.push_back(std::move(message));
}

void MonitorPublisher::Pump() {
    // The transport is never called under the mutex: its network thread holds its own locks
    // while it tells events, which take this one.
    for (;;) {
        MqttMessage message;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_connected || m_queue.empty() || m_inFlight >= kInFlightLimit)
                return;
            message = std::move(m_queue.front());
            m_queue.pop_front();
            ++m_inFlight;
        }
        if (!m_transport->Send(message)) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_front(std::move(message));
            if (m_inFlight > 0)
                --m_inFlight;
            return;
        }
    }
}

void MonitorPublisher::Stop() {
    if (!m_started)
        return;
    m_started = false;
    if (m_health)
        PublishHealth(0); // the final counts
    Pump();
    const MqttMessage offline = {AvailabilityTopic(m_session.broker.prefix), "offline", 1, true};
    m_transport->Stop(&offline, 2000);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_dropped > 0)
        m_notices.push_back(std::to_string(m_dropped) +
                            " messages in all were dropped while the broker " + m_broker +
                            " was away");
}

std::vector<std::string> MonitorPublisher::TakeNotices() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> notices;
    notices.swap(m_notices);
    return notices;
}

long MonitorPublisher::Dropped() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dropped;
}

long MonitorPublisher::Queued() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<long>(m_queue.size());
}

bool MonitorPublisher::Connected() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connected;
}

void MonitorPublisher::OnConnected() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_connected = true;
    // What the library held of the old connection is gone or resent by it; either way it is
    // no longer ours to wait for.
    m_inFlight = 0;
    if (!m_everConnected)
        m_notices.push_back("publishing to the broker " + m_broker + " under " +
                            m_session.broker.prefix + "/");
    else if (m_outageTold)
        m_notices.push_back("the broker " + m_broker + " is back; publishing resumes" +
                            (m_droppedInOutage > 0 ? " (" + std::to_string(m_droppedInOutage) +
                                                         " messages were dropped while it was away)"
                                                   : std::string()));
    // The first connect sends the discovery AddStation queued; a later one sends it again.
    m_resend = m_everConnected;
    m_everConnected = true;
    m_outageTold = false;
    m_droppedInOutage = 0;
}

void MonitorPublisher::OnConnectFailed(const std::string& reason) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_connected = false;
    if (m_outageTold)
        return;
    m_outageTold = true;
    m_notices.push_back("no connection to the broker " + m_broker + ": " + reason +
                        "; monitoring goes on, publishing starts when the broker accepts it");
}

void MonitorPublisher::OnConnectionLost(const std::string& reason) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_connected = false;
    if (m_outageTold)
        return;
    m_outageTold = true;
    m_notices.push_back("the connection to the broker " + m_broker + " was lost" +
                        (reason.empty() ? std::string() : " (" + reason + ")") +
                        "; monitoring goes on, publishing resumes when it is back");
}

void MonitorPublisher::OnDelivered() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_inFlight > 0)
            --m_inFlight;
    }
}

} // namespace kel
