/*
 * Builds the retained Home Assistant discovery configurations for one station, and the list of
 * their topics, from the model's value names plus three fixed entities. EntitiesOf fixes the
 * entities and their order, and both DiscoveryMessages and DiscoveryTopics walk that list, so the
 * topics a withdrawal empties are the ones a publish wrote. Each payload is a JSON object
 * assembled as text, with its strings quoted by JsonString, and its templates read the station's
 * state or health topic. The device and origin blocks are built once per call and repeated in
 * every entity.
 */
#include "publish/DiscoveryMessages.h"

#include "data/StationTypes.h"
#include "workflow/MonitorValues.h"
#include "workflow/OutputFormat.h"

#include <cctype>

namespace kel {

namespace {

bool IsDigital(std::uint16_t modelCode) {
    return modelCode == kModelDio32;
}

// A value name as a topic level: "CH1.avg" gives CH1_avg. The names are the modules' own, of
// letters, digits and dots, so this needs no escaping to stay apart.
std::string ObjectId(const std::string& value) {
    std::string id;
    for (unsigned char c : value)
        id += (std::isalnum(c) || c == '-') ? static_cast<char>(c) : '_';
    return id;
}

// The object part of an entity id as Home Assistant accepts one: lower-case letters, digits and
// single '_' between them.
std::string EntitySlug(const std::string& text) {
    std::string slug;
    // Each run of other characters, including any byte above 0x7F, becomes a single '_', and a
    // leading run adds none: "kelbridge_plant/line3_2_CH1_avg" gives
    // "kelbridge_plant_line3_2_ch1_avg".
    for (unsigned char c : text) {
        if (std::isalnum(c) && c < 0x80)
            slug += static_cast<char>(std::tolower(c));
        else if (!slug.empty() && slug.back() != '_')
            slug += '_';
    }
    while (!slug.empty() && slug.back() == '_')
        slug.pop_back();
    return slug;
}

enum class EntityKind { kValue, kStatus, kProblem, kLink };

struct Entity {
    const char* component;
    std::string object; // the topic level and the end of the unique id
    std::string name;
    EntityKind kind;
};

// Every entity of a station of the model, the values in the model's order first.
std::vector<Entity> EntitiesOf(std::uint16_t modelCode) {
    // The fixed status, problem and link entities follow the values, so for any model they are the
    // last three topics of DiscoveryTopics' list.
    const bool digital = IsDigital(modelCode);
    std::vector<Entity> entities;
    for (const std::string& value : MonitorValueNames(modelCode))
        entities.push_back(
            {digital ? "binary_sensor" : "sensor", ObjectId(value), value, EntityKind::kValue});
    entities.push_back({"sensor", "status", "Status word", EntityKind::kStatus});
    entities.push_back({"binary_sensor", "problem", "Problem", EntityKind::kProblem});
    entities.push_back({"sensor", "link", "Link response", EntityKind::kLink});
    return entities;
}

std::string ConfigTopic(const std::string& discoveryPrefix, const std::string& node,
                        const Entity& e) {
    // With discovery prefix "homeassistant", node kelbridge_plant_line3_2 and the status entity,
    // this gives homeassistant/sensor/kelbridge_plant_line3_2/status/config.
    return discoveryPrefix + "/" + e.component + "/" + node + "/" + e.object + "/config";
}

} // namespace

std::string PrefixId(const std::string& prefix) {
    static const char* const kHex = "0123456789abcdef";
    std::string id;
    for (unsigned char c : prefix) {
        if (c < 0x80 && std::isalnum(c)) {
            id += static_cast<char>(c);
        } else if (c == '/') {
            id += '_';
        } else if (c == '-') {
            id += "--";
        } else if (c == '_') {
            id += "-_";
        } else {
            id += '-';
            // The high nibble comes first, then the low one: byte 0xC3 gives "-c3".
            id += kHex[c >> 4];
            id += kHex[c & 0xF];
        }
    }
    return id;
}

std::string DiscoveryNode(const std::string& prefix, int station) {
    return "kelbridge_" + PrefixId(prefix) + "_" + std::to_string(station);
}

std::vector<std::string> DiscoveryTopics(const std::string& discoveryPrefix,
                                         const std::string& prefix, int station,
                                         std::uint16_t modelCode) {
    const std::string node = DiscoveryNode(prefix, station);
    std::vector<std::string> topics;
    for (const Entity& e : EntitiesOf(modelCode))
        topics.push_back(ConfigTopic(discoveryPrefix, node, e));
    return topics;
}

std::vector<MqttMessage> DiscoveryMessages(const std::string& discoveryPrefix,
                                           const std::string& prefix, const DiscoveredStation& s,
                                           const DiscoveryOrigin& origin) {
    const std::string node = DiscoveryNode(prefix, s.station);
    const std::string stateTopic = StateTopic(prefix, s.station);
    // Unlike node, this uses the raw prefix. EntitySlug folds it to lower case and '_' runs, so it
    // shapes only the suggested entity id; the unique id is built on node.
    const std::string entityBase = "kelbridge_" + prefix + "_" + std::to_string(s.station) + "_";
    // The device name falls back to the model when the station has no name: model "M" at station 5
    // gives "M (5)". sw_version is left out until the firmware is known.
    std::string device =
        "{\"identifiers\":[" + JsonString(node) + "],\"name\":" +
        JsonString((s.name.empty() ? s.model : s.name) + " (" + std::to_string(s.station) + ")") +
        ",\"model\":" + JsonString(s.model) + ",\"manufacturer\":\"Halvex\"";
    if (!s.firmware.empty())
        device += ",\"sw_version\":" + JsonString(s.firmware);
    device += "}";
    std::string originJson = "{\"name\":" + JsonString(origin.name);
    if (!origin.version.empty())
        originJson += ",\"sw_version\":" + JsonString(origin.version);
    if (!origin.supportUrl.empty())
        originJson += ",\"support_url\":" + JsonString(origin.supportUrl);
    originJson += "}";
    // This is the bridge's availability topic alone, with the default online/offline payloads; the
    // link entity uses only this.
    const std::string bridgeOnline = "{\"topic\":" + JsonString(AvailabilityTopic(prefix)) + "}";
    // Unavailable while the bridge is offline or the station's last pass failed.
    const std::string readAvailability =
        "\"availability_mode\":\"all\",\"availability\":[" + bridgeOnline +
        ",{\"topic\":" + JsonString(stateTopic) +
        ",\"value_template\":\"{{ 'online' if value_json.ok else 'offline' }}\"}]";

    std::vector<MqttMessage> messages;
    for (const Entity& e : EntitiesOf(s.modelCode)) {
        const std::string id = node + "_" + e.object;
        std::string p =
            "{\"name\":" + JsonString(e.name) + ",\"unique_id\":" + JsonString(id) +
            ",\"default_entity_id\":" +
            JsonString(std::string(e.component) + "." + EntitySlug(entityBase + e.object)) +
            ",\"state_topic\":";
        // A failed pass carries no values: "None" makes the state unknown instead of an error.
        switch (e.kind) {
        case EntityKind::kValue: {
            // The template indexes the state's values object by the value's own name, such as
            // values['CH1.avg'], not by its ObjectId.
            const std::string field = "value_json['values']['" + e.name + "']";
            p += JsonString(stateTopic) + ",\"value_template\":";
            // A digital point reads 1 as ON and anything else as OFF. Analog values also get
            // state_class measurement, so Home Assistant keeps statistics of them.
            if (IsDigital(s.modelCode))
                p += JsonString("{{ ('ON' if " + field +
                                " == 1 else 'OFF') if value_json.ok else None }}");
            else
                p += JsonString("{{ " + field + " if value_json.ok else None }}") +
                     ",\"state_class\":\"measurement\"";
            p += "," + readAvailability;
            break;
        }
        case EntityKind::kStatus:
            // The state is the status word's hex text. The attributes template falls back to an
            // empty object on a failed pass, so tojson always gets a mapping.
            p += JsonString(stateTopic) +
                 ",\"value_template\":\"{{ value_json.status.hex if value_json.ok else None }}\","
                 "\"json_attributes_topic\":" +
                 JsonString(stateTopic) +
                 ",\"json_attributes_template\":\"{{ (value_json.status if value_json.ok else "
                 "{}) | tojson }}\"," +
                 readAvailability;
            break;
        case EntityKind::kProblem:
            p += JsonString(stateTopic) +
                 ",\"value_template\":\"{{ ('ON' if value_json.status.word != 0 else 'OFF') if "
                 "value_json.ok else None }}\",\"device_class\":\"problem\"," +
                 readAvailability;
            break;
        case EntityKind::kLink: {
            // The link's health matters most while the station does not answer: available
            // whenever the bridge is.
            const std::string healthTopic = HealthTopic(prefix, s.station);
            p += JsonString(healthTopic) +
                 ",\"value_template\":\"{{ value_json.median_response_ms }}\","
                 "\"unit_of_measurement\":\"ms\",\"device_class\":\"duration\","
                 "\"state_class\":\"measurement\",\"entity_category\":\"diagnostic\","
                 "\"json_attributes_topic\":" +
                 JsonString(healthTopic) + ",\"availability\":[" + bridgeOnline + "]";
            break;
        }
        }
        // The device and origin blocks close the object. Each message is retained so Home
        // Assistant finds it after its own restart; its qos is left for the caller to set.
        p += ",\"device\":" + device + ",\"origin\":" + originJson + "}";
        MqttMessage m;
        m.topic = ConfigTopic(discoveryPrefix, node, e);
        m.payload = std::move(p);
        m.retain = true;
        messages.push_back(std::move(m));
    }
    return messages;
}

} // namespace kel
