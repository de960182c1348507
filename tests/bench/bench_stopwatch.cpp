// Stopwatch benchmark: how far the game's stopwatch (THITimer on the system's
// monotonic clock and the event loop) strays from std::chrono::steady_clock,
// and how regularly its display tick comes.
//
//   bench_stopwatch [--seconds N] [--runs R]      (defaults: 10 s, 3 runs)
//
// The stopwatch is set up as the main window sets up its own (interval 0, a
// handler, Loaded) and each run does what a game does: Start, Interval 1000,
// the event loop runs for N seconds (a precise single-shot timer quits it),
// Stop. The reference is steady_clock read just before and just after Start,
// the Interval and Stop (the midpoints of each pair are taken). Each display
// tick's arrival is noted with the stopwatch reading the game would show then,
// and how late it came after its moment: tick k is due k × 1000 ms after the
// Interval was set, so a lateness that grows from tick to tick is drift.
//
// It prints figures and the goals beside them; it is not a pass/fail test.
#include "base/Stopwatch.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kErrorGoalMs = 1.0;
constexpr quint32 kTickInterval = 1000;

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

Clock::time_point midpoint(Clock::time_point a, Clock::time_point b)
{
    return a + (b - a) / 2;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

long argument(int argc, char **argv, const char *name, long fallback)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0)
            return std::strtol(argv[i + 1], nullptr, 10);
    }
    return fallback;
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    const QList<QByteArray> fields = file.readAll().split(' ');
    return fields.size() < 3 ? QStringLiteral("?")
                             : QString::fromLatin1(fields[0] + ' ' + fields[1] + ' ' + fields[2]);
}

struct Tick {
    Clock::time_point at;
    quint32 reading; // the stopwatch reading when the tick ran
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const long seconds = std::max(1L, argument(argc, argv, "--seconds", 10));
    const long runs = std::max(1L, argument(argc, argv, "--runs", 3));
    std::printf("stopwatch against steady_clock: %ld runs of %ld s, display tick every %u ms; "
                "load average before: %s\n\n",
                runs, seconds, kTickInterval, qPrintable(loadAverage()));

    // As the main window makes its stopwatch.
    THITimer stopwatch;
    std::vector<Tick> ticks;
    stopwatch.SetInterval(0);
    stopwatch.OnTimer = [&ticks](THITimer *sender) {
        ticks.push_back({Clock::now(), sender->ElapsedTime()});
    };
    stopwatch.Loaded();

    std::vector<double> errors;
    std::vector<double> allSpacings;
    std::vector<long> tickCounts;
    std::vector<double> lastLateness;
    long staleTicks = 0;
    long tickTotal = 0;
    for (long run = 1; run <= runs; ++run) {
        ticks.clear();
        // As a game starts and ends: Start, then the display interval; Stop.
        const Clock::time_point beforeStart = Clock::now();
        stopwatch.Start();
        const Clock::time_point afterStart = Clock::now();
        stopwatch.SetInterval(kTickInterval);
        const Clock::time_point armed = midpoint(afterStart, Clock::now());
        QTimer::singleShot(int(seconds * 1000), Qt::PreciseTimer, &application,
                           &QCoreApplication::quit);
        application.exec();
        const Clock::time_point beforeStop = Clock::now();
        stopwatch.Stop();
        const Clock::time_point afterStop = Clock::now();

        const Clock::time_point started = midpoint(beforeStart, afterStart);
        const double reference = msBetween(started, midpoint(beforeStop, afterStop));
        const double shown = stopwatch.ElapsedTime();
        const double error = shown - reference;
        errors.push_back(error);

        std::vector<double> spacings;
        std::vector<double> lateness;
        Clock::time_point previous = started;
        long stale = 0;
        for (std::size_t i = 0; i < ticks.size(); ++i) {
            spacings.push_back(msBetween(previous, ticks[i].at));
            previous = ticks[i].at;
            const auto due = armed + std::chrono::milliseconds(kTickInterval) * long(i + 1);
            lateness.push_back(msBetween(due, ticks[i].at));
            // Tick i + 1 should show i + 1 whole seconds on the display.
            if (ticks[i].reading / 1000 != i + 1)
                ++stale;
        }
        double worst = 0;
        for (double s : spacings) {
            if (std::fabs(s - kTickInterval) > std::fabs(worst))
                worst = s - kTickInterval;
        }
        allSpacings.insert(allSpacings.end(), spacings.begin(), spacings.end());
        tickCounts.push_back(long(ticks.size()));
        staleTicks += stale;
        tickTotal += long(ticks.size());

        std::printf("run %ld: steady_clock %.3f ms, stopwatch %.0f ms, error %+.3f ms; "
                    "%zu ticks, spacing median %.1f ms, worst deviation %+.1f ms",
                    run, reference, shown, error, ticks.size(), median(spacings), worst);
        std::printf("; ticks showing a whole second other than their number: %ld\n", stale);
        if (!lateness.empty()) {
            lastLateness.push_back(lateness.back());
            std::printf("        lateness after its moment: first tick %.1f ms, last %.1f ms, "
                        "largest %.1f ms\n",
                        lateness.front(), lateness.back(),
                        *std::max_element(lateness.begin(), lateness.end()));
        }
        std::printf("        tick spacings (ms):");
        for (double s : spacings)
            std::printf(" %.1f", s);
        std::printf("\n");
        std::fflush(stdout);
    }

    std::vector<double> absErrors;
    absErrors.reserve(errors.size());
    for (double e : errors)
        absErrors.push_back(std::fabs(e));
    double worstSpacing = 0;
    for (double s : allSpacings) {
        if (std::fabs(s - kTickInterval) > std::fabs(worstSpacing))
            worstSpacing = s - kTickInterval;
    }
    std::printf("\nstopwatch error: median %+.3f ms (median of |error| %.3f ms, worst |error| "
                "%.3f ms) -- goal: at most %.0f ms\n",
                median(errors), median(absErrors),
                *std::max_element(absErrors.begin(), absErrors.end()), kErrorGoalMs);
    std::printf("display ticks per %ld s run:", seconds);
    for (long count : tickCounts)
        std::printf(" %ld", count);
    std::printf(" (expected %ld or %ld)\n", seconds - 1, seconds);
    std::printf("tick spacing over all runs: median %.1f ms, worst deviation from %u ms %+.1f ms\n",
                median(allSpacings), kTickInterval, worstSpacing);
    std::printf("ticks whose display would show a whole second other than their number: %ld of "
                "%ld\n",
                staleTicks, tickTotal);
    if (!lastLateness.empty())
        std::printf("display tick drift: the last tick of a run came %.1f ms (median) after its "
                    "moment -- goal: no growth with the length of the run\n",
                    median(lastLateness));
    std::printf("load average after: %s\n", qPrintable(loadAverage()));
    return 0;
}
