// A periodic tick on the event loop that never comes early.
#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace tk {

/// Calls its tick once per interval on the thread that made it. Each tick comes
/// at least one whole interval after the start or after the previous tick, by
/// the monotonic clock; scheduling may make it later, never earlier. A late
/// tick is not made up for. Qt's own timers may fire a little early (coarse
/// ones by up to 5 %), which a countdown second or a blink must not.
class Ticker : public QObject {
public:
    using Clock = std::chrono::steady_clock;

    explicit Ticker(std::function<void()> tick, QObject *parent = nullptr,
                    std::function<Clock::time_point()> now = &Clock::now);

    /// Starts, or restarts, with a whole first period. Returns false, and stays
    /// stopped, for an interval the event loop cannot time (0 or above INT_MAX).
    bool start(std::chrono::milliseconds interval);
    void stop();
    bool isActive() const { return timer_.isActive(); }

private:
    void fire();

    QTimer timer_;
    std::function<void()> tick_;
    std::function<Clock::time_point()> now_;
    Clock::time_point due_;
    std::chrono::milliseconds interval_{0};
};

} // namespace tk
