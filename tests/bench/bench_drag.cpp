// Drag benchmark: the cost of one mouse move event while an apple is dragged
// over the real main window, from the event to the end of the repaint it causes.
//
//   bench_drag [Google Benchmark flags, e.g. --benchmark_min_time=0.1]
//
// The window is built in a private working directory holding the runtime files
// and shown on the offscreen platform (unless QT_QPA_PLATFORM says otherwise).
// Apple 1 is picked up with a left press; then every timed iteration is one move
// event between two points, processed to the end, repaint included:
//
//   drag_over/basket  two points inside the basket: the apple follows the
//                     pointer, the basket's highlight picture is read from
//                     "kagored.bmp", decoded and installed, the client repaints
//   drag_over/apple   two points inside the dragged apple itself: the apple
//                     follows, the basket's normal picture is read from
//                     "kago.bmp", decoded and installed, the client repaints
//   drag_over/tree    two points on the bare tree, further apart than an apple:
//                     the apple follows, no file is read
//   load_picture/kagored  only reading and decoding "kagored.bmp", for comparison
//   decode_picture/kago   only decoding the bytes of "kago.bmp", by the game's
//                         decoder; decode_picture/kago_qt by Qt's BMP reader
//
// Each benchmark runs 10 repetitions; unless --benchmark_enable_random_interleaving
// is given, the repetitions of all of them are interleaved in random order, so a
// change in the machine's load falls on every scene alike.
//
// Before timing, a paint audit moves the pointer a few times per scene and
// compares what the client area painted (the regions of its paint events) with
// what the move made dirty: the apple's old and new rectangles (and the one in
// between: its left is set before its top), plus the basket's rectangle when a
// basket picture is installed. Pixels painted outside that are reported as
// excess.
//
// It prints figures and the goal beside them; it is not a pass/fail test.
#include "drag_bench_window.h"

#include "media/BasketPicture.h"
#include "toolkit/Fonts.h"
#include "windows/MainWindow.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr double kGoalMicroseconds = 500.0; // median per move event

bench::DragBenchWindow *theWindow = nullptr;

struct Scene {
    const char *name;
    const char *what;
    std::array<QPoint, 2> points; // client coordinates
    QPoint approach; // a bare-tree point the drag passes on the way
    bool installsBasketPicture;
};

// Bare tree: no other apple, label, panel or button at these points, and the
// two tree points lie further apart than an apple is wide, so the pointer never
// lands on the dragged apple.
const Scene kScenes[] = {
    {"basket",
     "inside the basket (reads kagored.bmp)",
     {QPoint(775, 520), QPoint(805, 560)},
     QPoint(620, 530),
     true},
    {"apple",
     "inside the dragged apple (reads kago.bmp)",
     {QPoint(450, 520), QPoint(470, 530)},
     QPoint(450, 520),
     true},
    {"tree",
     "over the bare tree (no file read)",
     {QPoint(450, 520), QPoint(620, 520)},
     QPoint(540, 580),
     false},
};

/// Starts a fresh drag of apple 1 and brings it to the scene's first point.
void prepare(const Scene &scene)
{
    bench::DragBenchWindow &w = *theWindow;
    w.resetApple(1);
    w.startDrag(1);
    w.moveTo(scene.approach);
    w.moveTo(scene.points[0]);
    w.moveTo(scene.points[1]);
    w.moveTo(scene.points[0]);
}

// --- the paint audit -------------------------------------------------------------

struct Audit {
    double paintsPerEvent = 0;
    double pixelsPerEvent = 0;
    double boxPixelsPerEvent = 0;
    double expectedPerEvent = 0;
    double excessPerEvent = 0;
    double missingPerEvent = 0;
    double otherPaintsPerEvent = 0;
    bool basketHighlighted = false;
    QPoint appleOffset; // apple centre minus pointer after the last move
};

Audit audit(const Scene &scene, int events)
{
    bench::DragBenchWindow &w = *theWindow;
    bench::PaintMeter &meter = w.meter();
    prepare(scene);
    Audit result;
    for (int i = 0; i < events; ++i) {
        const QPoint to = scene.points[(i + 1) % 2];
        const QRect before = w.appleRect();
        meter.reset();
        w.moveTo(to);
        const QRect after = w.appleRect();
        QRegion expected = QRegion(before) +
            QRect(after.left(), before.top(), after.width(), before.height()) + after;
        if (scene.installsBasketPicture)
            expected += w.basketRect();
        result.paintsPerEvent += meter.clientPaints;
        result.pixelsPerEvent += meter.clientPixels;
        result.boxPixelsPerEvent += meter.clientBoxPixels;
        result.expectedPerEvent += bench::area(expected);
        result.excessPerEvent += bench::area(meter.clientRegion - expected);
        result.missingPerEvent += bench::area(expected - meter.clientRegion);
        result.otherPaintsPerEvent += meter.otherPaints;
        result.appleOffset = after.center() - to;
    }
    for (double *figure :
         {&result.paintsPerEvent, &result.pixelsPerEvent, &result.boxPixelsPerEvent,
          &result.expectedPerEvent, &result.excessPerEvent, &result.missingPerEvent,
          &result.otherPaintsPerEvent})
        *figure /= events;
    result.basketHighlighted = w.form().kago->Picture() == QImage(QStringLiteral("kagored.bmp"));
    return result;
}

// --- the timed benchmarks ---------------------------------------------------------

void dragOver(benchmark::State &state, const Scene &scene)
{
    bench::DragBenchWindow &w = *theWindow;
    prepare(scene);
    bench::PaintMeter &meter = w.meter();
    meter.reset();
    unsigned next = 1;
    for (auto _ : state) {
        w.moveTo(scene.points[next]);
        next ^= 1U;
    }
    if (!w.dragging())
        state.SkipWithError("the drag ended during the run");
    using benchmark::Counter;
    state.counters["paints"] = Counter(double(meter.clientPaints), Counter::kAvgIterations);
    state.counters["painted_px"] = Counter(double(meter.clientPixels), Counter::kAvgIterations);
    state.counters["other_paints"] = Counter(double(meter.otherPaints), Counter::kAvgIterations);
}

void loadPicture(benchmark::State &state)
{
    for (auto _ : state) {
        QImage picture = media::LoadPicture(QStringLiteral("kagored.bmp"));
        benchmark::DoNotOptimize(picture);
    }
}

void decodePicture(benchmark::State &state, bool byQt)
{
    QFile file(QStringLiteral("kago.bmp"));
    if (!file.open(QIODevice::ReadOnly)) {
        state.SkipWithError("no kago.bmp");
        return;
    }
    const QByteArray bytes = file.readAll();
    for (auto _ : state) {
        QImage picture;
        if (byQt) {
            QBuffer buffer;
            buffer.setData(bytes);
            picture = QImageReader(&buffer, "BMP").read();
        } else {
            picture = media::DecodeBitmap(bytes);
        }
        benchmark::DoNotOptimize(picture);
    }
}

/// The console output, plus the medians kept for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    SummaryReporter() : ConsoleReporter(OO_Tabular) { }

    struct Median {
        double realUs = 0;
        double cpuUs = 0;
        std::map<std::string, double> counters;
        int64_t repetitions = 0;
    };
    std::map<std::string, Median> medians;

    void ReportRuns(const std::vector<Run> &reports) override
    {
        for (const Run &run : reports) {
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median")
                continue;
            const double toUs = run.time_unit == benchmark::kNanosecond ? 1e-3
                : run.time_unit == benchmark::kMillisecond              ? 1e3
                : run.time_unit == benchmark::kSecond                   ? 1e6
                                                                        : 1.0;
            Median &m = medians[run.run_name.function_name];
            m.realUs = run.GetAdjustedRealTime() * toUs;
            m.cpuUs = run.GetAdjustedCPUTime() * toUs;
            m.repetitions = run.repetitions;
            for (const auto &[name, counter] : run.counters)
                m.counters[name] = counter.value;
        }
        ConsoleReporter::ReportRuns(reports);
    }
};

} // namespace

int main(int argc, char **argv)
{
    bench::prepareEnvironment();
    QApplication application(argc, argv);
    tk::useDesignFontByDefault();
    // Repetitions of the scenes are interleaved in random order unless asked
    // otherwise, so that a change in the machine's load falls on all of them.
    std::vector<char *> arguments(argv, argv + argc);
    bool interleavingGiven = false;
    for (char *argument : arguments) {
        if (std::string(argument).rfind("--benchmark_enable_random_interleaving", 0) == 0)
            interleavingGiven = true;
    }
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    if (!interleavingGiven)
        arguments.push_back(interleave);
    int benchmarkArgc = int(arguments.size());
    arguments.push_back(nullptr);
    benchmark::Initialize(&benchmarkArgc, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(benchmarkArgc, arguments.data()))
        return 1;

    const QString loadBefore = bench::loadAverage();
    bench::DragBenchWindow window;
    theWindow = &window;
    std::printf("platform: %s; load average before: %s\n",
                qPrintable(QGuiApplication::platformName()), qPrintable(loadBefore));

    // The paint audit.
    constexpr int kAuditEvents = 20;
    std::printf("\nPaint audit (%d move events per scene, client area %d x %d = %d px)\n",
                kAuditEvents, TForm1::kClientSize.width(), TForm1::kClientSize.height(),
                TForm1::kClientSize.width() * TForm1::kClientSize.height());
    std::printf("%-7s %8s %10s %10s %10s %8s %8s %7s  %s\n", "scene", "paints", "painted", "bbox",
                "dirty", "excess", "missing", "others", "check");
    for (const Scene &scene : kScenes) {
        const Audit a = audit(scene, kAuditEvents);
        const bool highlightRight = a.basketHighlighted == (std::string(scene.name) == "basket");
        std::printf("%-7s %8.2f %10.0f %10.0f %10.0f %8.0f %8.0f %7.2f  %s\n", scene.name,
                    a.paintsPerEvent, a.pixelsPerEvent, a.boxPixelsPerEvent, a.expectedPerEvent,
                    a.excessPerEvent, a.missingPerEvent, a.otherPaintsPerEvent,
                    highlightRight ? "scene as meant" : "WRONG SCENE (basket picture)");
    }
    std::printf("(per move event: client paint events; px painted = area of their regions;\n"
                " bbox = area of the regions' bounding rectangles; dirty = what the move\n"
                " invalidated; excess = painted outside it; missing = dirty but not painted;\n"
                " others = paint events of any other widget)\n\n");
    std::fflush(stdout);

    for (const Scene &scene : kScenes) {
        benchmark::RegisterBenchmark((std::string("drag_over/") + scene.name).c_str(),
                                     [&scene](benchmark::State &state) { dragOver(state, scene); })
            ->Unit(benchmark::kMicrosecond)
            ->Repetitions(10)
            ->ReportAggregatesOnly(true);
    }
    benchmark::RegisterBenchmark("load_picture/kagored", loadPicture)
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(10)
        ->ReportAggregatesOnly(true);
    for (const bool byQt : {false, true}) {
        benchmark::RegisterBenchmark(byQt ? "decode_picture/kago_qt" : "decode_picture/kago",
                                     [byQt](benchmark::State &state) { decodePicture(state, byQt); })
            ->Unit(benchmark::kMicrosecond)
            ->Repetitions(10)
            ->ReportAggregatesOnly(true);
    }

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    window.resetApple(1);

    std::printf("\nSummary (medians of the repetitions; load average before %s, after %s)\n",
                qPrintable(loadBefore), qPrintable(bench::loadAverage()));
    std::printf("%-22s %12s %12s %8s %11s   %s\n", "benchmark", "real us", "cpu us", "paints",
                "painted px", "goal: median at most 500 us per event");
    const SummaryReporter::Median *tree = nullptr;
    for (const auto &[name, m] : reporter.medians) {
        if (name == "drag_over/tree")
            tree = &m;
    }
    for (const auto &[name, m] : reporter.medians) {
        const bool isEvent = name.rfind("drag_over/", 0) == 0;
        const auto counter = [&m](const char *key) {
            const auto found = m.counters.find(key);
            return found == m.counters.end() ? 0.0 : found->second;
        };
        std::printf("%-22s %12.1f %12.1f %8.2f %11.0f   %s\n", name.c_str(), m.realUs, m.cpuUs,
                    counter("paints"), counter("painted_px"),
                    !isEvent                            ? "(no event: decoding alone)"
                        : m.realUs <= kGoalMicroseconds ? "within the goal"
                                                        : "ABOVE the goal");
    }
    if (tree && tree->realUs > 0 && tree->cpuUs > 0) {
        for (const auto &[name, m] : reporter.medians) {
            if (name != "drag_over/tree")
                std::printf("ratio %s / drag_over/tree: real %.2f, cpu %.2f\n", name.c_str(),
                            m.realUs / tree->realUs, m.cpuUs / tree->cpuUs);
        }
    }
    benchmark::Shutdown();
    theWindow = nullptr;
    return 0;
}
