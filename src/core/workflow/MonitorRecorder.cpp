/*
 * Writes monitor rows through a RecordWriter, either appended to a CSV file it opens (Start) or
 * onto a stream the caller keeps (StartOn). Both stop any earlier recording first and gather the
 * value columns from the models. Record and RecordFailure build a row with RowStart, then fill or
 * leave the values, and add status, status_texts and error in that order. WriteRow writes the row
 * and checks the stream, stopping the recording when it fails. m_out points at m_file or the
 * caller's stream only while m_writer exists. ExportTrendCsv writes a station's kept trend samples
 * in the same columns.
 */
#include "workflow/MonitorRecorder.h"

#include "data/CQorDataBase.h"
#include "i18n/TextConverter.h"
#include "workflow/MonitorValues.h"
#include "workflow/OutputFormat.h"
#include "workflow/StationTexts.h"
#include "workflow/TrendHistory.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace kel {

namespace {

// Reads errno as the failed operation left it, which is why callers set errno to 0 beforehand; if
// nothing set it, a fixed text is given.
std::string SystemReason() {
    return errno != 0 ? std::strerror(errno) : "write failed";
}

} // namespace

// Row builders depend on this order: values start at index 4, followed by the three trailing
// columns. Two value names give 4 + 2 + 3 = 9 columns.
std::vector<std::string> RecordingColumns(const std::vector<std::string>& valueNames) {
    std::vector<std::string> columns = {"time", "station", "name", "model"};
    columns.insert(columns.end(), valueNames.begin(), valueNames.end());
    columns.push_back("status");
    columns.push_back("status_texts");
    columns.push_back("error");
    return columns;
}

bool ExportTrendCsv(std::ostream& out, const StationTrend& trend, std::int64_t fromMs,
                    std::int64_t toMs, const RecordedStation& station,
                    const PieLang::PieLocalizer& loc) {
    {
        RecordWriter writer(out, OutputFormat::kCsv, RecordingColumns(trend.Names()));
        const std::size_t width = trend.Names().size();
        // Starts at the first sample at or after fromMs and stops at the first one past toMs.
        for (std::size_t i = trend.FirstAtOrAfter(fromMs);
             i < trend.Size() && trend.Time(i) <= toMs; ++i) {
            std::vector<OutputValue> row = {IsoTimeStamp(trend.Time(i)), station.number,
                                            station.name, station.model};
            // Room for the 4 leading columns, the values and the 3 trailing ones.
            row.reserve(4 + width + 3);
            // For a missing sample, the values and status stay empty and only the error column
            // holds its reason.
            const bool missing = trend.Missing(i);
            for (std::size_t ch = 0; ch < width; ++ch)
                row.push_back(missing ? OutputValue() : OutputValue(trend.Value(i, ch)));
            row.push_back(missing ? OutputValue() : OutputValue(StatusWordHex(trend.Status(i))));
            row.push_back(missing
                              ? OutputValue()
                              : OutputValue(StatusTextLine(trend.Model(), trend.Status(i), loc)));
            row.push_back(missing ? OutputValue(trend.Reason(i)) : OutputValue());
            writer.Write(std::move(row));
        }
    } // the writer flushes as it goes
    // The result is the stream's state after everything has been written and flushed.
    return static_cast<bool>(out.flush());
}

MonitorRecorder::MonitorRecorder() = default;

MonitorRecorder::~MonitorRecorder() {
    // Stop resets the writer, which flushes it, before the file is closed.
    Stop();
}

bool MonitorRecorder::Start(const std::string& path, const std::vector<std::uint16_t>& models,
                            std::string& error) {
    // Stopping first closes any earlier file and flushes its writer before the value names change.
    Stop();
    TakeValueNames(models);

    std::error_code ec;
    const auto file = std::filesystem::u8path(path);
    // A file that does not exist or has zero size counts as empty. Passing ec keeps these checks
    // from throwing.
    const bool empty =
        !std::filesystem::exists(file, ec) || std::filesystem::file_size(file, ec) == 0;
    // Cleared so that a failed open reports its own errno, not one left over from earlier.
    errno = 0;
    // Appending keeps the earlier rows. Binary mode writes the CSV's own CR LF unchanged.
    m_file.open(file, std::ios::binary | std::ios::app);
    if (!m_file) {
        error = SystemReason();
        return false;
    }
    // A new file begins with the byte-order mark; one that already holds a recording has it.
    if (empty)
        m_file.write(kUtf8Bom.data(), static_cast<std::streamsize>(kUtf8Bom.size()));
    // A file that already holds a recording gets the rows only: its header is there.
    m_writer = std::make_unique<RecordWriter>(m_file, OutputFormat::kCsv,
                                              RecordingColumns(m_valueNames), empty);
    m_out = &m_file;
    m_path = path;
    m_rows = 0;
    return true;
}

// Each name is kept once, at its first position. For example, AI12 then AI24 gives CH1 to CH12
// first, and AI24 adds only its CH13 and later names after them.
void MonitorRecorder::TakeValueNames(const std::vector<std::uint16_t>& models) {
    m_valueNames.clear();
    for (std::uint16_t model : models)
        for (const std::string& name : MonitorValueNames(model))
            if (std::find(m_valueNames.begin(), m_valueNames.end(), name) == m_valueNames.end())
                m_valueNames.push_back(name);
}

// The stream is not owned here. m_path is cleared, so Path() is empty for this kind of recording.
void MonitorRecorder::StartOn(std::ostream& out, const std::vector<std::uint16_t>& models,
                              OutputFormat format) {
    Stop();
    TakeValueNames(models);
    m_writer = std::make_unique<RecordWriter>(out, format, RecordingColumns(m_valueNames));
    m_out = &out;
    m_path.clear();
    m_rows = 0;
}

void MonitorRecorder::Stop() {
    // A recording without rows leaves its header, so the file still says what it holds.
    m_writer.reset();
    m_out = nullptr;
    // The writer is reset, which flushes it, before the file closes. clear() drops any failure
    // bits so a later Start begins with a fresh stream.
    if (m_file.is_open())
        m_file.close();
    m_file.clear();
}

std::vector<OutputValue> MonitorRecorder::RowStart(const CQorDataBase* station,
                                                   const std::string& name,
                                                   std::int64_t timeMs) const {
    // The station must not be null, since it is dereferenced here. A timeMs of 0 or below stamps
    // the current time.
    std::vector<OutputValue> row = {timeMs > 0 ? IsoTimeStamp(timeMs) : IsoTimeStampNow(),
                                    int(station->m_nStation), name, station->GetModelName()};
    // Every value column starts as nothing, so a value the station lacks stays an empty field.
    row.resize(4 + m_valueNames.size());
    return row;
}

bool MonitorRecorder::Record(const CQorDataBase* station, const std::string& name,
                             const PieLang::PieLocalizer& loc, std::string& error,
                             std::int64_t timeMs) {
    // When not recording, the result is false with nothing written and `error` left untouched.
    if (!m_writer)
        return false;
    std::vector<OutputValue> row = RowStart(station, name, timeMs);
    for (const MonitorValue& v : MonitorValuesOf(station)) {
        // A value whose name is not among the recorded columns is dropped.
        const auto at = std::find(m_valueNames.begin(), m_valueNames.end(), v.name);
        if (at != m_valueNames.end())
            row[4 + static_cast<std::size_t>(at - m_valueNames.begin())] = v.value;
    }
    row.push_back(StatusWordHex(station));
    row.push_back(StatusTextLine(station, loc));
    // The error column is empty for a pass that succeeded.
    row.push_back(OutputValue());
    return WriteRow(std::move(row), error);
}

bool MonitorRecorder::RecordFailure(const CQorDataBase* station, const std::string& name,
                                    const std::string& reason, std::string& error,
                                    std::int64_t timeMs) {
    if (!m_writer)
        return false;
    // The values the data object still holds are an earlier pass's: none of them go in.
    std::vector<OutputValue> row = RowStart(station, name, timeMs);
    // Status and status_texts are left empty, and the reason goes in the error column.
    row.push_back(OutputValue());
    row.push_back(OutputValue());
    row.push_back(reason);
    return WriteRow(std::move(row), error);
}

bool MonitorRecorder::WriteRow(std::vector<OutputValue> row, std::string& error) {
    errno = 0;
    // RecordWriter flushes each CSV or JSON record itself, so the check below sees this row's
    // outcome.
    m_writer->Write(std::move(row)); // and flushes it
    if (!*m_out) {
        error = SystemReason();
        // Stopping means every later Record returns false at once, without a new error text.
        Stop();
        return false;
    }
    // Only rows that were written are counted.
    ++m_rows;
    return true;
}

} // namespace kel
