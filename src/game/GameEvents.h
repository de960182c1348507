// What the game tells an onlooker of its flow: starts of play, drags, counted
// drops and finishes, as they happen. The game sees no more of the onlooker
// than this; each call does nothing unless overridden. The game calls these
// whatever its phase: an onlooker that keeps games decides what counts.
#pragma once

#include <QtGlobal>

namespace game {

class GameEvents {
public:
    virtual ~GameEvents() = default;

    /// Play started (hajimeClick), just after the stopwatch restarted from 0.
    virtual void playStarted() { }
    /// The player began to drag apple n (1 .. kApples).
    virtual void dragStarted(int apple) { Q_UNUSED(apple); }
    /// A drop on the basket counted apple n, with the stopwatch's reading then.
    virtual void basketDrop(int apple, quint32 elapsedMs)
    {
        Q_UNUSED(apple);
        Q_UNUSED(elapsedMs);
    }
    /// A drag of apple n ended anywhere but in a drop on the basket.
    virtual void dragMissed(int apple) { Q_UNUSED(apple); }
    /// The drop that made the count kApples stopped the stopwatch at finalMs.
    /// Called before the best times are ranked, which may wait on the name
    /// dialog while a countdown started from the menu starts play anew.
    virtual void stopped(quint32 finalMs) { Q_UNUSED(finalMs); }
    /// The same finish's ranking and save are over, or one of them raised: the
    /// rank the time took in the table, 1 .. 5, or 0 for none.
    virtual void finished(int rank) { Q_UNUSED(rank); }
};

} // namespace game
