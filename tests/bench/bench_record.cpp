// Record benchmark: what keeping a finish in the practice record costs, in all
// and on the UI thread, and what reading the record back costs, on the disk of
// the folder the benchmark runs in (a temporary folder in TMPDIR, or /tmp).
//
//   bench_record [Google Benchmark flags, e.g. --benchmark_repetitions=10]
//
//   append/N      record::AppendGame of one game into a record of N games: the
//                 whole write (opened, checked, one transaction, synced), as
//                 the keeper's thread makes it after a finish
//   keep_call/N   RecordKeeper::keep on the calling thread: the UI thread's
//                 share of the same write (the write itself is waited for
//                 outside the timing)
//   read/N        record::ReadGames of a record of N games

#include "record/RecordFile.h"
#include "record/RecordKeeper.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

namespace {

record::GameRecord game(int i)
{
    record::GameRecord g;
    g.finishedAt = QDateTime(QDate(2027, 1, 5).addDays(i / 40), QTime(9, 0).addSecs(i % 40 * 90),
                             QTimeZone(9 * 3600));
    for (int k = 0; k < record::kApples; ++k) {
        g.splitMs[k] = quint32(1200 + 53 * k + i % 700);
        g.misses[k] = (i + k) % 5 == 0 ? 1 : 0;
        g.finalMs += g.splitMs[k];
        g.dragsStarted += 1 + g.misses[k];
    }
    g.basketDrops = record::kApples;
    g.rank = i % 9 < 5 ? i % 9 + 1 : 0;
    return g;
}

/// A play folder of its own holding a record of n games.
struct Folder {
    explicit Folder(int n)
    {
        QList<record::GameRecord> games;
        for (int i = 0; i < n; ++i)
            games.append(game(i));
        if (n > 0)
            record::AppendGames(file, games);
    }
    QTemporaryDir dir;
    QString file = dir.filePath(record::kRecordFile);
};

void append(benchmark::State &state)
{
    Folder folder(int(state.range(0)));
    int i = int(state.range(0));
    for (auto _ : state)
        record::AppendGame(folder.file, game(i++));
}
BENCHMARK(append)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void keep_call(benchmark::State &state)
{
    Folder folder(int(state.range(0)));
    record::RecordKeeper keeper(folder.file);
    int i = int(state.range(0));
    bool failed = false;
    for (auto _ : state) {
        const record::GameRecord next = game(i++);
        const auto start = std::chrono::steady_clock::now();
        keeper.keep(next, [&](const QString &) { failed = true; });
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        // The keeper's answers come in order: a read's comes once the
        // append before it is done.
        bool written = false;
        keeper.read([&](const QList<record::GameRecord> &) { written = true; },
                    [&](const QString &) { written = failed = true; });
        while (!written)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (failed)
        state.SkipWithError("a game was not kept");
}
// A fixed number of finishes: the manual time is the call alone, so the
// library would otherwise run writes until the calls add up to its minimum.
BENCHMARK(keep_call)->Arg(1000)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

void read(benchmark::State &state)
{
    Folder folder(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(record::ReadGames(folder.file));
    state.counters["games"] = double(state.range(0));
}
BENCHMARK(read)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv); // the keeper answers through its event loop
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
