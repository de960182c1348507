/*
 * Runs OnTimer periodically from a Qt timer. Both setters store their value and go through
 * UpdateTimer, which alone starts the timer, and only when enabled with a nonzero interval.
 */
#include "toolkit/Timer.h"

#include "toolkit/Application.h"
#include "toolkit/Errors.h"

#include <QTimer>

#include <climits>

namespace tk {

TTimer::TTimer(Qt::TimerType type) : timer_(std::make_unique<QTimer>())
{
    timer_->setTimerType(type);
    QObject::connect(timer_.get(), &QTimer::timeout, [this] {
        guarded([this] {
            if (!OnTimer)
                return;
            // A copy: the handler may replace OnTimer while it runs.
            const auto handler = OnTimer;
            handler();
        });
    });
}

TTimer::~TTimer() = default;

void TTimer::SetInterval(quint32 interval)
{
    // Setting the same interval again must not restart the period already running.
    if (interval == interval_)
        return;
    interval_ = interval;
    UpdateTimer();
}

void TTimer::SetEnabled(bool enabled)
{
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    UpdateTimer();
}

void TTimer::UpdateTimer()
{
    timer_->stop();
    if (interval_ == 0 || !enabled_)
        return;
    // QTimer is started with an int: 3000000000 would turn negative in the cast below.
    if (interval_ > quint32(INT_MAX))
        throw Exception(QStringLiteral("タイマーが不足しています"));
    timer_->start(int(interval_));
    if (!timer_->isActive())
        throw Exception(QStringLiteral("タイマーが不足しています"));
}

} // namespace tk
