#pragma once
// Home Assistant's MQTT discovery of the bridge's stations: retained configuration messages under
// a discovery prefix ("homeassistant") that describe each station as a device whose entities take
// their states from the bridge's own topics (PublishMessages.h).
//
//   DISCOVERY/<component>/<node>/<object>/config      node: kelbridge_<PrefixId(prefix)>_<station>
//
// Per station: a sensor per analog value or a binary sensor per digital point; "status", a sensor
// for the status word ("0x0005") with the word and its texts as attributes; "problem", a binary
// sensor (device class problem) that is on while the status word is not 0; "link", a diagnostic
// sensor for the link health: the median response in ms, with every count as an attribute. Each
// entity is unavailable while the bridge is offline, and all but the link health also while the
// station's last pass failed, so a dashboard never shows a value as live that was not read.
//
// An empty retained configuration removes an entity: DiscoveryTopics names a station's topics for
// that, when it is no longer in the project.

#include "publish/PublishMessages.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kel {

// A station as the discovery describes it: one device.
struct DiscoveredStation {
    int station = 0;
    std::uint16_t modelCode = 0;
    std::string model;
    std::string name;
    std::string firmware; // "1.03"; empty while it is not known (the module has not answered)

    bool operator==(const DiscoveredStation& o) const {
        return station == o.station && modelCode == o.modelCode && model == o.model &&
               name == o.name && firmware == o.firmware;
    }
    bool operator!=(const DiscoveredStation& o) const { return !(*this == o); }
};

// The program that publishes the discovery, as Home Assistant's origin block names it.
struct DiscoveryOrigin {
    std::string name = "Kelbridge";
    std::string version;    // the program's version
    std::string supportUrl; // empty: left out
};

// The topic prefix as a part of ids and topic levels, which keep to [A-Za-z0-9_-]: letters and
// digits as they are, '/' as '_', '-' as "--", '_' as "-_" and any other byte as '-' with two
// lowercase hex digits. No two prefixes give the same id: "plant/line1" gives plant_line1 and
// "plant_line1" plant-_line1.
std::string PrefixId(const std::string& prefix);

// "kelbridge_<PrefixId>_<station>": the device's identifier, the node level of its discovery
// topics and the beginning of its entities' unique ids.
std::string DiscoveryNode(const std::string& prefix, int station);

// The retained configuration messages of the station's entities.
std::vector<MqttMessage> DiscoveryMessages(const std::string& discoveryPrefix,
                                           const std::string& prefix,
                                           const DiscoveredStation& station,
                                           const DiscoveryOrigin& origin);

// The configuration topics DiscoveryMessages publishes for a station of the model, in its order.
std::vector<std::string> DiscoveryTopics(const std::string& discoveryPrefix,
                                         const std::string& prefix, int station,
                                         std::uint16_t modelCode);

} // namespace kel
