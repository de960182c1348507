// One finished game as the practice record keeps it. QtCore only.
#pragma once

#include <QDateTime>
#include <QtGlobal>

#include <array>

namespace record {

/// Apples in a game, as the game has them.
inline constexpr int kApples = 20;

/// A finished game: the drop that made the count 20, and what led to it since
/// play last started.
struct GameRecord {
    /// When the game finished, in local time with its offset from UTC.
    QDateTime finishedAt;
    /// The stopwatch's final reading in ms: the raw time the best-time table
    /// would get.
    quint32 finalMs = 0;
    /// Drags begun, and drops on the basket that counted.
    int dragsStarted = 0;
    int basketDrops = 0;
    /// By apple number - 1: the stopwatch reading at the apple's counted drop
    /// minus the reading at the counted drop before it (or at the start of
    /// play); the twenty add up to finalMs.
    std::array<quint32, kApples> splitMs{};
    /// By apple number - 1: the apple's drags that ended anywhere but the basket.
    std::array<int, kApples> misses{};
    /// The rank the time took in the best-time table, 1 to 5; 0 when none.
    int rank = 0;

    bool operator==(const GameRecord &) const = default;
};

} // namespace record
