#include "game/Game.h"

#include "besttimes/BestTimeFile.h"

#include <QDateTime>
#include <QScopeGuard>

#include <random>
#include <utility>

namespace game {

namespace {

constexpr std::array<Place, kApples> kDesign{{
    {96, 64},   {200, 64},  {304, 64},  {408, 64},  {512, 64},  {616, 64},  {48, 176},
    {152, 176}, {256, 176}, {360, 176}, {464, 176}, {568, 176}, {672, 176}, {120, 280},
    {240, 280}, {360, 280}, {480, 280}, {600, 280}, {304, 376}, {424, 376},
}};

/// The events of a game nobody listens to.
GameEvents noEvents;

} // namespace

BlinkSource SystemBlinkSource()
{
    return {[] { return quint32(QDateTime::currentDateTimeUtc().time().msecsSinceStartOfDay()); },
            [](quint32 seed) {
                std::mt19937 generator(seed);
                return std::uniform_int_distribution<int>(0, kApples - 1)(generator);
            }};
}

Surroundings SystemSurroundings()
{
    return {SystemBlinkSource(), &THITimer::Clock::now, besttimes::kFileName};
}

Game::Game(GamePort &port, Surroundings surroundings)
    : HITimer(std::move(surroundings.clock)), port_(port), blink_(std::move(surroundings.blink)),
      bestTimeFile_(std::move(surroundings.bestTimeFile)), events_(&noEvents)
{
    // The design's interval, set while nothing listens: no timer is armed.
    HITimer.SetInterval(0);
}

Place DesignPlace(int n)
{
    return kDesign.at(n - 1);
}

Place HomePlace(int n)
{
    const Place design = DesignPlace(n);
    return {design.left, design.top + 24};
}

void Game::centreAppleAt(int n, int x, int y)
{
    port_.setAppleLeft(n, x - port_.appleWidth(n) / 2);
    port_.setAppleTop(n, y - port_.appleHeight(n) / 2);
}

void Game::moveAppleHome(int n)
{
    const Place home = HomePlace(n);
    port_.setAppleLeft(n, home.left);
    port_.setAppleTop(n, home.top);
}

void Game::apDragOver(int n, int source, int x, int y)
{
    if (source != n)
        return;
    apflag[n] = 1;
    port_.loadBasketPicture(kBasketPicture);
    // x and y are relative to the apple: its middle pixel goes under the pointer.
    port_.setAppleLeft(n, port_.appleLeft(n) + x - port_.appleWidth(n) / 2);
    port_.setAppleTop(n, port_.appleTop(n) + y - port_.appleHeight(n) / 2);
}

void Game::Image1DragOver(int source, int x, int y)
{
    if (source < 1 || source > kApples)
        return;
    apflag[source] = 1;
    // x and y are relative to the background, whose own place is not added: the
    // apple lands 8 pixels left of the pointer. Players know the game this way.
    centreAppleAt(source, x, y);
}

void Game::kagoDragOver(int source, int x, int y)
{
    if (source >= 1 && source <= kApples) {
        apflag[source] = 1;
        centreAppleAt(source, port_.basketLeft() + x, port_.basketTop() + y);
    }
    port_.loadBasketPicture(kBasketHighlight);
}

void Game::apDragDrop(int n, int source)
{
    if (source != n)
        return;
    moveAppleHome(n);
    apflag[n] = 0;
}

void Game::kagoDragDrop(int source)
{
    if (source >= 1 && source <= kApples) {
        moveAppleHome(source);
        port_.playDropSound();
        ++kazu;
        events_->basketDrop(source, HITimer.ElapsedTime());
        port_.setCountCaption(QString::number(kazu));
        apflag[source] = 0;
        port_.setAppleVisible(source, false);
    }
    port_.loadBasketPicture(kBasketPicture);
    if (kazu == kApples) // an equality: a game whose last drop failed never finishes
        Finish();
}

void Game::apStartDrag(int n)
{
    events_->dragStarted(n);
}

void Game::apEndDrag(int n, bool onBasket)
{
    // A drop on the basket was told by the basket's own drop handler.
    if (!onBasket)
        events_->dragMissed(n);
}

void Game::setEvents(GameEvents *events)
{
    events_ = events ? events : &noEvents;
}

void Game::apMouseDown(int n)
{
    port_.bringAppleToFront(n);
    port_.bringBasketToFront();
}

void Game::setAllDragModes(DragMode mode)
{
    for (int n = 1; n <= kApples; ++n)
        port_.setAppleDragMode(n, mode);
}

void Game::showAllApples()
{
    for (int n = 1; n <= kApples; ++n)
        port_.setAppleVisible(n, true);
}

void Game::hajime1Click()
{
    kazu = 0;
    port_.setCountCaption(QStringLiteral("0"));
    port_.setElapsedCaption(FormatElapsed(0));
    cdcount = 0;
    port_.setCountdownInterval(1000);
    port_.setCountdownVisible(true);
    port_.setStartEnabled(false);
}

void Game::hajimetimerTimer()
{
    ++cdcount;
    switch (cdcount) {
    case 1: port_.setCountdownCaption(QStringLiteral("3")); break;
    case 2: port_.setCountdownCaption(QStringLiteral("2")); break;
    case 3: port_.setCountdownCaption(QStringLiteral("1")); break;
    case 4: port_.setCountdownCaption(QStringLiteral("Go!")); break;
    case 5:
        port_.setCountdownCaption(QString());
        port_.setCountdownVisible(false);
        port_.clickHiddenStart();
        cdcount = 0;
        port_.setCountdownInterval(0);
        break;
    default: break; // ticks after a failed start of play do nothing
    }
}

void Game::hajimeClick()
{
    HITimer.Start();
    events_->playStarted();
    HITimer.SetInterval(1000);
    setAllDragModes(DragMode::Automatic);
    port_.setBlinkInterval(200);
}

void Game::HITimerTimer()
{
    port_.setElapsedCaption(FormatElapsed(HITimer.ElapsedTime()));
}

void Game::Finish()
{
    HITimer.Stop();
    events_->stopped(HITimer.ElapsedTime());
    port_.setElapsedCaption(FormatElapsedMs(HITimer.ElapsedTime()));
    port_.setStartEnabled(true);
    port_.setBlinkInterval(0);
    setAllDragModes(DragMode::Manual);
    showAllApples();
    try {
        RankBestTime();
        SaveBestTimes();
    } catch (...) {
        // The game was played whatever became of its table; the error goes on
        // to the box.
        events_->finished(enteredRank_);
        throw;
    }
    events_->finished(enteredRank_);
}

void Game::resetClick()
{
    kazu = 0;
    showAllApples();
    setAllDragModes(DragMode::Manual);
    HITimer.SetInterval(0); // the stopwatch itself keeps its state
    port_.setBlinkInterval(0);
    port_.setCountCaption(QStringLiteral("0"));
    port_.setElapsedCaption(FormatElapsed(0));
}

void Game::Timer0Timer()
{
    // The draw depends only on the time of day, to the millisecond, of the tick.
    blinkpick = blink_.draw(blink_.timeOfDayMs()) + 1;
    if (apflag[blinkpick] == 0)
        port_.setAppleVisible(blinkpick, !port_.appleVisible(blinkpick));
}

void Game::LoadBestTimes()
{
    besttimes::LoadBestTimes(bestTimes, bestTimeLines, bestTimeFile_);
    port_.showBestTimes(bestTimes);
}

void Game::RankBestTime()
{
    enteredName_.reset();
    enteredRank_ = 0;
    const int rank = besttimes::RankBestTime(
        bestTimes, [this] { return HITimer.ElapsedTime(); },
        [this] {
            // The new time already stands in the table while the name is asked.
            port_.showBestTimes(bestTimes);
            enteredName_ = besttimes::EncodeCp932(port_.askName());
            return *enteredName_;
        });
    enteredRank_ = rank;
    if (rank != 0)
        port_.showBestTimes(bestTimes);
}

void Game::SaveBestTimes()
{
    bool merged = false;
    // The table another copy saved is shown, also when this save then fails.
    const auto show = qScopeGuard([&] {
        if (merged)
            port_.showBestTimes(bestTimes);
    });
    besttimes::SaveBestTimes(bestTimes, bestTimeLines, bestTimeFile_, [&](besttimes::Table &table) {
        merged = true;
        // The time holds the rank it takes in the file's table, none when that
        // table cannot rank it.
        enteredRank_ = 0;
        if (enteredName_) {
            enteredRank_ = besttimes::RankBestTime(
                table, [this] { return HITimer.ElapsedTime(); }, [this] { return *enteredName_; });
        }
    });
}

} // namespace game
