#include "toolkit/Ticker.h"

#include <algorithm>
#include <climits>

namespace tk {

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
    if (interval.count() <= 0 || interval.count() > INT_MAX)
        return false;
    interval_ = interval;
    due_ = now_() + interval_;
    timer_.start(int(interval_.count()));
    return timer_.isActive();
}

void Ticker::stop()
{
    timer_.stop();
}

void Ticker::fire()
{
    using std::chrono::milliseconds;
    const Clock::time_point now = now_();
    if (now < due_) {
        // Woken before the period is over: wait out the rest of it.
        const milliseconds rest = std::chrono::ceil<milliseconds>(due_ - now);
        timer_.start(int(std::max(rest, milliseconds(1)).count()));
        return;
    }
    // The next period runs from this tick. Armed before the tick runs, so the
    // tick may stop or restart its own timer.
    due_ = now + interval_;
    timer_.start(int(interval_.count()));
    tick_();
}

} // namespace tk
