// Drag memory check: does the main window hold on to memory while apples are
// dragged? Builds the real window offscreen (as bench_drag does), warms up,
// then runs rounds of drag-move events over the basket (each one reads and
// decodes "kagored.bmp" and repaints), with a few whole drags that end with a
// drop on the basket and the apple put back, and prints the memory figures
// when the window is shown, after a warm-up of 1000 events and 3 whole drags,
// and after each round:
//
//   peak RSS   getrusage(RUSAGE_SELF).ru_maxrss (= VmHWM)
//   RSS        VmRSS of /proc/self/status
//   heap       bytes of the C heap in use (mallinfo2().uordblks)
//
//   bench_drag_memory [--events N] [--rounds R] [--drops D]
//
// Defaults: 10000 events per round, 2 rounds, 5 whole drags per round. A leak
// grows every round; growth that shows only in the first round is start-up
// work finishing (caches filled on first use). Goal: no growth beyond noise.
// It prints figures; it is not a pass/fail test.
#include "drag_bench_window.h"

#include "toolkit/Fonts.h"
#include "windows/MainWindow.h"

#include <QApplication>
#include <QFile>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Memory {
    long peakKiB = 0; // ru_maxrss
    long rssKiB = 0; // VmRSS
    long long heapBytes = 0;
};

long statusField(const QByteArray &status, const char *field)
{
    for (const QByteArray &line : status.split('\n')) {
        if (line.startsWith(field)) {
            const QByteArray value = line.mid(qsizetype(std::strlen(field))).trimmed();
            return value.split(' ').value(0).toLong(); // "1234 kB"
        }
    }
    return -1;
}

Memory measure()
{
    Memory m;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    m.peakKiB = usage.ru_maxrss;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        const QByteArray text = status.readAll();
        m.rssKiB = statusField(text, "VmRSS:");
    }
    m.heapBytes = (long long)mallinfo2().uordblks;
    return m;
}

void print(const char *label, const Memory &m)
{
    std::printf("%-24s peak RSS %8ld KiB   RSS %8ld KiB   heap in use %10.1f KiB\n", label,
                m.peakKiB, m.rssKiB, double(m.heapBytes) / 1024.0);
}

void printGrowth(const char *label, const Memory &from, const Memory &to, long events)
{
    const double heapKiB = double(to.heapBytes - from.heapBytes) / 1024.0;
    std::printf("%-24s peak RSS %+8ld KiB   RSS %+8ld KiB   heap in use %+10.1f KiB"
                "   (%+.1f bytes of heap per event)\n",
                label, to.peakKiB - from.peakKiB, to.rssKiB - from.rssKiB, heapKiB,
                events > 0 ? double(to.heapBytes - from.heapBytes) / double(events) : 0.0);
}

long argument(int argc, char **argv, const char *name, long fallback)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0)
            return std::strtol(argv[i + 1], nullptr, 10);
    }
    return fallback;
}

} // namespace

int main(int argc, char **argv)
{
    bench::prepareEnvironment();
    QApplication application(argc, argv);
    tk::useDesignFontByDefault();
    const long events = std::max(2L, argument(argc, argv, "--events", 10000));
    const long rounds = std::max(1L, argument(argc, argv, "--rounds", 2));
    const long drops = std::max(0L, argument(argc, argv, "--drops", 5));

    const QString loadBefore = bench::loadAverage();
    bench::DragBenchWindow w;
    const QPoint points[2] = {QPoint(775, 520), QPoint(805, 560)}; // inside the basket

    auto dragToBasket = [&w, &points] {
        w.resetApple(1);
        w.startDrag(1);
        w.moveTo(QPoint(620, 530));
        w.moveTo(points[0]);
    };

    const Memory shown = measure();

    // Warm-up: the first drags fill caches (fonts, pixmaps, the image reader).
    dragToBasket();
    for (int i = 0; i < 1000; ++i)
        w.moveTo(points[i % 2]);
    for (int i = 0; i < 3; ++i)
        w.dropOnBasket(1);
    dragToBasket();

    std::printf("drag-move events over the basket: %ld per round, %ld rounds, %ld whole drags "
                "(drop on the basket) per round; load average before: %s\n",
                events, rounds, drops, qPrintable(loadBefore));
    std::printf("platform: %s\n\n", qPrintable(QGuiApplication::platformName()));
    const Memory start = measure();
    print("window shown, no drag", shown);
    print("after warm-up", start);
    printGrowth("  growth in warm-up", shown, start, 1000);

    bench::PaintMeter &meter = w.meter();
    Memory previous = start;
    std::vector<double> secondsPerRound;
    for (long round = 1; round <= rounds; ++round) {
        meter.reset();
        const auto t0 = std::chrono::steady_clock::now();
        const long perDrop = drops > 0 ? events / (drops + 1) : events + 1;
        // The heap in use at ten points of the round, read without allocating.
        const long perSample = std::max(1L, events / 10);
        std::vector<long long> heapSamples;
        heapSamples.reserve(std::size_t(events / perSample) + 1);
        for (long i = 1; i <= events; ++i) {
            w.moveTo(points[i % 2]);
            if (i % perDrop == 0 && i / perDrop <= drops) {
                w.dropOnBasket(1);
                dragToBasket();
            }
            if (i % perSample == 0)
                heapSamples.push_back((long long)mallinfo2().uordblks);
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!w.dragging())
            std::printf("warning: the drag had ended by the end of round %ld\n", round);
        const Memory now = measure();
        char label[64];
        std::snprintf(label, sizeof label, "after round %ld", round);
        print(label, now);
        std::snprintf(label, sizeof label, "  growth in round %ld", round);
        printGrowth(label, previous, now, events);
        std::printf("  (%.2f s, %.1f us per event, %.2f client paints per event)\n", seconds,
                    seconds * 1e6 / double(events), double(meter.clientPaints) / double(events));
        std::printf("  heap in use every %ld events, KiB from the start of the round:", perSample);
        for (long long heap : heapSamples)
            std::printf(" %+.1f", double(heap - previous.heapBytes) / 1024.0);
        std::printf("\n");
        previous = now;
    }
    std::printf("\n");
    printGrowth("growth over all rounds", start, previous, events * rounds);
    std::printf("goal: no growth beyond noise (a few hundred KiB of RSS; heap in use steady)\n");
    std::printf("load average after: %s\n", qPrintable(bench::loadAverage()));
    w.resetApple(1);
    return 0;
}
