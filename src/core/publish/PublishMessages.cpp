/*
 * Builds the bridge's published payloads from a station's data object: ReadingOf or
 * FailedReadingOf fills a StationReading, SameState compares two readings by what they would
 * publish, and StateJson and HealthJson write the JSON for the topics that AvailabilityTopic,
 * StateTopic and HealthTopic name from the prefix. Every time stamp goes through IsoUtcTimeStamp,
 * which turns milliseconds into a UTC date with its own day arithmetic. The functions keep no
 * state between calls, so they run without a broker or a clock.
 */
#include "publish/PublishMessages.h"

#include "data/CQorDataBase.h"
#include "data/StationTypes.h"
#include "workflow/OutputFormat.h"
#include "workflow/StationTexts.h"

#include <cstdio>

namespace kel {

namespace {

// Civil date of a day count since 1970-01-01 (proleptic Gregorian), so UTC needs no gmtime and
// no platform's variant of it.
void CivilFromDays(std::int64_t z, int& y, unsigned& m, unsigned& d) {
    // Counting days from 0000-03-01 puts the leap day at the end of each counted year; 719468 days
    // lie between that day and 1970-01-01, so z=0 becomes 719468.
    z += 719468;
    // 146097 days make one 400-year era; the shift rounds negative day counts down so that doe
    // stays in 0..146096. For z=719468, era is 4 and doe is 135080.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The year within the era, with the 4-, 100- and 400-year leap rules taken out: doe 135080
    // gives yoe 369, then doy 306 (the day of the March-based year), mp 10 and d 1.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // mp counts months from March, so 10 and 11 are January and February of the next civil year;
    // the worked values give month 1 and year 369+1600+1=1970, that is 1970-01-01.
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

std::string Number(double ms) {
    return OutputValue(ms).Plain();
}

// Only the kModelDio32 model counts as digital here.
bool IsDigital(std::uint16_t modelCode) {
    return modelCode == kModelDio32;
}

} // namespace

std::string IsoUtcTimeStamp(std::int64_t msSinceEpoch) {
    // Division truncates toward zero, so a time before the epoch leaves a negative remainder;
    // moving it into the previous day keeps msOfDay in 0..86399999. For -1 ms: days -1 and msOfDay
    // 86399999, giving 1969-12-31T23:59:59.999Z.
    std::int64_t days = msSinceEpoch / 86400000;
    std::int64_t msOfDay = msSinceEpoch % 86400000;
    if (msOfDay < 0) {
        msOfDay += 86400000;
        --days;
    }
    int y = 0;
    unsigned m = 0;
    unsigned d = 0;
    CivilFromDays(days, y, m, d);
    const int ms = static_cast<int>(msOfDay % 1000);
    const int s = static_cast<int>(msOfDay / 1000);
    // snprintf cuts the text at the buffer's end rather than writing past it.
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", y, m, d, s / 3600,
                  s / 60 % 60, s % 60, ms);
    return text;
}

namespace {

// What every reading of a station says, whether the pass read it or not.
StationReading ReadingHead(const CQorDataBase* station, const std::string& name, long pass,
                           std::int64_t timeMs) {
    // The head takes number, model and name from the data object and the time and pass from the
    // caller; ok stays true until FailedReadingOf clears it.
    StationReading r;
    r.timeMs = timeMs;
    r.pass = pass;
    r.station = station->m_nStation;
    r.modelCode = station->m_nModel;
    r.model = station->GetModelName();
    r.name = name;
    return r;
}

} // namespace

StationReading ReadingOf(const CQorDataBase* station, const std::string& name, long pass,
                         std::int64_t timeMs, const PieLang::PieLocalizer& loc) {
    StationReading r = ReadingHead(station, name, pass, timeMs);
    r.values = MonitorValuesOf(station);
    // The page shows a digital point as "1: ON" for 1 and "0: OFF" for anything else.
    if (IsDigital(station->m_nModel))
        for (MonitorValue& v : r.values)
            v.value = v.value == 1 ? 1 : 0;
    r.status = StatusWordOf(station);
    r.statusTexts = StatusTexts(station, loc);
    return r;
}

StationReading FailedReadingOf(const CQorDataBase* station, const std::string& name, long pass,
                               std::int64_t timeMs, const std::string& reason) {
    // A failed reading carries no values, status word or texts, so StateJson cannot publish
    // anything left from an earlier pass.
    StationReading r = ReadingHead(station, name, pass, timeMs);
    r.ok = false;
    r.reason = reason;
    return r;
}

// Time, pass, station, model, name and the status texts are left out; values are compared pair by
// pair in order, so the same values in another order count as a different state.
bool SameState(const StationReading& a, const StationReading& b) {
    if (a.ok != b.ok || a.reason != b.reason || a.status != b.status ||
        a.values.size() != b.values.size())
        return false;
    for (std::size_t i = 0; i < a.values.size(); ++i)
        if (a.values[i].value != b.values[i].value || a.values[i].name != b.values[i].name)
            return false;
    return true;
}

std::string AvailabilityTopic(const std::string& prefix) {
    return prefix + "/availability";
}

std::string StateTopic(const std::string& prefix, int station) {
    return prefix + "/" + std::to_string(station) + "/state";
}

std::string HealthTopic(const std::string& prefix, int station) {
    return prefix + "/" + std::to_string(station) + "/health";
}

std::string StateJson(const StationReading& r) {
    // Every string goes through JsonString and every number is written bare; a failed reading ends
    // right after its reason, with no values or status object.
    std::string j = "{\"time\":" + JsonString(IsoUtcTimeStamp(r.timeMs)) +
                    ",\"pass\":" + std::to_string(r.pass) +
                    ",\"station\":" + std::to_string(r.station) +
                    ",\"model\":" + JsonString(r.model) + ",\"name\":" + JsonString(r.name);
    if (!r.ok)
        return j + ",\"ok\":false,\"reason\":" + JsonString(r.reason) + "}";
    j += ",\"ok\":true,\"values\":{";
    for (std::size_t i = 0; i < r.values.size(); ++i)
        j +=
            (i ? "," : "") + JsonString(r.values[i].name) + ":" + std::to_string(r.values[i].value);
    j += "},\"status\":{\"word\":" + std::to_string(r.status) +
         ",\"hex\":" + JsonString(StatusWordHex(r.status)) + ",\"texts\":[";
    for (std::size_t i = 0; i < r.statusTexts.size(); ++i)
        j += (i ? "," : "") + JsonString(r.statusTexts[i]);
    return j + "]}}";
}

std::string HealthJson(int station, const StationHealth& h, std::int64_t timeMs) {
    // A negative response time is published as JSON null instead of a number.
    auto ms = [](double v) { return v < 0 ? std::string("null") : Number(v); };
    // last_failure is null unless lastFailureMs is above zero; failures and troubled come from
    // h.Failures() and h.Troubled(), not from stored fields.
    return "{\"time\":" + JsonString(IsoUtcTimeStamp(timeMs)) +
           ",\"station\":" + std::to_string(station) +
           ",\"transactions\":" + std::to_string(h.transactions) +
           ",\"failures\":" + std::to_string(h.Failures()) +
           ",\"timeouts\":" + std::to_string(h.timeouts) +
           ",\"checksums\":" + std::to_string(h.checksums) +
           ",\"exceptions\":" + std::to_string(h.exceptions) +
           ",\"others\":" + std::to_string(h.others) +
           ",\"echo_faults\":" + std::to_string(h.lineFaults) +
           ",\"noise_bytes\":" + std::to_string(h.noiseBytes) +
           ",\"foreign_frames\":" + std::to_string(h.foreignFrames) +
           ",\"recent_attempts\":" + std::to_string(h.recentAttempts) +
           ",\"recent_failures\":" + std::to_string(h.recentFailures) +
           ",\"troubled\":" + (h.Troubled() ? "true" : "false") +
           ",\"last_response_ms\":" + ms(h.lastResponseMs) +
           ",\"median_response_ms\":" + ms(h.medianResponseMs) + ",\"last_failure\":" +
           (h.lastFailureMs > 0 ? JsonString(IsoUtcTimeStamp(h.lastFailureMs)) : "null") + "}";
}

} // namespace kel
