/*
 * Turns station readings and link health into MQTT messages for a transport, and keeps Home
 * Assistant's discovery in step with the project. The caller's thread runs Start, then Publish and
 * Poll, then Stop; the transport's network thread calls the On... events, and m_mutex guards what
 * those events share with the caller. Messages wait in two queues: configurations, sent first, and
 * states, bounded by queueLimit. Pump hands messages over while fewer than kInFlightLimit await
 * delivery. StartDiscovery plans the emptying of configurations of stations gone from the project,
 * and FinishWithdrawals updates the record once those went out.
 */
#include "publish/MonitorPublisher.h"

#include "link/LinkHealth.h"

#include <chrono>
#include <thread>

namespace kel {

namespace {

std::int64_t WallMsNow() {
    using namespace std::chrono;
    // Wall-clock milliseconds since the epoch, stamped into health messages; the nowMs values
    // passed to the methods serve only for intervals.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// How long the end waits for what is still queued to be taken by a connected broker.
constexpr auto kDrainAtEnd = std::chrono::milliseconds(2000);

} // namespace

MonitorPublisher::MonitorPublisher(std::unique_ptr<IMqttTransport> transport,
                                   const PublishOptions& options)
    : m_transport(std::move(transport)), m_options(options) {
    // A limit of 0 would make Enqueue pop from an empty queue while messages are held; 1 keeps at
    // least the newest message.
    if (m_options.queueLimit == 0)
        m_options.queueLimit = 1;
}

MonitorPublisher::~MonitorPublisher() {
    Stop();
}

bool MonitorPublisher::Start(MqttSession session, std::int64_t nowMs, std::string& error) {
    if (!m_transport) {
        error = "publishing is not available on this system";
        return false;
    }
    const std::string availability = AvailabilityTopic(session.broker.prefix);
    // The online message and the will share the retained availability topic, so the broker itself
    // publishes offline if the bridge disappears without Stop.
    session.online = {availability, "online", m_options.qos, true};
    session.will = {availability, "offline", m_options.qos, true};
    m_session = std::move(session);
    m_broker = BrokerName(m_session.broker);
    m_startMs = nowMs;
    m_lastHealthMs = nowMs;
    // On failure m_started stays false, so Publish, Poll and Stop then do nothing.
    if (!m_transport->Start(m_session, *this, error))
        return false;
    m_started = true;
    return true;
}

void MonitorPublisher::SetHealth(const LinkHealth* health, int port, std::vector<int> stations) {
    // The health source is only pointed to and is read at each health period and in Stop, so it
    // must outlive those calls.
    m_health = health;
    m_port = port;
    m_healthStations = std::move(stations);
}

std::vector<MqttMessage> MonitorPublisher::DiscoveryOf(const DiscoveredStation& station) const {
    std::vector<MqttMessage> messages = DiscoveryMessages(
        m_options.discoveryPrefix, m_session.broker.prefix, station, m_options.origin);
    for (MqttMessage& m : messages)
        m.qos = m_options.qos;
    return messages;
}

void MonitorPublisher::StartDiscovery(const std::vector<DiscoveredStation>& stations,
                                      const std::set<int>& others) {
    // Stations are remembered even without a discovery prefix, so that Describe can tell later
    // whether one has changed.
    for (const DiscoveredStation& s : stations)
        m_described[s.station] = s;
    if (m_options.discoveryPrefix.empty())
        return;
    const std::string& dp = m_options.discoveryPrefix;
    const std::string& prefix = m_session.broker.prefix;
    if (!m_options.stateFolder.empty())
        m_record = DiscoveryRecord(m_options.stateFolder, m_broker, dp, prefix);
    std::vector<AnnouncedStation> recordNow;
    for (const auto& [number, s] : m_described)
        recordNow.push_back({number, s.modelCode});
    // recordNow is what the file says until the withdrawals have gone out, and m_recordAfter is
    // what it says afterwards; both start with every described station.
    m_recordAfter = recordNow;
    for (const AnnouncedStation& r : m_record.Load()) {
        // Stations in others are neither withdrawn nor dropped: they stay in both records.
        if (others.count(r.station)) {
            m_recordAfter.push_back(r);
            recordNow.push_back(r);
            continue;
        }
        const auto now = m_described.find(r.station);
        // A recorded station still present with the same model needs nothing here, since its
        // configurations are rewritten at every connect.
        if (now != m_described.end() && now->second.modelCode == r.modelCode)
            continue;
        // Gone from the project, or of another model now: what it no longer has is emptied.
        std::set<std::string> kept;
        // A station now of another model keeps the topics its new model shares; only the old
        // model's extra topics are emptied. For example, going from values CH1..CH4 to CH1..CH2
        // empties only CH3 and CH4.
        if (now != m_described.end())
            for (std::string& t : DiscoveryTopics(dp, prefix, r.station, now->second.modelCode))
                kept.insert(std::move(t));
        for (std::string& t : DiscoveryTopics(dp, prefix, r.station, r.modelCode))
            if (!kept.count(t))
                m_withdrawals.push_back({std::move(t), std::string(), m_options.qos, true});
        if (now == m_described.end())
            m_withdrawnStations.insert(r.station);
        // Kept in the record until the empty configurations went out.
        recordNow.push_back(r);
    }
    // The record is saved before anything is sent. If the run ends before the withdrawals go out,
    // the next run still finds the old stations and withdraws them again.
    if (!m_record.Save(recordNow)) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_notices.push_back("the record of the stations announced to Home Assistant (" +
                            m_record.File().string() +
                            ") cannot be written: a station removed from the project later would "
                            "stay in Home Assistant");
    }
}

void MonitorPublisher::Describe(const DiscoveredStation& station) {
    const auto known = m_described.find(station.station);
    // An unchanged description sends nothing. A changed one, such as a new name or firmware,
    // replaces the stored one and is queued at once while connected.
    if (known != m_described.end() && known->second == station)
        return;
    m_described[station.station] = station;
    if (m_options.discoveryPrefix.empty())
        return;
    std::vector<MqttMessage> messages = DiscoveryOf(station);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Unsent, it would be built anew at the next connect anyway.
        if (!m_connected)
            return;
        for (MqttMessage& m : messages)
            m_discovery.push_back(std::move(m));
    }
    Pump();
}

void MonitorPublisher::QueueDiscovery() {
    // The connect count is read before the messages are built. If a reconnect comes meanwhile,
    // m_discoveryConnect names the older connect, and Poll will not count this queue as delivered
    // on the new one.
    long connect = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        connect = m_connects;
    }
    // Withdrawals come first, then each described station's configurations. The swap replaces the
    // queue rather than extending it, so a resend after a reconnect does not repeat messages still
    // waiting.
    std::deque<MqttMessage> discovery(m_withdrawals.begin(), m_withdrawals.end());
    for (const auto& entry : m_described)
        for (MqttMessage& m : DiscoveryOf(entry.second))
            discovery.push_back(std::move(m));
    std::lock_guard<std::mutex> lock(m_mutex);
    m_discovery.swap(discovery);
    m_discoveryConnect = connect;
}

void MonitorPublisher::FinishWithdrawals() {
    // This runs only after the empty configurations were handed over and acknowledged, so stations
    // leave the record only once the broker has taken their removal.
    if (!m_record.Save(m_recordAfter)) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_notices.push_back("the record of the stations announced to Home Assistant (" +
                            m_record.File().string() + ") cannot be written");
    }
    m_withdrawals.clear();
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int station : m_withdrawnStations)
        m_notices.push_back("station " + std::to_string(station) +
                            " is no longer in the project: removed from Home Assistant");
    m_withdrawnStations.clear();
}

void MonitorPublisher::Publish(const StationReading& reading, std::int64_t nowMs) {
    if (!m_started)
        return;
    auto last = m_last.find(reading.station);
    // With onChange, an unchanged reading is skipped unless kHeartbeatMs have passed since this
    // station's last publish, so a steady value is still refreshed now and then.
    if (m_options.onChange && last != m_last.end() && SameState(last->second.reading, reading) &&
        nowMs - last->second.publishedMs < kHeartbeatMs)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Enqueue({StateTopic(m_session.broker.prefix, reading.station), StateJson(reading),
                 m_options.qos, m_options.retain});
    }
    // This is recorded even while the broker is away: the message is only queued, but it counts as
    // published for the change test.
    m_last[reading.station] = {reading, nowMs};
    Pump();
}

void MonitorPublisher::Poll(std::int64_t nowMs) {
    if (!m_started)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // This is told once per outage, only after kStartGraceMs without a connect, and not after
        // a refused login, which has its own notice.
        if (!m_connected && !m_outageTold && !m_loginRefused &&
            nowMs - m_startMs >= kStartGraceMs) {
            m_notices.push_back("the broker " + m_broker +
                                " does not answer; monitoring goes on, publishing starts when "
                                "it answers");
            m_outageTold = true;
        }
    }
    // Health is published every kHealthPeriodMs of the caller's clock, and only after SetHealth
    // gave a source.
    if (m_health && nowMs - m_lastHealthMs >= kHealthPeriodMs) {
        PublishHealth(nowMs);
        m_lastHealthMs = nowMs;
    }
    Pump();
    bool withdrawn = false;
    if (!m_withdrawals.empty()) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Withdrawals count as done only when, on the same connect that queued them, no resend is
        // pending, the discovery queue is empty and nothing awaits delivery. States in flight hold
        // this back too, since m_inFlight does not tell kinds apart.
        withdrawn = m_connected && m_discoveryConnect == m_connects && !m_resend &&
                    m_discovery.empty() && m_inFlight == 0;
    }
    if (withdrawn)
        FinishWithdrawals();
}

void MonitorPublisher::PublishHealth(std::int64_t) {
    // The method takes the mutex itself, so callers must not hold it. Health messages go through
    // Enqueue and share the state queue's limit.
    const std::int64_t wallMs = WallMsNow();
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int station : m_healthStations)
        Enqueue({HealthTopic(m_session.broker.prefix, station),
                 HealthJson(station, m_health->Of(m_port, station), wallMs), m_options.qos,
                 m_options.retain});
}

void MonitorPublisher::Enqueue(MqttMessage message) {
    // Connected with room in flight, the queue is handed over right after (Pump): nothing is
    // dropped for messages that are about to go, as at the moment the broker came back.
    const bool held = !m_connected || m_inFlight >= kInFlightLimit;
    // The oldest message is dropped only when the queue is full and held. With queueLimit 3 and
    // the broker away, a fourth message drops the first.
    if (m_queue.size() >= m_options.queueLimit && held) {
        m_queue.pop_front();
        ++m_dropped;
        // Drops while the broker is away are counted separately and reported at the next connect,
        // which resets that count and m_dropsTold.
        if (!m_connected)
            ++m_droppedUntold;
        if (!m_dropsTold) {
            m_dropsTold = true;
            const std::string waiting = std::to_string(m_options.queueLimit);
            // Connected, the queue fills only when the broker takes messages slower than the
            // passes make them (acknowledgements that do not come).
            m_notices.push_back(
                m_connected ? "the broker " + m_broker + " takes the messages slower than they " +
                                  "come: " + waiting + " wait, the oldest are dropped"
                            : "the broker " + m_broker + " is away and " + waiting +
                                  " state messages wait: the oldest are dropped until it is back");
        }
    }
    m_queue.push_back(std::move(message));
}

void MonitorPublisher::Pump() {
    bool resend = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        resend = m_resend;
        m_resend = false;
    }
    // Before any state, which the discovery's entities read.
    if (resend && !m_options.discoveryPrefix.empty())
        QueueDiscovery();
    // The transport is never called under the mutex: its network thread holds its own locks
    // while it tells events, which take this one.
    for (;;) {
        MqttMessage message;
        bool discovery = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_connected || m_inFlight >= kInFlightLimit)
                return;
            // The discovery queue empties completely before any state goes, so entities exist
            // before their states arrive.
            std::deque<MqttMessage>& from = m_discovery.empty() ? m_queue : m_discovery;
            if (from.empty())
                return;
            discovery = &from == &m_discovery;
            message = std::move(from.front());
            from.pop_front();
            // The count is raised before Send, outside the lock, so a delivery event that comes
            // before Send returns finds a count to lower.
            ++m_inFlight;
        }
        // A refused send puts the message back at the front of its own queue, keeping the order,
        // and waits for the next Pump.
        if (!m_transport->Send(message)) {
            std::lock_guard<std::mutex> lock(m_mutex);
            (discovery ? m_discovery : m_queue).push_front(std::move(message));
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
    // What is queued goes out while the broker takes it, for a moment: a short run must not end
    // with its discovery or last states held back by the in-flight limit.
    const auto until = std::chrono::steady_clock::now() + kDrainAtEnd;
    for (;;) {
        Pump();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // This ends once everything was handed over, or at once when not connected; what is in
            // flight is left to the transport's Stop.
            if (!m_connected || (m_discovery.empty() && m_queue.empty()))
                break;
        }
        if (std::chrono::steady_clock::now() >= until)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    bool withdrawn = false;
    if (!m_withdrawals.empty()) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // This is Poll's test without m_inFlight, because the transport's Stop with its time-out
        // lets the handed-over messages out.
        withdrawn = m_connected && m_discoveryConnect == m_connects && m_discovery.empty();
    }
    // The message is sent with qos 1 and retained, whatever the options, so it replaces the
    // retained online.
    const MqttMessage offline = {AvailabilityTopic(m_session.broker.prefix), "offline", 1, true};
    m_transport->Stop(&offline, 2000);
    // The library writes in order: what was handed over before "offline" has gone out.
    if (withdrawn)
        FinishWithdrawals();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_dropped > 0)
        m_notices.push_back(std::to_string(m_dropped) +
                            " state messages in all were dropped for want of the broker " +
                            m_broker);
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

bool MonitorPublisher::LoginRefused() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_loginRefused;
}

void MonitorPublisher::OnConnected() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_connected = true;
    // Each connect is counted so that QueueDiscovery and Poll can tell which connect a discovery
    // queue belongs to.
    ++m_connects;
    // What the library held of the old connection is gone or resent by it; either way it is
    // no longer ours to wait for.
    m_inFlight = 0;
    const std::string dropped = m_droppedUntold > 0
                                    ? "; " + std::to_string(m_droppedUntold) +
                                          " state messages were dropped while the broker was away"
                                    : std::string();
    // The first connect names the broker and prefix. A later one is told only if an outage was
    // reported or states were dropped.
    if (m_connects == 1)
        m_notices.push_back("publishing to the broker " + m_broker + " under " +
                            m_session.broker.prefix + "/" + dropped);
    else if (m_outageTold || !dropped.empty())
        m_notices.push_back("the broker " + m_broker + " is back; publishing resumes" + dropped);
    // Every connect sends the discovery, the first included: whatever the broker kept of it
    // before may be gone.
    m_resend = true;
    m_outageTold = false;
    m_droppedUntold = 0;
    m_dropsTold = false;
}

void MonitorPublisher::OnConnectFailed(const std::string& reason) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_connected = false;
    // Only one notice is given per outage, as OnConnected clears m_outageTold; after a refused
    // login these events stay silent.
    if (m_outageTold || m_loginRefused)
        return;
    m_outageTold = true;
    m_notices.push_back("no connection to the broker " + m_broker + ": " + reason +
                        "; monitoring goes on, publishing starts when the broker accepts it");
}

void MonitorPublisher::OnConnectionLost(const std::string& reason) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_connected = false;
    if (m_outageTold || m_loginRefused)
        return;
    m_outageTold = true;
    m_notices.push_back("the connection to the broker " + m_broker + " was lost" +
                        (reason.empty() ? std::string() : " (" + reason + ")") +
                        "; monitoring goes on, publishing resumes when it is back");
}

void MonitorPublisher::OnLoginRefused(const std::string& cause) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_connected = false;
    // The refusal is told once, naming the user but never a password.
    if (m_loginRefused)
        return;
    m_loginRefused = true;
    const std::string& user = m_session.broker.user;
    m_notices.push_back(
        "the broker " + m_broker + " refused the login" +
        (user.empty() ? std::string(" without a user name") : " of the user '" + user + "'") +
        ": " + cause + "; publishing cannot go on with this login");
}

void MonitorPublisher::OnDelivered() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The count never goes below zero, since OnConnected may already have reset it.
    if (m_inFlight > 0)
        --m_inFlight;
}

} // namespace kel
