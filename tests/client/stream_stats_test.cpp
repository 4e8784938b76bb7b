// The statistics panel's arithmetic: rates from two readings of the
// totals, medians of the durations, and the durations kept bounded.

#include "client/stream_stats.h"

#include <gtest/gtest.h>

namespace {

using talvek::client::median_of;
using talvek::client::rates_between;
using talvek::client::StreamStats;
using talvek::client::StreamTotals;

// Each rate is a counter's change divided by the elapsed milliseconds and scaled to one second.
// 600 datagrams over 500 ms give 1200 per second, and 125,000 bytes are 1,000,000 bits, which over
// half a second give 2000 kilobits per second.
TEST(StreamRates, PerSecondFromTwoReadings) {
    StreamTotals before;
    before.datagrams = 100;
    before.bytes = 10'000;
    before.frames_received = 10;
    before.frames_decoded = 9;
    before.frames_shown = 8;
    StreamTotals after = before;
    after.datagrams += 600;       // in half a second
    after.bytes += 125'000;       // 1,000,000 bits
    after.frames_received += 15;
    after.frames_decoded += 14;
    after.frames_shown += 12;
    // The third argument is the time between the two readings in milliseconds.
    const auto r = rates_between(before, after, 500);
    EXPECT_DOUBLE_EQ(r.datagrams, 1200.0);
    EXPECT_DOUBLE_EQ(r.kilobits, 2000.0);
    EXPECT_DOUBLE_EQ(r.received, 30.0);
    EXPECT_DOUBLE_EQ(r.decoded, 28.0);
    EXPECT_DOUBLE_EQ(r.shown, 24.0);
}

// Both degenerate cases give zero rather than a negative or unbounded rate: a counter that fell
// from 50 to 0, and an interval of 0 ms.
TEST(StreamRates, NoTimeOrCountersGoingBackGiveZero) {
    StreamTotals before;
    before.datagrams = 50;
    StreamTotals after;
    EXPECT_DOUBLE_EQ(rates_between(before, after, 500).datagrams, 0.0);
    after.datagrams = 80;
    EXPECT_DOUBLE_EQ(rates_between(before, after, 0).datagrams, 0.0);
}

// An odd count takes the middle sorted value (100, 300, 900 give 300). An even count averages the
// two middle ones (200 and 400 give 300). An empty vector gives a negative value, which marks that
// there is no median.
TEST(Median, OddEvenAndNone) {
    std::vector<uint32_t> odd = {900, 100, 300};
    EXPECT_DOUBLE_EQ(median_of(odd), 300.0);
    std::vector<uint32_t> even = {400, 100, 1000, 200};
    EXPECT_DOUBLE_EQ(median_of(even), 300.0);
    std::vector<uint32_t> none;
    EXPECT_LT(median_of(none), 0.0);
}

TEST(StreamStatsCounters, LossesByKindAndDurationsTakenOnce) {
    StreamStats stats;
    // Each datagram adds one to the count and its size to the bytes, so 1400 + 28 gives 1428.
    stats.count_datagram(1400);
    stats.count_datagram(28);
    // The three losses land in timed out, overtaken and evicted, in that order.
    stats.count_lost(1, 2, 30);
    stats.count_keyframe_request();
    stats.count_shown();
    stats.add_draw_time(1500);
    stats.add_latency(40'000);
    const StreamTotals t = stats.totals();
    EXPECT_EQ(t.datagrams, 2u);
    EXPECT_EQ(t.bytes, 1428u);
    EXPECT_EQ(t.frames_timed_out, 1u);
    EXPECT_EQ(t.frames_overtaken, 2u);
    EXPECT_EQ(t.frames_evicted, 30u);
    EXPECT_EQ(t.keyframe_requests, 1u);
    EXPECT_EQ(t.frames_shown, 1u);

    // Taking the durations empties them, so the second take finds none.
    auto d = stats.take_durations();
    EXPECT_EQ(d.draw_us, std::vector<uint32_t>{1500});
    EXPECT_EQ(d.latency_us, std::vector<uint32_t>{40'000});
    EXPECT_TRUE(stats.take_durations().draw_us.empty());
}

// Nobody takes them while the panel is hidden: the newest stay, bounded.
TEST(StreamStatsCounters, UntakenDurationsStayBoundedAndKeepTheNewest) {
    StreamStats stats;
    // Adds 10,000 draw times valued 0 to 9999 and takes none of them until the end.
    for (uint32_t i = 0; i < 10'000; ++i) stats.add_draw_time(i);
    const auto d = stats.take_durations();
    ASSERT_GE(d.draw_us.size(), 300u);
    ASSERT_LE(d.draw_us.size(), 600u);
    for (size_t i = 0; i < d.draw_us.size(); ++i) {
        // With n kept, entry i must be 10000 − n + i, so the newest, 9999, is last and nothing
        // between is dropped.
        EXPECT_EQ(d.draw_us[i], 10'000 - d.draw_us.size() + i) << "in order, none missing";
    }
}

}  // namespace
