// The Trend tab: the plot's arithmetic (decimation, ticks, the hover lookup), then the tab itself:
// the shown station's passes, digital states as step lines in lanes, the span it follows, zoom and
// pan holding the plot still until Latest, the channel choice, gaps, and keeping what is shown.

#include "TestLanguage.h"
#include "data/CKelADData.h"
#include "data/CKelIOData.h"
#include "pages/CMonitorHub.h"
#include "pages/CTrendPage.h"
#include "pages/TrendPlot.h"
#include "pages/TrendRaster.h"
#include "pages/TrendScale.h"
#include "support/GuiTestBase.h"
#include "workflow/MonitorRecorder.h"
#include "workflow/MonitorValues.h"
#include "workflow/TrendHistory.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QToolTip>
#include <QtTest>

#include <algorithm>

using namespace kel;

namespace {

constexpr qint64 kT0 = 1'800'000'000'000; // ms since the epoch
constexpr qint64 kMinute = 60'000;

std::unique_ptr<CKelADData> Analog(int num, std::uint16_t model) {
    auto d = std::make_unique<CKelADData>();
    d->m_nModel = model;
    d->m_nStation = static_cast<std::uint16_t>(num);
    return d;
}

qint64 From(CTrendPage* page) {
    return std::llround(page->Plot()->FromMs());
}
qint64 To(CTrendPage* page) {
    return std::llround(page->Plot()->ToMs());
}

// The plotted channel's strokes (polylines between gaps) in (plot x, value).
std::vector<QPolygonF> Strokes(CTrendPage* page, const QString& name) {
    const auto& channels = page->Plot()->Channels();
    for (std::size_t k = 0; k < channels.size(); ++k)
        if (channels[k].label == page->ShownName(name))
            return page->Plot()->Drawn().lines.at(k).strokes;
    return {QPolygonF({QPointF(-1, -1)})}; // not plotted
}

QList<double> Values(const QPolygonF& stroke) {
    QList<double> values;
    for (const QPointF& p : stroke)
        values << p.y();
    return values;
}

// The list's item of a channel (by its name, whatever it is shown as).
QListWidgetItem* ListItem(CTrendPage* page, const QString& name) {
    for (int i = 0; i < page->ChannelList()->count(); ++i)
        if (page->ChannelList()->item(i)->data(Qt::UserRole).toString() == name)
            return page->ChannelList()->item(i);
    return nullptr;
}

// A station's passes, 10 s apart, with CH1's average stepping by 100.
void AddPasses(TrendHistory& h, CKelADData& ad, int first, int count) {
    for (int i = first; i < first + count; ++i) {
        ad.m_mainAvg[0] = static_cast<std::int16_t>(100 * i - 500);
        ad.m_mainCur[1] = static_cast<std::int16_t>(i);
        h.Add(&ad, kT0 + i * 10'000);
    }
}

int Channel(const char* name) {
    const std::vector<std::string> names = MonitorValueNames(kModelAi12);
    return static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin());
}

void ShowOnScreen(QWidget& w) {
    w.resize(900, 500);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
}

} // namespace

class TestTrendPage : public QObject {
    Q_OBJECT
private slots:
    void decimationKeepsSpikesAndBoundsTheWork();
    void decimationOfStepsAndGaps();
    void timeTicksSuitTheSpan_data();
    void timeTicksSuitTheSpan();
    void valueScalesAreRound_data();
    void valueScalesAreRound();
    void hoverLookupAtColumnEdges();
    void rasterDrawsConnectedRunsWithinItsClip();

    void plotsThePassesOfTheShownStation();
    void digitalStatesAreStepLinesInLanes();
    void zoomAndPanHoldThePlotUntilLatest();
    void aStationWithoutValuesAndTheChoicePerModel();
    void aSilentStationLeavesAGap();
    void hoverShowsTheValuesAtThePointer();
    void savePictureCopyAndExportData();
    void textsInBothLanguages();
};

// --- The arithmetic -----------------------------------------------------------------------------

void TestTrendPage::decimationKeepsSpikesAndBoundsTheWork() {
    // An hour of passes, 5 a second, over 200 columns: 90 samples per column, one of them a
    // spike of a single sample.
    TrendHistory h(TrendHistory::kDefaultKeepMs, 20'000);
    auto ad = Analog(1, kModelAi12);
    const int n = 18'000;
    for (int i = 0; i < n; ++i) {
        ad->m_mainAvg[0] = static_cast<std::int16_t>(i == 9'045 ? 30'000 : (i % 90) - 45);
        ad->m_mainAvg[1] = static_cast<std::int16_t>(i / 1000);
        h.Add(ad.get(), kT0 + i * 200);
    }
    const StationTrend& t = *h.Of(1);
    const TrendWindow whole{double(kT0), double(kT0 + n * 200), 200};
    const DecimatedTrend d =
        DecimateTrend(t, {Channel("CH1.avg"), Channel("CH2.avg")}, whole, kT0 + n * 200, false);
    QCOMPARE(d.lines.size(), size_t(2));
    QCOMPARE(d.lines[0].strokes.size(), size_t(1));
    const QPolygonF& line = d.lines[0].strokes[0];
    // At most first, lowest, highest and last per column.
    QVERIFY(line.size() <= 4 * 200);
    QVERIFY(d.points <= 2 * 4 * 200);
    // The spike is there, in its column; so are the lows of every column.
    const auto spike = std::find_if(line.begin(), line.end(),
                                    [](const QPointF& p) { return p.y() == 30'000; });
    QVERIFY(spike != line.end());
    QCOMPARE(spike->x(), double(whole.ColumnOf(double(kT0 + 9'045 * 200))));
    QCOMPARE(std::count_if(line.begin(), line.end(), [](const QPointF& p) { return p.y() == -45; }),
             200L);
    QCOMPARE(d.low, -45.0);
    QCOMPARE(d.high, 30'000.0);
    // A slow channel: a point where its value changes, not four per column.
    QVERIFY(d.lines[1].strokes[0].size() < 2 * 200);
    QCOMPARE(d.lines[1].strokes[0].last().y(), 17.0);

    // A short window costs what its own samples do, and reaches on to its neighbours.
    const TrendWindow minute{double(kT0 + 600'000) + 50, double(kT0 + 660'000) + 50, 1000};
    const DecimatedTrend m = DecimateTrend(t, {Channel("CH2.avg")}, minute, kT0 + n * 200, false);
    const QPolygonF& slow = m.lines[0].strokes.at(0);
    QCOMPARE(slow.size(), qsizetype(300 + 2));
    QVERIFY(slow.first().x() < 0);
    QVERIFY(slow.last().x() > 1000);
    QCOMPARE(m.low, 3.0);
}

void TestTrendPage::decimationOfStepsAndGaps() {
    TrendHistory h;
    CKelIOData io;
    io.m_nModel = kModelDio32;
    io.m_nStation = 5;
    const std::uint16_t x0[] = {0, 1, 1, 2, 0, 1};
    for (int i = 0; i < 6; ++i) {
        io.m_xState[0] = x0[i];
        if (i == 4)
            h.AddMissing(&io, kT0 + i * 1000, "timeout");
        else
            h.Add(&io, kT0 + i * 1000);
    }
    const TrendWindow w{double(kT0), double(kT0 + 10'000), 100}; // 100 ms a column
    const DecimatedTrend d = DecimateTrend(*h.Of(5), {0}, w, kT0 + 10'000, true);
    // A state holds until the next sample; 2 reads as off; the silence at 4 s parts the line.
    QCOMPARE(d.lines[0].strokes.size(), size_t(2));
    QCOMPARE(d.lines[0].strokes[0], QPolygonF({{0, 0}, {10, 0}, {10, 1}, {20, 1}, {30, 1}, {30, 0}}));
    QCOMPARE(d.lines[0].strokes[1], QPolygonF({{50, 1}}));
    // Nothing after the plot's last sample is drawn (a paused plot keeps what it showed).
    const DecimatedTrend early = DecimateTrend(*h.Of(5), {0}, w, kT0 + 2'500, true);
    QCOMPARE(early.lines[0].strokes.size(), size_t(1));
    QCOMPARE(early.lines[0].strokes[0].last(), QPointF(20, 1));
}

void TestTrendPage::timeTicksSuitTheSpan_data() {
    QTest::addColumn<double>("spanMs");
    QTest::addColumn<qint64>("stepMs");
    // 1000 columns, ticks at least 80 pixels apart.
    QTest::newRow("10 s") << 10'000.0 << qint64(1'000);
    QTest::newRow("1 min") << 60'000.0 << qint64(5'000);
    QTest::newRow("2 min") << 120'000.0 << qint64(10'000);
    QTest::newRow("10 min") << 600'000.0 << qint64(60'000);
    QTest::newRow("1 h") << 3'600'000.0 << qint64(300'000);
    QTest::newRow("12 h") << 43'200'000.0 << qint64(3'600'000);
    QTest::newRow("beyond a day") << 1e9 << qint64(86'400'000);
}

void TestTrendPage::timeTicksSuitTheSpan() {
    QFETCH(double, spanMs);
    QFETCH(qint64, stepMs);
    const TrendWindow w{double(kT0), double(kT0) + spanMs, 1000};
    QCOMPARE(TimeTickStepMs(w, 80), stepMs);
    // Ticks on whole steps of local time, an hour east of UTC here.
    const qint64 offset = 3'600'000;
    const std::vector<std::int64_t> ticks = TimeTicks(w, stepMs, offset);
    QVERIFY(!ticks.empty());
    QVERIFY(ticks.front() >= kT0 && ticks.front() < kT0 + stepMs);
    for (std::int64_t t : ticks)
        QCOMPARE((t + offset) % stepMs, qint64(0));
    QVERIFY(double(ticks.back()) <= w.toMs && double(ticks.back() + stepMs) > w.toMs);
    QCOMPARE(TimeTickFormat(stepMs), stepMs < 60'000 ? QString("HH:mm:ss") : QString("HH:mm"));
}

void TestTrendPage::valueScalesAreRound_data() {
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<double>("step");
    QTest::newRow("0..100") << 0.0 << 100.0 << -20.0 << 120.0 << 20.0;
    QTest::newRow("no values") << 1.0 << 0.0 << -20.0 << 120.0 << 20.0;
    QTest::newRow("a flat line") << 7.0 << 7.0 << 6.0 << 8.0 << 1.0;
    QTest::newRow("register range") << -32768.0 << 32767.0 << -40000.0 << 40000.0 << 10000.0;
    QTest::newRow("small") << 3.0 << 9.0 << 2.0 << 10.0 << 1.0;
}

void TestTrendPage::valueScalesAreRound() {
    QFETCH(double, low);
    QFETCH(double, high);
    const ValueScale s = NiceValueScale(low, high, 10);
    QTEST(s.low, "from");
    QTEST(s.high, "to");
    QTEST(s.step, "step");
    QVERIFY((s.high - s.low) / s.step + 1 <= 10);
}

void TestTrendPage::hoverLookupAtColumnEdges() {
    TrendHistory h;
    auto ad = Analog(1, kModelAi12);
    const int times[] = {0, 100, 250, 399};
    for (int t : times)
        h.Add(ad.get(), kT0 + t);
    h.AddMissing(ad.get(), kT0 + 600);
    h.Add(ad.get(), kT0 + 700);
    const StationTrend& t = *h.Of(1);
    const TrendWindow w{double(kT0), double(kT0 + 1000), 10}; // 100 ms a column
    const std::size_t none = t.Size();
    // column -> the sample shown there (index), or none
    const std::pair<int, std::size_t> expected[] = {
        {0, 0},    // its own sample
        {1, 1},    // a sample on a column's first ms belongs to it
        {2, 2},    {3, 3},
        {4, none}, // after 399 comes a silence: no line runs through
        {5, none}, {6, none}, // the silent sample itself shows nothing
        {7, 5},
        {8, none}, // past the newest sample
        {-1, none}, {10, none}};
    for (const auto& [column, sample] : expected)
        QVERIFY2(SampleAtColumn(t, w, column, kT0 + 1000) == sample,
                 qPrintable(QString("column %1").arg(column)));
    // A line runs through empty columns between two samples.
    TrendHistory sparse;
    sparse.Add(ad.get(), kT0);
    sparse.Add(ad.get(), kT0 + 500);
    QCOMPARE(SampleAtColumn(*sparse.Of(1), w, 3, kT0 + 1000), size_t(0));
    // ... but not beyond what the plot draws (paused at 250 ms).
    QCOMPARE(SampleAtColumn(*sparse.Of(1), w, 3, kT0 + 250), size_t(2));
    // The window's right edge is in the last column, as the drawing puts it.
    TrendHistory edge;
    edge.Add(ad.get(), kT0 + 1000);
    QCOMPARE(w.ColumnOf(double(kT0 + 1000)), 9);
    QCOMPARE(SampleAtColumn(*edge.Of(1), w, 9, kT0 + 1000), size_t(0));
}

void TestTrendPage::rasterDrawsConnectedRunsWithinItsClip() {
    // The pixels a polyline sets in a 12x12 picture clipped to (1,1)..(10,10), as rows of text.
    auto draw = [](std::vector<QPointF> points, int width) {
        QImage image(12, 12, QImage::Format_RGB32);
        image.fill(Qt::white);
        TrendRaster raster(image, QRect(1, 1, 10, 10), width);
        raster.SetColour(qRgb(0, 0, 0));
        raster.Polyline(points.data(), static_cast<int>(points.size()));
        QStringList rows;
        for (int y = 0; y < 12; ++y) {
            QString row;
            for (int x = 0; x < 12; ++x)
                row += image.pixel(x, y) == qRgb(0, 0, 0) ? '#' : '.';
            rows << row;
        }
        return rows;
    };
    // A steep segment is a run per column, each meeting the next; a decimated column (several
    // points at one x) is one run; nothing outside the clip, however far the line reaches.
    QCOMPARE(draw({{2.5, 1.5}, {4.5, 7.5}, {4.5, 9.5}, {4.5, 3.5}, {400, 3.5}}, 1),
             QStringList({"............",  //
                          "..#.........",  // (2.5, 1.5) begins in column 2,
                          "..#.........",  //
                          "..#########.",  // a run per column down to (4.5, 7.5), and from
                          "...##.......",  // (4.5, 3.5) flat on to x = 400, stopped by the clip
                          "...##.......",  //
                          "...##.......",  //
                          "....#.......",  // column 4: one run from 3.5 down to 9.5
                          "....#.......",  //
                          "....#.......",  //
                          "............",  // the clip's bottom row is 10: nothing below 9.5
                          "............"}));
    // Two pixels wide where it runs flat; a lone point is a pixel.
    QCOMPARE(draw({{-50, 5.2}, {50, 5.2}}, 2)[5], QString(".##########."));
    QCOMPARE(draw({{-50, 5.2}, {50, 5.2}}, 2)[6], QString(".##########."));
    QCOMPARE(draw({{3.2, 3.9}}, 1)[3], QString("...#........"));
}

// --- The tab ------------------------------------------------------------------------------------

void TestTrendPage::plotsThePassesOfTheShownStation() {
    GuiTestEnv env;
    TestLanguage lang;
    TrendHistory h;
    auto ad = Analog(3, kModelAi12);
    AddPasses(h, *ad, 0, 3);
    CMonitorHub hub(lang.Loc());
    ShowOnScreen(hub);
    hub.setCurrentIndex(1);
    hub.SetTrendHistory(&h);
    hub.SetCurrentObject(ad.get());
    hub.Refresh();
    CTrendPage* page = hub.Trend();

    QCOMPARE(page->Chosen(), QStringList({"CH1.avg", "CH2.avg", "CH3.avg", "CH4.avg"}));
    QCOMPARE(Strokes(page, "CH1.avg").size(), size_t(1));
    QCOMPARE(Values(Strokes(page, "CH1.avg")[0]), QList<double>({-500, -400, -300}));
    QCOMPARE(page->Plot()->Channels()[0].label, page->ShownName("CH1.avg"));
    QCOMPARE(ListItem(page, "CH1.avg")->text(), page->ShownName("CH1.avg"));
    // The window ends at the newest sample, however few there are yet: nothing of the future.
    QCOMPARE(To(page), kT0 + 20'000);
    QCOMPARE(From(page), kT0 + 20'000 - 10 * kMinute);
    QVERIFY(std::abs(Strokes(page, "CH1.avg")[0].last().x() - page->Plot()->Window().columns) <=
            1.0);
    const ValueScale& scale = page->Plot()->Scale();
    QVERIFY(scale.low <= -500 && scale.high >= 0);

    // New passes reach the plot at its next redraw; a full span moves with the newest value.
    AddPasses(h, *ad, 3, 70);
    page->Replot();
    QCOMPARE(To(page), kT0 + 720'000);
    QCOMPARE(From(page), kT0 + 120'000);
    // The samples in the window and the one just before it.
    QCOMPARE(Strokes(page, "CH1.avg")[0].size(), qsizetype(62));
    QCOMPARE(Values(Strokes(page, "CH1.avg")[0]).last(), 6700.0);

    // Another channel, chosen in the list, joins the plot.
    ListItem(page, "CH2.cur")->setCheckState(Qt::Checked);
    QCOMPARE(Values(Strokes(page, "CH2.cur")[0]).last(), 72.0);
    QVERIFY(page->Chosen().contains("CH2.cur"));
    ListItem(page, "CH1.avg")->setCheckState(Qt::Unchecked);
    QCOMPARE(page->Plot()->Channels().size(), size_t(4));
    QVERIFY(page->Plot()->Channels()[0].label != page->ShownName("CH1.avg"));
    // Each channel in a colour of its own.
    const auto& channels = page->Plot()->Channels();
    for (std::size_t a = 0; a < channels.size(); ++a)
        for (std::size_t b = a + 1; b < channels.size(); ++b)
            QVERIFY(channels[a].colour != channels[b].colour);
}

void TestTrendPage::digitalStatesAreStepLinesInLanes() {
    GuiTestEnv env;
    TestLanguage lang;
    TrendHistory h;
    CKelIOData io;
    io.m_nModel = kModelDio32;
    io.m_nStation = 5;
    const std::uint16_t x0[] = {0, 1, 1, 2, 0}; // 2 reads as off, as on the monitor grid
    for (int i = 0; i < 5; ++i) {
        io.m_xState[0] = x0[i];
        h.Add(&io, kT0 + i * 1000);
    }
    CTrendPage page(lang.Loc());
    ShowOnScreen(page);
    page.SetHistory(&h);
    page.ShowStation(&io);

    QCOMPARE(page.Chosen(), QStringList({"X0", "X1", "X2", "X3"}));
    QVERIFY(page.Plot()->Digital());
    QCOMPARE(Values(Strokes(&page, "X0")[0]), QList<double>({0, 0, 1, 1, 1, 0, 0}));
    QCOMPARE(Values(Strokes(&page, "X3")[0]), QList<double>({0, 0, 0, 0, 0}));
    // The lanes from the top in the list's order, named as the list names them.
    QStringList lanes;
    for (const TrendPlotChannel& c : page.Plot()->Channels())
        lanes << c.label;
    QCOMPARE(lanes, QStringList({"X0", "X1", "X2", "X3"}));
}

void TestTrendPage::zoomAndPanHoldThePlotUntilLatest() {
    GuiTestEnv env;
    TestLanguage lang;
    TrendHistory h;
    auto ad = Analog(1, kModelAi24);
    AddPasses(h, *ad, 0, 60);
    CTrendPage page(lang.Loc());
    ShowOnScreen(page);
    page.SetHistory(&h);
    page.ShowStation(ad.get());
    page.SetSpanMinutes(5);
    QCOMPARE(To(&page) - From(&page), 5 * kMinute);
    QCOMPARE(To(&page), kT0 + 590'000);
    TrendPlot* plot = page.Plot();
    const QRect area = plot->PlotArea();

    // The wheel zooms around the pointer: the time under it stays where it is.
    const double x = area.left() + area.width() * 0.25;
    const double before = plot->Window().TimeOf(x - area.left());
    QWheelEvent wheel(QPointF(x, area.center().y()), plot->mapToGlobal(QPointF(x, 100)), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(plot, &wheel);
    QVERIFY(page.IsPaused());
    QVERIFY(page.PauseButton()->isChecked());
    QVERIFY(std::abs((To(&page) - From(&page)) - 240'000) <= 1);
    QVERIFY(std::abs(plot->Window().TimeOf(x - area.left()) - before) <= 1);

    // A left-drag zooms into the span dragged over.
    const int a = area.left() + area.width() / 4, b = area.left() + area.width() / 2;
    const double spanFrom = plot->Window().TimeOf(a - area.left());
    const double spanTo = plot->Window().TimeOf(b - area.left());
    QTest::mousePress(plot, Qt::LeftButton, Qt::NoModifier, QPoint(a, area.center().y()));
    QTest::mouseMove(plot, QPoint(b, area.center().y()));
    QTest::mouseRelease(plot, Qt::LeftButton, Qt::NoModifier, QPoint(b, area.center().y()));
    QVERIFY(std::abs(plot->FromMs() - spanFrom) <= 1);
    QVERIFY(std::abs(plot->ToMs() - spanTo) <= 1);
    const qint64 from = From(&page), to = To(&page);

    // A paused plot stands still while the passes go on; the history still takes them.
    AddPasses(h, *ad, 60, 3);
    page.Replot();
    QCOMPARE(From(&page), from);
    QCOMPARE(plot->Until(), kT0 + 590'000);

    // Arrow keys pan by a tenth, - zooms out, a right-drag pans with the pointer.
    QTest::keyClick(plot, Qt::Key_Left);
    QVERIFY(std::abs(From(&page) - (from - (to - from) / 10)) <= 1);
    QTest::keyClick(plot, Qt::Key_Minus);
    QVERIFY(To(&page) - From(&page) > to - from);
    const qint64 shownFrom = From(&page), shownSpan = To(&page) - From(&page);
    QTest::mousePress(plot, Qt::RightButton, Qt::NoModifier, QPoint(b, 50));
    QTest::mouseMove(plot, QPoint(b + area.width() / 5, 50));
    QTest::mouseRelease(plot, Qt::RightButton, Qt::NoModifier, QPoint(b + area.width() / 5, 50));
    QVERIFY(std::abs(From(&page) - (shownFrom - shownSpan / 5)) <= shownSpan / 100);
    // A right-click without a drag zooms out.
    QTest::mouseClick(plot, Qt::RightButton, Qt::NoModifier, QPoint(b, 50));
    QVERIFY(std::abs((To(&page) - From(&page)) - 2 * shownSpan) <= 2);

    page.LatestButton()->click();
    QVERIFY(!page.IsPaused());
    QVERIFY(!page.PauseButton()->isChecked());
    QCOMPARE(To(&page), kT0 + 620'000);
    QCOMPARE(To(&page) - From(&page), 5 * kMinute);
    QCOMPARE(plot->Until(), kT0 + 620'000);

    // Pause by hand, then resume: back to the newest values.
    page.PauseButton()->click();
    QVERIFY(page.IsPaused());
    AddPasses(h, *ad, 63, 1);
    page.Replot();
    QCOMPARE(To(&page), kT0 + 620'000);
    page.PauseButton()->click();
    QCOMPARE(To(&page), kT0 + 630'000);

    // The longer spans the history keeps.
    page.SpanList()->setCurrentIndex(page.SpanList()->findData(60));
    emit page.SpanList()->activated(page.SpanList()->currentIndex());
    QCOMPARE(To(&page) - From(&page), 60 * kMinute);
}

void TestTrendPage::aStationWithoutValuesAndTheChoicePerModel() {
    GuiTestEnv env;
    TestLanguage lang;
    TrendHistory h;
    auto a = Analog(1, kModelAi12);
    auto b = Analog(2, kModelAi12);
    auto c = Analog(3, kModelAio24);
    AddPasses(h, *a, 0, 2);
    CTrendPage page(lang.Loc());
    ShowOnScreen(page);
    page.SetHistory(&h);
    page.ShowStation(b.get());
    QCOMPARE(page.Plot()->Message(), QString::fromStdString(lang.Loc().GetExtString("trend-none")));
    QVERIFY(Strokes(&page, "CH1.avg").empty());
    QCOMPARE(page.ChannelList()->count(), 24); // CH1..CH12, average and current

    page.SetChosen({"CH7.cur"});
    page.ShowStation(c.get());
    QCOMPARE(page.ChannelList()->count(), 36); // and the twelve outputs
    QVERIFY(ListItem(&page, "OUT12"));
    QCOMPARE(page.Chosen(), QStringList({"CH1.avg", "CH2.avg", "CH3.avg", "CH4.avg"}));
    page.ShowStation(a.get());
    QCOMPARE(page.Chosen(), QStringList({"CH7.cur"})); // the choice made for the model
    QCOMPARE(page.Plot()->Message(), QString());
    QCOMPARE(Values(Strokes(&page, "CH7.cur").at(0)), QList<double>({0, 0}));

    // A new station object under a number keeps nothing of the old one's values.
    auto again = Analog(1, kModelAi12);
    page.ShowStation(again.get());
    QVERIFY(Strokes(&page, "CH7.cur").empty());
    page.ShowStation(nullptr);
    QCOMPARE(page.ChannelList()->count(), 0);
    QVERIFY(page.Plot()->Channels().empty());
}

void TestTrendPage::aSilentStationLeavesAGap() {
    GuiTestEnv env;
    TestLanguage lang;
    TrendHistory h;
    auto ad = Analog(2, kModelAi12);
    AddPasses(h, *ad, 0, 3);
    h.AddMissing(ad.get(), kT0 + 30'000);
    h.AddMissing(ad.get(), kT0 + 40'000);
    AddPasses(h, *ad, 5, 2);
    h.AddMissing(ad.get(), kT0 + 70'000);
    AddPasses(h, *ad, 8, 1);
    CTrendPage page(lang.Loc());
    ShowOnScreen(page);
    page.SetHistory(&h);
    page.ShowStation(ad.get());

    // No line across the silences: three stretches, the last a lone value.
    const std::vector<QPolygonF> strokes = Strokes(&page, "CH1.avg");
    QCOMPARE(strokes.size(), size_t(3));
    QCOMPARE(Values(strokes[0]), QList<double>({-500, -400, -300}));
    QCOMPARE(Values(strokes[1]), QList<double>({0, 100}));
    QCOMPARE(Values(strokes[2]), QList<double>({300}));
    // Drawn: the lone value shows as a dot in the channel's colour.
    const QImage picture = page.Plot()->Picture().convertToFormat(QImage::Format_RGB32);
    const QRect area = page.Plot()->PlotArea();
    const TrendWindow w = page.Plot()->Window();
    const double ratio = picture.devicePixelRatio();
    const int x = area.left() + w.ColumnOf(double(kT0 + 80'000));
    const double span = page.Plot()->Scale().high - page.Plot()->Scale().low;
    const int y = area.top() + int((page.Plot()->Scale().high - 300) / span * (area.height() - 1));
    QCOMPARE(QColor(picture.pixel(int(x * ratio), int(y * ratio))),
             page.Plot()->Channels()[0].colour);

    // The silence ends for good: one line again.
    TrendHistory fresh;
    AddPasses(fresh, *ad, 0, 4);
    page.SetHistory(&fresh);
    QCOMPARE(Strokes(&page, "CH1.avg").size(), size_t(1));
}

void TestTrendPage::hoverShowsTheValuesAtThePointer() {
    GuiTestEnv env;
    TestLanguage lang(true);
    TrendHistory h;
    auto ad = Analog(2, kModelAi12);
    AddPasses(h, *ad, 0, 3);
    h.AddMissing(ad.get(), kT0 + 30'000);
    CTrendPage page(lang.Loc());
    ShowOnScreen(page);
    page.SetHistory(&h);
    page.ShowStation(ad.get());
    page.SetSpanMinutes(1);
    TrendPlot* plot = page.Plot();
    const QRect area = plot->PlotArea();
    const TrendWindow w = plot->Window();
    QVERIFY(plot->HoverLines().isEmpty());

    // Over the second pass: its time and each channel's value there.
    const int x = area.left() + w.ColumnOf(double(kT0 + 10'000));
    QTest::mouseMove(plot, QPoint(x, area.center().y()));
    const QStringList lines = plot->HoverLines();
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines[0], QDateTime::fromMSecsSinceEpoch(kT0 + 10'000).toString("HH:mm:ss.zzz"));
    QCOMPARE(lines[1], page.ShownName("CH1.avg") + ": -400");
    QCOMPARE(lines[2], page.ShownName("CH2.avg") + ": 0");
    // Over the silence: no values.
    QTest::mouseMove(plot, QPoint(area.left() + w.ColumnOf(double(kT0 + 35'000)), 50));
    QCOMPARE(plot->HoverLines().value(1), page.ShownName("CH1.avg") + QString(": ") + QChar(0x2014));
    // Off the plot the cursor goes.
    QTest::mouseMove(plot, QPoint(2, 2));
    QVERIFY(plot->HoverLines().isEmpty());

    // The hint shows over the edges, never over the lines the cursor reads.
    for (const QPoint& at : {area.center(), QPoint(2, plot->height() - 4)}) {
        QHelpEvent help(QEvent::ToolTip, at, plot->mapToGlobal(at));
        QApplication::sendEvent(plot, &help);
        QCOMPARE(QToolTip::isVisible(), !area.contains(at));
        QToolTip::hideText();
    }
}

void TestTrendPage::savePictureCopyAndExportData() {
    GuiTestEnv env;
    TestLanguage lang(true);
    TrendHistory h;
    auto ad = Analog(4, kModelAi12);
    AddPasses(h, *ad, 0, 10);
    ad->m_status = 0x0003;
    AddPasses(h, *ad, 10, 1);
    h.AddMissing(ad.get(), kT0 + 110'000, "no answer");
    AddPasses(h, *ad, 12, 10);
    CTrendPage page(lang.Loc());
    ShowOnScreen(page);
    page.SetHistory(&h);
    page.ShowStation(ad.get());
    page.SetStationNames([](int n) { return n == 4 ? std::string("Pump hall 2") : std::string(); });
    QTemporaryDir dir;
    // Offered beside the project; in the home folder without one.
    page.SetFolder([&dir] { return dir.path(); });
    page.Plot()->SetRange(double(kT0 + 30'000), double(kT0 + 120'000));

    // The picture as shown, under a caption line: the station as the tree names it, the span
    // shown with its date, and its length. A name without an extension gets ".png".
    const QString from =
        QDateTime::fromMSecsSinceEpoch(kT0 + 30'000).toString("yyyy-MM-dd HH:mm:ss");
    const QString to = QDateTime::fromMSecsSinceEpoch(kT0 + 120'000).toString("HH:mm:ss");
    QCOMPARE(page.Caption(),
             QString("Pump hall 2(4)(KX-AI12), %1 to %2 (1 min 30 s)").arg(from, to));
    env.Boxes().paths.push_back(dir.filePath("trend"));
    QVERIFY(page.SavePicture());
    QVERIFY(env.Boxes().offered.back().startsWith(QDir(dir.path()).filePath("kelbridge-trend-4-")));
    QVERIFY(env.Boxes().offered.back().endsWith(".png"));
    QImage saved(dir.filePath("trend.png"));
    const QImage plot = page.Plot()->Picture().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(saved.width(), plot.width());
    const int captionHeight = saved.height() - plot.height();
    QVERIFY(captionHeight >= page.Plot()->fontMetrics().height());
    QCOMPARE(saved.convertToFormat(QImage::Format_RGB32)
                 .copy(0, captionHeight, plot.width(), plot.height()),
             plot);
    const QImage caption = saved.copy(0, 0, saved.width(), captionHeight);
    bool written = false;
    for (int y = 0; y < caption.height() && !written; ++y)
        for (int x = 0; x < caption.width() && !written; ++x)
            written = caption.pixelColor(x, y) != QColor(Qt::white);
    QVERIFY(written);
    page.CopyButton()->click();
    QCOMPARE(QApplication::clipboard()->image().size(), saved.size());

    // The data of the shown span, 30 s .. 120 s, in a recording's columns, after the byte-order
    // mark a spreadsheet program needs to read the names in Chinese right.
    env.Boxes().paths.push_back(dir.filePath("trend"));
    QVERIFY(page.ExportData());
    QVERIFY(env.Boxes().offered.back().endsWith(".csv"));
    QFile csv(dir.filePath("trend.csv"));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QByteArray bytes = csv.readAll();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    const QStringList rows =
        QString::fromUtf8(bytes.mid(3)).split(QRegularExpression("\r?\n"), Qt::SkipEmptyParts);
    std::string header;
    for (const std::string& c : RecordingColumns(MonitorValueNames(kModelAi12)))
        header += (header.empty() ? "" : ",") + c;
    QCOMPARE(rows.value(0), QString::fromStdString(header));
    QCOMPARE(rows.size(), 1 + 10); // 30 s .. 120 s, the silent pass included
    const int ch1 = 4 + Channel("CH1.avg");
    QCOMPARE(rows[1].split(',').value(1), QString("4"));
    QCOMPARE(rows[1].split(',').value(ch1), QString("-200"));
    QCOMPARE(rows[1].split(',').value(2), QString("Pump hall 2"));
    QVERIFY(rows[1].startsWith(QDateTime::fromMSecsSinceEpoch(kT0 + 30'000)
                                   .toString("yyyy-MM-ddTHH:mm:ss.zzz")));
    QVERIFY(rows[8].contains(",0x0003,"));
    QVERIFY(rows[9].endsWith(",no answer"));
    QCOMPARE(rows[9].split(',').value(ch1), QString());

    // An unwritable file: the user is told which and why; nothing is claimed written.
    const QString nowhere = dir.filePath("missing/trend.csv");
    env.Boxes().paths.push_back(nowhere);
    QVERIFY(!page.ExportData());
    QCOMPARE(env.Boxes().asked.size(), size_t(1));
    QVERIFY(env.Boxes().asked[0].text.contains(QDir::toNativeSeparators(nowhere)));
    env.Boxes().paths.push_back(dir.filePath("missing/trend.png"));
    QVERIFY(!page.SavePicture());
    QCOMPARE(env.Boxes().asked.size(), size_t(2));
    // Cancelled: nothing asked, nothing written.
    QVERIFY(!page.ExportData());
    QCOMPARE(env.Boxes().asked.size(), size_t(2));
    page.SetFolder([] { return QString(); });
    QVERIFY(!page.SavePicture());
    QVERIFY(env.Boxes().offered.back().startsWith(QDir::home().filePath("kelbridge-trend-4-")));
}

void TestTrendPage::textsInBothLanguages() {
    GuiTestEnv env;
    for (const bool english : {false, true}) {
        TestLanguage lang(english);
        CMonitorHub hub(lang.Loc());
        QCOMPARE(hub.count(), 2);
        QCOMPARE(hub.tabText(1), english ? QString("Trend") : QString("趋势图"));
        CTrendPage* trend = hub.Trend();
        QCOMPARE(trend->PauseButton()->text(), english ? QString("Pause") : QString("暂停"));
        QCOMPARE(trend->SaveButton()->text(),
                 english ? QString("Save Picture...") : QString("保存图片..."));
        QCOMPARE(trend->ExportButton()->text(),
                 english ? QString("Export Data...") : QString("导出数据..."));
        QCOMPARE(trend->SpanList()->currentText(),
                 english ? QString("Last 10 min") : QString("最近 10 分钟"));
        // Channels are named with the monitor page's words.
        QCOMPARE(trend->ShownName("CH1.avg"),
                 english ? QString("CH1 Sample average") : QString("CH1 采样平均值"));
        QCOMPARE(trend->ShownName("CH13.cur"),
                 english ? QString("CH13 Current sample") : QString("CH13 采样当前值"));
        QCOMPARE(trend->ShownName("OUT3"),
                 english ? QString("CH3 Output channel value") : QString("CH3 输出通道值"));
        QCOMPARE(trend->ShownName("X17"), QString("X17"));
    }
}

QTEST_MAIN(TestTrendPage)
#include "test_trend_page.moc"
