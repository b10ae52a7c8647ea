#pragma once
// How promptly the main thread's event loop runs while the program works: a timer due every
// 10 ms records how late each firing came, and every 100 ms a key press posted to a widget of
// the probe's own records how long it waited before it was handled. The test of the window's
// responsiveness and the benchmark under bench/gui both use it.
//
//   EventLoopProbe probe;
//   probe.Start();  ... the event loop runs ...  probe.Stop();
//   probe.TimerLateness().Max(), probe.InputDelay().Percentile(0.99)

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

namespace kel {

// Samples in ms.
class LatencySamples {
public:
    void Add(double ms) { m_samples.push_back(ms); }
    std::size_t Count() const { return m_samples.size(); }
    double Max() const {
        return m_samples.empty() ? 0 : *std::max_element(m_samples.begin(), m_samples.end());
    }
    // p in [0, 1]: the smallest sample at least that share of the samples do not exceed.
    double Percentile(double p) const {
        if (m_samples.empty())
            return 0;
        std::vector<double> sorted = m_samples;
        std::sort(sorted.begin(), sorted.end());
        const auto rank = static_cast<std::size_t>(std::ceil(p * double(sorted.size())));
        return sorted[std::min(sorted.size() - 1, rank == 0 ? 0 : rank - 1)];
    }

private:
    std::vector<double> m_samples;
};

class EventLoopProbe : public QObject {
public:
    EventLoopProbe() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kTickMs);
        connect(&m_timer, &QTimer::timeout, this, [this] { Tick(); });
        m_target.installEventFilter(this);
    }

    void Start() {
        m_clock.start();
        m_lastTick = 0;
        m_nextPost = kPostEveryMs;
        m_timer.start();
    }
    void Stop() { m_timer.stop(); }

    const LatencySamples& TimerLateness() const { return m_lateness; }
    const LatencySamples& InputDelay() const { return m_input; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &m_target && event->type() == QEvent::KeyPress && !m_posted.empty()) {
            m_input.Add(double(m_clock.nsecsElapsed() - m_posted.front()) / 1e6);
            m_posted.pop_front();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static constexpr int kTickMs = 10;
    static constexpr int kPostEveryMs = 100;

    void Tick() {
        const qint64 now = m_clock.nsecsElapsed();
        if (m_lastTick != 0)
            m_lateness.Add(std::max(0.0, double(now - m_lastTick) / 1e6 - kTickMs));
        m_lastTick = now;
        if (now / 1000000 >= m_nextPost) {
            m_nextPost += kPostEveryMs;
            // A key nobody binds, to a widget of the probe's own, as the window system would
            // post it.
            m_posted.push_back(m_clock.nsecsElapsed());
            QCoreApplication::postEvent(
                &m_target, new QKeyEvent(QEvent::KeyPress, Qt::Key_F35, Qt::NoModifier));
        }
    }

    QTimer m_timer;
    QWidget m_target;
    QElapsedTimer m_clock;
    qint64 m_lastTick = 0;
    qint64 m_nextPost = 0;
    std::deque<qint64> m_posted;
    LatencySamples m_lateness;
    LatencySamples m_input;
};

} // namespace kel
