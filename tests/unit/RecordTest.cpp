// What the record window draws and writes of the practice record, without a
// display: the progress figures and the CSV's bytes.

#include "record/Csv.h"
#include "record/Progress.h"
#include "tests/TestSupport.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <vector>

namespace {

using record::GameRecord;

// Feeds hand-made values to Median, Summarise and ToCsv and compares the results with figures
// worked out by hand. The median cases run from a table; the progress and CSV tests build their
// records with the helper game(). Its fixed numbers (nineteen splits of 1000 ms, one miss on the
// last apple, twenty basket drops) reappear in the expected figures and bytes, so a change there
// must be carried into both groups of tests.
struct MedianCase {
    const char *label;
    std::vector<quint32> values;
    std::optional<quint32> median;
};

class Median : public ::testing::TestWithParam<MedianCase> { };

TEST_P(Median, IsTheMiddleValueOrTheMeanOfTheTwoRoundedDown)
{
    EXPECT_EQ(record::Median(GetParam().values), GetParam().median);
}

// The unsorted rows fail if the middle is taken before sorting: {9, 1, 5} would give 1, not 5. In
// the last row a 32-bit sum of the two values would wrap, and its half would be 2147483646 instead
// of UINT_MAX - 1.
INSTANTIATE_TEST_SUITE_P(
    Values, Median,
    ::testing::Values(MedianCase{"none", {}, std::nullopt}, MedianCase{"one", {7}, 7},
                      MedianCase{"odd_unsorted", {9, 1, 5}, 5},
                      MedianCase{"even_unsorted", {40, 10, 30, 20}, 25},
                      MedianCase{"even_rounded_down", {1, 2}, 1},
                      MedianCase{"ties", {3, 3, 1, 3}, 3},
                      MedianCase{"no_overflow", {UINT_MAX, UINT_MAX - 2}, UINT_MAX - 1}),
    [](const auto &info) { return testName(info.param.label); });

GameRecord game(quint32 finalMs, const QDateTime &at, int missesOfApple1 = 0)
{
    GameRecord g;
    g.finishedAt = at;
    g.finalMs = finalMs;
    // Apple 1 takes what is left after nineteen of 1 s each; a game of less
    // than 19 s is not made here.
    g.splitMs.fill(1000);
    // The twenty splits thus add up to finalMs: 60000 gives 41000 + 19 * 1000. The subtraction is
    // unsigned, so a smaller time would wrap round.
    g.splitMs[0] = finalMs - 19000;
    g.misses[0] = missesOfApple1;
    g.misses[19] = 1;
    // Drags equal basket drops plus all misses; the 1 is the miss on the last apple. With two
    // misses on apple 1 this is 23.
    g.dragsStarted = 20 + missesOfApple1 + 1;
    g.basketDrops = 20;
    return g;
}

TEST(Progress, FiguresOfARecord)
{
    const QTimeZone japan(9 * 3600);
    // Ten-minute steps from 23:40 put the third game exactly at midnight in Japan, while all
    // twelve share one UTC date. Counting days in UTC would therefore fail the checks on today and
    // day.
    const QDateTime day1(QDate(2026, 3, 1), QTime(23, 40), japan);
    // Twelve games: two on 1 March (Japan's date; 14:40 and 14:50 UTC), ten on
    // the 2nd; new bests at games 1, 2, 4 and 11.
    const std::vector<quint32> times = {60000, 50000, 55000, 45000, 47000, 46000,
                                        48000, 49000, 52000, 45500, 40000, 41000};
    QList<GameRecord> games;
    for (std::size_t i = 0; i < times.size(); ++i)
        games.push_back(game(times[i], day1.addSecs(qint64(i) * 600), int(i)));

    const record::Progress p = record::Summarise(games, QDate(2026, 3, 2));
    EXPECT_EQ(p.games, 12);
    EXPECT_EQ(p.today, 10);
    EXPECT_EQ(p.best, 40000u);
    EXPECT_EQ(p.newBest,
              (std::vector<bool>{true, true, false, true, false, false, false, false, false, false,
                                 true, false}));
    // The last ten: 40000 41000 45000 45500 46000 | 47000 48000 49000 52000 55000.
    EXPECT_EQ(p.medianLast, 46500u);
    // The first ten: 45000 45500 46000 47000 48000 | 49000 50000 52000 55000 60000.
    EXPECT_EQ(p.medianFirst, 48500u);
    EXPECT_EQ(p.runningMedian.front(), 60000u);
    EXPECT_EQ(p.runningMedian[1], 55000u);
    EXPECT_EQ(p.runningMedian[2], 55000u);
    EXPECT_EQ(p.runningMedian[9], 48500u);
    // The window holds ten games at most: the median of all twelve would be 47500.
    EXPECT_EQ(p.runningMedian[11], 46500u);
    // Game i was made with i misses on apple 1, plus the fixed one on the last apple.
    EXPECT_EQ(p.misses[0], 1);
    EXPECT_EQ(p.misses[11], 12);
    EXPECT_EQ(p.day[1], QDate(2026, 3, 1).toJulianDay());
    EXPECT_EQ(p.day[2], QDate(2026, 3, 2).toJulianDay());
    // Apple 1 over the last ten games: its split is the time less 19 s.
    EXPECT_EQ(p.appleMedian[0], 46500u - 19000u);
    EXPECT_EQ(p.appleMedian[1], 1000u);
}

TEST(Progress, OfOneGameAndOfNone)
{
    const QDateTime at(QDate(2026, 3, 1), QTime(10, 0), QTimeZone(9 * 3600));
    const record::Progress one = record::Summarise({game(30000, at)}, QDate(2026, 3, 2));
    // The day asked about is the one after the game.
    EXPECT_EQ(one.today, 0);
    EXPECT_EQ(one.best, 30000u);
    EXPECT_EQ(one.medianLast, 30000u);
    EXPECT_EQ(one.medianFirst, 30000u);
    EXPECT_EQ(one.newBest, std::vector<bool>{true});
    EXPECT_EQ(one.appleMedian[0], 11000u);

    const record::Progress none = record::Summarise({}, QDate(2026, 3, 2));
    EXPECT_EQ(none.games, 0);
    EXPECT_FALSE(none.best);
    EXPECT_FALSE(none.medianLast);
    // Without games the overall figures are empty optionals, but the medians per apple are plain
    // zeros.
    EXPECT_EQ(none.appleMedian[0], 0u);
}

TEST(Csv, BytesOfARecord)
{
    GameRecord first =
        game(61234, QDateTime(QDate(2026, 3, 1), QTime(9, 5, 7), QTimeZone(9 * 3600)), 2);
    first.rank = 1;
    // Kept as UTC, the time keeps its offset in the file.
    GameRecord second =
        game(45678, QDateTime(QDate(2026, 3, 1), QTime(0, 10, 0), QTimeZone::utc()));
    // The file starts with the UTF-8 byte order mark, which lets readers recognise the encoding of
    // the Japanese header.
    QByteArray expected = "\xEF\xBB\xBF";
    QString header = QStringLiteral("終了日時,タイム(ms),ドラッグ,かごへのドロップ,ミス,順位");
    for (int n = 1; n <= 20; ++n)
        header += QStringLiteral(",りんご%1のタイム(ms)").arg(n);
    for (int n = 1; n <= 20; ++n)
        header += QStringLiteral(",りんご%1のミス").arg(n);
    expected += header.toUtf8() + "\r\n";
    // The last figure is apple 1's split, 61234 - 19000; the 3 is its two misses plus the fixed
    // one.
    expected += "2026-03-01T09:05:07+09:00,61234,23,20,3,1,42234";
    for (int n = 2; n <= 20; ++n)
        expected += ",1000";
    expected += ",2" + QByteArray(",0").repeated(18) + ",1\r\n";
    // No rank was set on this game, so its column stays empty between two commas and the later
    // columns keep their places.
    expected += "2026-03-01T00:10:00Z,45678,21,20,1,,26678";
    for (int n = 2; n <= 20; ++n)
        expected += ",1000";
    expected += ",0" + QByteArray(",0").repeated(18) + ",1\r\n";
    EXPECT_EQ(record::ToCsv({first, second}), expected);
}

TEST(Csv, OfNoGamesIsTheHeaderAlone)
{
    const QByteArray csv = record::ToCsv({});
    EXPECT_TRUE(csv.startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(csv.count("\r\n"), 1);
    EXPECT_TRUE(csv.endsWith("のミス\r\n"));
}

} // namespace
