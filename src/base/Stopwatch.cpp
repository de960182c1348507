#include "base/Stopwatch.h"

#include "base/Errors.h"

namespace {

/// Raises EHITimerError unless the notifier could be armed as it should be.
void checkArmed(bool armed)
{
    if (!armed)
        throw EHITimerError(QStringLiteral("No timer available"));
}

} // namespace

THITimer::THITimer(std::function<Clock::time_point()> now)
    : now_(std::move(now)),
      notifier_([this] { Timer(); }, true, 10, now_, [this] { return bool(OnTimer); }),
      startTime_(Counter())
{
}

// The ticker goes with the timer and ticks no more; this may happen inside its
// own tick, which Ticker allows.
THITimer::~THITimer() = default;

void THITimer::Loaded()
{
    checkArmed(notifier_.rearm());
}

void THITimer::Start()
{
    SetEnabled(true);
    startTime_ = Counter();
}

void THITimer::Stop()
{
    stoppedElapsed_ = Counter() - startTime_;
    SetEnabled(false);
}

quint32 THITimer::ElapsedTime() const
{
    // Unsigned arithmetic: a wrap of the counter still gives the true difference.
    return Enabled() ? quint32(Counter() - startTime_) : stoppedElapsed_;
}

void THITimer::SetEnabled(bool enabled)
{
    checkArmed(notifier_.setEnabled(enabled));
}

void THITimer::SetInterval(quint32 interval)
{
    checkArmed(notifier_.setInterval(interval));
}

void THITimer::Timer()
{
    if (!OnTimer)
        return;
    // A copy: the handler may replace OnTimer or destroy this timer while it runs.
    const auto handler = OnTimer;
    handler(this);
}

quint32 THITimer::Counter() const
{
    using namespace std::chrono;
    // Truncation keeps the low 32 bits: the counter wraps like the system's.
    return quint32(duration_cast<milliseconds>(now_().time_since_epoch()).count());
}

// --- Time texts -------------------------------------------------------------

QString FormatElapsed(quint32 milliseconds)
{
    return QString::asprintf("%u'%02u\"%02u", uint(milliseconds / 3600000u),
                             uint(milliseconds / 60000u % 60u), uint(milliseconds / 1000u % 60u));
}

QString FormatElapsedMs(quint32 milliseconds)
{
    return FormatElapsed(milliseconds) + QString::asprintf(".%03u", uint(milliseconds % 1000u));
}
