// What a repaint of the Trend tab costs: the real tab (CTrendPage and its plot) in a 1280x800
// window on the offscreen platform, 24 analog channels, an hour of passes at the rate of a station
// read alone (5 a second: 18,000 samples). Each repaint follows a new pass, as the once-a-second
// redraw while monitoring does, so the plot is reduced and drawn anew every time.
//
//   bench_trend_plot [repaints]     (default 200 per span)
//
// Prints, per span shown (1, 10 and 60 minutes), the median and 90th percentile of a repaint in
// ms, and the points drawn; then the repaint when only the hover cursor moved (the plot's picture
// is kept). The goal: a median under 4 ms, whatever the span.

#include "data/CKelADData.h"
#include "data/StationTypes.h"
#include "i18n/LanguageFile.h"
#include "i18n/PieLocalizer.h"
#include "pages/CTrendPage.h"
#include "pages/TrendPlot.h"
#include "workflow/MonitorValues.h"
#include "workflow/TrendHistory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTest>
#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

using namespace kel;

namespace {

constexpr std::int64_t kPassMs = 200;
constexpr int kHourOfPasses = 18'000;

// A pass's values: slow waves of different periods with a little noise, as real inputs look.
void FillPass(CKelADData& ad, int pass, std::mt19937& random) {
    std::uniform_int_distribution<int> noise(-40, 40);
    for (int ch = 0; ch < 12; ++ch) {
        const double t = pass * kPassMs / 1000.0;
        auto wave = [&](int channel) {
            return static_cast<std::int16_t>(
                std::lround(8000 * std::sin(t / (30.0 + 11 * channel)) + 2000 * channel) +
                noise(random));
        };
        ad.m_mainAvg[ch] = wave(ch);
        ad.m_extAvg[ch] = wave(ch + 12);
        ad.m_mainCur[ch] = ad.m_mainAvg[ch];
        ad.m_extCur[ch] = ad.m_extAvg[ch];
    }
}

struct Figures {
    double median = 0;
    double p90 = 0;
};

Figures Summarise(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[ms.size() * 9 / 10]};
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int repaints = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;

    auto doc = PieLang::ParseLanguageBytes(PieLang::BuiltinLanguageBytes());
    PieLang::PieLocalizer loc;
    loc.Attach(doc.get());

    TrendHistory history;
    CKelADData ad;
    ad.m_nModel = kModelAi24;
    ad.m_nStation = 1;
    std::mt19937 random(7);
    const std::int64_t start = TrendHistory::NowMs() - kHourOfPasses * kPassMs;
    int pass = 0;
    for (; pass < kHourOfPasses; ++pass) {
        FillPass(ad, pass, random);
        history.Add(&ad, start + pass * kPassMs);
    }

    CTrendPage page(loc);
    page.resize(1280, 800);
    page.show();
    if (!QTest::qWaitForWindowExposed(&page)) {
        std::fprintf(stderr, "bench_trend_plot: the window did not show\n");
        return 1;
    }
    page.SetHistory(&history);
    page.ShowStation(&ad);
    QStringList channels;
    for (const std::string& name : MonitorValueNames(kModelAi24))
        if (QString::fromStdString(name).endsWith(".avg"))
            channels << QString::fromStdString(name);
    page.SetChosen(channels);
    TrendPlot* plot = page.Plot();
    std::printf("samples %zu, channels %d, window %dx%d, plot %dx%d\n",
                history.Of(1)->Size(), int(plot->Channels().size()), page.width(), page.height(),
                plot->PlotArea().width(), plot->PlotArea().height());

    for (int minutes : {1, 10, 60}) {
        page.SetSpanMinutes(minutes);
        plot->repaint();
        std::vector<double> ms;
        std::vector<double> reduce;
        std::size_t points = 0;
        for (int i = 0; i < repaints; ++i) {
            FillPass(ad, pass, random);
            history.Add(&ad, start + pass * kPassMs);
            ++pass;
            QElapsedTimer timer;
            timer.start();
            page.Replot(); // follows the new pass
            points = plot->Drawn().points;
            reduce.push_back(timer.nsecsElapsed() / 1e6);
            plot->repaint();
            ms.push_back(timer.nsecsElapsed() / 1e6);
        }
        const Figures f = Summarise(ms);
        std::printf("span %2d min: repaint median %.2f ms, p90 %.2f ms (reduction median %.2f "
                    "ms), points drawn %zu\n",
                    minutes, f.median, f.p90, Summarise(reduce).median, points);
    }

    // The pointer moving over a plot that did not change: the kept picture and the cursor.
    std::vector<double> ms;
    const QRect area = plot->PlotArea();
    for (int i = 0; i < repaints; ++i) {
        const QPoint at(area.left() + (i * 7) % area.width(), area.center().y());
        QMouseEvent move(QEvent::MouseMove, at, plot->mapToGlobal(at), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QElapsedTimer timer;
        timer.start();
        QApplication::sendEvent(plot, &move);
        plot->repaint();
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    const Figures f = Summarise(ms);
    std::printf("hover only (60 min): repaint median %.2f ms, p90 %.2f ms\n", f.median, f.p90);
    return 0;
}
