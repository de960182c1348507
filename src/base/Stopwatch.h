// The stopwatch of a game and its periodic display tick (THITimer), and the
// texts of a running and a final time. QtCore only: the clock is injected, so
// the unit tests set the time by hand.
#pragma once

#include "base/Ticker.h"

#include <QString>
#include <QtGlobal>

#include <chrono>
#include <functional>

/// A stopwatch and a periodic notifier under one Enabled switch, on one
/// monotonic clock. The stopwatch reads the clock as the system's millisecond
/// counter: unsigned 32-bit, wrapping after 2^32 - 1. While enabled, with a
/// nonzero Interval and an OnTimer, the notifier calls Timer() once per
/// Interval milliseconds on the moments of a tk::Ticker, which keeps its phase;
/// a change of Enabled or Interval restarts it with a full first period
/// (tk::TimerSwitch).
class THITimer {
public:
    using Clock = std::chrono::steady_clock;

    /// `now` is the clock of both the stopwatch and the notifier. The notifier
    /// ticks on the event loop of the thread that makes the timer.
    explicit THITimer(std::function<Clock::time_point()> now = &Clock::now);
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
    bool Enabled() const { return notifier_.enabled(); }
    void SetEnabled(bool enabled);
    quint32 Interval() const { return notifier_.interval(); }
    void SetInterval(quint32 interval);
    /// The armed notifier's id, 0 when none is armed. Each arming gets a new one.
    quint32 TimerID() const { return notifier_.armingId(); }

    /// Assigning it never arms or stops the notifier.
    std::function<void(THITimer *sender)> OnTimer;
    /// Called once per period on the UI thread; calls OnTimer if it is assigned.
    virtual void Timer();

private:
    /// The clock as the millisecond counter.
    quint32 Counter() const;

    std::function<Clock::time_point()> now_;
    /// Arms only with OnTimer assigned; clearing OnTimer later stops nothing.
    tk::TimerSwitch notifier_;
    quint32 startTime_;
    quint32 stoppedElapsed_ = 0;
};

/// Running time "h'mm\"ss" and final time "h'mm\"ss.mmm" of a count of milliseconds.
QString FormatElapsed(quint32 milliseconds);
QString FormatElapsedMs(quint32 milliseconds);
