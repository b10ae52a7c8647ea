#include "pages/TrendScale.h"

#include "workflow/TrendHistory.h"

#include <algorithm>
#include <cmath>

namespace kel {

int TrendWindow::ColumnOf(double timeMs) const {
    const double x = std::floor(XOf(timeMs));
    return static_cast<int>(std::clamp(x, 0.0, static_cast<double>(columns - 1)));
}

// --- Ticks ------------------------------------------------------------------------------------

namespace {

constexpr std::int64_t kSecond = 1000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kTimeSteps[] = {
    kSecond,      2 * kSecond,  5 * kSecond,  10 * kSecond, 15 * kSecond, 30 * kSecond,
    kMinute,      2 * kMinute,  5 * kMinute,  10 * kMinute, 15 * kMinute, 30 * kMinute,
    kHour,        2 * kHour,    3 * kHour,    6 * kHour,    12 * kHour,   24 * kHour};

// The samples with times up to `untilMs` end here.
std::size_t EndUntil(const StationTrend& trend, std::int64_t untilMs) {
    return trend.FirstAtOrAfter(untilMs + 1);
}

} // namespace

std::int64_t TimeTickStepMs(const TrendWindow& window, int leastPixels) {
    const double msPerColumn = window.MsPerColumn();
    for (std::int64_t step : kTimeSteps)
        if (static_cast<double>(step) / msPerColumn >= leastPixels)
            return step;
    return std::end(kTimeSteps)[-1];
}

std::vector<std::int64_t> TimeTicks(const TrendWindow& window, std::int64_t stepMs,
                                    std::int64_t utcOffsetMs) {
    std::vector<std::int64_t> ticks;
    if (stepMs <= 0 || window.toMs < window.fromMs)
        return ticks;
    const double local = window.fromMs + static_cast<double>(utcOffsetMs);
    const auto first = static_cast<std::int64_t>(std::ceil(local / static_cast<double>(stepMs))) *
                           stepMs -
                       utcOffsetMs;
    for (std::int64_t t = first; static_cast<double>(t) <= window.toMs; t += stepMs)
        ticks.push_back(t);
    return ticks;
}

QString TimeTickFormat(std::int64_t stepMs) {
    return stepMs < kMinute ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm");
}

ValueScale NiceValueScale(double low, double high, int maxTicks) {
    if (low > high) {
        low = 0;
        high = 100;
    }
    const double pad = std::max(1.0, (high - low) * 0.05);
    low -= pad;
    high += pad;
    maxTicks = std::max(2, maxTicks);
    double power = std::pow(10.0, std::floor(std::log10((high - low) / (maxTicks - 1))));
    power = std::max(1.0, power);
    for (;;) {
        for (double factor : {1.0, 2.0, 5.0}) {
            const double step = factor * power;
            const double from = std::floor(low / step) * step;
            const double to = std::ceil(high / step) * step;
            if ((to - from) / step + 1 <= maxTicks + 1e-9)
                return {from, to, step};
        }
        power *= 10;
    }
}

// --- Decimation -------------------------------------------------------------------------------

namespace {

// What one channel has gathered of the column it is in.
struct Gathered {
    int first = 0, low = 0, high = 0, last = 0;
};

// Emits the gathered columns as strokes. All channels of a sample share its column, so the
// column is decided once per sample and the values of the channels are only compared.
class Decimator {
public:
    Decimator(DecimatedTrend& out, std::size_t channels, bool digital, int reserve)
        : m_out(out), m_digital(digital), m_reserve(reserve), m_gathered(channels),
          m_inStroke(channels, 0) {}

    // A sample in a column of the window (ownColumn) or a neighbour outside it at its own x.
    void Take(const int* row, const std::vector<int>& channels, double x, bool ownColumn) {
        const std::size_t count = m_gathered.size();
        if (m_open && ownColumn && x == m_x) {
            for (std::size_t k = 0; k < count; ++k) {
                const int v = Read(row, channels[k]);
                Gathered& g = m_gathered[k];
                g.low = std::min(g.low, v);
                g.high = std::max(g.high, v);
                g.last = v;
            }
            return;
        }
        Flush();
        m_open = true;
        m_x = x;
        for (std::size_t k = 0; k < count; ++k) {
            const int v = Read(row, channels[k]);
            m_gathered[k] = {v, v, v, v};
        }
        m_inside = ownColumn;
        if (!ownColumn)
            Flush();
    }
    void Flush() {
        if (!m_open)
            return;
        m_open = false;
        for (std::size_t k = 0; k < m_gathered.size(); ++k) {
            const Gathered& g = m_gathered[k];
            // The values inside the window, for the value axis (a column at a time, not a
            // value at a time).
            if (m_inside && !m_digital) {
                m_low = m_any ? std::min(m_low, g.low) : g.low;
                m_high = m_any ? std::max(m_high, g.high) : g.high;
                m_any = true;
            }
            Emit(k, g);
        }
    }
    // The lowest and highest value inside the window, if there was one.
    bool Range(int& low, int& high) const {
        low = m_low;
        high = m_high;
        return m_any;
    }
    // A gap: the next values start strokes of their own.
    void Break() {
        Flush();
        std::fill(m_inStroke.begin(), m_inStroke.end(), 0);
    }

private:
    int Read(const int* row, int channel) const {
        if (channel < 0)
            return 0;
        const int v = row[channel];
        return m_digital ? (v == 1 ? 1 : 0) : v; // 2 reads as off, as on the monitor grid
    }
    void Emit(std::size_t k, const Gathered& g) {
        std::vector<QPolygonF>& strokes = m_out.lines[k].strokes;
        if (!m_inStroke[k]) {
            strokes.emplace_back();
            strokes.back().reserve(m_reserve);
            m_inStroke[k] = 1;
        }
        QPolygonF& stroke = strokes.back();
        // The previous point, compared exactly: equal values at one x are one point.
        bool had = !stroke.isEmpty();
        double lastX = had ? stroke.last().x() : 0;
        double lastY = had ? stroke.last().y() : 0;
        auto add = [&](double y) {
            if (!had || lastX != m_x || lastY != y) {
                stroke.append(QPointF(m_x, y));
                ++m_out.points;
                had = true;
                lastX = m_x;
                lastY = y;
            }
        };
        if (m_digital && had)
            add(lastY); // the state held until this sample
        add(g.first);
        add(g.low);
        add(g.high);
        add(g.last);
    }

    DecimatedTrend& m_out;
    bool m_digital;
    int m_reserve; // points a stroke is likely to take
    bool m_open = false;
    bool m_inside = false;
    double m_x = 0;
    bool m_any = false;
    int m_low = 0;
    int m_high = 0;
    std::vector<Gathered> m_gathered;
    std::vector<char> m_inStroke;
};

} // namespace

DecimatedTrend DecimateTrend(const StationTrend& trend, const std::vector<int>& channels,
                             const TrendWindow& window, std::int64_t untilMs, bool digital) {
    DecimatedTrend out;
    const std::size_t count = channels.size();
    out.lines.resize(count);
    const std::size_t end = EndUntil(trend, untilMs);
    if (end == 0 || window.columns <= 0 || window.toMs <= window.fromMs || count == 0)
        return out;
    const auto from = static_cast<std::int64_t>(std::ceil(window.fromMs));
    const auto to = static_cast<std::int64_t>(std::floor(window.toMs));
    const std::size_t firstIn = trend.FirstAtOrAfter(from);
    const std::size_t endIn = std::min(end, trend.FirstAtOrAfter(to + 1));
    const std::size_t start = firstIn > 0 ? firstIn - 1 : 0;
    const std::size_t stop = std::min(end, endIn + 1);

    // A stroke takes up to four points a column, fewer where the values are few.
    const std::size_t samples = stop - start;
    const auto reserve = static_cast<int>(
        std::min<std::size_t>(samples + 2, 4 * static_cast<std::size_t>(window.columns) + 2));
    Decimator d(out, count, digital, reserve);
    for (std::size_t i = start; i < stop; ++i) {
        if (trend.Missing(i)) {
            d.Break();
            continue;
        }
        const bool inside = i >= firstIn && i < endIn;
        const auto t = static_cast<double>(trend.Time(i));
        d.Take(trend.Row(i), channels, inside ? window.ColumnOf(t) : window.XOf(t), inside);
    }
    d.Flush();
    int low = 0;
    int high = 0;
    bool any = d.Range(low, high);
    if (digital && firstIn < endIn) {
        low = 0;
        high = 1;
        any = true;
    }
    if (any) {
        out.low = low;
        out.high = high;
    }
    return out;
}

// --- Hover ------------------------------------------------------------------------------------

std::size_t SampleAtColumn(const StationTrend& trend, const TrendWindow& window, int column,
                           std::int64_t untilMs) {
    const std::size_t none = trend.Size();
    if (column < 0 || column >= window.columns)
        return none;
    const double start = window.TimeOf(column);
    // The last column also holds the window's right edge (ColumnOf puts it there).
    const auto afterColumn =
        column == window.columns - 1
            ? static_cast<std::int64_t>(std::floor(window.toMs)) + 1
            : static_cast<std::int64_t>(std::ceil(window.TimeOf(column + 1)));
    const std::size_t end = EndUntil(trend, untilMs);
    const std::size_t next = std::min(end, trend.FirstAtOrAfter(afterColumn));
    if (next == 0)
        return none;
    const std::size_t at = next - 1;
    if (trend.Missing(at))
        return none;
    if (static_cast<double>(trend.Time(at)) >= start)
        return at;
    // Earlier: its line runs through this column only on to a later sample with a value.
    return next < end && !trend.Missing(next) ? at : none;
}

} // namespace kel
