// A practice record made up for the tests and the benchmarks: the same games
// for the same count and seed on every machine (the generator's raw output,
// no library distributions). A beginner getting faster over weeks, a few
// games a day, some apples harder than others.
#pragma once

#include "record/GameRecord.h"

#include <QDateTime>
#include <QList>
#include <QTimeZone>

#include <algorithm>
#include <random>
#include <vector>

namespace testing_support {

/// The day the made-up record begins, in Japan's offset.
inline QDateTime madeUpStart()
{
    return QDateTime(QDate(2026, 1, 5), QTime(15, 0), QTimeZone(9 * 3600));
}

inline QList<record::GameRecord> madeUpGames(int count, quint32 seed = 36)
{
    std::mt19937 random(seed);
    const auto upTo = [&random](quint32 n) { return quint32(random() % n); };
    QList<record::GameRecord> games;
    games.reserve(count);
    QDateTime at = madeUpStart();
    for (int g = 0; g < count; ++g) {
        record::GameRecord game;
        // From about 4.5 s an apple at first to about 2 s after 300 games.
        const double practice = 1.0 + 1.25 * 300.0 / (300.0 + g * 2.0);
        for (int apple = 0; apple < record::kApples; ++apple) {
            // Apples far from the basket, and the two at the bottom behind the
            // best-time table, take longer.
            const quint32 base = apple == 6 || apple == 13 ? 2600 : apple >= 18 ? 2200 : 1500;
            const quint32 split = quint32(base * practice) + upTo(700);
            game.splitMs[std::size_t(apple)] = split;
            game.finalMs += split;
            game.misses[std::size_t(apple)] = upTo(1000) < quint32(120 / practice) ? 1 : 0;
            game.dragsStarted += 1 + game.misses[std::size_t(apple)];
        }
        game.basketDrops = record::kApples;
        // A player starts again after a game or two minutes, and on the next
        // day after four to eleven games.
        at = at.addSecs(game.finalMs / 1000 + 60 + upTo(120));
        if (g % 8 == 7 || upTo(10) == 0)
            at = QDateTime(at.date().addDays(1 + (upTo(5) == 0)), QTime(15, int(upTo(50))),
                           at.timeZone());
        game.finishedAt = at;
        games.push_back(game);
    }
    // Ranks as the best-time table gives them, among the five best so far.
    std::vector<quint32> table;
    for (record::GameRecord &game : games) {
        auto place = std::upper_bound(table.begin(), table.end(), game.finalMs);
        game.rank = place - table.begin() < 5 ? int(place - table.begin()) + 1 : 0;
        table.insert(place, game.finalMs);
        if (table.size() > 5)
            table.pop_back();
    }
    return games;
}

} // namespace testing_support
