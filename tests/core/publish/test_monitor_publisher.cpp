// The publisher's messages and queue, with a transport the test drives: connects, outages and
// refusals come when the test says, so the notices and the bounded queue are seen exactly.

#include "publish/BrokerUrl.h"
#include "publish/DiscoveryRecord.h"
#include "publish/MonitorPublisher.h"
#include "publish/PublishMessages.h"

#include "data/CKelADData.h"
#include "data/CKelIOData.h"
#include "i18n/LanguageFile.h"
#include "i18n/PieLocalizer.h"
#include "workflow/OutputFormat.h"
#include "workflow/StationTexts.h"

#include "LinkTestSupport.h"

#include <gtest/gtest.h>

#include <tinyxml2.h>

#include <map>

using namespace kel;

namespace {

struct UrlCase {
    const char* url;
    bool ok;
    const char* expect; // "tls user host port prefix" or a part of the error
};

TEST(BrokerUrlTest, ParsesTheFormsAndRefusesPasswordsWithoutRepeatingThem) {
    const UrlCase cases[] = {
        {"mqtt://broker/plant", true, "0 - broker 1883 plant"},
        {"mqtts://ops@broker.example:9000/plant/line3/", true,
         "1 ops broker.example 9000 plant/line3"},
        {"mqtt://10.0.0.5", true, "0 - 10.0.0.5 1883 kelbridge"},
        {"mqtts://[fe80::1]/p", true, "1 - fe80::1 8883 p"},
        {"mqtt://[::1]:1884/p", true, "0 - ::1 1884 p"},
        {"mqtt://ops:s3cret@broker/plant", false, "must not hold a password"},
        {"http://broker/plant", false, "mqtt://"},
        {"mqtt:///plant", false, "no host"},
        {"mqtt://broker:0/plant", false, "port"},
        {"mqtt://broker:70000/plant", false, "port"},
        {"mqtt://broker:/plant", false, "without a port"},
        {"mqtt://broker/plant/#", false, "prefix"},
        {"mqtt://broker/a//b", false, "prefix"},
        {"mqtt://@broker/p", false, "empty user"},
        {"mqtt://[::1/p", false, "closing"},
    };
    for (const UrlCase& c : cases) {
        BrokerUrl u;
        std::string error;
        const bool ok = ParseBrokerUrl(c.url, u, error);
        ASSERT_EQ(ok, c.ok) << c.url << ": " << error;
        if (ok) {
            EXPECT_EQ(std::to_string(u.tls) + " " + (u.user.empty() ? "-" : u.user) + " " + u.host +
                          " " + std::to_string(u.port) + " " + u.prefix,
                      c.expect)
                << c.url;
        } else {
            EXPECT_NE(error.find(c.expect), std::string::npos) << c.url << ": " << error;
            EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
        }
    }
    BrokerUrl v6;
    std::string error;
    ASSERT_TRUE(ParseBrokerUrl("mqtt://[::1]/p", v6, error));
    EXPECT_EQ(BrokerName(v6), "[::1]:1883");
}

TEST(PublishMessagesTest, UtcTimeStampsAcrossDaysYearsAndLeapDays) {
    EXPECT_EQ(IsoUtcTimeStamp(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(IsoUtcTimeStamp(951782400000 + 1), "2000-02-29T00:00:00.001Z");
    EXPECT_EQ(IsoUtcTimeStamp(1709251199999), "2024-02-29T23:59:59.999Z");
    EXPECT_EQ(IsoUtcTimeStamp(1798761600000 - 125), "2026-12-31T23:59:59.875Z");
    EXPECT_EQ(IsoUtcTimeStamp(-1), "1969-12-31T23:59:59.999Z");
}

// The built-in language file, whose status texts the state carries.
struct Texts {
    Texts() : doc(PieLang::ParseLanguageBytes(PieLang::BuiltinLanguageBytes())) {
        loc.Attach(doc.get());
    }
    std::unique_ptr<tinyxml2::XMLDocument> doc;
    PieLang::PieLocalizer loc;
};

TEST(PublishMessagesTest, StateOfAnAnalogStationWithItsStatusAndOfAFailedPass) {
    Texts t;
    CKelADData ad;
    ad.m_nModel = kModelAi12;
    ad.m_nStation = 7;
    ad.m_mainAvg[0] = -12;
    ad.m_mainCur[11] = 4000;
    ad.m_status = 0x0005;
    const StationReading r = ReadingOf(&ad, "Pump \"A\"", 3, 1765704600125, t.loc);
    const std::string json = StateJson(r);
    EXPECT_EQ(json.rfind("{\"time\":\"2025-12-14T09:30:00.125Z\",\"pass\":3,\"station\":7,"
                         "\"model\":\"KX-AI12\",\"name\":\"Pump \\\"A\\\"\",\"ok\":true,"
                         "\"values\":{\"CH1.avg\":-12,\"CH1.cur\":0,",
                         0),
              0u)
        << json;
    EXPECT_NE(json.find("\"CH12.cur\":4000},\"status\":{\"word\":5,\"hex\":\"0x0005\","
                        "\"texts\":[\""),
              std::string::npos)
        << json;
    // Two bits set: two texts, the language's own.
    const std::vector<std::string> texts = StatusTexts(&ad, t.loc);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(json.find(JsonString(texts[0]) + "," + JsonString(texts[1]) + "]}}"),
              std::string::npos)
        << json;

    const StationReading failed = FailedReadingOf(&ad, "Pump", 4, 0, "no reply");
    EXPECT_EQ(StateJson(failed), "{\"time\":\"1970-01-01T00:00:00.000Z\",\"pass\":4,\"station\":7,"
                                 "\"model\":\"KX-AI12\",\"name\":\"Pump\",\"ok\":false,"
                                 "\"reason\":\"no reply\"}");
}

TEST(PublishMessagesTest, DigitalPointsAreOneOrZeroAsThePageShowsThem) {
    Texts t;
    CKelIOData io;
    io.m_nStation = 2;
    io.m_xState[0] = 1;
    io.m_xState[1] = 2; // the page shows anything but 1 as OFF
    io.m_yState[15] = 1;
    const std::string json = StateJson(ReadingOf(&io, "", 1, 0, t.loc));
    EXPECT_NE(json.find("\"values\":{\"X0\":1,\"X1\":0,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"Y17\":1},\"status\":{\"word\":0,\"hex\":\"0x0000\",\"texts\":[]}}"),
              std::string::npos)
        << json;
}

TEST(PublishMessagesTest, HealthWithAndWithoutReplies) {
    StationHealth h;
    EXPECT_EQ(HealthJson(3, h, 0),
              "{\"time\":\"1970-01-01T00:00:00.000Z\",\"station\":3,\"transactions\":0,"
              "\"failures\":0,\"timeouts\":0,\"checksums\":0,\"exceptions\":0,\"others\":0,"
              "\"echo_faults\":0,\"noise_bytes\":0,\"foreign_frames\":0,"
              "\"recent_attempts\":0,\"recent_failures\":0,\"troubled\":false,"
              "\"last_response_ms\":null,\"median_response_ms\":null,\"last_failure\":null}");
    h.transactions = 40;
    h.timeouts = 3;
    h.checksums = 1;
    h.lastResponseMs = 12.5;
    h.medianResponseMs = 11;
    h.lastFailureMs = 1000;
    h.recentAttempts = 20;
    h.recentFailures = 1;
    h.lastFailed = true;
    h.lineFaults = 2;
    h.noiseBytes = 7;
    h.foreignFrames = 1;
    const std::string json = HealthJson(3, h, 0);
    EXPECT_NE(json.find("\"transactions\":40,\"failures\":6,\"timeouts\":3,\"checksums\":1,"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"echo_faults\":2,\"noise_bytes\":7,\"foreign_frames\":1,"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"troubled\":true,\"last_response_ms\":12.5,\"median_response_ms\":11,"
                        "\"last_failure\":\"1970-01-01T00:00:01.000Z\"}"),
              std::string::npos)
        << json;
}

// A transport whose connection the test opens and closes; it records what was handed over.
class FakeTransport : public IMqttTransport {
public:
    struct State {
        IMqttEvents* events = nullptr;
        MqttSession session;
        bool connected = false;
        std::vector<MqttMessage> sent;
        bool stopped = false;
        std::vector<MqttMessage> last;
    };
    explicit FakeTransport(State& state) : m_s(state) {}
    bool Start(const MqttSession& session, IMqttEvents& events, std::string&) override {
        m_s.session = session;
        m_s.events = &events;
        return true;
    }
    bool Send(const MqttMessage& m) override {
        if (!m_s.connected)
            return false;
        m_s.sent.push_back(m);
        return true;
    }
    void Stop(const MqttMessage* last, int) override {
        m_s.stopped = true;
        if (last && m_s.connected)
            m_s.last.push_back(*last);
    }

private:
    State& m_s;
};

class PublisherTest : public ::testing::Test {
protected:
    // QoS, retain and on-change as given, no discovery.
    static PublishOptions Options(int qos, bool retain, bool onChange) {
        PublishOptions options;
        options.qos = qos;
        options.retain = retain;
        options.onChange = onChange;
        return options;
    }
    std::unique_ptr<MonitorPublisher> Make(PublishOptions options = {}) {
        s = FakeTransport::State();
        auto p = std::make_unique<MonitorPublisher>(std::make_unique<FakeTransport>(s), options);
        MqttSession session;
        std::string error;
        EXPECT_TRUE(ParseBrokerUrl("mqtt://b:1883/pl", session.broker, error));
        EXPECT_TRUE(p->Start(session, 0, error)) << error;
        return p;
    }
    void Connect() {
        s.connected = true;
        s.events->OnConnected();
    }
    void Lose() {
        s.connected = false;
        s.events->OnConnectionLost("The connection was lost.");
    }
    static StationReading Reading(int station, int value, long pass = 1) {
        StationReading r;
        r.station = station;
        r.pass = pass;
        r.model = "KX-AI12";
        r.values = {{"CH1.avg", value}};
        return r;
    }
    std::vector<std::string> Topics() const {
        std::vector<std::string> topics;
        for (const MqttMessage& m : s.sent)
            topics.push_back(m.topic);
        return topics;
    }

    FakeTransport::State s;
};

TEST_F(PublisherTest, AvailabilityAndWillAreRetainedAndTheEndSaysOffline) {
    auto p = Make(Options(1, false, false));
    EXPECT_EQ(s.session.will.topic, "pl/availability");
    EXPECT_EQ(s.session.will.payload, "offline");
    EXPECT_TRUE(s.session.will.retain);
    EXPECT_EQ(s.session.online.payload, "online");
    EXPECT_TRUE(s.session.online.retain);
    Connect();
    p->Publish(Reading(2, 5), 0);
    ASSERT_EQ(s.sent.size(), 1u);
    EXPECT_EQ(s.sent[0].topic, "pl/2/state");
    EXPECT_EQ(s.sent[0].qos, 1);
    EXPECT_FALSE(s.sent[0].retain); // --mqtt-retain no
    p->Stop();
    ASSERT_EQ(s.last.size(), 1u);
    EXPECT_EQ(s.last[0].payload, "offline");
    EXPECT_TRUE(s.last[0].retain);
}

TEST_F(PublisherTest, WhileTheBrokerIsAwayTheOldestAreDroppedCountedAndToldOnce) {
    auto p = Make();
    Connect();
    EXPECT_EQ(p->TakeNotices().size(), 1u); // publishing to ...
    Lose();
    const long extra = 25;
    for (long i = 0; i < long(MonitorPublisher::kQueueLimit) + extra; ++i) {
        p->Publish(Reading(1, int(i), i), 0);
        p->Poll(0);
        s.events->OnConnectionLost("again"); // a failing reconnect is no new outage
    }
    EXPECT_EQ(p->Dropped(), extra);
    EXPECT_EQ(p->Queued(), long(MonitorPublisher::kQueueLimit));
    std::vector<std::string> notices = p->TakeNotices();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_NE(notices[0].find("was lost"), std::string::npos) << notices[0];
    EXPECT_NE(notices[1].find("is away and 1000 state messages wait: the oldest are dropped"),
              std::string::npos)
        << notices[1];

    // Back: the newest messages go out, oldest first, in bounded steps as they are delivered.
    Connect();
    p->Poll(0);
    ASSERT_EQ(s.sent.size(), MonitorPublisher::kInFlightLimit);
    EXPECT_NE(s.sent[0].payload.find("\"pass\":" + std::to_string(extra) + ","), std::string::npos);
    while (p->Queued() > 0) {
        for (std::size_t i = 0; i < MonitorPublisher::kInFlightLimit; ++i)
            s.events->OnDelivered();
        p->Poll(0);
    }
    EXPECT_EQ(s.sent.size(), MonitorPublisher::kQueueLimit);
    EXPECT_NE(s.sent.back().payload.find("\"pass\":" +
                                         std::to_string(MonitorPublisher::kQueueLimit + extra - 1)),
              std::string::npos);
    notices = p->TakeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], "the broker b:1883 is back; publishing resumes; 25 state messages were "
                          "dropped while the broker was away");
}

TEST_F(PublisherTest, ABrokerThatNeverAnswersOrRefusesIsToldOnceAndRetriedSilently) {
    auto p = Make();
    p->Poll(MonitorPublisher::kStartGraceMs - 1);
    EXPECT_TRUE(p->TakeNotices().empty());
    p->Poll(MonitorPublisher::kStartGraceMs);
    std::vector<std::string> notices = p->TakeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("b:1883 does not answer"), std::string::npos) << notices[0];

    auto q = Make();
    for (int i = 0; i < 5; ++i) {
        s.events->OnConnectFailed("Connection Refused: unavailable.");
        q->Poll(i * 10000);
    }
    notices = q->TakeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("unavailable"), std::string::npos) << notices[0];
    EXPECT_FALSE(q->LoginRefused());

    // A refused login is no outage: told once with its cause, and the run is to end.
    auto r = Make();
    s.events->OnLoginRefused("not authorised");
    s.events->OnConnectFailed("gone");
    r->Poll(MonitorPublisher::kStartGraceMs);
    EXPECT_TRUE(r->LoginRefused());
    notices = r->TakeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], "the broker b:1883 refused the login without a user name: not "
                          "authorised; publishing cannot go on with this login");
}

TEST_F(PublisherTest, OnChangePublishesChangesAndAHeartbeat) {
    auto p = Make(Options(0, true, true));
    Connect();
    p->Publish(Reading(1, 5, 1), 0);
    p->Publish(Reading(1, 5, 2), 1000);  // same: nothing
    p->Publish(Reading(2, 5, 2), 1000);  // another station: its first
    p->Publish(Reading(1, 6, 3), 2000);  // changed
    p->Publish(Reading(1, 6, 4), 61999); // same, heartbeat not due
    p->Publish(Reading(1, 6, 5), 62000); // heartbeat
    StationReading failed = Reading(1, 0, 6);
    failed.ok = false;
    failed.values.clear();
    failed.reason = "no reply";
    p->Publish(failed, 62500); // the outcome changed
    p->Publish(failed, 63000); // still failing: nothing
    std::vector<std::string> passes;
    for (const MqttMessage& m : s.sent)
        passes.push_back(m.topic + " " + m.payload.substr(m.payload.find("\"pass\":") + 7, 1));
    EXPECT_EQ(passes, (std::vector<std::string>{"pl/1/state 1", "pl/2/state 2", "pl/1/state 3",
                                                "pl/1/state 5", "pl/1/state 6"}));
}

TEST_F(PublisherTest, HealthEveryPeriodAndAtTheEnd) {
    LinkHealth health;
    auto p = Make(Options(0, true, false));
    p->SetHealth(&health, 1, {3});
    Connect();
    p->Poll(0);
    EXPECT_TRUE(s.sent.empty()); // not yet due
    p->Poll(MonitorPublisher::kHealthPeriodMs);
    ASSERT_EQ(Topics(), std::vector<std::string>{"pl/3/health"});
    EXPECT_TRUE(s.sent.back().retain);
    p->Poll(2 * MonitorPublisher::kHealthPeriodMs - 1);
    EXPECT_EQ(s.sent.size(), 1u);
    p->Poll(2 * MonitorPublisher::kHealthPeriodMs);
    EXPECT_EQ(s.sent.size(), 2u);
    // The end sends the final counts before it says offline.
    p->Stop();
    ASSERT_EQ(s.sent.size(), 3u);
    EXPECT_EQ(s.sent.back().topic, "pl/3/health");
    ASSERT_EQ(s.last.size(), 1u);
    EXPECT_EQ(s.last[0].payload, "offline");
}

// The discovery of three stations: 27 + 35 + 39 configurations.
const std::vector<DiscoveredStation> kStations = {{2, kModelAi12, "KX-AI12", "Pump", ""},
                                                  {5, kModelDio32, "KX-DIO32", "Valves", ""},
                                                  {8, kModelAio24, "KX-AIO24", "Dosing", ""}};
constexpr std::size_t kDiscovery = 27 + 35 + 39;

PublishOptions Discovering(std::size_t queueLimit = MonitorPublisher::kQueueLimit) {
    PublishOptions options;
    options.discoveryPrefix = "homeassistant";
    options.queueLimit = queueLimit;
    return options;
}

bool IsDiscovery(const MqttMessage& m) {
    return m.topic.rfind("homeassistant/", 0) == 0;
}

TEST_F(PublisherTest, DiscoveryGoesFirstAtEveryConnectAndIsNeverDropped) {
    auto p = Make(Discovering(10));
    p->StartDiscovery(kStations, {});
    // Away at the start, for more states than the queue holds.
    for (long pass = 1; pass <= 30; ++pass)
        p->Publish(Reading(2, int(pass), pass), 0);
    EXPECT_EQ(p->Dropped(), 20);
    Connect();
    p->Poll(0);
    auto deliverAll = [&] {
        for (int i = 0; i < 200; ++i) {
            for (std::size_t k = 0; k < MonitorPublisher::kInFlightLimit; ++k)
                s.events->OnDelivered();
            p->Poll(0);
        }
    };
    deliverAll();
    // Every station's discovery, then the ten newest states.
    ASSERT_EQ(s.sent.size(), kDiscovery + 10);
    std::map<std::string, std::size_t> perStation;
    for (std::size_t i = 0; i < kDiscovery; ++i) {
        ASSERT_TRUE(IsDiscovery(s.sent[i])) << i << " " << s.sent[i].topic;
        EXPECT_TRUE(s.sent[i].retain);
        const std::string& t = s.sent[i].topic;
        const std::size_t node = t.find("/kelbridge_pl_") + 14;
        ++perStation[t.substr(node, t.find('/', node) - node)];
    }
    EXPECT_EQ(perStation, (std::map<std::string, std::size_t>{{"2", 27}, {"5", 35}, {"8", 39}}));
    EXPECT_NE(s.sent[kDiscovery].payload.find("\"pass\":21,"), std::string::npos);
    std::vector<std::string> notices = p->TakeNotices();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_NE(notices[0].find("is away and 10 state messages wait"), std::string::npos);
    EXPECT_EQ(notices[1], "publishing to the broker b:1883 under pl/; 20 state messages were "
                          "dropped while the broker was away");

    // Connected, with the acknowledgements held up: the queue overruns, and nothing says the
    // broker is away.
    for (long pass = 31; pass <= 150; ++pass)
        p->Publish(Reading(2, int(pass), pass), 0);
    notices = p->TakeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].find("away"), std::string::npos) << notices[0];
    EXPECT_NE(notices[0].find("slower than they come"), std::string::npos) << notices[0];

    // A reconnect: the discovery again, before the states that waited.
    Lose();
    s.sent.clear();
    Connect();
    p->Poll(0);
    deliverAll();
    ASSERT_EQ(s.sent.size(), kDiscovery + 10);
    for (std::size_t i = 0; i < s.sent.size(); ++i)
        EXPECT_EQ(IsDiscovery(s.sent[i]), i < kDiscovery) << i;
}

TEST_F(PublisherTest, AStationsFirmwareGoesOutOnceItAnswered) {
    auto p = Make(Discovering());
    p->StartDiscovery(kStations, {});
    Connect();
    p->Poll(0);
    for (std::size_t i = 0; i < kDiscovery; ++i)
        s.events->OnDelivered();
    p->Poll(0);
    ASSERT_EQ(s.sent.size(), kDiscovery);
    p->Describe(kStations[1]); // unchanged: nothing
    EXPECT_EQ(s.sent.size(), kDiscovery);
    DiscoveredStation answered = kStations[1];
    answered.firmware = "1.03";
    p->Describe(answered);
    ASSERT_EQ(s.sent.size(), kDiscovery + 35);
    EXPECT_NE(s.sent.back().payload.find("\"sw_version\":\"1.03\""), std::string::npos);
    EXPECT_NE(s.sent.back().topic.find("kelbridge_pl_5"), std::string::npos);
    // And at the next connect, as it is now.
    Lose();
    s.sent.clear();
    Connect();
    p->Poll(0);
    std::size_t withFirmware = 0;
    for (const MqttMessage& m : s.sent)
        withFirmware += m.payload.find("\"sw_version\":\"1.03\"") != std::string::npos;
    EXPECT_EQ(withFirmware, 35u);
}

TEST_F(PublisherTest, AStationGoneFromTheProjectIsEmptiedUntilItWentOutThenForgotten) {
    test::TempDir dir;
    PublishOptions options = Discovering();
    options.stateFolder = dir.Path();
    const DiscoveryRecord record(dir.Path(), "b:1883", "homeassistant", "pl");
    // An earlier run announced 2 as a KX-AI24, 5, and 7 (left out of this run, still in the
    // project).
    ASSERT_TRUE(record.Save({{2, kModelAi24}, {5, kModelDio32}, {7, kModelAi12}}));
    auto p = Make(options);
    p->StartDiscovery({kStations[0]}, {7}); // 2 is a KX-AI12 now; 5 is gone
    const std::vector<AnnouncedStation> pending = {
        {2, kModelAi12}, {2, kModelAi24}, {5, kModelDio32}, {7, kModelAi12}};
    EXPECT_EQ(record.Load(), pending);

    // 5's 35 configurations and the 24 that 2 had as a KX-AI24 only, emptied before the rest.
    const std::size_t emptied = 35 + 24;
    auto expectEmptiedFirst = [&] {
        ASSERT_EQ(s.sent.size(), emptied + 27);
        for (std::size_t i = 0; i < s.sent.size(); ++i) {
            EXPECT_EQ(s.sent[i].payload.empty(), i < emptied) << s.sent[i].topic;
            EXPECT_TRUE(s.sent[i].retain);
        }
        EXPECT_NE(s.sent[0].topic.find("/kelbridge_pl_2/CH13_avg/"), std::string::npos)
            << s.sent[0].topic;
    };
    Connect();
    p->Poll(0);
    expectEmptiedFirst();
    // Lost before they were taken: the record still names them, the next connect tries again.
    Lose();
    p->Poll(0);
    EXPECT_EQ(record.Load(), pending);
    s.sent.clear();
    Connect();
    p->Poll(0);
    expectEmptiedFirst();
    for (std::size_t i = 0; i < s.sent.size(); ++i)
        s.events->OnDelivered();
    p->Poll(0);
    EXPECT_EQ(record.Load(), (std::vector<AnnouncedStation>{{2, kModelAi12}, {7, kModelAi12}}));
    const std::vector<std::string> notices = p->TakeNotices();
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back(), "station 5 is no longer in the project: removed from Home Assistant");
    p->Poll(0);
    EXPECT_TRUE(p->TakeNotices().empty()); // told once

    // The next run has nothing to empty.
    auto q = Make(options);
    q->StartDiscovery({kStations[0]}, {7});
    Connect();
    q->Poll(0);
    EXPECT_EQ(s.sent.size(), 27u);
}

} // namespace
