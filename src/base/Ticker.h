// A periodic tick on the event loop that keeps its phase and never comes early.
#pragma once

#include <QObject>
#include <QTimer>
#include <QtGlobal>

#include <chrono>
#include <functional>

namespace tk {

/// The moments of a periodic tick, apart from any event loop: tick k is due at
/// start + k × interval. A wake-up before the next moment brings no tick. A late
/// one brings one tick, and the next is due at the first moment after it: a
/// late tick moves none of the ones after it, and ticks missed meanwhile are
/// dropped, not made up for.
class TickSchedule {
public:
    using Clock = std::chrono::steady_clock;

    TickSchedule() = default;
    TickSchedule(Clock::time_point start, std::chrono::milliseconds interval);

    /// Whether a wake-up at `now` brings a tick; if it does, the schedule moves
    /// on to the first moment after `now`.
    bool wake(Clock::time_point now);
    /// The wait from `now` to the next moment, rounded up to whole milliseconds.
    std::chrono::milliseconds sleep(Clock::time_point now) const;

private:
    Clock::time_point due_;
    Clock::duration interval_{0};
};

/// Calls its tick once per interval on the thread that made it, on the moments
/// of a TickSchedule by the monotonic clock: scheduling may make a tick later,
/// never earlier, and never shifts the ticks after it. Qt's own timers may fire
/// a little early (coarse ones by up to 5 %), which a countdown second or a
/// blink must not; and a timer restarted at each tick would fall behind by the
/// lateness of every tick. stop() and start() end the ticks of the earlier
/// period at once, also one that came due while the event loop was busy.
class Ticker : public QObject {
public:
    using Clock = TickSchedule::Clock;

    explicit Ticker(std::function<void()> tick, QObject *parent = nullptr,
                    std::function<Clock::time_point()> now = &Clock::now);

    /// Starts, or restarts, with a whole first period. Returns false, and stays
    /// stopped, for an interval the event loop cannot time (0 or above INT_MAX)
    /// or on a thread that runs no event loop.
    bool start(std::chrono::milliseconds interval);
    void stop();
    bool isActive() const { return timer_.isActive(); }

private:
    void fire();

    QTimer timer_;
    std::function<void()> tick_;
    std::function<Clock::time_point()> now_;
    TickSchedule schedule_;
};

/// The switch of a periodic timer, shared by the windows' timer and the
/// stopwatch's notifier: Enabled and an Interval in milliseconds, over a Ticker
/// of its own. It runs while enabled with a nonzero Interval and, when given a
/// `ready` condition, while that holds; otherwise no system timer runs at all.
/// A change of Enabled or Interval restarts it with a full first period;
/// setting the value it already has changes nothing and keeps its phase.
class TimerSwitch {
public:
    using Clock = Ticker::Clock;

    TimerSwitch(std::function<void()> tick, bool enabled, quint32 interval,
                std::function<Clock::time_point()> now, std::function<bool()> ready = {});

    bool enabled() const { return enabled_; }
    quint32 interval() const { return interval_; }
    /// 0 while stopped; each arming gets a new one, never 0.
    quint32 armingId() const { return armingId_; }

    /// Each of these returns false when the timer should run but the event loop
    /// cannot time the Interval: it then stays stopped, with the new value kept.
    [[nodiscard]] bool setEnabled(bool enabled);
    [[nodiscard]] bool setInterval(quint32 interval);
    /// Stops the ticks and starts them afresh, with a full first period, if the
    /// timer should run.
    [[nodiscard]] bool rearm();

private:
    Ticker ticker_;
    std::function<bool()> ready_;
    bool enabled_;
    quint32 interval_;
    quint32 armingId_ = 0;
    quint32 lastArmingId_ = 0;
};

} // namespace tk
