#include "base/Ticker.h"

#include <QThread>

#include <climits>

namespace tk {

TickSchedule::TickSchedule(Clock::time_point start, std::chrono::milliseconds interval)
    : due_(start + interval), interval_(interval)
{
}

bool TickSchedule::wake(Clock::time_point now)
{
    if (now < due_)
        return false;
    // Counted from the moment that was due, not from now: lateness never adds up.
    const auto missed = (now - due_) / interval_;
    due_ += (missed + 1) * interval_;
    return true;
}

std::chrono::milliseconds TickSchedule::sleep(Clock::time_point now) const
{
    return std::chrono::ceil<std::chrono::milliseconds>(due_ - now);
}

Ticker::Ticker(std::function<void()> tick, QObject *parent, std::function<Clock::time_point()> now)
    : QObject(parent), tick_(std::move(tick)), now_(std::move(now))
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { fire(); });
}

bool Ticker::start(std::chrono::milliseconds interval)
{
    timer_.stop();
    // Asked here: a QTimer that its thread cannot time still calls itself active.
    if (interval.count() <= 0 || interval.count() > INT_MAX ||
        QThread::currentThread() != thread() || !thread()->eventDispatcher())
        return false;
    schedule_ = TickSchedule(now_(), interval);
    timer_.start(int(interval.count()));
    return true;
}

void Ticker::stop()
{
    // A stopped QTimer delivers nothing more: this is what drops a stale tick.
    timer_.stop();
}

void Ticker::fire()
{
    const Clock::time_point now = now_();
    const bool due = schedule_.wake(now);
    // Woken early, this waits out the rest of the period. Armed before the tick
    // runs, so that the tick may stop or restart its own ticker.
    timer_.start(int(schedule_.sleep(now).count()));
    if (due) {
        // A copy: the tick may destroy this ticker, and touches nothing of it after.
        const std::function<void()> tick = tick_;
        tick();
    }
}

TimerSwitch::TimerSwitch(std::function<void()> tick, bool enabled, quint32 interval,
                         std::function<Clock::time_point()> now, std::function<bool()> ready)
    : ticker_(std::move(tick), nullptr, std::move(now)), ready_(std::move(ready)),
      enabled_(enabled), interval_(interval)
{
}

bool TimerSwitch::setEnabled(bool enabled)
{
    if (enabled == enabled_)
        return true;
    enabled_ = enabled;
    return rearm();
}

bool TimerSwitch::setInterval(quint32 interval)
{
    if (interval == interval_)
        return true;
    interval_ = interval;
    return rearm();
}

bool TimerSwitch::rearm()
{
    ticker_.stop();
    armingId_ = 0;
    if (!enabled_ || interval_ == 0 || (ready_ && !ready_()))
        return true;
    if (!ticker_.start(std::chrono::milliseconds(interval_)))
        return false;
    if (++lastArmingId_ == 0) // 0 means none, also after the count wraps
        ++lastArmingId_;
    armingId_ = lastArmingId_;
    return true;
}

} // namespace tk
