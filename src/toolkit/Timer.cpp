#include "toolkit/Timer.h"

#include "base/Errors.h"
#include "base/Ticker.h"
#include "toolkit/ErrorBoxes.h"

namespace tk {

TTimer::TTimer(std::function<std::chrono::steady_clock::time_point()> now)
    : ticker_(std::make_unique<Ticker>(
          [this] {
              guarded([this] {
                  if (!OnTimer)
                      return;
                  // A copy: the handler may replace OnTimer while it runs.
                  const auto handler = OnTimer;
                  handler();
              });
          },
          nullptr, std::move(now)))
{
}

TTimer::~TTimer() = default;

void TTimer::SetInterval(quint32 interval)
{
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
    ticker_->stop();
    if (interval_ == 0 || !enabled_)
        return;
    if (!ticker_->start(std::chrono::milliseconds(interval_)))
        throw Exception(QStringLiteral("タイマーが不足しています"));
}

} // namespace tk
