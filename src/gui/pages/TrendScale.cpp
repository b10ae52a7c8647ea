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
    bool open = false;
    double x = 0;
    int first = 0, low = 0, high = 0, last = 0;
};

class Decimator {
public:
    Decimator(DecimatedTrend& out, bool digital) : m_out(out), m_digital(digital) {}

    void Take(std::size_t k, double x, int value, bool ownColumn) {
        Gathered& g = m_gathered[k];
        if (g.open && ownColumn && g.x == x) {
            g.low = std::min(g.low, value);
            g.high = std::max(g.high, value);
            g.last = value;
            return;
        }
        Flush(k);
        g = {true, x, value, value, value, value};
        if (!ownColumn) // a neighbour outside the window stands alone
            Flush(k);
    }
    void Flush(std::size_t k) {
        Gathered& g = m_gathered[k];
        if (!g.open)
            return;
        g.open = false;
        std::vector<QPolygonF>& strokes = m_out.lines[k].strokes;
        if (!m_inStroke[k]) {
            strokes.emplace_back();
            m_inStroke[k] = true;
        }
        QPolygonF& stroke = strokes.back();
        auto add = [&](double y) {
            if (stroke.isEmpty() || stroke.last() != QPointF(g.x, y)) {
                stroke.append(QPointF(g.x, y));
                ++m_out.points;
            }
        };
        if (m_digital && !stroke.isEmpty())
            add(stroke.last().y()); // the state held until this sample
        add(g.first);
        add(g.low);
        add(g.high);
        add(g.last);
    }
    // A gap: the next value starts a stroke of its own.
    void Break(std::size_t k) {
        Flush(k);
        m_inStroke[k] = false;
    }
    void Resize(std::size_t channels) {
        m_gathered.assign(channels, Gathered());
        m_inStroke.assign(channels, false);
    }

private:
    DecimatedTrend& m_out;
    bool m_digital;
    std::vector<Gathered> m_gathered;
    std::vector<bool> m_inStroke;
};

} // namespace

DecimatedTrend DecimateTrend(const StationTrend& trend, const std::vector<int>& channels,
                             const TrendWindow& window, std::int64_t untilMs, bool digital) {
    DecimatedTrend out;
    const std::size_t count = channels.size();
    out.lines.resize(count);
    const std::size_t end = EndUntil(trend, untilMs);
    if (end == 0 || window.columns <= 0 || window.toMs <= window.fromMs)
        return out;
    const auto from = static_cast<std::int64_t>(std::ceil(window.fromMs));
    const auto to = static_cast<std::int64_t>(std::floor(window.toMs));
    const std::size_t firstIn = trend.FirstAtOrAfter(from);
    const std::size_t endIn = std::min(end, trend.FirstAtOrAfter(to + 1));
    const std::size_t start = firstIn > 0 ? firstIn - 1 : 0;
    const std::size_t stop = std::min(end, endIn + 1);

    Decimator d(out, digital);
    d.Resize(count);
    bool any = false; // a value inside the window
    // Sample by sample across all channels: a sample's values lie side by side in the history.
    for (std::size_t i = start; i < stop; ++i) {
        if (trend.Missing(i)) {
            for (std::size_t k = 0; k < count; ++k)
                d.Break(k);
            continue;
        }
        const bool inside = i >= firstIn && i < endIn;
        const auto t = static_cast<double>(trend.Time(i));
        const double x = inside ? window.ColumnOf(t) : window.XOf(t);
        for (std::size_t k = 0; k < count; ++k) {
            if (channels[k] < 0)
                continue;
            int value = trend.Value(i, static_cast<std::size_t>(channels[k]));
            if (digital)
                value = value == 1 ? 1 : 0; // 2 reads as off, as on the monitor grid
            if (inside && any) {
                out.low = std::min(out.low, double(value));
                out.high = std::max(out.high, double(value));
            } else if (inside) {
                out.low = out.high = value;
                any = true;
            }
            d.Take(k, x, value, inside);
        }
    }
    for (std::size_t k = 0; k < count; ++k)
        d.Flush(k);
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
