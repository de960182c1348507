/*
 * Turns the list of games into figures in one pass, then takes the medians and per-apple splits
 * from what that pass gathered. The list must run oldest first, since running medians, new bests
 * and the first and last games all go by position.
 */
#include "record/Progress.h"

#include <algorithm>
#include <numeric>

namespace record {

// Takes a copy because finding the middle reorders the values; the caller's window must stay in
// game order.
std::optional<quint32> Median(std::vector<quint32> values)
{
    if (values.empty())
        return std::nullopt;
    const std::size_t half = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + half, values.end());
    const quint32 upper = values[half];
    if (values.size() % 2 == 1)
        return upper;
    // nth_element left nothing larger before the middle, so the greatest there is the lower middle
    // value: 4, 1, 3, 2 gives 2 and 3, hence 2.
    const quint32 lower = *std::max_element(values.begin(), values.begin() + half);
    // Widened so that the sum cannot overflow.
    return quint32((quint64(lower) + upper) / 2);
}

int Misses(const GameRecord &game)
{
    return std::accumulate(game.misses.begin(), game.misses.end(), 0);
}

Progress Summarise(const QList<GameRecord> &games, QDate today)
{
    Progress p;
    const std::size_t n = std::size_t(games.size());
    p.games = int(n);
    p.finalMs.reserve(n);
    p.misses.reserve(n);
    p.runningMedian.reserve(n);
    p.newBest.reserve(n);
    p.day.reserve(n);
    std::vector<quint32> window;
    for (const GameRecord &game : games) {
        const quint32 ms = game.finalMs;
        const QDate date = game.finishedAt.date();
        // Tested before best is updated; an equal time is no new best.
        p.newBest.push_back(!p.best || ms < *p.best);
        if (!p.best || ms < *p.best)
            p.best = ms;
        p.finalMs.push_back(ms);
        p.misses.push_back(Misses(game));
        p.day.push_back(date.toJulianDay());
        if (date == today)
            ++p.today;
        if (window.size() == std::size_t(kRecentGames))
            window.erase(window.begin());
        window.push_back(ms);
        // Never empty here, so there is always a median.
        p.runningMedian.push_back(*Median(window));
    }
    // With 12 games, the last ten are indexes 2 to 11 and the first ten 0 to 9.
    const std::size_t recent = std::min(n, std::size_t(kRecentGames));
    const auto recentCount = std::ptrdiff_t(recent);
    p.medianLast = Median(std::vector<quint32>(p.finalMs.end() - recentCount, p.finalMs.end()));
    p.medianFirst =
        Median(std::vector<quint32>(p.finalMs.begin(), p.finalMs.begin() + recentCount));
    for (int apple = 0; apple < kApples; ++apple) {
        std::vector<quint32> splits;
        for (std::size_t g = n - recent; g < n; ++g)
            splits.push_back(games[qsizetype(g)].splitMs[std::size_t(apple)]);
        p.appleMedian[std::size_t(apple)] = Median(splits).value_or(0);
    }
    return p;
}

} // namespace record
