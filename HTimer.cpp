#include "HTimer.h"

#include "toolkit/Errors.h"
#include "toolkit/Ticker.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <chrono>
#include <climits>
#include <exception>
#include <memory>
#include <unordered_map>

namespace {

class SteadyCounter : public MillisecondCounter {
public:
    quint32 now() override
    {
        using namespace std::chrono;
        // Truncation keeps the low 32 bits: the counter wraps like the system's.
        return quint32(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
};

/// One ticker per armed id, living on the UI thread. The tickers are children of
/// the application object, so none outlives the event loop that drives it.
class QtPeriodicService : public PeriodicService {
public:
    ~QtPeriodicService() override
    {
        for (auto &entry : tickers_)
            delete entry.second.data();
    }

    quint32 setEvent(quint32 interval, std::function<void()> tick) override
    {
        QCoreApplication *application = QCoreApplication::instance();
        if (interval == 0 || interval > quint32(INT_MAX) || !application ||
            QThread::currentThread() != application->thread())
            return 0;

        const quint32 id = freeId();
        // The tick learns its own ticker once it is made, to tell it from a
        // later one that reuses the id.
        auto self = std::make_shared<tk::Ticker *>(nullptr);
        auto *ticker = new tk::Ticker(
            [this, id, self, tick = std::move(tick)] {
                const auto found = tickers_.find(id);
                if (found == tickers_.end() || found->second != *self)
                    return; // killed: a tick already on its way is dropped
                try {
                    // This lambda stays alive while it runs even if the tick
                    // kills its id: the ticker is only deleted later.
                    tick();
                } catch (const std::exception &error) {
                    qCritical("An error left a timer tick: %s", error.what());
                } catch (...) {
                    qCritical("An unknown error left a timer tick");
                }
            },
            application);
        *self = ticker;
        if (!ticker->start(std::chrono::milliseconds(interval))) {
            delete ticker;
            return 0;
        }
        tickers_.emplace(id, ticker);
        return id;
    }

    void killEvent(quint32 id) override
    {
        const auto found = tickers_.find(id);
        if (found == tickers_.end())
            return;
        QPointer<tk::Ticker> ticker = found->second;
        tickers_.erase(found);
        if (ticker) {
            ticker->stop();
            ticker->deleteLater(); // the kill may come from inside this ticker's own tick
        }
    }

private:
    quint32 freeId()
    {
        do {
            ++lastId_;
        } while (lastId_ == 0 || tickers_.count(lastId_) != 0);
        return lastId_;
    }

    std::unordered_map<quint32, QPointer<tk::Ticker>> tickers_;
    quint32 lastId_ = 0;
};

} // namespace

MillisecondCounter &systemCounter()
{
    static SteadyCounter counter;
    return counter;
}

PeriodicService &systemService()
{
    static QtPeriodicService service;
    return service;
}

// --- THITimer ---------------------------------------------------------------

/// What a tick holds of its timer: the owner, cleared on destruction, and the
/// generation of the arming that may still tick.
struct THITimer::Link {
    THITimer *owner;
    quint64 armed = 0;
};

THITimer::THITimer(MillisecondCounter &counter, PeriodicService &service)
    : counter_(counter), service_(service), enabled_(true), interval_(10),
      startTime_(counter.now()), stoppedElapsed_(0), link_(std::make_shared<Link>(Link{this}))
{
}

THITimer::~THITimer()
{
    // A disabled timer arms nothing: destruction only kills.
    enabled_ = false;
    Disarm();
    link_->owner = nullptr;
}

void THITimer::Loaded()
{
    Rearm();
}

void THITimer::Start()
{
    SetEnabled(true);
    startTime_ = counter_.now();
}

void THITimer::Stop()
{
    stoppedElapsed_ = counter_.now() - startTime_;
    SetEnabled(false);
}

quint32 THITimer::ElapsedTime() const
{
    // Unsigned arithmetic: a wrap of the counter still gives the true difference.
    return enabled_ ? quint32(counter_.now() - startTime_) : stoppedElapsed_;
}

void THITimer::SetEnabled(bool enabled)
{
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    Rearm();
}

void THITimer::SetInterval(quint32 interval)
{
    if (interval == interval_)
        return;
    interval_ = interval;
    Rearm();
}

void THITimer::Timer()
{
    if (!OnTimer)
        return;
    // A copy: the handler may replace OnTimer or destroy this timer while it runs.
    const auto handler = OnTimer;
    handler(this);
}

void THITimer::Disarm() noexcept
{
    if (timerId_ != 0) {
        link_->armed = 0;
        service_.killEvent(timerId_);
        timerId_ = 0;
    }
}

void THITimer::Rearm()
{
    Disarm();
    if (!enabled_ || interval_ == 0 || !OnTimer)
        return;
    const quint64 generation = ++generation_;
    const quint32 id = service_.setEvent(interval_, [link = link_, generation] {
        if (link->owner && link->armed == generation)
            link->owner->Timer();
    });
    if (id == 0)
        throw EHITimerError(QStringLiteral("No timer available"));
    timerId_ = id;
    link_->armed = generation;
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
