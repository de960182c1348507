// The stopwatch of a game and its periodic display tick, and the texts of a
// running and a final time. QtCore only: the clock and the timer service are
// interfaces, so the unit tests drive them by hand.
#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

/// The system's millisecond counter: unsigned 32-bit, wrapping after 2^32 - 1.
class MillisecondCounter {
public:
    virtual ~MillisecondCounter() = default;
    virtual quint32 now() = 0;
};

/// A periodic timer service. setEvent returns a nonzero id, or 0 when no timer can be made;
/// `tick` is called on the UI thread once per period until the id is killed.
class PeriodicService {
public:
    virtual ~PeriodicService() = default;
    virtual quint32 setEvent(quint32 interval, std::function<void()> tick) = 0;
    virtual void killEvent(quint32 id) = 0;
};

/// Monotonic: std::chrono::steady_clock in milliseconds, truncated to 32 bits.
MillisecondCounter &systemCounter();
/// Ticks through the Qt event queue of the UI thread; call it from that thread.
/// An interval of 0 or above INT_MAX gets no timer. An error that escapes a tick
/// is logged and dropped, as it may not cross the event loop: a handler that
/// can fail runs inside tk::guarded.
PeriodicService &systemService();

/// A stopwatch and a periodic notifier under one Enabled switch. While enabled,
/// with a nonzero Interval and an OnTimer, the notifier calls Timer() once per
/// Interval milliseconds; a change of Enabled or Interval restarts it.
class THITimer {
public:
    explicit THITimer(MillisecondCounter &counter = systemCounter(),
                      PeriodicService &service = systemService());
    virtual ~THITimer();
    THITimer(const THITimer &) = delete;
    THITimer &operator=(const THITimer &) = delete;

    /// Arms the notifier once OnTimer has been set up.
    void Loaded();
    /// Enables the timer and restarts the stopwatch from 0.
    void Start();
    /// Freezes the stopwatch's reading and disables the timer.
    void Stop();
    /// Milliseconds since the last Start (or creation) while enabled; the
    /// reading of the last Stop while not.
    quint32 ElapsedTime() const;
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    quint32 Interval() const { return interval_; }
    void SetInterval(quint32 interval);
    /// The armed timer's id, 0 when none is armed.
    quint32 TimerID() const { return timerId_; }

    /// Assigning it never arms or kills a timer.
    std::function<void(THITimer *sender)> OnTimer;
    /// Called once per period on the UI thread; calls OnTimer if it is assigned.
    virtual void Timer();

private:
    struct Link;

    /// Kills the armed timer and arms a new one if the notifier should run;
    /// raises EHITimerError when the service has no timer to give.
    void Rearm();
    /// The first step of Rearm: kills the armed timer, if any.
    void Disarm() noexcept;

    MillisecondCounter &counter_;
    PeriodicService &service_;
    bool enabled_;
    quint32 interval_;
    quint32 startTime_;
    quint32 stoppedElapsed_;
    quint32 timerId_ = 0;
    quint64 generation_ = 0;
    // Shared with the ticks handed to the service, which may outlive this object.
    std::shared_ptr<Link> link_;
};

/// Running time "h'mm\"ss" and final time "h'mm\"ss.mmm" of a count of milliseconds.
QString FormatElapsed(quint32 milliseconds);
QString FormatElapsedMs(quint32 milliseconds);
