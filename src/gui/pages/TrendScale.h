#pragma once
// The arithmetic of the trend plot, apart from its widget so it can be checked line by line: the
// time window over the plot's pixel columns, the tick steps of both axes, the reduction of a
// history to what a column can show (min/max decimation), and which sample the pointer is over.
//
// A window maps the times from..to onto `columns` pixel columns; column c holds the times
// [from + c * w, from + (c + 1) * w) with w = (to - from) / columns. The drawing, the hover and
// the zoom all use this one mapping, so a sample is drawn in the column the pointer finds it in.

#include <QPolygonF>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kel {

class StationTrend;

struct TrendWindow {
    double fromMs = 0;
    double toMs = 0;
    int columns = 1;

    double MsPerColumn() const { return (toMs - fromMs) / columns; }
    // The plot x (0 at the left edge, `columns` at the right) of a time; outside when the time is.
    double XOf(double timeMs) const { return (timeMs - fromMs) / MsPerColumn(); }
    double TimeOf(double x) const { return fromMs + x * MsPerColumn(); }
    // The column holding a time within the window (the right edge's time in the last column).
    int ColumnOf(double timeMs) const;
};

// --- Ticks ------------------------------------------------------------------------------------

// The time axis' tick step: the smallest of 1, 2, 5, 10, 15, 30 s, 1, 2, 5, 10, 15, 30 min,
// 1, 2, 3, 6, 12, 24 h that leaves at least `leastPixels` between ticks.
std::int64_t TimeTickStepMs(const TrendWindow& window, int leastPixels);
// The ticks of a step within the window, on whole steps of local time (`utcOffsetMs` is the local
// time's offset from UTC: a 10-minute step ticks at 10:00, 10:10, ... wherever the zone is).
std::vector<std::int64_t> TimeTicks(const TrendWindow& window, std::int64_t stepMs,
                                    std::int64_t utcOffsetMs);
// The label format of a tick step: with seconds below a minute.
QString TimeTickFormat(std::int64_t stepMs);

struct ValueScale {
    double low = 0;
    double high = 1;
    double step = 1;
};
// A value axis over low..high with round ticks (1, 2 or 5 times a power of ten, never below 1:
// the values are whole register counts), at most `maxTicks` of them, its ends on ticks. A flat
// line gets room around it.
ValueScale NiceValueScale(double low, double high, int maxTicks);

// --- Decimation -------------------------------------------------------------------------------

struct TrendLine {
    // The stretches between gaps, each a polyline in (plot x, value).
    std::vector<QPolygonF> strokes;
};

struct DecimatedTrend {
    std::vector<TrendLine> lines; // one per channel asked for, in that order
    // The values within the window (for the value axis); low > high when there are none.
    double low = 1;
    double high = 0;
    std::size_t points = 0; // over all strokes
};

// Reduces the samples of `channels` (indexes into the trend's Names()) with times up to `untilMs`
// to what the window's columns can show: per channel and column at most the first, lowest,
// highest and last value, in that order, so a spike of one sample among thousands is still
// drawn, and the work of drawing does not grow with the history. Samples in the window sit at
// their column; the one sample just before and just after the window sit at their exact x, so
// lines run on to the edges. A missing sample (the station did not answer) ends a stroke.
// `digital` reads values as states (1 on, anything else off) and draws steps: a state holds
// until the next sample.
DecimatedTrend DecimateTrend(const StationTrend& trend, const std::vector<int>& channels,
                             const TrendWindow& window, std::int64_t untilMs, bool digital);

// --- Hover ------------------------------------------------------------------------------------

// The sample whose value the plot shows at a column: the last one before the column's end, when it
// is in the column or a line runs on from it through the column to a later sample (not across a
// gap, nor past the newest sample up to untilMs). Size() when there is none; a missing sample is
// never the answer.
std::size_t SampleAtColumn(const StationTrend& trend, const TrendWindow& window, int column,
                           std::int64_t untilMs);

} // namespace kel
