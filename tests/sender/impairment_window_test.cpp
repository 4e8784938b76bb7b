// The link's time window for held datagrams (--reorder-ms), driven by a
// clock the test moves by hand.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <vector>

#include "tools/sender/impairment.h"

namespace talvek::tools {
namespace {

using namespace std::chrono_literals;
using TimePoint = Impairment::TimePoint;

// A test link whose clock is the `now` field. Every emitted datagram is recorded by its first
// byte, together with the clock value at the moment the link emitted it.
struct Window {
    // Both lambdas capture this, so they read the Window's current now and out each time the link
    // calls them, not values copied at construction.
    explicit Window(ImpairmentOptions options)
        : link(options, [this] { return now; }),
          emit([this](const Datagram& d) { out.push_back({d.front(), now}); }) {}

    // Each datagram is a single byte carrying its number, which is how out tells datagrams apart.
    void push(uint8_t number) { link.push(Datagram{number}, emit); }
    // Moving the clock alone emits nothing. The release_expired call after it is what sends the
    // held datagrams whose time has run out at the new now.
    void step(std::chrono::microseconds by) {
        now += by;
        link.release_expired(emit);
    }

    struct Sent {
        uint8_t number;
        TimePoint at;
    };
    // It is declared before link and emit, so it is initialised before the clock lambda can first
    // be called.
    TimePoint now{};
    Impairment link;
    Impairment::Emit emit;
    std::vector<Sent> out;
};

// These options hold a fraction rate of datagrams for at most window_ms, with fixed seed 3.
ImpairmentOptions held(double rate, int window_ms) {
    ImpairmentOptions o;
    o.reorder_rate = rate;
    o.reorder_ms = window_ms;
    o.seed = 3;
    return o;
}

// Every one of the 100 datagrams is held, and all are pushed at time zero. Nothing is polled until
// the first step.
TEST(ImpairmentWindow, HeldDatagramsLeaveWithinTheWindowAndNotBefore) {
    Window w(held(1.0, 50));
    // The loop variable is uint8_t, so 100 stays well inside its range and each datagram's number
    // is unique.
    for (uint8_t i = 0; i < 100; ++i) w.push(i);
    EXPECT_TRUE(w.out.empty());  // every one is held, nothing counts them out
    w.step(1ms);
    const size_t after_1ms = w.out.size();
    // Only a few of the 100 may already be due after 1 ms, so hold times are spread over the
    // window and not bunched at its start.
    EXPECT_LT(after_1ms, 10u);
    // The two steps add up to 1 + 49 = 50 ms, the whole window. By then every held datagram must
    // be out and none left in the link.
    w.step(49ms);
    EXPECT_EQ(w.out.size(), 100u);
    EXPECT_EQ(w.link.held_count(), 0u);
    EXPECT_EQ(w.link.counts().reordered, 100u);
}

TEST(ImpairmentWindow, StreamIsReorderedButNothingIsLostOrLateBeyondTheWindow) {
    Window w(held(0.3, 50));
    std::map<uint8_t, TimePoint> offered;
    // 200 datagrams are offered 1 ms apart, each followed by a poll. Each offer time is recorded
    // so lateness can be measured per datagram.
    for (uint8_t i = 0; i < 200; ++i) {
        offered[i] = w.now;
        w.push(i);
        w.step(1ms);  // the sender polls at least once a millisecond
    }
    // Sixty more polls take the clock past the last offer plus the 50 ms window, so every held
    // datagram must have been released.
    for (int i = 0; i < 60; ++i) w.step(1ms);

    ASSERT_EQ(w.out.size(), 200u);
    std::map<uint8_t, int> seen;
    bool out_of_order = false;
    for (size_t k = 0; k < w.out.size(); ++k) {
        ++seen[w.out[k].number];
        // Lateness runs from offer to emission, seen at 1 ms poll steps. It must not exceed the
        // window.
        EXPECT_LE(w.out[k].at - offered[w.out[k].number], 50ms) << int(w.out[k].number);
        // Any drop in number between two consecutive emissions shows that some reordering
        // happened.
        if (k > 0 && w.out[k].number < w.out[k - 1].number) out_of_order = true;
    }
    EXPECT_EQ(seen.size(), 200u);
    EXPECT_TRUE(out_of_order);
    // About 30 % held, the rest straight through.
    EXPECT_GT(w.link.counts().reordered, 30u);
    // At rate 0.3 over 200 datagrams about 60 are expected to be held, well inside the bounds 30
    // and 100.
    EXPECT_LT(w.link.counts().reordered, 100u);
}

TEST(ImpairmentWindow, DueDatagramsGoBeforeTheNextOne) {
    Window w(held(1.0, 5));
    w.push(1);
    // The clock moves without release_expired, so datagram 1 is already 5 ms past its latest due
    // time when datagram 2 is pushed.
    w.now += 10ms;  // no poll in between: the next push releases it first
    w.push(2);
    // Exactly one datagram is out: 1, released by the push before 2 is handled. Datagram 2 is
    // itself held, since the rate is 1.0.
    ASSERT_EQ(w.out.size(), 1u);
    EXPECT_EQ(w.out[0].number, 1);
}

TEST(ImpairmentWindow, FlushSendsWhatIsStillHeld) {
    Window w(held(1.0, 50));
    w.push(1);
    w.push(2);
    w.link.flush(w.emit);
    EXPECT_EQ(w.out.size(), 2u);
    EXPECT_EQ(w.link.held_count(), 0u);
}

TEST(ImpairmentWindow, WithoutAWindowHeldDatagramsAreCountedOut) {
    ImpairmentOptions o;
    o.reorder_rate = 1.0;
    // reorder_ms keeps its default and depth 1 is set, so the link holds by count and not by time.
    o.reorder_depth = 1;
    Window w(o);
    w.push(1);
    w.step(1s);
    EXPECT_TRUE(w.out.empty());  // time alone never releases it
    // Only flush empties what count-based holding kept.
    w.link.flush(w.emit);
    EXPECT_EQ(w.out.size(), 1u);
}

}  // namespace
}  // namespace talvek::tools
