// What the record window draws of the practice record: the figures of the
// player's progress. QtCore only, no drawing.
#pragma once

#include "record/GameRecord.h"

#include <QDate>
#include <QList>

#include <array>
#include <optional>
#include <vector>

namespace record {

/// Games counted in "the last 10" and "the first 10".
inline constexpr int kRecentGames = 10;

/// The median of the values; of an even count, the mean of the two middle
/// values, rounded down to a whole ms. None of no values.
std::optional<quint32> Median(std::vector<quint32> values);

/// A game's misses: the drags of its apples that ended anywhere but the basket.
int Misses(const GameRecord &game);

/// The figures of a record, oldest game first.
struct Progress {
    int games = 0;
    /// Games whose finish falls on `today`, by the date of the finish in its own offset.
    int today = 0;
    /// The best final time; none of no games.
    std::optional<quint32> best;
    /// The median final time of the last 10 games and of the first 10 (fewer
    /// when there are fewer).
    std::optional<quint32> medianLast;
    std::optional<quint32> medianFirst;
    /// By game: its final time and misses, the median final time of the 10
    /// games up to it (fewer at the start), whether it beat every game before
    /// it (the first game does), and the day of its finish (Julian day, in the
    /// finish's own offset).
    std::vector<quint32> finalMs;
    std::vector<int> misses;
    std::vector<quint32> runningMedian;
    std::vector<bool> newBest;
    std::vector<qint64> day;
    /// By apple number - 1: the median split over the last 10 games.
    std::array<quint32, kApples> appleMedian{};
};

Progress Summarise(const QList<GameRecord> &games, QDate today);

} // namespace record
