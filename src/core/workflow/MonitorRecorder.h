#pragma once
// Recording monitored values into a CSV file for reports: one row per monitor pass and station,
// written and flushed as it comes, so a crash loses at most the row being written. The command
// line's monitor records are these rows too (StartOn), in CSV or JSON.
//
//   MonitorRecorder rec;
//   rec.Start(path, models, error);   // appends; the header only into an empty file
//   rec.Record(station, name, loc);   // after each pass; false when the file failed
//   rec.RecordFailure(station, name, reason);   // after a pass that failed
//
// Columns: time (ISO 8601 local time with ms), station, name, model, every value the recorded
// models have by its channel name (empty where a station's model has none), status (hex),
// status_texts and error (why the station's pass failed: then the values and the status are
// empty). A file that cannot be written any more (a full disk, a removed drive) ends the
// recording: Record answers false once and the recorder is stopped.

#include <cstdint>
#include <fstream>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace kel {

class CQorDataBase;
class OutputValue;
enum class OutputFormat;
class RecordWriter;
class StationTrend;
namespace PieLang {
class PieLocalizer;
}

// The columns of a recording whose models have these values.
std::vector<std::string> RecordingColumns(const std::vector<std::string>& valueNames);

struct RecordedStation {
    int number = 0;
    std::string name;  // the site's name, as in a recording
    std::string model; // "KX-AI12"
};

// Writes the station's kept samples from fromMs to toMs (both included) in a recording's columns,
// the header first: what the Trend tab shows, for the same reports. False when the stream failed.
bool ExportTrendCsv(std::ostream& out, const StationTrend& trend, std::int64_t fromMs,
                    std::int64_t toMs, const RecordedStation& station,
                    const PieLang::PieLocalizer& loc);

class MonitorRecorder {
public:
    MonitorRecorder();
    ~MonitorRecorder();

    // Opens the file for appending, with the value columns of the given models. False with the
    // system's reason when it cannot be opened or its header cannot be written.
    bool Start(const std::string& path, const std::vector<std::uint16_t>& models,
               std::string& error);
    // The same rows onto a stream the caller keeps open (the command line's output), in the
    // format given, the header (CSV) first.
    void StartOn(std::ostream& out, const std::vector<std::uint16_t>& models, OutputFormat format);
    void Stop();
    bool IsRecording() const { return m_writer != nullptr; }
    const std::string& Path() const { return m_path; }
    long Rows() const { return m_rows; }

    // One row for the station's last pass, stamped with the time the pass ended (ms since the
    // epoch; 0 for now). False when the row could not be written: the recorder has stopped, and
    // `error` says why.
    bool Record(const CQorDataBase* station, const std::string& name,
                const PieLang::PieLocalizer& loc, std::string& error, std::int64_t timeMs = 0);
    // One row for a pass that failed at timeMs: no values, the reason in the error column.
    bool RecordFailure(const CQorDataBase* station, const std::string& name,
                       const std::string& reason, std::string& error, std::int64_t timeMs = 0);

private:
    // The station's columns before its values: time, station, name, model.
    std::vector<OutputValue> RowStart(const CQorDataBase* station, const std::string& name,
                                      std::int64_t timeMs) const;
    // Writes and flushes the row; a file that failed stops the recording.
    bool WriteRow(std::vector<OutputValue> row, std::string& error);

    // The value columns of the models, each name once, in the models' order.
    void TakeValueNames(const std::vector<std::uint16_t>& models);

    std::ofstream m_file;
    std::ostream* m_out = nullptr; // where the rows go: m_file, or the caller's stream
    std::unique_ptr<RecordWriter> m_writer;
    std::vector<std::string> m_valueNames;
    std::string m_path;
    long m_rows = 0;
};

} // namespace kel
