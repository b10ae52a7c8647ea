#pragma once
// Which stations' discovery the bridge published to a broker, kept in a file of the bridge's state
// folder, so that a station gone from the project since an earlier run gets empty configurations,
// which remove it from Home Assistant. A file of the bridge rather than a retained message on the
// broker: a broker that keeps no retained messages across a restart would lose the record exactly
// while Home Assistant still shows the station, and reading it back at every connect would mean
// waiting for a message that may never come.
//
// One file per broker, discovery prefix and topic prefix, FOLDER/ha-discovery-<hash>.txt:
//
//   # Kelbridge: stations whose Home Assistant discovery was published
//   broker 127.0.0.1:1883
//   discovery homeassistant
//   prefix plant/line3
//   station 2 200
//   station 5 100
//
// (station number, then the model's code, whose entities make the topics). The file is outside
// input: one whose head names another broker or prefix (a hash shared by chance), or that has a
// line of another form, is no record at all, so nothing it says is ever emptied.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kel {

struct AnnouncedStation {
    int station = 0;
    std::uint16_t modelCode = 0;

    bool operator==(const AnnouncedStation& o) const {
        return station == o.station && modelCode == o.modelCode;
    }
    bool operator<(const AnnouncedStation& o) const {
        return station != o.station ? station < o.station : modelCode < o.modelCode;
    }
};

class DiscoveryRecord {
public:
    DiscoveryRecord() = default; // keeps nothing
    DiscoveryRecord(const std::filesystem::path& folder, std::string broker,
                    std::string discoveryPrefix, std::string prefix);

    bool Kept() const { return !m_file.empty(); }
    const std::filesystem::path& File() const { return m_file; }

    // What the file says; empty when there is none or it is not this record's.
    std::vector<AnnouncedStation> Load() const;
    // Replaces the file atomically; false when it could not be written.
    bool Save(std::vector<AnnouncedStation> stations) const;

private:
    std::filesystem::path m_file;
    std::string m_broker;
    std::string m_discoveryPrefix;
    std::string m_prefix;
};

} // namespace kel
