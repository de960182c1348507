// Names benchmark: the code page 932 conversions of a player's name as the name
// field makes them on every key and paste, and of a whole table as a start and
// a save make them.
//
//   bench_names [Google Benchmark flags, e.g. --benchmark_repetitions=10]
//
//   fit_name          FitCp932 of a 12-character name to 16 bytes: one
//                     conversion per character
//   is_encodable      IsCp932Encodable of the same name
//   encode_table      EncodeCp932 of the lines of a full table
//   decode_table      DecodeCp932 of those bytes

#include "besttimes/BestTimes.h"

#include <QString>

#include <benchmark/benchmark.h>

namespace {

const QString kName = QStringLiteral("りんごちゃん〜ゆき1234");

QString tableText()
{
    QString text;
    for (int row = 1; row <= 5; ++row)
        text += QStringLiteral("りんごちゃん\r\n%1\r\n").arg(12345 * row);
    return text;
}

void fit_name(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(besttimes::FitCp932(kName, 16));
}
BENCHMARK(fit_name);

void is_encodable(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(besttimes::IsCp932Encodable(kName));
}
BENCHMARK(is_encodable);

void encode_table(benchmark::State &state)
{
    const QString text = tableText();
    for (auto _ : state)
        benchmark::DoNotOptimize(besttimes::EncodeCp932(text));
}
BENCHMARK(encode_table);

void decode_table(benchmark::State &state)
{
    const QByteArray bytes = besttimes::EncodeCp932(tableText());
    for (auto _ : state)
        benchmark::DoNotOptimize(besttimes::DecodeCp932(bytes));
}
BENCHMARK(decode_table);

} // namespace

BENCHMARK_MAIN();
