#pragma once
// What the bridge publishes, built without a broker: the topics under the prefix and their JSON.
//
//   PREFIX/availability     "online" / "offline" (also the last will)
//   PREFIX/<station>/state  one object per monitor pass:
//       {"time":"2026-12-14T09:30:00.125Z","pass":3,"station":2,"model":"KX-AI12",
//        "name":"Pump 1","ok":true,"values":{"CH1.avg":812,...},
//        "status":{"word":5,"hex":"0x0005","texts":["...","..."]}}
//     a pass that failed: {"time":...,"name":...,"ok":false,"reason":"no reply"} and nothing
//     of the earlier values, which would look live to whoever reads them.
//   PREFIX/<station>/health the link health counts and response times (ms) of the station
//
// Values are named and shown as on the monitor page: analog samples and outputs as the module's
// digital values, digital points as 1 (ON) or 0 (OFF). The modules know no engineering unit (a
// channel's zero and full-scale values map its range onto numbers), so no value has one.
// Times are UTC, ISO 8601 with milliseconds.

#include "link/LinkHealth.h"
#include "workflow/MonitorValues.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kel {

class CQorDataBase;
namespace PieLang {
class PieLocalizer;
}

struct MqttMessage {
    std::string topic;
    std::string payload;
    int qos = 0;
    bool retain = false;
};

// "2026-12-14T09:30:00.125Z" for ms since the epoch.
std::string IsoUtcTimeStamp(std::int64_t msSinceEpoch);

// One station after one monitor pass.
struct StationReading {
    std::int64_t timeMs = 0; // since the epoch
    long pass = 0;
    int station = 0;
    std::uint16_t modelCode = 0;
    std::string model; // "KX-AI12"
    std::string name;  // the site's name in the project
    bool ok = true;
    std::string reason; // why the pass failed, when !ok
    std::vector<MonitorValue> values;
    std::uint16_t status = 0;
    std::vector<std::string> statusTexts;
};

// The reading of a station whose pass went through (its values as the data object holds them)
// and of one whose pass failed.
StationReading ReadingOf(const CQorDataBase* station, const std::string& name, long pass,
                         std::int64_t timeMs, const PieLang::PieLocalizer& loc);
StationReading FailedReadingOf(const CQorDataBase* station, const std::string& name, long pass,
                               std::int64_t timeMs, const std::string& reason);

// Readings that publish the same state: the same outcome, values and status word (time and
// pass aside).
bool SameState(const StationReading& a, const StationReading& b);

std::string AvailabilityTopic(const std::string& prefix);
std::string StateTopic(const std::string& prefix, int station);
std::string HealthTopic(const std::string& prefix, int station);

std::string StateJson(const StationReading& reading);
std::string HealthJson(int station, const StationHealth& health, std::int64_t timeMs);

} // namespace kel
