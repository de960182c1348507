// Waiting for the ticks of the timers on the event loop, judged on a clock in
// the test's hand, never on how long the machine took: waits are generous and
// only ever wait for something to happen. Needs only QtCore.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace tick_waits {

/// Runs the event loop for about the milliseconds given.
inline void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

/// Runs the event loop until the condition holds or the time is up.
inline bool waitFor(const std::function<bool()> &condition, int timeoutMs = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return condition();
        spin(5);
    }
    return true;
}

/// Whether the count stays put while the event loop delivers ten ticks of a
/// 20 ms timer of its own: time enough for any timer the tests run, however
/// late a busy machine lets the loop go round.
inline bool staysAt(const int &count)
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
inline void expectFirstTickAt(HandClock &clock, const int &ticks, int ms)
{
    clock.set(ms - 1);
    EXPECT_TRUE(staysAt(ticks)) << "a tick before " << ms << " ms";
    EXPECT_EQ(ticks, 0) << "a tick before " << ms << " ms";
    clock.set(ms);
    EXPECT_TRUE(waitFor([&] { return ticks == 1; })) << "no tick at " << ms << " ms";
}

} // namespace tick_waits
