/*
 * Builds the localized texts the station workflows show and record: a station's label, the decoded
 * status word as a list or as one line, the device error report, ISO and report time stamps, and
 * the module identity and wrong-model messages. Every status-word text goes through StatusWordOf,
 * which reads the word from whichever of the two data classes the station is. StatusTexts then
 * decodes it, and both the error report and the joined line reuse it. Language texts are looked up
 * by key in the localizer and filled by FormatText.
 */
#include "workflow/StationTexts.h"

#include "data/CKelADData.h"
#include "data/CKelIOData.h"
#include "engine/CommandReport.h"
#include "i18n/FormatText.h"
#include "i18n/PieLocalizer.h"
#include "project/CProjMana.h"

#include <chrono>
#include <cstdio>

namespace kel {

namespace {

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
    // The year is counted from March, so January and February belong to the year before and the
    // leap day is the last day of the year; 1970-01-01 becomes year 1969, month offset 10.
    y -= m <= 2;
    // Floor division for negative years, so that each 400-year era starts at a multiple of 400.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year: for January, (153 * 10 + 2) / 5 = 306 days after March 1.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01: era 4, yoe 369, doy 306, doe 369*365 + 92 - 3 + 306 = 135080, and 4*146097 +
    // 135080 - 719468 = 0.
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// How far local time is ahead of UTC at `when`, in seconds: the local calendar time read as if it
// were UTC, less the moment itself. Daylight saving time included; no tm_gmtoff or "%z", which
// not every C library has.
long long UtcOffsetSeconds(std::time_t when, const std::tm& local) {
    const long long asUtc =
        DaysFromCivil(local.tm_year + 1900LL, static_cast<unsigned>(local.tm_mon + 1),
                      static_cast<unsigned>(local.tm_mday)) *
            86400 +
        local.tm_hour * 3600LL + local.tm_min * 60LL + local.tm_sec;
    // For a zone 8 hours east, local 09:30 read as UTC lies 28800 s after the moment, so the
    // result is 28800; west of UTC it is negative.
    return asUtc - static_cast<long long>(when);
}

// Texts of the bits of an analog station's status word, bit 0 first.
const char* const kAnalogBitKeys[] = {
    "ad-conv-failed",  "dev-input-over",   "dev-ntc-noaccess", "sample-avg-over",
    "dev-no-extinput", "dev-no-extoutput", "bfm-access-error",
};

} // namespace

std::string TipText(const PieLang::PieLocalizer& loc, const char* key) {
    return loc.GetTipString(key);
}

std::string TipText(const PieLang::PieLocalizer& loc, const char* key, int number) {
    return FormatText(loc.GetTipString(key), {number});
}

std::string StationLabelOf(const CProjMana* project, const CQorDataBase* station,
                           const PieLang::PieLocalizer& loc) {
    if (!station)
        return {};
    // Without a project, or without a site for the number, the name stays empty and falls back to
    // the localized "site" text.
    const structSiteProp* site = project ? project->SiteOf(station->m_nStation) : nullptr;
    std::string name = site ? site->Name : std::string();
    if (name.empty())
        name = loc.GetSpeString("site");
    // A site named "Tank" at station 3 gives "Tank(3)(" followed by the station's model name and
    // ")".
    return FormatText("%s(%d)(%s)",
                      {name, static_cast<int>(station->m_nStation), station->GetModelName()});
}

std::uint16_t StatusWordOf(const CQorDataBase* station) {
    // A null station fails both casts and yields 0, which every caller here treats as no error.
    if (const auto* ad = dynamic_cast<const CKelADData*>(station))
        return ad->m_status;
    if (const auto* io = dynamic_cast<const CKelIOData*>(station))
        return io->m_status;
    return 0;
}

std::vector<std::string> StatusTexts(const CQorDataBase* station,
                                     const PieLang::PieLocalizer& loc) {
    return station ? StatusTexts(station->m_nModel, StatusWordOf(station), loc)
                   : std::vector<std::string>();
}

std::vector<std::string> StatusTexts(std::uint16_t model, std::uint16_t status,
                                     const PieLang::PieLocalizer& loc) {
    std::vector<std::string> texts;
    if (status == 0)
        return texts;
    // A digital module's word is not decoded bit by bit: any non-zero value gives the single
    // access-error text.
    if (model == kModelDio32) {
        texts.push_back(loc.GetTipString("bfm-access-error"));
        return texts;
    }
    // Only bits 0 to 6 have texts: 0x0005 gives the texts of "ad-conv-failed" and
    // "dev-ntc-noaccess", and set bits above 6 add nothing.
    for (int bit = 0; bit < 7; ++bit)
        if (status & (1u << bit))
            texts.push_back(loc.GetTipString(kAnalogBitKeys[bit]));
    return texts;
}

std::vector<std::string> DeviceErrorReport(const CQorDataBase* station, const std::string& label,
                                           const std::string& time,
                                           const PieLang::PieLocalizer& loc) {
    // A null station or a zero word gives no report at all, not even the time line.
    if (StatusWordOf(station) == 0)
        return {};
    std::vector<std::string> lines;
    lines.push_back(time);
    lines.push_back(FormatText(loc.GetTipString("dev-have-errror"), {label}));
    for (std::string& text : StatusTexts(station, loc))
        lines.push_back(std::move(text));
    return lines;
}

std::tm LocalTimeOf(std::time_t when) {
    std::tm local{};
#ifdef _WIN32
    // The two platform calls take their arguments in opposite order.
    localtime_s(&local, &when);
#else
    localtime_r(&when, &local);
#endif
    return local;
}

std::string IsoTimeStamp(std::int64_t msSinceEpoch) {
    const std::time_t when = static_cast<std::time_t>(msSinceEpoch / 1000);
    const std::tm local = LocalTimeOf(when);
    char text[48];
    // n is the length written, so the milliseconds and the offset are appended right after the
    // seconds.
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    // Zones are whole minutes.
    const long long offsetMinutes = UtcOffsetSeconds(when, local) / 60;
    // The sign is printed apart from the magnitude: -330 minutes gives "-05:30".
    const long long east = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    std::snprintf(text + n, sizeof text - n, ".%03d%c%02lld:%02lld",
                  static_cast<int>(msSinceEpoch % 1000), offsetMinutes < 0 ? '-' : '+', east / 60,
                  east % 60);
    return text;
}

std::string IsoTimeStampNow() {
    using namespace std::chrono;
    return IsoTimeStamp(
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

std::string StatusWordHex(const CQorDataBase* station) {
    return StatusWordHex(StatusWordOf(station));
}

std::string StatusWordHex(std::uint16_t status) {
    char text[8];
    // Four upper-case hex digits, zero-padded: 5 gives "0x0005"; the 8-byte buffer holds the six
    // characters and the terminator.
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(status));
    return text;
}

std::string StatusTextLine(const CQorDataBase* station, const PieLang::PieLocalizer& loc) {
    return station ? StatusTextLine(station->m_nModel, StatusWordOf(station), loc) : std::string();
}

std::string StatusTextLine(std::uint16_t model, std::uint16_t status,
                           const PieLang::PieLocalizer& loc) {
    std::string line;
    for (const std::string& text : StatusTexts(model, status, loc))
        line += (line.empty() ? "" : "; ") + text;
    return line;
}

std::string ReportTime(std::time_t when) {
    const std::tm local = LocalTimeOf(when);
    char text[32];
    const std::size_t n = std::strftime(text, sizeof text, "%Y%m%d_%H:%M:%S ", &local);
    // Taking n characters keeps the format's trailing space; if strftime writes nothing, n is 0
    // and the result is empty.
    return std::string(text, n);
}

std::string ModuleWord(const PieLang::PieLocalizer& loc, const ModuleIdentity& identity) {
    // A refused read takes precedence over the model: the refusal code is shown and the model
    // field is not consulted.
    if (identity.refused != 0)
        return FormatText(loc.GetExtString("module-refused"), {identity.refused});
    const std::string name = ModelNameOf(identity.model);
    // A model code without a name is shown as a number through the "module-code" text.
    return name.empty() ? FormatText(loc.GetExtString("module-code"), {int(identity.model)}) : name;
}

std::string WrongModelText(const PieLang::PieLocalizer& loc, int number,
                           const ModuleIdentity& identity) {
    const std::string project = ModelNameOf(identity.expected);
    // One of three texts, chosen by what is known of the module; each gets the station number
    // first and the project's model name last.
    if (identity.refused != 0)
        return FormatText(loc.GetExtString("wrong-model-refused"),
                          {number, identity.refused, project});
    const std::string module = ModelNameOf(identity.model);
    if (module.empty())
        return FormatText(loc.GetExtString("wrong-model-code"),
                          {number, int(identity.model), project});
    return FormatText(loc.GetExtString("wrong-model"), {number, module, project});
}

std::string WrongModelShort(const PieLang::PieLocalizer& loc, const ModuleIdentity& identity) {
    return FormatText(loc.GetExtString("wrong-model-short"),
                      {ModuleWord(loc, identity), ModelNameOf(identity.expected)});
}

std::string ModuleIdentityText(const PieLang::PieLocalizer& loc, const CQorDataBase* station) {
    // Empty for a null station, and until the station has been identified on the line.
    if (!station || !station->m_identified)
        return {};
    ModuleIdentity identity;
    identity.model = station->m_moduleModel;
    identity.refused = station->m_identRefused;
    return FormatText(loc.GetExtString("module-identity"),
                      {ModuleWord(loc, identity), station->m_identRefused != 0
                                                      ? std::string("-")
                                                      : FirmwareText(station->m_moduleFirmware)});
}

std::string UnreadModulesText(const PieLang::PieLocalizer& loc, const std::vector<int>& stations) {
    std::string list;
    for (int number : stations)
        list += (list.empty() ? "" : ", ") + std::to_string(number);
    return FormatText(loc.GetExtString("compare-unread"), {list});
}

} // namespace kel
