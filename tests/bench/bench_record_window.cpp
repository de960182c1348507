// Record window benchmark: the record window opened on 10, 1,000 and 100,000
// games, on the offscreen platform.
//
//   bench_record_window [--games N]... [--rounds R]
//
// For each number of games (made up as the tests make them,
// tests/MadeUpRecord.h) and in each round, a new window is built, handed the
// record (showRecord) and shown; an event filter paints the client area's
// first paint event itself and notes when it has ended. Timed: the building,
// showRecord (and apart from it the figures it computes, record::Summarise),
// and from show() to the end of that paint; the goal is for the
// record handed over to its first paint (showRecord and the paint): at most
// 200 ms at 100,000 games. Memory: what the C heap holds for the window (in
// use after its first paint, less before it was built), the games' own list
// beside it, and the peak resident set of the process. Prints figures; exits
// non-zero only when it could not measure.
#include "record/Progress.h"
#include "tests/MadeUpRecord.h"
#include "toolkit/Fonts.h"
#include "windows/RecordWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>

namespace {

constexpr double kGoalMs = 200.0;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

double heapMiB()
{
    return double(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

double peakRssMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

/// Paints the first paint event of the widget itself, so as to know when it has ended.
class FirstPaint : public QObject {
public:
    bool done = false;
    qint64 endedNs = 0;
    const QElapsedTimer *clock = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (done || event->type() != QEvent::Paint)
            return false;
        watched->event(event);
        endedNs = clock->nsecsElapsed();
        done = true;
        return true;
    }
};

struct Round {
    double figuresMs = 0;
    double buildMs = 0;
    double showRecordMs = 0;
    double paintMs = 0;
    double heapMiB = 0;
};

Round openOnce(const QList<record::GameRecord> &games, QDate today)
{
    Round r;
    QElapsedTimer clock;
    // The figures alone, the part of showRecord that goes through every game
    // (record::Summarise).
    clock.start();
    const record::Progress figures = record::Summarise(games, today);
    r.figuresMs = clock.nsecsElapsed() / 1e6;
    if (figures.games != games.size())
        std::exit(1);
    const double heapBefore = heapMiB();
    clock.restart();
    auto window = std::make_unique<TRecordWindow>([today] { return today; });
    const qint64 built = clock.nsecsElapsed();
    window->showRecord(games);
    const qint64 handed = clock.nsecsElapsed();
    FirstPaint first;
    first.clock = &clock;
    window->Client()->installEventFilter(&first);
    window->show();
    QElapsedTimer deadline;
    deadline.start();
    while (!first.done && deadline.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!first.done) {
        std::fprintf(stderr, "bench_record_window: no paint within 10 s\n");
        std::exit(1);
    }
    r.buildMs = built / 1e6;
    r.showRecordMs = (handed - built) / 1e6;
    r.paintMs = (first.endedNs - handed) / 1e6;
    r.heapMiB = heapMiB() - heapBefore;
    window->Client()->removeEventFilter(&first);
    window.reset();
    QCoreApplication::processEvents();
    return r;
}

int usage()
{
    std::fprintf(stderr, "usage: bench_record_window [--games N]... [--rounds R]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir runtimeDir;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toLocal8Bit());
    std::vector<int> sizes;
    int rounds = 7;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--games") == 0 && i + 1 < argc)
            sizes.push_back(std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
        else
            return usage();
    }
    if (sizes.empty())
        sizes = {10, 1000, 100000};
    if (rounds < 1 || std::any_of(sizes.begin(), sizes.end(), [](int n) { return n < 1; }))
        return usage();

    QApplication app(argc, argv);
    tk::useDesignFontByDefault();
    // Fonts, pictures and the platform's first window, not counted.
    openOnce(testing_support::madeUpGames(10), QDate(2026, 1, 5));

    std::printf("record window benchmark: %d rounds each, medians, platform %s\n", rounds,
                qPrintable(QGuiApplication::platformName()));
    std::printf("%9s %10s %14s %11s %11s %14s %12s %11s %12s\n", "games", "build ms",
                "showRecord ms", "figures ms", "paint ms", "record->paint", "window heap",
                "games heap", "peak RSS");
    for (int n : sizes) {
        const double before = heapMiB();
        const QList<record::GameRecord> games = testing_support::madeUpGames(n);
        const double gamesHeap = heapMiB() - before;
        const QDate today = games.constLast().finishedAt.date();
        std::vector<double> figures, build, handed, paint, total, heap;
        for (int r = 0; r < rounds; ++r) {
            const Round round = openOnce(games, today);
            figures.push_back(round.figuresMs);
            build.push_back(round.buildMs);
            handed.push_back(round.showRecordMs);
            paint.push_back(round.paintMs);
            total.push_back(round.showRecordMs + round.paintMs);
            heap.push_back(round.heapMiB);
        }
        std::printf("%9d %10.1f %14.1f %11.1f %11.1f %11.1f ms %8.2f MiB %7.2f MiB %8.1f MiB\n", n,
                    median(build), median(handed), median(figures), median(paint), median(total),
                    median(heap), gamesHeap, peakRssMiB());
        std::fflush(stdout);
        if (n == 100000)
            std::printf(
                "          record handed over to its first paint at 100,000 games: %.1f ms, "
                "goal at most %.0f ms: %s\n",
                median(total), kGoalMs, median(total) <= kGoalMs ? "within goal" : "OVER GOAL");
    }
    return 0;
}
