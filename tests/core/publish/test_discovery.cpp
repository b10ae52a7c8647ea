// The discovery's messages, ids and record, and the wording of a failed connect, without a
// broker (tests/sim/test_cli_publish.cpp checks the messages against Home Assistant's schema).

#include "publish/DiscoveryMessages.h"
#include "publish/DiscoveryRecord.h"
#include "publish/MqttFailures.h"

#include "data/StationTypes.h"

#include "LinkTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

using namespace kel;

namespace {

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

const DiscoveryOrigin kOrigin{"Kelbridge", "1.2.3", "https://support.example/kelbridge"};

TEST(DiscoveryMessagesTest, ADevicePerStationWithItsValuesStatusProblemAndLinkHealth) {
    const DiscoveredStation s{4, kModelAio24, "KX-AIO24", "Dosing", "1.03"};
    const std::vector<MqttMessage> m = DiscoveryMessages("homeassistant", "plant/l3", s, kOrigin);
    ASSERT_EQ(m.size(), 39u); // 12 inputs averaged and current, 12 outputs; status, problem, link
    EXPECT_EQ(m[0].topic, "homeassistant/sensor/kelbridge_plant_l3_4/CH1_avg/config");
    EXPECT_EQ(m[35].topic, "homeassistant/sensor/kelbridge_plant_l3_4/OUT12/config");
    EXPECT_EQ(DiscoveryTopics("homeassistant", "plant/l3", 4, kModelAio24).size(), m.size());
    const std::string device =
        "\"device\":{\"identifiers\":[\"kelbridge_plant_l3_4\"],\"name\":\"Dosing (4)\","
        "\"model\":\"KX-AIO24\",\"manufacturer\":\"Halvex\",\"sw_version\":\"1.03\"},"
        "\"origin\":{\"name\":\"Kelbridge\",\"sw_version\":\"1.2.3\","
        "\"support_url\":\"https://support.example/kelbridge\"}}";
    const std::string reads =
        "\"availability_mode\":\"all\",\"availability\":[{\"topic\":\"plant/l3/availability\"},"
        "{\"topic\":\"plant/l3/4/state\",\"value_template\":\"{{ 'online' if value_json.ok else "
        "'offline' }}\"}]";
    struct Expected {
        std::size_t at;
        const char* topic;
        std::vector<std::string> parts;
    };
    const Expected expected[] = {
        {0,
         "homeassistant/sensor/kelbridge_plant_l3_4/CH1_avg/config",
         {"{\"name\":\"CH1.avg\",\"unique_id\":\"kelbridge_plant_l3_4_CH1_avg\","
          "\"default_entity_id\":\"sensor.kelbridge_plant_l3_4_ch1_avg\","
          "\"state_topic\":\"plant/l3/4/state\","
          "\"value_template\":\"{{ value_json['values']['CH1.avg'] if value_json.ok else None "
          "}}\",\"state_class\":\"measurement\",",
          reads, device}},
        {36,
         "homeassistant/sensor/kelbridge_plant_l3_4/status/config",
         {"\"value_template\":\"{{ value_json.status.hex if value_json.ok else None }}\","
          "\"json_attributes_topic\":\"plant/l3/4/state\",\"json_attributes_template\":\"{{ "
          "(value_json.status if value_json.ok else {}) | tojson }}\"",
          reads, device}},
        {37,
         "homeassistant/binary_sensor/kelbridge_plant_l3_4/problem/config",
         {"\"default_entity_id\":\"binary_sensor.kelbridge_plant_l3_4_problem\"",
          "\"value_template\":\"{{ ('ON' if value_json.status.word != 0 else 'OFF') if "
          "value_json.ok else None }}\",\"device_class\":\"problem\",",
          reads, device}},
        // Available whenever the bridge is: the link matters most while the station fails.
        {38,
         "homeassistant/sensor/kelbridge_plant_l3_4/link/config",
         {"\"state_topic\":\"plant/l3/4/health\",\"value_template\":\"{{ "
          "value_json.median_response_ms }}\",\"unit_of_measurement\":\"ms\","
          "\"device_class\":\"duration\",\"state_class\":\"measurement\","
          "\"entity_category\":\"diagnostic\",\"json_attributes_topic\":\"plant/l3/4/health\","
          "\"availability\":[{\"topic\":\"plant/l3/availability\"}],",
          device}},
    };
    for (const Expected& e : expected) {
        EXPECT_EQ(m[e.at].topic, e.topic);
        EXPECT_TRUE(m[e.at].retain);
        for (const std::string& part : e.parts)
            EXPECT_TRUE(Has(m[e.at].payload, part)) << part << "\n" << m[e.at].payload;
    }
    for (const MqttMessage& message : m)
        EXPECT_FALSE(Has(message.payload, "object_id")) << message.payload;

    // A digital station: a binary sensor per point; no firmware known yet, so none said.
    const DiscoveredStation d{9, kModelDio32, "KX-DIO32", "", ""};
    const std::vector<MqttMessage> digital = DiscoveryMessages("ha", "k", d, {"Kelbridge", "", ""});
    ASSERT_EQ(digital.size(), 35u);
    EXPECT_EQ(digital[16].topic, "ha/binary_sensor/kelbridge_k_9/Y0/config");
    EXPECT_TRUE(Has(digital[16].payload, "'ON' if value_json['values']['Y0'] == 1 else 'OFF'"));
    EXPECT_TRUE(Has(digital[16].payload, "\"name\":\"KX-DIO32 (9)\""));
    EXPECT_TRUE(Has(digital[16].payload, "\"origin\":{\"name\":\"Kelbridge\"}"));
    EXPECT_FALSE(Has(digital[16].payload, "sw_version"));
    std::vector<std::string> topics;
    for (const MqttMessage& message : digital)
        topics.push_back(message.topic);
    EXPECT_EQ(DiscoveryTopics("ha", "k", 9, kModelDio32), topics);
}

TEST(DiscoveryMessagesTest, NoTwoPrefixesShareAnId) {
    // The common forms keep the ids they had; what the old ids mixed up now differs.
    const std::pair<const char*, const char*> forms[] = {
        {"plant/line1", "plant_line1"},
        {"plant_line1", "plant-_line1"},
        {"plant-line1", "plant--line1"},
        {"Plant/Line 1", "Plant_Line-201"},
        {"h\xC3\xA4gen", "h-c3-a4gen"},
        {"a.b", "a-2eb"},
        {"a/_b", "a_-_b"},
        {"a_/b", "a-__b"},
    };
    for (const auto& [prefix, id] : forms)
        EXPECT_EQ(PrefixId(prefix), id) << prefix;
    EXPECT_EQ(DiscoveryNode("plant/line1", 7), "kelbridge_plant_line1_7");

    // Every prefix of up to four characters from those that need care: all ids differ.
    const std::string alphabet = "a1/_-.";
    std::map<std::string, std::string> seen;
    std::vector<std::string> prefixes = {""};
    for (int length = 1; length <= 4; ++length) {
        std::vector<std::string> longer;
        for (const std::string& p : prefixes)
            for (char c : alphabet)
                longer.push_back(p + c);
        for (const std::string& p : longer) {
            const auto [at, fresh] = seen.emplace(PrefixId(p), p);
            EXPECT_TRUE(fresh) << "'" << p << "' and '" << at->second << "' give " << at->first;
            for (char c : at->first)
                ASSERT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')
                    << at->first;
        }
        prefixes = std::move(longer);
    }
}

TEST(DiscoveryRecordTest, KeepsItsStationsAndTrustsNoFileThatIsNotItsOwn) {
    test::TempDir dir;
    const DiscoveryRecord record(dir.Path() / "state", "broker:1883", "homeassistant", "plant/l3");
    EXPECT_TRUE(record.Load().empty()); // none yet
    ASSERT_TRUE(record.Save({{5, kModelDio32}, {2, kModelAi12}, {5, kModelDio32}}));
    const std::vector<AnnouncedStation> both = {{2, kModelAi12}, {5, kModelDio32}};
    EXPECT_EQ(record.Load(), both);

    // Another broker or prefix keeps a record of its own.
    const DiscoveryRecord other(dir.Path() / "state", "broker:1883", "homeassistant", "plant_l3");
    EXPECT_NE(other.File(), record.File());
    EXPECT_TRUE(other.Load().empty());

    // A file of another form is no record: nothing it names is ever emptied.
    const std::string head = "# Kelbridge: stations whose Home Assistant discovery was published\n"
                             "broker broker:1883\ndiscovery homeassistant\nprefix plant/l3\n";
    const std::string bad[] = {
        head + "station 2 200\nstation 9\n",
        head + "station 300 200\n",
        head + "station 2 200000\n",
        head + "station ../2 200\n",
        head + "station -2 200\n",
        "# Kelbridge: stations whose Home Assistant discovery was published\n"
        "broker elsewhere:1883\ndiscovery homeassistant\nprefix plant/l3\nstation 2 200\n",
        "station 2 200\n",
    };
    for (const std::string& text : bad) {
        std::ofstream(record.File(), std::ios::binary) << text;
        EXPECT_TRUE(record.Load().empty()) << text;
    }
    std::ofstream(record.File(), std::ios::binary) << head << "station 31 201\n";
    EXPECT_EQ(record.Load(), (std::vector<AnnouncedStation>{{31, kModelAi24}}));
}

TEST(MqttFailuresTest, ARefusedLoginAndATlsFailureSayWhatWentWrong) {
    const std::pair<int, const char*> codes[] = {
        {4, "bad user name or password"},
        {5, "not authorised"},
        {0x86, "bad user name or password"},
        {0x87, "not authorised"},
        {0x8C, "bad authentication method"},
        // Not the login: a broker unavailable or restarting, a client id it does not take.
        {1, ""},
        {2, ""},
        {3, ""},
        {0x88, ""},
    };
    for (const auto& [code, cause] : codes)
        EXPECT_EQ(LoginRefusalCause(code), cause) << code;

    const std::pair<const char*, const char*> tls[] = {
        {"OpenSSL Error[0]: error:0A000126:SSL routines::unexpected eof while reading",
         "the broker at b:8883 does not speak TLS"},
        {"OpenSSL Error[0]: error:0A00010B:SSL routines::wrong version number",
         "the broker at b:8883 does not speak TLS"},
        {"OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed",
         "TLS failed: the broker's certificate does not check against the CA"},
        {"OpenSSL Error[0]: error:0A000410:SSL routines::sslv3 alert handshake failure",
         "TLS failed: OpenSSL Error[0]: error:0A000410:SSL routines::sslv3 alert handshake"},
        {"", "TLS failed"},
    };
    for (const auto& [error, text] : tls)
        EXPECT_EQ(TlsFailureText(error, "b:8883").rfind(text, 0), 0u)
            << TlsFailureText(error, "b:8883");
}

} // namespace
