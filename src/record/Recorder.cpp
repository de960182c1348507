/*
 * Builds a GameRecord in two stages from the events it is told of. Between playStarted() and
 * stopped(), drags, misses and splits add up in playing_; stopped() then moves the game to
 * stopped_, where it waits until finished() adds the rank and passes it to kept_.
 */
#include "record/Recorder.h"

#include <utility>

namespace record {

namespace {

bool isApple(int apple)
{
    return apple >= 1 && apple <= kApples;
}

} // namespace

Recorder::Recorder(std::function<void(const GameRecord &)> kept, std::function<QDateTime()> now)
    : kept_(std::move(kept)), now_(std::move(now))
{
}

void Recorder::playStarted()
{
    playing_.emplace();
    lastDropApple_ = 0;
    lastDropMs_ = 0;
    if (dragged_ != 0)
        playing_->dragsStarted = 1;
}

void Recorder::dragStarted(int apple)
{
    if (!isApple(apple))
        return;
    // Noted even with no game under way, because playStarted() counts a drag that began before it.
    dragged_ = apple;
    if (playing_)
        ++playing_->dragsStarted;
}

void Recorder::basketDrop(int apple, quint32 elapsedMs)
{
    if (!isApple(apple))
        return;
    dragged_ = 0;
    if (!playing_)
        return;
    ++playing_->basketDrops;
    // Drops read at 1500 and then 4000 give the second apple 2500.
    playing_->splitMs[apple - 1] += elapsedMs - lastDropMs_;
    lastDropApple_ = apple;
    lastDropMs_ = elapsedMs;
}

void Recorder::dragMissed(int apple)
{
    if (!isApple(apple))
        return;
    dragged_ = 0;
    if (playing_)
        ++playing_->misses[apple - 1];
}

void Recorder::stopped(quint32 finalMs)
{
    if (!playing_)
        return;
    // The stopwatch stops a moment after the finishing drop read it.
    if (lastDropApple_ != 0)
        playing_->splitMs[lastDropApple_ - 1] += finalMs - lastDropMs_;
    playing_->finalMs = finalMs;
    // The offset it has now, kept with the time whatever the zone does later.
    const QDateTime now = now_();
    playing_->finishedAt = now.toOffsetFromUtc(now.offsetFromUtc());
    stopped_ = std::exchange(playing_, std::nullopt);
}

void Recorder::finished(int rank)
{
    if (!stopped_)
        return;
    // Emptied before kept_ runs, so a repeated call without another stopped() hands on nothing.
    GameRecord game = *std::exchange(stopped_, std::nullopt);
    game.rank = rank;
    kept_(game);
}

} // namespace record
