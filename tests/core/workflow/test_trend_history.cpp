// The trend's memory of monitored values: what a sample holds, the span and cap it keeps, and a
// station that becomes another station under the same number.

#include "data/CKelADData.h"
#include "data/CKelIOData.h"
#include "workflow/MonitorValues.h"
#include "workflow/TrendHistory.h"

#include <gtest/gtest.h>

using namespace kel;

namespace {

// Sample times are in milliseconds, so a minute is 60000.
constexpr std::int64_t kMinute = 60 * 1000;

// Same shape as the station helper in the comparison tests; the number is what the history keys
// on.
std::unique_ptr<CQorDataBase> Station(int num, std::uint16_t model) {
    auto s = CreateStationData(model);
    s->m_nModel = model;
    s->m_nStation = static_cast<std::uint16_t>(num);
    return s;
}

TEST(TrendHistory, ASampleHoldsEveryValueOfThePassByItsChannelName) {
    TrendHistory h;
    auto ai = Station(4, kModelAio24);
    auto* ad = static_cast<CKelADData*>(ai.get());
    ad->m_mainAvg[0] = -120;
    ad->m_mainCur[11] = 32767;
    ad->m_extOut[2] = 4000;
    h.Add(ai.get(), 1000);
    ad->m_mainAvg[0] = 7;
    h.Add(ai.get(), 1500);

    const StationTrend* t = h.Of(4);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Model(), kModelAio24);
    EXPECT_EQ(t->Names(), MonitorValueNames(kModelAio24));
    ASSERT_EQ(t->Size(), 2u);
    EXPECT_EQ(t->Time(0), 1000);
    EXPECT_EQ(t->Time(1), 1500);
    // Values are looked up by channel name through ChannelOf, and each sample keeps the value it
    // had when it was added.
    EXPECT_EQ(t->Value(0, t->ChannelOf("CH1.avg")), -120);
    EXPECT_EQ(t->Value(1, t->ChannelOf("CH1.avg")), 7);
    EXPECT_EQ(t->Value(1, t->ChannelOf("CH12.cur")), 32767);
    EXPECT_EQ(t->Value(1, t->ChannelOf("OUT3")), 4000);
    // ChannelOf gives -1 for a name the model's list does not have.
    EXPECT_EQ(t->ChannelOf("CH13.avg"), -1);
    // Added counts every sample ever added, and here it equals Size() because nothing has been
    // dropped.
    EXPECT_EQ(t->Added(), 2u);

    auto io = Station(9, kModelDio32);
    static_cast<CKelIOData*>(io.get())->m_yState[15] = 1;
    h.Add(io.get(), 1200);
    ASSERT_NE(h.Of(9), nullptr);
    EXPECT_EQ(h.Of(9)->Value(0, h.Of(9)->ChannelOf("Y17")), 1);
    // A number that never had a sample gives nullptr.
    EXPECT_EQ(h.Of(5), nullptr);
}

TEST(TrendHistory, KeepsTheSpanBackFromTheNewestSampleAndNoMoreThanTheCap) {
    auto s = Station(1, kModelAi12);
    // The span is 10 minutes and the cap 1000 samples, so the span is what limits this history.
    TrendHistory spanned(10 * kMinute, 1000);
    for (int m = 0; m <= 20; ++m)
        spanned.Add(s.get(), m * kMinute);
    const StationTrend* t = spanned.Of(1);
    // Samples at minutes 0 to 20 are added. With the newest at 20 and a span of 10, minutes 10 to
    // 20 stay, which is 11 samples.
    ASSERT_EQ(t->Size(), 11u); // minutes 10 to 20
    EXPECT_EQ(t->Time(0), 10 * kMinute);
    // Added keeps counting the 10 dropped samples as well.
    EXPECT_EQ(t->Added(), 21u);
    // FirstAtOrAfter gives the index of the first kept sample at or after a time. Minute 15 is
    // index 5, one millisecond later is index 6, and a time past the newest gives Size(), which is
    // 11.
    EXPECT_EQ(t->FirstAtOrAfter(0), 0u);
    EXPECT_EQ(t->FirstAtOrAfter(15 * kMinute), 5u);
    EXPECT_EQ(t->FirstAtOrAfter(15 * kMinute + 1), 6u);
    EXPECT_EQ(t->FirstAtOrAfter(21 * kMinute), 11u);

    // Times 0 to 7 ms all lie within the span, so only the cap of 5 trims them. The oldest three
    // go, and times 3 to 7 remain.
    TrendHistory capped(10 * kMinute, 5);
    auto* ad = static_cast<CKelADData*>(s.get());
    for (int i = 0; i < 8; ++i) {
        ad->m_mainCur[3] = static_cast<std::int16_t>(i);
        capped.Add(s.get(), i);
    }
    t = capped.Of(1);
    ASSERT_EQ(t->Size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) { // the values still belong to their times
        EXPECT_EQ(t->Time(i), static_cast<std::int64_t>(i + 3));
        EXPECT_EQ(t->Value(i, t->ChannelOf("CH4.cur")), static_cast<int>(i + 3));
    }
}

TEST(TrendHistory, AnotherStationUnderTheNumberOrAClockSetBackStartsAfresh) {
    TrendHistory h;
    auto first = Station(2, kModelAi12);
    h.Add(first.get(), 100);
    h.Add(first.get(), 200);
    ASSERT_EQ(h.Of(2)->Size(), 2u);

    // Changing the model in place restarts the trend, with the new model's channel names.
    first->m_nModel = kModelAi24; // the model changed in place
    h.Add(first.get(), 300);
    EXPECT_EQ(h.Of(2)->Size(), 1u);
    EXPECT_EQ(h.Of(2)->Model(), kModelAi24);
    EXPECT_EQ(h.Of(2)->Names(), MonitorValueNames(kModelAi24));

    auto second = Station(2, kModelAi24); // a new object under the same number
    h.Add(second.get(), 400);
    h.Add(second.get(), 500);
    // Two samples, not three: the new object under the same number dropped the one from 300.
    EXPECT_EQ(h.Of(2)->Size(), 2u);

    // A time before the newest sample restarts the trend with this one sample.
    h.Add(second.get(), 450); // the clock went back
    ASSERT_EQ(h.Of(2)->Size(), 1u);
    EXPECT_EQ(h.Of(2)->Time(0), 450);

    // Forget drops one number's trend, and Clear drops them all.
    h.Forget(2);
    EXPECT_EQ(h.Of(2), nullptr);
    h.Add(second.get(), 600);
    h.Clear();
    EXPECT_EQ(h.Of(2), nullptr);
}

TEST(TrendHistory, APassThatFailedKeepsItsReasonAndEachPassItsStatusWord) {
    TrendHistory h(10 * kMinute, 4);
    auto ai = Station(1, kModelAi12);
    auto* ad = static_cast<CKelADData*>(ai.get());
    // A failure before any read has no values to plot, so no trend is created.
    h.AddMissing(ai.get(), 50, "timeout"); // nothing read yet: nothing to plot
    EXPECT_EQ(h.Of(1), nullptr);

    ad->m_mainAvg[0] = 7;
    ad->m_status = 0x0005;
    h.Add(ai.get(), 100);
    h.AddMissing(ai.get(), 200, "timeout");
    h.AddMissing(ai.get(), 300, "CRC error");
    h.AddMissing(ai.get(), 400, "timeout");
    const StationTrend* t = h.Of(1);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->Size(), 4u);
    EXPECT_EQ(t->Status(0), 0x0005);
    EXPECT_EQ(t->Value(0, 0), 7);
    EXPECT_EQ(t->Reason(0), "");
    EXPECT_EQ(t->Reason(1), "timeout");
    EXPECT_EQ(t->Reason(2), "CRC error");
    EXPECT_EQ(t->Reason(3), "timeout");
    // A missing sample records status 0 even though the object's word still holds 5 from the read
    // at 100.
    EXPECT_EQ(t->Status(3), 0); // the data object's word is an earlier pass's

    // Past the cap the oldest sample goes with its status and reason.
    ad->m_status = 0;
    // With a cap of 4, the sample at 100 goes, so index 0 is now the timeout at 200.
    h.Add(ai.get(), 500);
    ASSERT_EQ(t->Size(), 4u);
    EXPECT_EQ(t->Reason(0), "timeout");
    EXPECT_TRUE(t->Missing(0));
    EXPECT_EQ(t->Status(3), 0);
    EXPECT_FALSE(t->Missing(3));
}

} // namespace
