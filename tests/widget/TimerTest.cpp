// The timers on the real event loop: the windows' timer and the stopwatch's
// notifier, both built on the ticker. Their moments are judged on a clock in the
// test's hand, never on how long the machine took; waits are generous and only
// ever wait for something to happen.

#include "WidgetTestSupport.h"
#include "tests/TestSupport.h"
#include "tests/TickWaits.h"

#include "base/Errors.h"
#include "base/Stopwatch.h"
#include "toolkit/Timer.h"

#include <QCoreApplication>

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

using namespace tick_waits;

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

// What a change made 15 ms into a 20 ms period does to the phase of the
// windows' timer and of the stopwatch's notifier: the first tick after it
// comes at 20 ms when the phase is kept, else a whole new period after the
// change. A row names the change for each kind of timer that has it.
struct PhaseCase {
    const char *name;
    std::function<void(tk::TTimer &)> timer; // or nothing
    std::function<void(THITimer &)> hiTimer; // or nothing
    int firstTickAt; // ms
};

void PrintTo(const PhaseCase &c, std::ostream *os)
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

template <typename Timer>
void expectPhase(const std::function<void(Timer &)> &change, int firstTickAt)
{
    HandClock clock;
    Timer timer(clock.reader());
    int ticks = 0;
    countTicks(timer, ticks);
    timer.SetInterval(20);
    clock.set(15);
    change(timer);
    expectFirstTickAt(clock, ticks, firstTickAt);
}

class TimerPhase : public ::testing::TestWithParam<PhaseCase> { };

TEST_P(TimerPhase, IsKeptBySettingTheSameValueAndRestartedByAChange)
{
    const PhaseCase &c = GetParam();
    if (c.timer) {
        SCOPED_TRACE("the windows' timer");
        expectPhase<tk::TTimer>(c.timer, c.firstTickAt);
    }
    if (c.hiTimer) {
        SCOPED_TRACE("the stopwatch's notifier");
        expectPhase<THITimer>(c.hiTimer, c.firstTickAt);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, TimerPhase,
    ::testing::Values(
        PhaseCase{"SameInterval", [](tk::TTimer &t) { t.SetInterval(20); },
                  [](THITimer &t) { t.SetInterval(20); }, 20},
        PhaseCase{"SameEnabled", [](tk::TTimer &t) { t.SetEnabled(true); },
                  [](THITimer &t) { t.SetEnabled(true); }, 20},
        PhaseCase{"StartWhileEnabled", {}, [](THITimer &t) { t.Start(); }, 20},
        PhaseCase{"NewInterval", [](tk::TTimer &t) { t.SetInterval(30); },
                  [](THITimer &t) { t.SetInterval(30); }, 45},
        PhaseCase{"DisabledAndEnabled",
                  [](tk::TTimer &t) {
                      t.SetEnabled(false);
                      t.SetEnabled(true);
                  },
                  [](THITimer &t) {
                      t.SetEnabled(false);
                      t.SetEnabled(true);
                  },
                  35},
        PhaseCase{"StopAndStart", {},
                  [](THITimer &t) {
                      t.Stop();
                      t.Start();
                  },
                  35},
        PhaseCase{"Loaded", {}, [](THITimer &t) { t.Loaded(); }, 35}),
    [](const auto &info) { return std::string(info.param.name); });

// --- THITimer's notifier --------------------------------------------------------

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
