// The ticker under the timers: its schedule of moments, on a clock in the
// test's hand, and its ticks on the event loop, which needs only QtCore.

#include "base/Ticker.h"
#include "tests/TickWaits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <ostream>
#include <string>

namespace {

using namespace tick_waits;

// --- tk::TickSchedule -------------------------------------------------------------

struct LateCase {
    int periodMs;
    int lateMs; // how long after the moment asked for each wake-up comes
};

void PrintTo(const LateCase &c, std::ostream *os)
{
    *os << c.periodMs << " ms, each wake-up " << c.lateMs << " ms late";
}

// Runs on simulated time, with no real waiting. With a 1000 ms period and 7 ms lateness, tick 1
// comes at 1007; the next sleep has to be 993, not 1000, so that tick 2 comes at 2007 instead of
// 2014.
class EveryWakeUpLate : public ::testing::TestWithParam<LateCase> { };

TEST_P(EveryWakeUpLate, EachTickStaysInItsOwnPeriod)
{
    const milliseconds period(GetParam().periodMs);
    const Clock::time_point start{};
    tk::TickSchedule schedule(start, period);
    Clock::time_point now = start;
    for (int k = 1; k <= 1000; ++k) {
        now += schedule.sleep(now) + milliseconds(GetParam().lateMs);
        ASSERT_TRUE(schedule.wake(now)) << "wake-up " << k << " brought no tick";
        ASSERT_GE(now, start + k * period) << "tick " << k << " came early";
        // The lateness of a case must stay below its period, or this bound cannot hold. The
        // 1000/999 case puts tick k at k * 1000 + 999, one millisecond short of the limit.
        ASSERT_LT(now, start + (k + 1) * period)
            << "tick " << k << " fell into the next period: the lateness added up";
    }
}

INSTANTIATE_TEST_SUITE_P(Ticks, EveryWakeUpLate,
                         ::testing::Values(LateCase{1000, 7}, LateCase{200, 7},
                                           LateCase{1000, 999}),
                         [](const auto &info) {
                             // GoogleTest takes only letters, digits and underscores in a
                             // parameter name, and each name must be unique within the suite.
                             return "period_" + std::to_string(info.param.periodMs) + "_ms_" +
                                 std::to_string(info.param.lateMs) + "_ms_late";
                         });

TEST(TickSchedule, AWakeUpBeforeTheMomentBringsNoTickAndSleepsTheRest)
{
    const Clock::time_point start{};
    tk::TickSchedule schedule(start, milliseconds(1000));
    // The start is not itself a moment: the first one lies a full period later.
    EXPECT_FALSE(schedule.wake(start));
    EXPECT_EQ(schedule.sleep(start), milliseconds(1000));

    // 500 microseconds remain here. Cut down to whole milliseconds that would be a sleep of 0, and
    // the caller would spin until the moment came.
    const Clock::time_point almost = start + std::chrono::microseconds(999500);
    EXPECT_FALSE(schedule.wake(almost));
    EXPECT_EQ(schedule.sleep(almost), milliseconds(1)) << "rounded up, never to an early wake-up";

    const Clock::time_point moment = start + milliseconds(1000);
    EXPECT_TRUE(schedule.wake(moment));
    // The same time asked twice shows that wake() itself moves the schedule on; the sleep below is
    // then counted towards 2000 ms.
    EXPECT_FALSE(schedule.wake(moment)) << "one tick a moment";
    EXPECT_EQ(schedule.sleep(moment), milliseconds(1000));
}

TEST(TickSchedule, AStallBringsOneTickAndTheNextOnTheOldPhase)
{
    const Clock::time_point start{};
    tk::TickSchedule schedule(start, milliseconds(200));
    // The clock stands at 1130 ms: the moments from 200 to 1000 are past and the next is 1200,
    // which leaves the 70 ms expected below.
    const Clock::time_point stalled = start + milliseconds(5 * 200 + 130); // 5 moments passed
    EXPECT_TRUE(schedule.wake(stalled));
    EXPECT_FALSE(schedule.wake(stalled)) << "the missed ticks are not made up for";
    EXPECT_EQ(schedule.sleep(stalled), milliseconds(70)) << "the next tick is due at 6 x 200 ms";
}

// --- tk::Ticker -------------------------------------------------------------------

TEST(Ticker, TicksOnlyAtTheMomentsItsClockShows)
{
    HandClock clock;
    // Declared before the ticker, so the counter outlives the callback that holds a reference to
    // it.
    int ticks = 0;
    tk::Ticker ticker([&] { ++ticks; }, nullptr, clock.reader());
    ASSERT_TRUE(ticker.start(milliseconds(20)));
    expectFirstTickAt(clock, ticks, 20);

    // One millisecond before the second moment, which is 40 on the hand clock however much real
    // time has gone by.
    clock.set(39);
    EXPECT_TRUE(staysAt(ticks));
    EXPECT_EQ(ticks, 1);
    clock.set(40);
    EXPECT_TRUE(waitFor([&] { return ticks == 2; }));
}

TEST(Ticker, AfterAStallTicksOnceAndThenOnItsOldPhase)
{
    HandClock clock;
    int ticks = 0;
    tk::Ticker ticker([&] { ++ticks; }, nullptr, clock.reader());
    ASSERT_TRUE(ticker.start(milliseconds(20)));
    clock.set(5 * 20 + 13);
    // Waits for at least one tick, not exactly one, so that a burst of made-up ticks ends the wait
    // and is caught by the exact count below.
    ASSERT_TRUE(waitFor([&] { return ticks >= 1; }));
    EXPECT_TRUE(staysAt(ticks));
    EXPECT_EQ(ticks, 1) << "the ticks missed in the stall were made up for";

    clock.set(6 * 20);
    EXPECT_TRUE(waitFor([&] { return ticks == 2; })) << "no tick at the next moment of the phase";
}

TEST(Ticker, RefusesIntervalsTheEventLoopCannotTime)
{
    tk::Ticker ticker([] {});
    EXPECT_FALSE(ticker.start(milliseconds(0)));
    // The cast comes before the addition because INT_MAX + 1 overflows in int.
    EXPECT_FALSE(ticker.start(milliseconds(qint64(INT_MAX) + 1)));
    EXPECT_FALSE(ticker.isActive());
    // The largest interval accepted; the ticker is destroyed on return, long before it could tick.
    EXPECT_TRUE(ticker.start(milliseconds(INT_MAX)));
}

} // namespace
