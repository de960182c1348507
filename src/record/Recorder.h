// Makes the record of each finished game from what the game tells of its flow
// (the window passes game::GameEvents on to it), and hands it on.
//
// The rules of a record:
// - A game is what happened since the last start of play, when the stopwatch
//   starts from 0. A start during play (はじめ from the menu) begins a new
//   game at the end of its countdown, so a record holds nothing of the game
//   it broke off. A drag under way at that moment counts as begun in the new
//   game, whose drop or miss it ends in.
// - A split is the stopwatch's reading at an apple's counted drop on the
//   basket minus the reading at the counted drop before it, or at the start
//   of play. The last split ends at the final time, so the twenty add up to it
//   exactly (in the wrapping arithmetic of the stopwatch). An apple the
//   blinking brought back and dropped again gets the sum of its splits, one
//   never dropped since the start of play gets 0.
// - A miss is a drag that ended anywhere but in a drop on the basket: dropped
//   on the tree or on an apple, released outside the window or over a button,
//   cancelled with Esc or by the loss of the mouse, or ended by an error.
// - Only play counts: before the first start, after a finish and after a reset
//   (which leaves no apple draggable until the next start of play) nothing is
//   counted. The drops of a countdown started from the menu during play count
//   in the game under way, which its end throws away; should one of them make
//   the count 20, the record is that game's, with the time the table gets.
// - finishedAt is the wall clock's time at the finishing drop, with the UTC
//   offset it had then; the rank is the one the time holds in the table once
//   it is saved (0 for none), also when the ranking or the save raised.
#pragma once

#include "record/GameRecord.h"

#include <QDateTime>

#include <functional>
#include <optional>

namespace record {

class Recorder {
public:
    /// `kept` gets each finished game. `now` is the wall clock.
    explicit Recorder(
        std::function<void(const GameRecord &game)> kept,
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); });

    // The game's events (game::GameEvents), apples numbered 1 .. kApples.
    void playStarted();
    void dragStarted(int apple);
    void basketDrop(int apple, quint32 elapsedMs);
    void dragMissed(int apple);
    void stopped(quint32 finalMs);
    void finished(int rank);

private:
    std::function<void(const GameRecord &)> kept_;
    std::function<QDateTime()> now_;
    /// The game since the last start of play, until its finish stops it.
    std::optional<GameRecord> playing_;
    /// A stopped game waiting for the rank of its time.
    std::optional<GameRecord> stopped_;
    /// The latest counted drop: its apple (0 for none since the start of play)
    /// and the stopwatch's reading then.
    int lastDropApple_ = 0;
    quint32 lastDropMs_ = 0;
    /// The apple being dragged, 0 for none.
    int dragged_ = 0;
};

} // namespace record
