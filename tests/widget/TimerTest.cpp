// The timers on the real event loop: the ticker, the windows' timer and the
// stopwatch's notifier built on it. Their moments are judged on a clock in the
// test's hand, never on how long the machine took; waits are generous and only
// ever wait for something to happen.

#include "WidgetTestSupport.h"

#include "HTimer.h"
#include "toolkit/Errors.h"
#include "toolkit/Ticker.h"
#include "toolkit/Timer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

using testing_support::BoxWatcher;

namespace {

/// Runs the event loop until the condition holds or the time is up.
bool waitFor(const std::function<bool()> &condition, int timeoutMs = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return condition();
        QTest::qWait(5);
    }
    return true;
}

/// Whether the count stays put while the event loop delivers ten ticks of a
/// 20 ms timer of its own: time enough for any timer the tests run, however
/// late a busy machine lets the loop go round.
bool staysAt(const int &count)
{
    const int before = count;
    int reference = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++reference; });
    timer.start(20);
    const bool waited = waitFor([&] { return reference >= 10; }, 60000);
    return waited && count == before;
}

/// The message of the Exception the call raised, or nothing.
std::optional<QString> errorOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const Exception &error) {
        return error.message();
    }
    return std::nullopt;
}

const QString kNotEnoughTimers = QStringLiteral("タイマーが不足しています");

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

/// A clock that stands still until the test moves it. The timers on it wake on
/// the event loop as usual but tick only at the moments it shows, so what they
/// do is judged by its time alone, however late the machine runs them.
struct HandClock {
    std::function<Clock::time_point()> reader()
    {
        return [this] { return at; };
    }
    void set(int ms) { at = Clock::time_point(milliseconds(ms)); }
    Clock::time_point at{};
};

/// Moves the clock to just before the first tick's moment and then to it: no
/// tick until then, one then.
void expectFirstTickAt(HandClock &clock, const int &ticks, int ms)
{
    clock.set(ms - 1);
    EXPECT_TRUE(staysAt(ticks)) << "a tick before " << ms << " ms";
    EXPECT_EQ(ticks, 0) << "a tick before " << ms << " ms";
    clock.set(ms);
    EXPECT_TRUE(waitFor([&] { return ticks == 1; })) << "no tick at " << ms << " ms";
}

// --- tk::TickSchedule -------------------------------------------------------------

struct LateCase {
    int periodMs;
    int lateMs; // how long after the moment asked for each wake-up comes
};

void PrintTo(const LateCase &c, std::ostream *os)
{
    *os << c.periodMs << " ms, each wake-up " << c.lateMs << " ms late";
}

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
        ASSERT_LT(now, start + (k + 1) * period)
            << "tick " << k << " fell into the next period: the lateness added up";
    }
}

INSTANTIATE_TEST_SUITE_P(Ticks, EveryWakeUpLate,
                         ::testing::Values(LateCase{1000, 7}, LateCase{200, 7},
                                           LateCase{1000, 999}));

TEST(TickSchedule, AWakeUpBeforeTheMomentBringsNoTickAndSleepsTheRest)
{
    const Clock::time_point start{};
    tk::TickSchedule schedule(start, milliseconds(1000));
    EXPECT_FALSE(schedule.wake(start));
    EXPECT_EQ(schedule.sleep(start), milliseconds(1000));

    const Clock::time_point almost = start + std::chrono::microseconds(999500);
    EXPECT_FALSE(schedule.wake(almost));
    EXPECT_EQ(schedule.sleep(almost), milliseconds(1)) << "rounded up, never to an early wake-up";

    const Clock::time_point moment = start + milliseconds(1000);
    EXPECT_TRUE(schedule.wake(moment));
    EXPECT_FALSE(schedule.wake(moment)) << "one tick a moment";
    EXPECT_EQ(schedule.sleep(moment), milliseconds(1000));
}

TEST(TickSchedule, AStallBringsOneTickAndTheNextOnTheOldPhase)
{
    const Clock::time_point start{};
    tk::TickSchedule schedule(start, milliseconds(200));
    const Clock::time_point stalled = start + milliseconds(5 * 200 + 130); // 5 moments passed
    EXPECT_TRUE(schedule.wake(stalled));
    EXPECT_FALSE(schedule.wake(stalled)) << "the missed ticks are not made up for";
    EXPECT_EQ(schedule.sleep(stalled), milliseconds(70)) << "the next tick is due at 6 x 200 ms";
}

// --- tk::Ticker -------------------------------------------------------------------

TEST(Ticker, TicksOnlyAtTheMomentsItsClockShows)
{
    HandClock clock;
    int ticks = 0;
    tk::Ticker ticker([&] { ++ticks; }, nullptr, clock.reader());
    ASSERT_TRUE(ticker.start(milliseconds(20)));
    expectFirstTickAt(clock, ticks, 20);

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
    EXPECT_FALSE(ticker.start(milliseconds(qint64(INT_MAX) + 1)));
    EXPECT_FALSE(ticker.isActive());
    EXPECT_TRUE(ticker.start(milliseconds(INT_MAX)));
}

// --- tk::TTimer -----------------------------------------------------------------

class TTimerTest : public ::testing::Test {
protected:
    TTimerTest()
    {
        timer.OnTimer = [this] { ++ticks; };
    }
    tk::TTimer timer;
    int ticks = 0;
};

TEST_F(TTimerTest, IsIdleUntilGivenAnInterval)
{
    EXPECT_TRUE(timer.Enabled());
    EXPECT_EQ(timer.Interval(), 0U);
    EXPECT_TRUE(staysAt(ticks));
}

TEST_F(TTimerTest, TicksWithANonzeroIntervalAndStopsAtZero)
{
    timer.SetInterval(20);
    ASSERT_TRUE(waitFor([&] { return ticks >= 3; }));
    timer.SetInterval(0);
    EXPECT_TRUE(staysAt(ticks));
}

TEST_F(TTimerTest, DisablingStopsItAndEnablingStartsItAgain)
{
    timer.SetInterval(20);
    ASSERT_TRUE(waitFor([&] { return ticks >= 1; }));
    timer.SetEnabled(false);
    EXPECT_TRUE(staysAt(ticks));
    EXPECT_EQ(timer.Interval(), 20U);

    timer.SetEnabled(true);
    const int before = ticks;
    EXPECT_TRUE(waitFor([&] { return ticks >= before + 2; }));
}

TEST_F(TTimerTest, AnErrorFromTheHandlerIsShownAndTheTimerGoesOn)
{
    BoxWatcher watcher;
    timer.OnTimer = [this] {
        if (++ticks == 1)
            throw EConvertError(QStringLiteral("'x' は整数ではありません"));
    };
    timer.SetInterval(20);
    ASSERT_TRUE(waitFor([&] { return ticks >= 3; }));
    ASSERT_EQ(watcher.seen().size(), 1U);
    EXPECT_EQ(watcher.seen()[0].text, QStringLiteral("'x' は整数ではありません."));
    EXPECT_EQ(watcher.seen()[0].icon, QMessageBox::Critical);
}

TEST_F(TTimerTest, AHandlerMayStopItsOwnTimer)
{
    timer.OnTimer = [this] {
        ++ticks;
        timer.SetInterval(0);
    };
    timer.SetInterval(20);
    ASSERT_TRUE(waitFor([&] { return ticks >= 1; }));
    EXPECT_TRUE(staysAt(ticks));
    EXPECT_EQ(ticks, 1);
}

TEST_F(TTimerTest, AnIntervalTheSystemCannotTimeRaisesAndKeepsTheValue)
{
    EXPECT_EQ(errorOf([&] { timer.SetInterval(quint32(INT_MAX) + 1); }), kNotEnoughTimers);
    EXPECT_EQ(timer.Interval(), quint32(INT_MAX) + 1);
    EXPECT_EQ(errorOf([&] { timer.SetInterval(quint32(INT_MAX)); }), std::nullopt);

    // Disabled, nothing has to be timed; enabling has to time it.
    timer.SetEnabled(false);
    EXPECT_EQ(errorOf([&] { timer.SetInterval(0xFFFFFFFFu); }), std::nullopt);
    EXPECT_EQ(errorOf([&] { timer.SetEnabled(true); }), kNotEnoughTimers);
    EXPECT_TRUE(timer.Enabled());

    timer.SetInterval(20);
    EXPECT_TRUE(waitFor([&] { return ticks >= 1; })) << "a usable interval works again";
}

// What a change made 15 ms into a 20 ms period does to the phase: the first
// tick after it comes at 20 ms when the phase is kept, else a whole new
// period after the change.
template <typename Timer> struct PhaseCase {
    const char *name;
    std::function<void(Timer &)> change;
    int firstTickAt; // ms
};

template <typename Timer> void PrintTo(const PhaseCase<Timer> &c, std::ostream *os)
{
    *os << c.name;
}

void countTicks(tk::TTimer &timer, int &ticks)
{
    timer.OnTimer = [&ticks] { ++ticks; };
}

void countTicks(THITimer &timer, int &ticks)
{
    timer.OnTimer = [&ticks](THITimer *) { ++ticks; };
}

template <typename Timer> void expectPhase(const PhaseCase<Timer> &c)
{
    HandClock clock;
    Timer timer(clock.reader());
    int ticks = 0;
    countTicks(timer, ticks);
    timer.SetInterval(20);
    clock.set(15);
    c.change(timer);
    expectFirstTickAt(clock, ticks, c.firstTickAt);
}

class TTimerPhase : public ::testing::TestWithParam<PhaseCase<tk::TTimer>> { };

TEST_P(TTimerPhase, IsKeptBySettingTheSameValueAndRestartedByAChange)
{
    expectPhase(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Changes, TTimerPhase,
    ::testing::Values(
        PhaseCase<tk::TTimer>{"SameInterval", [](tk::TTimer &t) { t.SetInterval(20); }, 20},
        PhaseCase<tk::TTimer>{"SameEnabled", [](tk::TTimer &t) { t.SetEnabled(true); }, 20},
        PhaseCase<tk::TTimer>{"NewInterval", [](tk::TTimer &t) { t.SetInterval(30); }, 45},
        PhaseCase<tk::TTimer>{"DisabledAndEnabled",
                              [](tk::TTimer &t) {
                                  t.SetEnabled(false);
                                  t.SetEnabled(true);
                              },
                              35}),
    [](const auto &info) { return std::string(info.param.name); });

// --- THITimer's notifier --------------------------------------------------------

class HTimerPhase : public ::testing::TestWithParam<PhaseCase<THITimer>> { };

TEST_P(HTimerPhase, IsKeptBySettingTheSameValueAndRestartedByAChange)
{
    expectPhase(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Changes, HTimerPhase,
    ::testing::Values(
        PhaseCase<THITimer>{"SameInterval", [](THITimer &t) { t.SetInterval(20); }, 20},
        PhaseCase<THITimer>{"SameEnabled", [](THITimer &t) { t.SetEnabled(true); }, 20},
        PhaseCase<THITimer>{"StartWhileEnabled", [](THITimer &t) { t.Start(); }, 20},
        PhaseCase<THITimer>{"NewInterval", [](THITimer &t) { t.SetInterval(30); }, 45},
        PhaseCase<THITimer>{"StopAndStart",
                            [](THITimer &t) {
                                t.Stop();
                                t.Start();
                            },
                            35},
        PhaseCase<THITimer>{"Loaded", [](THITimer &t) { t.Loaded(); }, 35}),
    [](const auto &info) { return std::string(info.param.name); });

class HTimerTicks : public ::testing::Test {
protected:
    HTimerTicks()
    {
        timer->OnTimer = [this](THITimer *sender) {
            EXPECT_EQ(sender, timer.get());
            ++ticks;
        };
    }

    HandClock clock;
    std::unique_ptr<THITimer> timer = std::make_unique<THITimer>(clock.reader());
    int ticks = 0;
};

TEST_F(HTimerTicks, CallOnTimerWithTheTimerOncePerPeriod)
{
    timer->SetInterval(20);
    expectFirstTickAt(clock, ticks, 20);
    clock.set(40);
    EXPECT_TRUE(waitFor([&] { return ticks == 2; }));
}

TEST_F(HTimerTicks, GoThroughTheOverridableTimer)
{
    struct Counting : THITimer {
        using THITimer::THITimer;
        void Timer() override { ++calls; }
        int calls = 0;
    };
    Counting counting(clock.reader());
    counting.OnTimer = [](THITimer *) { FAIL() << "the override decides"; };
    counting.SetInterval(20);
    clock.set(20);
    EXPECT_TRUE(waitFor([&] { return counting.calls == 1; }));
}

TEST_F(HTimerTicks, EndWhenTheHandlerStopsTheTimer)
{
    timer->OnTimer = [this](THITimer *sender) {
        ++ticks;
        sender->Stop();
    };
    timer->SetInterval(20);
    clock.set(20);
    ASSERT_TRUE(waitFor([&] { return ticks == 1; }));
    clock.set(100);
    EXPECT_TRUE(staysAt(ticks));
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(timer->TimerID(), 0U);
}

TEST_F(HTimerTicks, ATickDueWhenTheStopwatchStopsNeverComes)
{
    // The finish stops the stopwatch while its display tick is due in the same
    // pass of the event loop; the tick must not overwrite the final time. The
    // finish's timer was started first, so its wake-up is taken first.
    tk::TTimer finish(clock.reader());
    finish.OnTimer = [&] {
        timer->Stop();
        finish.SetInterval(0);
    };
    finish.SetInterval(20);
    timer->SetInterval(20);
    clock.set(20);
    ASSERT_TRUE(waitFor([&] { return !timer->Enabled(); }));
    EXPECT_TRUE(staysAt(ticks));
    EXPECT_EQ(ticks, 0);
}

TEST_F(HTimerTicks, MayDestroyTheirTimer)
{
    timer->OnTimer = [this](THITimer *) {
        ++ticks;
        timer.reset();
    };
    timer->SetInterval(20);
    clock.set(20);
    ASSERT_TRUE(waitFor([&] { return ticks == 1; }));
    EXPECT_EQ(timer, nullptr);
    clock.set(100);
    EXPECT_TRUE(staysAt(ticks));
}

// --- THITimer on the system's clock -----------------------------------------------

TEST(SystemHTimer, TheStopwatchRunsAndTheNotifierTicks)
{
    THITimer timer;
    int ticks = 0;
    timer.OnTimer = [&](THITimer *) { ++ticks; };
    timer.SetInterval(20);
    ASSERT_NE(timer.TimerID(), 0U);

    timer.Start();
    const quint32 atStart = timer.ElapsedTime();
    EXPECT_TRUE(waitFor([&] { return timer.ElapsedTime() > atStart; }));
    ASSERT_TRUE(waitFor([&] { return ticks >= 3; }));

    timer.Stop();
    const quint32 stopped = timer.ElapsedTime();
    EXPECT_GT(stopped, 0U);
    EXPECT_TRUE(staysAt(ticks));
    EXPECT_EQ(timer.ElapsedTime(), stopped);
}

TEST(SystemHTimer, NoTickReachesADestroyedTimer)
{
    int ticks = 0;
    {
        THITimer timer;
        timer.OnTimer = [&](THITimer *) { ++ticks; };
        timer.SetInterval(20);
        ASSERT_TRUE(waitFor([&] { return ticks >= 1; }));
    }
    EXPECT_TRUE(staysAt(ticks));
}

} // namespace
