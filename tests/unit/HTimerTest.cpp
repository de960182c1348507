// The stopwatch and its notifier, run on a hand-set clock and a timer service
// that records what it is asked and fires ticks when told, late ones included.

#include "HTimer.h"

#include "toolkit/Errors.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

class VirtualCounter : public MillisecondCounter {
public:
    quint32 now() override { return value; }
    quint32 value = 0;
};

/// Logs "set <interval> = <id>" and "kill <id>". Each arming keeps its tick, so
/// a test can still fire it after the id was killed, as a late tick would come.
class FakeService : public PeriodicService {
public:
    quint32 setEvent(quint32 interval, std::function<void()> tick) override
    {
        quint32 id = 0;
        if (failNext > 0) {
            --failNext;
        } else {
            id = reuseIds ? 1 : nextId_++;
            while (reuseIds && isLive(id))
                ++id;
            armings.push_back({id, std::move(tick), true});
        }
        log.push_back("set " + std::to_string(interval) + " = " + std::to_string(id));
        return id;
    }

    void killEvent(quint32 id) override
    {
        log.push_back("kill " + std::to_string(id));
        for (Arming &arming : armings)
            if (arming.id == id)
                arming.live = false;
    }

    bool isLive(quint32 id) const
    {
        for (const Arming &arming : armings)
            if (arming.id == id && arming.live)
                return true;
        return false;
    }

    /// Fires every arming ever made under the id, killed ones too.
    void fire(quint32 id)
    {
        for (const std::function<void()> &tick : ticksOf(id, false))
            tick();
    }

    /// Fires what is armed now, as one period going by.
    void fireLive()
    {
        for (const std::function<void()> &tick : ticksOf(0, true))
            tick();
    }

    /// Fires the n-th arming ever made, counting from 0.
    void fireArming(std::size_t n) { std::function<void()>(armings.at(n).tick)(); }

    std::vector<std::string> log;
    int failNext = 0;
    bool reuseIds = false; // hands out the lowest free id, as some systems do

private:
    struct Arming {
        quint32 id;
        std::function<void()> tick;
        bool live;
    };

    // Copies, so a tick that arms or kills does not disturb the walk.
    std::vector<std::function<void()>> ticksOf(quint32 id, bool liveOnly) const
    {
        std::vector<std::function<void()>> ticks;
        for (const Arming &arming : armings)
            if (liveOnly ? arming.live : arming.id == id)
                ticks.push_back(arming.tick);
        return ticks;
    }

    std::vector<Arming> armings;
    quint32 nextId_ = 1;
};

using Log = std::vector<std::string>;

/// "EHITimerError: No timer available" for an error the call raised, else "".
std::string errorOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const Exception &error) {
        return (error.className() + QStringLiteral(": ") + error.message()).toStdString();
    }
    return {};
}

const std::string kNoTimer = "EHITimerError: No timer available";

class HTimerTest : public ::testing::Test {
protected:
    /// Makes the timer at the counter's present value, counting its ticks.
    void make(bool listening = true)
    {
        timer = std::make_unique<THITimer>(counter, service);
        if (listening)
            listen();
    }

    void listen()
    {
        timer->OnTimer = [this](THITimer *sender) {
            EXPECT_EQ(sender, timer.get());
            ++ticks;
        };
    }

    /// A listening timer with its notifier armed as id 1, the log cleared.
    void makeArmed()
    {
        make();
        timer->Loaded();
        ASSERT_EQ(service.log, Log{"set 10 = 1"});
        ASSERT_EQ(timer->TimerID(), 1U);
        service.log.clear();
    }

    VirtualCounter counter;
    FakeService service;
    std::unique_ptr<THITimer> timer;
    int ticks = 0;
};

TEST_F(HTimerTest, IsCreatedEnabledWithATenMillisecondIntervalAndNoTimer)
{
    counter.value = 1000;
    make();
    EXPECT_TRUE(timer->Enabled());
    EXPECT_EQ(timer->Interval(), 10U);
    EXPECT_EQ(timer->TimerID(), 0U);
    EXPECT_TRUE(service.log.empty());

    counter.value = 1500;
    EXPECT_EQ(timer->ElapsedTime(), 500U) << "the stopwatch runs from creation";
}

TEST_F(HTimerTest, TicksCallOnTimerWithTheTimerOncePerPeriod)
{
    makeArmed();
    service.fireLive();
    service.fireLive();
    EXPECT_EQ(ticks, 2);
}

TEST_F(HTimerTest, TicksGoThroughTheOverridableTimer)
{
    struct Counting : THITimer {
        using THITimer::THITimer;
        void Timer() override { ++calls; }
        int calls = 0;
    };
    Counting counting(counter, service);
    counting.OnTimer = [](THITimer *) { FAIL() << "the override decides"; };
    counting.Loaded();
    service.fireLive();
    EXPECT_EQ(counting.calls, 1);
}

TEST_F(HTimerTest, WithoutOnTimerTheNotifierIsNeitherArmedNorCalled)
{
    make(false);
    timer->Loaded();
    timer->SetInterval(1000);
    EXPECT_TRUE(service.log.empty());
    EXPECT_EQ(timer->TimerID(), 0U);

    // Cleared while armed: the timer keeps its id and its ticks do nothing.
    listen();
    timer->Loaded();
    timer->OnTimer = nullptr;
    service.fireLive();
    EXPECT_EQ(timer->TimerID(), 1U);
    EXPECT_EQ(ticks, 0);
}

// --- Rearming ---------------------------------------------------------------

struct RearmCase {
    const char *name;
    std::function<void(THITimer &)> action;
    Log log; // what the service is asked, starting from an armed id 1
    quint32 timerId; // afterwards
};

void PrintTo(const RearmCase &c, std::ostream *os)
{
    *os << c.name;
}

class Rearming : public HTimerTest, public ::testing::WithParamInterface<RearmCase> { };

TEST_P(Rearming, AsksTheServiceOnlyForAChangeAndDropsTheKilledTimersTicks)
{
    makeArmed();
    GetParam().action(*timer);
    EXPECT_EQ(service.log, GetParam().log);
    EXPECT_EQ(timer->TimerID(), GetParam().timerId);

    service.fire(1); // id 1's tick, late if it was killed
    const int late = ticks;
    EXPECT_EQ(late, GetParam().timerId == 1 ? 1 : 0);
    service.fireLive();
    EXPECT_EQ(ticks - late, GetParam().timerId != 0 ? 1 : 0) << "the armed timer ticks";
}

INSTANTIATE_TEST_SUITE_P(
    Changes, Rearming,
    ::testing::Values(
        // An equal value keeps the armed timer and its phase.
        RearmCase{"SameInterval", [](THITimer &t) { t.SetInterval(10); }, {}, 1},
        RearmCase{"SameEnabled", [](THITimer &t) { t.SetEnabled(true); }, {}, 1},
        RearmCase{"StartWhileEnabled", [](THITimer &t) { t.Start(); }, {}, 1},
        RearmCase{
            "NewInterval", [](THITimer &t) { t.SetInterval(1000); }, {"kill 1", "set 1000 = 2"}, 2},
        RearmCase{"IntervalZero", [](THITimer &t) { t.SetInterval(0); }, {"kill 1"}, 0},
        RearmCase{"Disabled", [](THITimer &t) { t.SetEnabled(false); }, {"kill 1"}, 0},
        RearmCase{"Stop", [](THITimer &t) { t.Stop(); }, {"kill 1"}, 0},
        RearmCase{"StopAndStart",
                  [](THITimer &t) {
                      t.Stop();
                      t.Start();
                  },
                  {"kill 1", "set 10 = 2"},
                  2},
        RearmCase{"Loaded", [](THITimer &t) { t.Loaded(); }, {"kill 1", "set 10 = 2"}, 2}),
    [](const auto &info) { return std::string(info.param.name); });

struct LateOnTimerCase {
    const char *name;
    std::function<void(THITimer &)> action;
    Log log;
};

void PrintTo(const LateOnTimerCase &c, std::ostream *os)
{
    *os << c.name;
}

class LateOnTimer : public HTimerTest, public ::testing::WithParamInterface<LateOnTimerCase> { };

TEST_P(LateOnTimer, IsArmedOnlyByTheNextChangeOrLoaded)
{
    make();
    EXPECT_TRUE(service.log.empty()) << "assigning OnTimer arms nothing";
    GetParam().action(*timer);
    EXPECT_EQ(service.log, GetParam().log);
}

INSTANTIATE_TEST_SUITE_P(
    Triggers, LateOnTimer,
    ::testing::Values(
        LateOnTimerCase{"Loaded", [](THITimer &t) { t.Loaded(); }, {"set 10 = 1"}},
        LateOnTimerCase{"NewInterval", [](THITimer &t) { t.SetInterval(1000); }, {"set 1000 = 1"}},
        LateOnTimerCase{"EnabledOffAndOn",
                        [](THITimer &t) {
                            t.SetEnabled(false);
                            t.SetEnabled(true);
                        },
                        {"set 10 = 1"}},
        LateOnTimerCase{"SameInterval", [](THITimer &t) { t.SetInterval(10); }, {}},
        LateOnTimerCase{"StartWhileEnabled", [](THITimer &t) { t.Start(); }, {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(HTimerTest, ATickOfAnEarlierArmingIsDroppedEvenUnderAReusedId)
{
    service.reuseIds = true;
    makeArmed();
    timer->SetInterval(20);
    ASSERT_EQ(service.log, (Log{"kill 1", "set 20 = 1"}));

    service.fireArming(0); // late, from the 10 ms timer
    EXPECT_EQ(ticks, 0);
    service.fireArming(1);
    EXPECT_EQ(ticks, 1);
}

TEST_F(HTimerTest, AHandlerThatStopsTheTimerEndsItsTicks)
{
    makeArmed();
    timer->OnTimer = [this](THITimer *sender) {
        ++ticks;
        sender->Stop();
    };
    service.fireLive();
    service.fire(1);
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(service.log, Log{"kill 1"});
}

// What happened, in order, around a handler that replaces itself; kept outside
// the handler, whose own captures may be gone by the time it writes.
std::vector<std::string> replaceOrder;

struct Capture {
    ~Capture() { replaceOrder.push_back("captures destroyed"); }
};

TEST_F(HTimerTest, AHandlerMayReplaceItselfWhileItRuns)
{
    makeArmed();
    replaceOrder.clear();
    auto capture = std::make_shared<Capture>();
    timer->OnTimer = [this, capture](THITimer *sender) {
        sender->OnTimer = [this](THITimer *) { ++ticks; };
        replaceOrder.push_back("handler ends");
    };
    capture.reset();
    service.fireLive();
    service.fireLive();
    EXPECT_EQ(replaceOrder, (Log{"handler ends", "captures destroyed"}))
        << "the running handler outlives its replacement";
    EXPECT_EQ(ticks, 1);
}

// --- Destruction --------------------------------------------------------------

TEST_F(HTimerTest, DestructionKillsTheArmedTimerAndNoLateTickReachesIt)
{
    makeArmed();
    timer.reset();
    EXPECT_EQ(service.log, Log{"kill 1"});
    service.fire(1);
    EXPECT_EQ(ticks, 0);
}

TEST_F(HTimerTest, DestructionOfATimerWithoutAnArmedOneAsksNothing)
{
    make();
    timer.reset();
    EXPECT_TRUE(service.log.empty());
}

TEST_F(HTimerTest, DestructionFromInsideItsOwnTickIsSafe)
{
    makeArmed();
    timer->OnTimer = [this](THITimer *) {
        ++ticks;
        timer.reset();
    };
    service.fireLive();
    service.fire(1);
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(service.log, Log{"kill 1"});
}

// --- The stopwatch --------------------------------------------------------------

TEST_F(HTimerTest, StartRestartsTheStopwatchFromZero)
{
    counter.value = 100;
    make();
    counter.value = 500;
    timer->Start();
    EXPECT_EQ(timer->ElapsedTime(), 0U);
    counter.value = 750;
    EXPECT_EQ(timer->ElapsedTime(), 250U);
}

TEST_F(HTimerTest, StopFreezesTheReadingAndASecondStopTakesALaterOne)
{
    counter.value = 1000;
    make();
    timer->Start();
    counter.value = 1300;
    timer->Stop();
    EXPECT_FALSE(timer->Enabled());
    EXPECT_EQ(timer->ElapsedTime(), 300U);
    counter.value = 1700;
    EXPECT_EQ(timer->ElapsedTime(), 300U) << "frozen while stopped";
    timer->Stop();
    EXPECT_EQ(timer->ElapsedTime(), 700U) << "still measured from the last Start";
}

TEST_F(HTimerTest, DisablingWithoutStopShowsTheLastStopsReadingOrZero)
{
    counter.value = 50;
    make();
    counter.value = 400;
    timer->SetEnabled(false);
    EXPECT_EQ(timer->ElapsedTime(), 0U) << "never stopped";

    timer->Start();
    counter.value = 700;
    timer->Stop(); // 300
    timer->Start();
    counter.value = 2000;
    timer->SetEnabled(false);
    EXPECT_EQ(timer->ElapsedTime(), 300U);
}

TEST_F(HTimerTest, EnablingWithoutStartCountsOnFromTheLastStart)
{
    counter.value = 1000;
    make();
    counter.value = 1300;
    timer->Stop();
    counter.value = 1500;
    timer->SetEnabled(true);
    EXPECT_EQ(timer->ElapsedTime(), 500U);
}

struct WrapCase {
    quint32 start;
    quint32 now;
    quint32 elapsed;
};

void PrintTo(const WrapCase &c, std::ostream *os)
{
    *os << "start " << c.start << ", now " << c.now;
}

class CounterWrap : public HTimerTest, public ::testing::WithParamInterface<WrapCase> { };

TEST_P(CounterWrap, GivesTheTrueDifferenceRunningAndStopped)
{
    counter.value = 12345;
    make();
    counter.value = GetParam().start;
    timer->Start();
    counter.value = GetParam().now;
    EXPECT_EQ(timer->ElapsedTime(), GetParam().elapsed);
    timer->Stop();
    counter.value = GetParam().now + 1000;
    EXPECT_EQ(timer->ElapsedTime(), GetParam().elapsed);
}

INSTANTIATE_TEST_SUITE_P(Values, CounterWrap,
                         ::testing::Values(WrapCase{0xFFFFFF00u, 0x100u, 0x200u},
                                           WrapCase{0xFFFFFFFFu, 0u, 1u},
                                           WrapCase{0u, 0xFFFFFFFFu, 0xFFFFFFFFu},
                                           WrapCase{0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFFu}));

// --- A service without timers ---------------------------------------------------

struct FailCase {
    const char *name;
    std::function<void(THITimer &)> prepare; // before the service fails
    std::function<void(THITimer &)> action;
    Log log;
    std::function<bool(const THITimer &)> stored; // the new value is kept
};

void PrintTo(const FailCase &c, std::ostream *os)
{
    *os << c.name;
}

class FailingService : public HTimerTest, public ::testing::WithParamInterface<FailCase> { };

TEST_P(FailingService, RaisesLeavesNoTimerKeepsTheValueAndRetriesOnTheNextRearm)
{
    make();
    GetParam().prepare(*timer);
    service.log.clear();
    service.failNext = 1;

    EXPECT_EQ(errorOf([this] { GetParam().action(*timer); }), kNoTimer);
    EXPECT_EQ(service.log, GetParam().log);
    EXPECT_EQ(timer->TimerID(), 0U);
    EXPECT_TRUE(GetParam().stored(*timer));

    // Nothing tries again by itself.
    service.fireLive();
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(service.log.size(), GetParam().log.size());

    timer->Loaded();
    EXPECT_NE(timer->TimerID(), 0U);
    service.fireLive();
    EXPECT_EQ(ticks, 1);
}

const auto nothing = [](THITimer &) {};

INSTANTIATE_TEST_SUITE_P(
    Triggers, FailingService,
    ::testing::Values(FailCase{"Loaded",
                               nothing,
                               [](THITimer &t) { t.Loaded(); },
                               {"set 10 = 0"},
                               [](const THITimer &t) { return t.Interval() == 10; }},
                      FailCase{"NewIntervalWhileArmed",
                               [](THITimer &t) { t.Loaded(); },
                               [](THITimer &t) { t.SetInterval(500); },
                               {"kill 1", "set 500 = 0"},
                               [](const THITimer &t) { return t.Interval() == 500; }},
                      FailCase{"Enabled",
                               [](THITimer &t) { t.SetEnabled(false); },
                               [](THITimer &t) { t.SetEnabled(true); },
                               {"set 10 = 0"},
                               [](const THITimer &t) { return t.Enabled(); }},
                      FailCase{"Start",
                               [](THITimer &t) { t.Stop(); },
                               [](THITimer &t) { t.Start(); },
                               {"set 10 = 0"},
                               [](const THITimer &t) { return t.Enabled(); }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(HTimerTest, AStartThatCannotArmLeavesTheStopwatchRunningFromBefore)
{
    counter.value = 0;
    make();
    counter.value = 100;
    timer->Stop();
    counter.value = 400;
    service.failNext = 1;
    EXPECT_EQ(errorOf([this] { timer->Start(); }), kNoTimer);
    EXPECT_TRUE(timer->Enabled());
    EXPECT_EQ(timer->ElapsedTime(), 400U) << "the start time was not reset";
}

TEST_F(HTimerTest, AFailedArmingIsFollowedByOneAttemptPerRearmOnly)
{
    make();
    service.failNext = 2;
    EXPECT_EQ(errorOf([this] { timer->Loaded(); }), kNoTimer);
    EXPECT_EQ(errorOf([this] { timer->SetInterval(20); }), kNoTimer);
    timer->SetInterval(20); // unchanged: no attempt
    timer->SetInterval(30);
    EXPECT_EQ(service.log, (Log{"set 10 = 0", "set 20 = 0", "set 30 = 1"}));
    EXPECT_EQ(timer->TimerID(), 1U);
}

} // namespace
