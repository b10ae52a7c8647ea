// The Trend tab: the shown station's passes as points, digital states as step lines in lanes,
// the span it follows, zoom and pan holding the plot still until Latest, and the channel choice.

#include "TestLanguage.h"
#include "data/CKelADData.h"
#include "data/CKelIOData.h"
#include "pages/CMonitorHub.h"
#include "pages/CTrendPage.h"
#include "support/GuiTestBase.h"
#include "workflow/TrendHistory.h"

#include <QCategoryAxis>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QLegendMarker>
#include <QLineSeries>
#include <QListWidget>
#include <QToolButton>
#include <QValueAxis>
#include <QtTest>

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

QList<QPointF> Points(CTrendPage* page, const char* name) {
    QLineSeries* s = page->SeriesOf(name);
    return s ? s->points() : QList<QPointF>{QPointF(-1, -1)};
}

qint64 From(CTrendPage* page) {
    return page->TimeAxis()->min().toMSecsSinceEpoch();
}
qint64 To(CTrendPage* page) {
    return page->TimeAxis()->max().toMSecsSinceEpoch();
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

} // namespace

class TestTrendPage : public QObject {
    Q_OBJECT
private slots:
    void plotsThePassesOfTheShownStation();
    void digitalStatesAreStepLinesInLanes();
    void zoomAndPanHoldThePlotUntilLatest();
    void aStationWithoutValuesAndTheChoicePerModel();
    void aSilentStationLeavesAGap();
    void textsInBothLanguages();
};

void TestTrendPage::plotsThePassesOfTheShownStation() {
    GuiTestEnv env;
    TestLanguage lang;
    TrendHistory h;
    auto ad = Analog(3, kModelAi12);
    AddPasses(h, *ad, 0, 3);
    CMonitorHub hub(lang.Loc());
    hub.SetTrendHistory(&h);
    hub.SetCurrentObject(ad.get());
    hub.Refresh();
    CTrendPage* page = hub.Trend();

    QCOMPARE(page->Chosen(), QStringList({"CH1.avg", "CH2.avg", "CH3.avg", "CH4.avg"}));
    QCOMPARE(Points(page, "CH1.avg"), QList<QPointF>({{double(kT0), -500},
                                                      {double(kT0 + 10'000), -400},
                                                      {double(kT0 + 20'000), -300}}));
    QCOMPARE(page->SeriesOf("CH1.avg")->name(), page->ShownName("CH1.avg"));
    QCOMPARE(ListItem(page, "CH1.avg")->text(), page->ShownName("CH1.avg"));
    // Until the span is full the values fill it from the left.
    QCOMPARE(From(page), kT0);
    QCOMPARE(To(page), kT0 + 10 * kMinute);
    auto* values = qobject_cast<QValueAxis*>(page->SeriesOf("CH1.avg")->attachedAxes().last());
    QVERIFY(values && values->min() <= -500 && values->max() >= 0);

    // New passes reach the plot at its next redraw; a full span moves with the newest value.
    AddPasses(h, *ad, 3, 70);
    page->Replot();
    QCOMPARE(Points(page, "CH1.avg").size(), 61); // the history keeps the last 10 minutes
    QCOMPARE(Points(page, "CH1.avg").last(), QPointF(double(kT0 + 720'000), 6700));
    QCOMPARE(To(page), kT0 + 720'000);
    QCOMPARE(From(page), kT0 + 120'000);

    // Another channel, chosen in the list, joins the plot.
    ListItem(page, "CH2.cur")->setCheckState(Qt::Checked);
    QCOMPARE(Points(page, "CH2.cur").last(), QPointF(double(kT0 + 720'000), 72));
    QVERIFY(page->Chosen().contains("CH2.cur"));
    ListItem(page, "CH1.avg")->setCheckState(Qt::Unchecked);
    QVERIFY(!page->SeriesOf("CH1.avg"));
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
    page.SetHistory(&h);
    page.ShowStation(&io);

    QCOMPARE(page.Chosen(), QStringList({"X0", "X1", "X2", "X3"}));
    const double lane = 4.5; // X0 in the top one of four lanes
    QCOMPARE(Points(&page, "X0"), QList<QPointF>({{double(kT0), lane},
                                                  {double(kT0 + 1000), lane},
                                                  {double(kT0 + 1000), lane + 1},
                                                  {double(kT0 + 2000), lane + 1},
                                                  {double(kT0 + 3000), lane + 1},
                                                  {double(kT0 + 3000), lane},
                                                  {double(kT0 + 4000), lane}}));
    QCOMPARE(Points(&page, "X3").first().y(), 0.0);
    auto* lanes = qobject_cast<QCategoryAxis*>(page.SeriesOf("X0")->attachedAxes().last());
    QVERIFY(lanes && lanes->isVisible());
    QCOMPARE(lanes->categoriesLabels(), QStringList({"X3", "X2", "X1", "X0"}));
}

void TestTrendPage::zoomAndPanHoldThePlotUntilLatest() {
    GuiTestEnv env;
    TestLanguage lang;
    TrendHistory h;
    auto ad = Analog(1, kModelAi24);
    AddPasses(h, *ad, 0, 60);
    CTrendPage page(lang.Loc());
    page.resize(700, 400);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.SetHistory(&h);
    page.ShowStation(ad.get());
    page.SetSpanMinutes(5);
    QCOMPARE(To(&page) - From(&page), 5 * kMinute);
    QCOMPARE(To(&page), kT0 + 590'000);

    page.ChartView()->ZoomTime(0.5, page.ChartView()->chart()->plotArea().center().x());
    QVERIFY(page.IsPaused());
    QVERIFY(page.PauseButton()->isChecked());
    const qint64 from = From(&page), to = To(&page);
    QVERIFY(qAbs((to - from) - 150'000) <= 1);

    // A paused plot stands still while the passes go on; the history still takes them.
    AddPasses(h, *ad, 60, 3);
    page.Replot();
    QCOMPARE(From(&page), from);
    QCOMPARE(Points(&page, "CH1.avg").last().x(), double(kT0 + 590'000));

    QTest::keyClick(page.ChartView(), Qt::Key_Left);
    QVERIFY(From(&page) < from);
    QTest::keyClick(page.ChartView(), Qt::Key_Minus);
    QVERIFY(To(&page) - From(&page) > to - from);

    page.LatestButton()->click();
    QVERIFY(!page.IsPaused());
    QVERIFY(!page.PauseButton()->isChecked());
    QCOMPARE(To(&page), kT0 + 620'000);
    QCOMPARE(To(&page) - From(&page), 5 * kMinute);
    QCOMPARE(Points(&page, "CH1.avg").last().x(), double(kT0 + 620'000));

    // Pause by hand, then resume: back to the newest values.
    page.PauseButton()->click();
    QVERIFY(page.IsPaused());
    AddPasses(h, *ad, 63, 1);
    page.Replot();
    QCOMPARE(To(&page), kT0 + 620'000);
    page.PauseButton()->click();
    QCOMPARE(To(&page), kT0 + 630'000);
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
    page.SetHistory(&h);
    page.ShowStation(b.get());
    QCOMPARE(page.ChartView()->chart()->title(),
             QString::fromStdString(lang.Loc().GetExtString("trend-none")));
    QVERIFY(Points(&page, "CH1.avg").isEmpty());
    QCOMPARE(page.ChannelList()->count(), 24); // CH1..CH12, average and current

    page.SetChosen({"CH7.cur"});
    page.ShowStation(c.get());
    QCOMPARE(page.ChannelList()->count(), 36); // and the twelve outputs
    QVERIFY(ListItem(&page, "OUT12"));
    QCOMPARE(page.Chosen(), QStringList({"CH1.avg", "CH2.avg", "CH3.avg", "CH4.avg"}));
    page.ShowStation(a.get());
    QCOMPARE(page.Chosen(), QStringList({"CH7.cur"})); // the choice made for the model
    QCOMPARE(page.ChartView()->chart()->title(), QString());
    QCOMPARE(Points(&page, "CH7.cur").size(), 2);

    // A new station object under a number keeps nothing of the old one's values.
    auto again = Analog(1, kModelAi12);
    page.ShowStation(again.get());
    QVERIFY(Points(&page, "CH7.cur").isEmpty());
    page.ShowStation(nullptr);
    QCOMPARE(page.ChannelList()->count(), 0);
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
    page.resize(700, 400);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.SetHistory(&h);
    page.ShowStation(ad.get());

    // No line across the silences: three stretches, in the channel's colour, named once.
    QCOMPARE(Points(&page, "CH1.avg").size(), 3);
    QCOMPARE(Points(&page, "CH1.avg").last().x(), double(kT0 + 20'000));
    const std::vector<QLineSeries*>& after = page.SegmentsOf("CH1.avg");
    QCOMPARE(after.size(), size_t(2));
    QCOMPARE(after[0]->points(),
             QList<QPointF>({{double(kT0 + 50'000), 0}, {double(kT0 + 60'000), 100}}));
    QCOMPARE(after[1]->points(), QList<QPointF>({{double(kT0 + 80'000), 300}}));
    QCOMPARE(after[0]->color(), page.SeriesOf("CH1.avg")->color());
    QLegend* legend = page.ChartView()->chart()->legend();
    QVERIFY(legend->markers(page.SeriesOf("CH1.avg")).value(0)->isVisible());
    for (QLineSeries* segment : after)
        QVERIFY(!legend->markers(segment).value(0)->isVisible());

    // The silence ends for good: the spare stretch is emptied, not left behind.
    TrendHistory fresh;
    AddPasses(fresh, *ad, 0, 4);
    page.SetHistory(&fresh);
    QCOMPARE(Points(&page, "CH1.avg").size(), 4);
    for (QLineSeries* segment : page.SegmentsOf("CH1.avg"))
        QVERIFY(segment->points().isEmpty());
}

void TestTrendPage::textsInBothLanguages() {
    GuiTestEnv env;
    for (const bool english : {false, true}) {
        TestLanguage lang(english);
        CMonitorHub hub(lang.Loc());
        QCOMPARE(hub.count(), 2);
        QCOMPARE(hub.tabText(1), english ? QString("Trend") : QString("趋势图"));
        QCOMPARE(hub.Trend()->PauseButton()->text(), english ? QString("Pause") : QString("暂停"));
        QCOMPARE(hub.Trend()->SpanList()->currentText(),
                 english ? QString("Last 10 min") : QString("最近 10 分钟"));
        // Channels are named with the monitor page's words.
        CTrendPage* trend = hub.Trend();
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
