// A timer of the windows: runs a handler on the UI thread once per Interval.
#pragma once

#include "base/Ticker.h"

#include <QtGlobal>

#include <chrono>
#include <functional>

namespace tk {

/// Interval 0 or Enabled false stops the timer, and then no system timer runs
/// at all. A change of either restarts it with a full first period; setting the
/// value it already has keeps its phase. Tick k comes no sooner than k whole
/// Intervals after the start; a late tick moves none of the ones after it and
/// is not made up for (tk::Ticker, tk::TimerSwitch). A new timer is enabled with Interval 0, so
/// it stays idle until given a period.
class TTimer {
public:
    /// `now` is the monotonic clock its periods are measured on.
    explicit TTimer(std::function<std::chrono::steady_clock::time_point()> now =
                        &std::chrono::steady_clock::now);
    ~TTimer();
    TTimer(const TTimer &) = delete;
    TTimer &operator=(const TTimer &) = delete;

    quint32 Interval() const { return timer_.interval(); }
    /// Raises Exception "タイマーが不足しています" (not enough timers) when the
    /// timer should run but cannot take the period; the value stays set.
    void SetInterval(quint32 interval);
    bool Enabled() const { return timer_.enabled(); }
    /// Raises as SetInterval does.
    void SetEnabled(bool enabled);

    /// Runs on the UI thread inside tk::guarded: an error is shown and the timer
    /// keeps ticking.
    std::function<void()> OnTimer;

private:
    TimerSwitch timer_;
};

} // namespace tk
