#pragma once
// The texts the station workflows compose, the same in every front end: a station's label, the
// TipStrings texts with a station number, the decoded status word and the device error report.
// Language texts are filled by the safe formatter, never used as a printf format.

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace kel {

class CProjMana;
class CQorDataBase;
struct ModuleIdentity;
namespace PieLang {
class PieLocalizer;
}

// TipStrings text of a key; with a number, its "%d" filled.
std::string TipText(const PieLang::PieLocalizer& loc, const char* key);
std::string TipText(const PieLang::PieLocalizer& loc, const char* key, int number);

// "name(number)(model)": the Name of the project's first site with the station's number, or the
// "site" text when there is none or it is empty. Empty for no station.
std::string StationLabelOf(const CProjMana* project, const CQorDataBase* station,
                           const PieLang::PieLocalizer& loc);

// The status word the last monitor pass read (0 for an object of neither class).
std::uint16_t StatusWordOf(const CQorDataBase* station);

// The texts of a status word: for an analog station one per set bit 0 to 6, in bit order (the
// higher bits have none); for a digital station any non-zero word is a register access error.
// Empty for 0.
std::vector<std::string> StatusTexts(const CQorDataBase* station, const PieLang::PieLocalizer& loc);
// The same for a status word a station of the model read earlier.
std::vector<std::string> StatusTexts(std::uint16_t model, std::uint16_t status,
                                     const PieLang::PieLocalizer& loc);

// The lines of the device error report after a pass: the time, the header with the station's
// label, then the status texts. Empty when the status word is 0.
std::vector<std::string> DeviceErrorReport(const CQorDataBase* station, const std::string& label,
                                           const std::string& time,
                                           const PieLang::PieLocalizer& loc);

// The report's time stamp, local time as "%Y%m%d_%H:%M:%S " (the trailing space belongs to it).
std::string ReportTime(std::time_t when);

// Local time of a moment, on every platform.
std::tm LocalTimeOf(std::time_t when);

// ISO 8601 local time with milliseconds and the zone's offset from UTC,
// "2026-12-13T09:30:00.125+08:00" ("+00:00" in UTC), of a moment in ms since the epoch, or of
// now. People read the local time they know; a program reading a record (CSV, JSON) gets the
// moment without knowing where it was written.
std::string IsoTimeStamp(std::int64_t msSinceEpoch);
std::string IsoTimeStampNow();

// The status word as records show it, "0x0005", and its texts joined by "; " ("" for 0).
std::string StatusWordHex(const CQorDataBase* station);
std::string StatusWordHex(std::uint16_t status);
std::string StatusTextLine(const CQorDataBase* station, const PieLang::PieLocalizer& loc);
std::string StatusTextLine(std::uint16_t model, std::uint16_t status,
                           const PieLang::PieLocalizer& loc);

// What a module that is not the project's model is, in a few words: its model's name, or the
// code no model has ("model code 305"), or the exception it refused the read with.
std::string ModuleWord(const PieLang::PieLocalizer& loc, const ModuleIdentity& identity);
// Why the module at the station's number is not the project's model, and what to do: "Station 1
// is a KX-AI12 on the line, but the project says KX-AIO24. Nothing was written. ...".
std::string WrongModelText(const PieLang::PieLocalizer& loc, int number,
                           const ModuleIdentity& identity);
// The same in a few words, for marks and records: "wrong model: KX-AI12 on the line, the project
// says KX-AIO24".
std::string WrongModelShort(const PieLang::PieLocalizer& loc, const ModuleIdentity& identity);
// The stations whose modules could not be read for a comparison: "Not compared, the module could
// not be read: station 2, 5".
std::string UnreadModulesText(const PieLang::PieLocalizer& loc, const std::vector<int>& stations);
// "Module: KX-AI12, firmware 1.03" as the station's module was last identified on the line;
// empty before that.
std::string ModuleIdentityText(const PieLang::PieLocalizer& loc, const CQorDataBase* station);

} // namespace kel
