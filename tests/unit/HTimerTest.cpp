// The stopwatch and its notifier on a hand-set clock: the stopwatch's
// readings, which changes arm the notifier afresh, and the errors. The ticks
// themselves, on the event loop, are the widget tests' (TimerTest).

#include "base/Stopwatch.h"

#include "base/Errors.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

/// "EHITimerError: No timer available" for an error the call raised, else "".
std::string errorOf(const std::function<void()> &call)
{
    // An error that is not an Exception passes through and fails the test that made the call. A
    // caught one gives at least the ": " between class and message, so an empty result means the
    // call returned normally.
    try {
        call();
    } catch (const Exception &error) {
        return (error.className() + QStringLiteral(": ") + error.message()).toStdString();
    }
    return {};
}

// Compared whole with what errorOf builds, so a test that expects it checks the error's class and
// its message at once.
const std::string kNoTimer = "EHITimerError: No timer available";

/// Above what the event loop can time.
constexpr quint32 kUntimable = quint32(INT_MAX) + 1;

// The clock is a plain member, declared before the timer that reads it and so destroyed after it.
// A test that never calls at() runs with the clock at its epoch.
class HTimerTest : public ::testing::Test {
protected:
    /// Makes the timer at the clock's present reading, with a handler or not.
    void make(bool listening = true)
    {
        // The clock is read through this at each call and not copied, so a later at() is seen by a
        // timer that already exists.
        timer = std::make_unique<THITimer>([this] { return now; });
        if (listening)
            listen();
    }

    // The handler does nothing: what counts for arming is that one is set. Setting it arms nothing
    // by itself, as LateOnTimer checks, so a test still has to call Loaded or make a change.
    void listen()
    {
        timer->OnTimer = [](THITimer *) {};
    }

    /// A listening timer with its notifier armed.
    void makeArmed()
    {
        // The handler has to be in place before Loaded, which without one arms nothing. A failed
        // assertion here returns from this helper and not from the test that called it.
        make();
        timer->Loaded();
        ASSERT_NE(timer->TimerID(), 0U);
    }

    /// Sets the clock, in milliseconds.
    void at(qint64 ms)
    {
        now = std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms));
    }

    std::chrono::steady_clock::time_point now;
    std::unique_ptr<THITimer> timer;

};

TEST_F(HTimerTest, IsCreatedEnabledWithATenMillisecondIntervalAndNoTimer)
{
    // The clock is set before the timer is made, because creation takes the start time: 1500 -
    // 1000 gives the 500 expected below.
    at(1000);
    make();
    EXPECT_TRUE(timer->Enabled());
    EXPECT_EQ(timer->Interval(), 10U);
    EXPECT_EQ(timer->TimerID(), 0U);

    at(1500);
    EXPECT_EQ(timer->ElapsedTime(), 500U) << "the stopwatch runs from creation";
}

TEST_F(HTimerTest, WithoutOnTimerTheNotifierIsNeverArmed)
{
    // With a handler, Loaded and the new interval would each arm the notifier. Here they must
    // leave the id at 0, and so must a Stop followed by a Start.
    make(false);
    timer->Loaded();
    timer->SetInterval(1000);
    timer->Stop();
    timer->Start();
    EXPECT_EQ(timer->TimerID(), 0U);
}

// --- Arming -------------------------------------------------------------------

enum class Notifier { Kept, Renewed, Stopped };

struct RearmCase {
    // Becomes the end of the test's name, so it has to be unique in its suite and hold letters,
    // digits and underscores alone.
    const char *name;
    std::function<void(THITimer &)> action;
    Notifier notifier;
};

// GoogleTest finds this by the argument's type when it reports a parameter. Without it a failure
// would show the struct as raw bytes.
void PrintTo(const RearmCase &c, std::ostream *os)
{
    *os << c.name;
}

class Rearming : public HTimerTest, public ::testing::WithParamInterface<RearmCase> { };

// When the phase is kept or restarted is judged by the ticks' times in the
// timers' phase table (widget tier); here, what arms and stops the notifier.
TEST_P(Rearming, OnlyAChangeArmsTheNotifierAfresh)
{
    makeArmed();
    const quint32 before = timer->TimerID();
    GetParam().action(*timer);
    switch (GetParam().notifier) {
    case Notifier::Kept: EXPECT_EQ(timer->TimerID(), before); break;
    case Notifier::Renewed:
        // Zero differs from the old id too, so the second check alone would let a stopped notifier
        // pass as a renewed one.
        EXPECT_NE(timer->TimerID(), 0U);
        EXPECT_NE(timer->TimerID(), before) << "armed afresh under the old id";
        break;
    case Notifier::Stopped: EXPECT_EQ(timer->TimerID(), 0U); break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, Rearming,
    ::testing::Values(
        RearmCase{"OnTimerCleared", [](THITimer &t) { t.OnTimer = nullptr; }, Notifier::Kept},
        RearmCase{"NewInterval", [](THITimer &t) { t.SetInterval(30); }, Notifier::Renewed},
        RearmCase{"DisabledAndEnabled",
                  [](THITimer &t) {
                      // The timer is created enabled, so enabling it alone would change nothing.
                      // It has to go off first for the second call to be a change.
                      t.SetEnabled(false);
                      t.SetEnabled(true);
                  },
                  Notifier::Renewed},
        RearmCase{"Loaded", [](THITimer &t) { t.Loaded(); }, Notifier::Renewed},
        RearmCase{"IntervalZero", [](THITimer &t) { t.SetInterval(0); }, Notifier::Stopped},
        RearmCase{"Disabled", [](THITimer &t) { t.SetEnabled(false); }, Notifier::Stopped},
        RearmCase{"Stop", [](THITimer &t) { t.Stop(); }, Notifier::Stopped}),
    [](const auto &info) { return std::string(info.param.name); });

struct LateOnTimerCase {
    const char *name;
    std::function<void(THITimer &)> action;
    bool arms;
};

void PrintTo(const LateOnTimerCase &c, std::ostream *os)
{
    *os << c.name;
}

class LateOnTimer : public HTimerTest, public ::testing::WithParamInterface<LateOnTimerCase> { };

TEST_P(LateOnTimer, IsArmedOnlyByTheNextChangeOrLoaded)
{
    // make() assigns the handler after the constructor has run, so the timer is enabled with its
    // interval of 10 and yet has no notifier.
    make();
    EXPECT_EQ(timer->TimerID(), 0U) << "assigning OnTimer arms nothing";
    GetParam().action(*timer);
    EXPECT_EQ(timer->TimerID() != 0, GetParam().arms);
}

// The two cases that arm nothing set what is already there: 10 is the interval from creation, and
// Start finds the timer enabled.
INSTANTIATE_TEST_SUITE_P(
    Triggers, LateOnTimer,
    ::testing::Values(
        LateOnTimerCase{"Loaded", [](THITimer &t) { t.Loaded(); }, true},
        LateOnTimerCase{"NewInterval", [](THITimer &t) { t.SetInterval(1000); }, true},
        LateOnTimerCase{"EnabledOffAndOn",
                        [](THITimer &t) {
                            t.SetEnabled(false);
                            t.SetEnabled(true);
                        },
                        true},
        LateOnTimerCase{"SameInterval", [](THITimer &t) { t.SetInterval(10); }, false},
        LateOnTimerCase{"StartWhileEnabled", [](THITimer &t) { t.Start(); }, false}),
    [](const auto &info) { return std::string(info.param.name); });

// What happened, in order, around a handler that replaces itself; kept outside
// the handler, whose own captures may be gone by the time it writes.
std::vector<std::string> replaceOrder;

struct Capture {
    ~Capture() { replaceOrder.push_back("captures destroyed"); }
};

TEST_F(HTimerTest, AHandlerMayReplaceItselfWhileItRuns)
{
    make();
    replaceOrder.clear();
    int ticks = 0;
    // Copies of a std::function copy its captures. Held by a shared pointer, the one Capture is
    // destroyed with the last copy, so it is logged once however often the handler is copied.
    auto capture = std::make_shared<Capture>();
    timer->OnTimer = [&ticks, capture](THITimer *sender) {
        // This assignment drops the handler that is stored in the timer. Were that the copy now
        // running, its captures would go here, and "captures destroyed" would come before "handler
        // ends".
        sender->OnTimer = [&ticks](THITimer *) { ++ticks; };
        replaceOrder.push_back("handler ends");
    };
    // Gives up the test's own share, leaving the handler's as the last. Otherwise the Capture
    // would live to the end of the test and its entry would be missing from the comparison.
    capture.reset();
    // The first call runs the handler that replaces itself, the second runs the replacement, which
    // is why ticks ends at 1.
    timer->Timer();
    timer->Timer();
    EXPECT_EQ(replaceOrder, (std::vector<std::string>{"handler ends", "captures destroyed"}))
        << "the running handler outlives its replacement";
    EXPECT_EQ(ticks, 1);
}

// --- The stopwatch --------------------------------------------------------------

TEST_F(HTimerTest, StartRestartsTheStopwatchFromZero)
{
    at(100);
    make();
    at(500);
    timer->Start();
    EXPECT_EQ(timer->ElapsedTime(), 0U);
    // 750 - 500 is 250; counted from creation at 100 it would be 650.
    at(750);
    EXPECT_EQ(timer->ElapsedTime(), 250U);
}

TEST_F(HTimerTest, StopFreezesTheReadingAndASecondStopTakesALaterOne)
{
    at(1000);
    make();
    timer->Start();
    at(1300);
    timer->Stop();
    EXPECT_FALSE(timer->Enabled());
    EXPECT_EQ(timer->ElapsedTime(), 300U);
    at(1700);
    EXPECT_EQ(timer->ElapsedTime(), 300U) << "frozen while stopped";
    // Stop takes a reading even when the timer is already stopped: 1700 - 1000 is 700, where the
    // first gave 1300 - 1000, or 300.
    timer->Stop();
    EXPECT_EQ(timer->ElapsedTime(), 700U) << "still measured from the last Start";
}

TEST_F(HTimerTest, DisablingWithoutStopShowsTheLastStopsReadingOrZero)
{
    at(50);
    make();
    at(400);
    timer->SetEnabled(false);
    EXPECT_EQ(timer->ElapsedTime(), 0U) << "never stopped";

    timer->Start();
    at(700);
    timer->Stop(); // 300
    timer->Start();
    at(2000);
    // Disabling takes no reading of its own, which would be 2000 - 700, or 1300. The 300 shown is
    // what Stop stored, 700 - 400.
    timer->SetEnabled(false);
    EXPECT_EQ(timer->ElapsedTime(), 300U);
}

TEST_F(HTimerTest, EnablingWithoutStartCountsOnFromTheLastStart)
{
    at(1000);
    make();
    at(1300);
    timer->Stop();
    at(1500);
    // The 200 ms spent stopped are not taken out: the start time is still that of creation, and
    // 1500 - 1000 is 500.
    timer->SetEnabled(true);
    EXPECT_EQ(timer->ElapsedTime(), 500U);
}

// Milliseconds on the clock, which runs on where the counter wraps.
struct WrapCase {
    const char *label;
    // The clock's values are 64 bits wide and the reading 32, so a difference is true up to
    // 0xFFFFFFFF ms. From 0xFFFFFF00 to 0x100000100 it is 0x200.
    qint64 start;
    qint64 now;
    quint32 elapsed;
};

void PrintTo(const WrapCase &c, std::ostream *os)
{
    *os << "start " << c.start << ", now " << c.now;
}

class CounterWrap : public HTimerTest, public ::testing::WithParamInterface<WrapCase> { };

TEST_P(CounterWrap, GivesTheTrueDifferenceRunningAndStopped)
{
    // Creation is put at a time that no case starts from, so a Start that failed to set the start
    // time would give a wrong reading.
    at(12345);
    make();
    at(GetParam().start);
    timer->Start();
    at(GetParam().now);
    EXPECT_EQ(timer->ElapsedTime(), GetParam().elapsed);
    timer->Stop();
    // Moves the clock on after Stop: a reading that still ran would be 1000 too large.
    at(GetParam().now + 1000);
    EXPECT_EQ(timer->ElapsedTime(), GetParam().elapsed);
}

INSTANTIATE_TEST_SUITE_P(
    Values, CounterWrap,
    ::testing::Values(WrapCase{"across_the_wrap", 0xFFFFFF00, 0x100000100, 0x200u},
                      WrapCase{"one_ms_across_the_wrap", 0xFFFFFFFF, 0x100000000, 1u},
                      WrapCase{"the_longest_before_the_wrap", 0, 0xFFFFFFFF, 0xFFFFFFFFu},
                      WrapCase{"the_longest_across_the_wrap", 0x80000000, 0x17FFFFFFF, 0xFFFFFFFFu},
                      WrapCase{"after_three_wraps", 0x300000010, 0x300000020, 0x10u}),
    [](const auto &info) { return std::string(info.param.label); });

// --- An interval the event loop cannot time ------------------------------------

struct FailCase {
    const char *name;
    // Called outside errorOf, so an error raised here would end the test before the action is
    // tried.
    std::function<void(THITimer &)> prepare; // nothing fails here
    std::function<void(THITimer &)> action;
    std::function<bool(const THITimer &)> stored; // the new value is kept
};

void PrintTo(const FailCase &c, std::ostream *os)
{
    *os << c.name;
}

class NoTimer : public HTimerTest, public ::testing::WithParamInterface<FailCase> { };

TEST_P(NoTimer, RaisesLeavesNoTimerKeepsTheValueAndArmsOnTheNextRearm)
{
    make();
    GetParam().prepare(*timer);

    EXPECT_EQ(errorOf([this] { GetParam().action(*timer); }), kNoTimer);
    EXPECT_EQ(timer->TimerID(), 0U);
    EXPECT_TRUE(GetParam().stored(*timer));

    // Each case leaves the timer enabled with an interval that cannot be timed. Going to 10 is
    // therefore a change, and it arms the notifier.
    timer->SetInterval(10);
    timer->SetEnabled(true);
    EXPECT_NE(timer->TimerID(), 0U);
}

INSTANTIATE_TEST_SUITE_P(
    Triggers, NoTimer,
    ::testing::Values(FailCase{"Loaded",
                               [](THITimer &t) {
                                   // Set before OnTimer, as a form stream does.
                                   const auto handler = t.OnTimer;
                                   // While there is no handler, SetInterval stores the value
                                   // without trying to arm. With one it would raise here, before
                                   // Loaded gets its turn.
                                   t.OnTimer = nullptr;
                                   t.SetInterval(kUntimable);
                                   t.OnTimer = handler;
                               },
                               [](THITimer &t) { t.Loaded(); },
                               [](const THITimer &t) { return t.Interval() == kUntimable; }},
                      FailCase{"NewIntervalWhileArmed", [](THITimer &t) { t.Loaded(); },
                               [](THITimer &t) { t.SetInterval(kUntimable); },
                               [](const THITimer &t) { return t.Interval() == kUntimable; }},
                      FailCase{"Enabled",
                               [](THITimer &t) {
                                   // Disabled first, so that the interval is stored and the error
                                   // is left for SetEnabled(true) to raise.
                                   t.SetEnabled(false);
                                   t.SetInterval(kUntimable);
                               },
                               [](THITimer &t) { t.SetEnabled(true); },
                               [](const THITimer &t) { return t.Enabled(); }},
                      FailCase{"Start",
                               [](THITimer &t) {
                                   // Stopped for the same reason as in the case before. The
                                   // interval here is the largest a quint32 holds, where the other
                                   // cases use the smallest one above INT_MAX.
                                   t.Stop();
                                   t.SetInterval(0xFFFFFFFFu);
                               },
                               [](THITimer &t) { t.Start(); },
                               [](const THITimer &t) { return t.Enabled(); }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(HTimerTest, AStartThatCannotArmLeavesTheStopwatchRunningFromBefore)
{
    at(0);
    make();
    at(100);
    timer->Stop();
    timer->SetInterval(kUntimable);
    at(400);
    // The failed Start has enabled the timer but kept the start time of creation, so the reading
    // is 400 - 0. With the start time set before arming it would be 0.
    EXPECT_EQ(errorOf([this] { timer->Start(); }), kNoTimer);
    EXPECT_TRUE(timer->Enabled());
    EXPECT_EQ(timer->ElapsedTime(), 400U) << "the start time was not reset";
}

TEST_F(HTimerTest, OnAThreadWithoutAnEventLoopNoTimerIsAvailable)
{
    std::string error;
    // Starts at something other than 0, so the 0 expected below has to come from the worker.
    quint32 id = 1;
    std::thread worker([&] {
        // Made on the worker itself, a plain std::thread that has no Qt event dispatcher to
        // register a timer with.
        THITimer timer;
        timer.OnTimer = [](THITimer *) {};
        error = errorOf([&] { timer.Loaded(); });
        id = timer.TimerID();
    });
    // The worker writes error and id without a lock; joining it first is what makes reading them
    // here well defined.
    worker.join();
    EXPECT_EQ(error, kNoTimer);
    EXPECT_EQ(id, 0U);
}

} // namespace
