// The timers on the real event loop: the windows' timer, the system's timer
// service and the stopwatch on the system's clock. Waits are generous and only
// ever wait for something to happen. Durations are checked only from below: a
// tick must never come early, and a busy machine only makes it later.

#include "WidgetTestSupport.h"

#include "HTimer.h"
#include "toolkit/Errors.h"
#include "toolkit/Ticker.h"
#include "toolkit/Timer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

using testing_support::BoxWatcher;

namespace {

/// Runs the event loop until the condition holds or the time is up.
bool waitFor(const std::function<bool()> &condition, int timeoutMs = 5000)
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

/// The moments of a timer's ticks on the monotonic clock.
struct TickLog {
    void tick() { at.push_back(Clock::now()); }
    /// Gaps between the reference moment, the ticks in turn, in whole and
    /// partial milliseconds.
    std::vector<double> gapsFrom(Clock::time_point reference) const
    {
        std::vector<double> gaps;
        for (const Clock::time_point moment : at) {
            gaps.push_back(std::chrono::duration<double, std::milli>(moment - reference).count());
            reference = moment;
        }
        return gaps;
    }
    std::vector<Clock::time_point> at;
};

/// Every gap is at least the period.
::testing::AssertionResult noneEarly(const std::vector<double> &gaps, double period)
{
    for (std::size_t i = 0; i < gaps.size(); ++i)
        if (gaps[i] < period)
            return ::testing::AssertionFailure()
                << "tick " << i + 1 << " came " << gaps[i] << " ms after the one before, "
                << "inside its period of " << period << " ms";
    return ::testing::AssertionSuccess();
}

// --- tk::Ticker -------------------------------------------------------------------

TEST(Ticker, WaitsOutThePeriodWhenWokenBeforeTheClockSaysItIsOver)
{
    // A clock that falls 40 ms behind once the ticker has started: the wake-up
    // at 100 ms comes, by this clock, 40 ms early, and the tick has to wait.
    milliseconds lag(0);
    TickLog log;
    tk::Ticker ticker([&] { log.tick(); }, nullptr, [&] { return Clock::now() - lag; });
    const Clock::time_point started = Clock::now();
    ASSERT_TRUE(ticker.start(milliseconds(100)));
    lag = milliseconds(40);
    ASSERT_TRUE(waitFor([&] { return log.at.size() >= 1; }));
    EXPECT_TRUE(noneEarly(log.gapsFrom(started), 140));
}

TEST(Ticker, RefusesIntervalsTheEventLoopCannotTime)
{
    tk::Ticker ticker([] {});
    EXPECT_FALSE(ticker.start(milliseconds(0)));
    EXPECT_FALSE(ticker.start(milliseconds(qint64(INT_MAX) + 1)));
    EXPECT_FALSE(ticker.isActive());
    EXPECT_TRUE(ticker.start(milliseconds(INT_MAX)));
}

// Against the real event loop: the countdown's second, the blink's fifth of a
// second and the stopwatch's display second never tick inside their period.
TEST(NeverEarly, TheWindowsTimerAtTheBlinkPeriodFromAnyPhase)
{
    // Timers started at moments spread over a period: a timer that rounds its
    // wake-ups to the system's preferred moments shows it on some of them.
    constexpr int kTimers = 12;
    std::vector<std::unique_ptr<tk::TTimer>> timers;
    std::vector<TickLog> logs(kTimers);
    std::vector<Clock::time_point> started;
    for (int i = 0; i < kTimers; ++i) {
        timers.push_back(std::make_unique<tk::TTimer>());
        timers.back()->OnTimer = [&log = logs[i]] { log.tick(); };
        started.push_back(Clock::now());
        timers.back()->SetInterval(200);
        QTest::qWait(17);
    }
    ASSERT_TRUE(waitFor(
        [&] {
            return std::all_of(logs.begin(), logs.end(),
                               [](const TickLog &log) { return log.at.size() >= 5; });
        },
        10000));
    for (auto &timer : timers)
        timer->SetInterval(0);
    for (int i = 0; i < kTimers; ++i)
        EXPECT_TRUE(noneEarly(logs[i].gapsFrom(started[i]), 200)) << "timer " << i;
}

TEST(NeverEarly, TheWindowsTimerAtTheCountdownPeriodRestartedByANewInterval)
{
    tk::TTimer timer;
    TickLog log;
    timer.OnTimer = [&] { log.tick(); };
    timer.SetInterval(300);
    QTest::qWait(150);
    // A new interval starts a whole new period from here.
    const Clock::time_point restarted = Clock::now();
    timer.SetInterval(1000);
    ASSERT_TRUE(waitFor([&] { return log.at.size() >= 3; }, 10000));
    timer.SetInterval(0);
    EXPECT_TRUE(noneEarly(log.gapsFrom(restarted), 1000));
}

TEST(NeverEarly, TheStopwatchsDisplayTick)
{
    THITimer timer;
    TickLog log;
    timer.OnTimer = [&](THITimer *) { log.tick(); };
    const Clock::time_point started = Clock::now();
    timer.SetInterval(1000);
    ASSERT_TRUE(waitFor([&] { return log.at.size() >= 3; }, 10000));
    timer.SetEnabled(false);
    EXPECT_TRUE(noneEarly(log.gapsFrom(started), 1000));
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

TEST_F(TTimerTest, SettingTheSameIntervalAgainKeepsItsPhase)
{
    // Set again far more often than its period, a timer restarted by each
    // setting would never come due. A try in which the machine held the loop
    // up for a whole period between two settings proves nothing and is made
    // again.
    constexpr int kPeriodMs = 200;
    bool judged = false;
    for (int attempt = 0; attempt < 10 && !judged; ++attempt) {
        timer.SetInterval(0);
        ticks = 0;
        timer.SetInterval(kPeriodMs);
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        qint64 longestGap = 0;
        while (ticks == 0 && clock.elapsed() < 10 * kPeriodMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            timer.SetInterval(kPeriodMs);
            timer.SetEnabled(true);
            const qint64 now = clock.elapsed();
            longestGap = std::max(longestGap, now - last);
            last = now;
        }
        if (longestGap < kPeriodMs / 2) {
            judged = true;
            EXPECT_GE(ticks, 1) << "the timer never came due while set again every "
                                << longestGap << " ms or sooner";
        }
    }
    EXPECT_TRUE(judged) << "every try was held up too long between two settings";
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

// --- systemService() -----------------------------------------------------------

class SystemServiceTest : public ::testing::Test {
protected:
    ~SystemServiceTest() override
    {
        for (quint32 id : ids)
            service.killEvent(id);
    }

    quint32 arm(quint32 interval, std::function<void()> tick)
    {
        const quint32 id = service.setEvent(interval, std::move(tick));
        if (id != 0)
            ids.push_back(id);
        return id;
    }

    PeriodicService &service = systemService();
    std::vector<quint32> ids;
};

TEST_F(SystemServiceTest, TicksOnTheUiThreadUntilTheIdIsKilled)
{
    int ticks = 0;
    bool onUiThread = true;
    const quint32 id = arm(20, [&] {
        ++ticks;
        onUiThread = onUiThread && QThread::currentThread() == qApp->thread();
    });
    ASSERT_NE(id, 0U);
    ASSERT_TRUE(waitFor([&] { return ticks >= 3; }));
    EXPECT_TRUE(onUiThread);

    service.killEvent(id);
    EXPECT_TRUE(staysAt(ticks));
}

TEST_F(SystemServiceTest, KillingOneIdLeavesTheOthersAndUnknownIdsAreIgnored)
{
    int first = 0;
    int second = 0;
    const quint32 a = arm(20, [&] { ++first; });
    const quint32 b = arm(20, [&] { ++second; });
    ASSERT_NE(a, 0U);
    ASSERT_NE(b, 0U);
    EXPECT_NE(a, b);

    service.killEvent(a);
    service.killEvent(a);
    service.killEvent(0xDEADBEEFu);
    const int before = second;
    EXPECT_TRUE(waitFor([&] { return second >= before + 2; }));
    EXPECT_EQ(first, 0);
}

TEST_F(SystemServiceTest, ATickMayKillItsOwnId)
{
    int ticks = 0;
    quint32 id = 0;
    id = arm(20, [&] {
        ++ticks;
        service.killEvent(id);
    });
    ASSERT_NE(id, 0U);
    ASSERT_TRUE(waitFor([&] { return ticks >= 1; }));
    EXPECT_TRUE(staysAt(ticks));
    EXPECT_EQ(ticks, 1);
}

TEST_F(SystemServiceTest, GivesNoTimerForIntervalsItCannotTime)
{
    int ticks = 0;
    EXPECT_EQ(arm(quint32(INT_MAX) + 1, [&] { ++ticks; }), 0U);
    EXPECT_EQ(arm(0xFFFFFFFFu, [&] { ++ticks; }), 0U);
    EXPECT_EQ(arm(0, [&] { ++ticks; }), 0U) << "a zero period would never let the loop rest";
    EXPECT_TRUE(staysAt(ticks));
}

TEST_F(SystemServiceTest, GivesNoTimerAwayFromTheUiThread)
{
    quint32 id = 1;
    std::thread worker([&] { id = service.setEvent(20, [] {}); });
    worker.join();
    EXPECT_EQ(id, 0U);
}

// --- THITimer on the system's clock and service -----------------------------------

TEST(SystemHTimer, TheStopwatchRunsAndTheNotifierTicks)
{
    THITimer timer;
    int ticks = 0;
    timer.OnTimer = [&](THITimer *) { ++ticks; };
    timer.SetInterval(20);
    ASSERT_NE(timer.TimerID(), 0U);

    timer.Start();
    const quint32 atStart = timer.ElapsedTime();
    QTest::qWait(100);
    EXPECT_GT(timer.ElapsedTime(), atStart);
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
