#include "toolkit/Timer.h"

#include "base/Errors.h"
#include "toolkit/ErrorBoxes.h"

namespace tk {

namespace {

/// Raises the not-enough-timers error unless the timer could start as it should.
void checkStarted(bool started)
{
    if (!started)
        throw Exception(QStringLiteral("タイマーが不足しています"));
}

} // namespace

TTimer::TTimer(std::function<std::chrono::steady_clock::time_point()> now)
    : timer_(
          [this] {
              guarded([this] {
                  if (!OnTimer)
                      return;
                  // A copy: the handler may replace OnTimer while it runs.
                  const auto handler = OnTimer;
                  handler();
              });
          },
          true, 0, std::move(now))
{
}

TTimer::~TTimer() = default;

void TTimer::SetInterval(quint32 interval)
{
    checkStarted(timer_.setInterval(interval));
}

void TTimer::SetEnabled(bool enabled)
{
    checkStarted(timer_.setEnabled(enabled));
}

} // namespace tk
