// The game: the state it owns (the counts, the stopwatch, the best-time table
// and its file) and the handlers that move it along. Every handler applies its
// effects through the window port in a fixed order; an error raised by a step
// ends the handler there.
#pragma once

#include "base/Stopwatch.h"
#include "besttimes/BestTimes.h"
#include "game/GameEvents.h"
#include "game/GamePort.h"

#include <array>
#include <functional>
#include <optional>

namespace game {

/// Apples on the tree; the drop that puts the last of them in the basket ends a game.
inline constexpr int kApples = 20;

struct Place {
    int left;
    int top;
};

/// What the blinking draws its apple from: the time of day and a generator.
struct BlinkSource {
    /// Milliseconds since midnight, UTC.
    std::function<quint32()> timeOfDayMs;
    /// A number from 0 to 19, each equally likely, from a generator seeded with `seed`.
    std::function<int(quint32 seed)> draw;
};

/// The time of day from the system clock and a Mersenne twister.
BlinkSource SystemBlinkSource();

/// What a game takes from outside the window: its clocks, its chance and the
/// file its best times are kept in.
struct Surroundings {
    BlinkSource blink;
    /// The monotonic clock of the stopwatch and of its display tick.
    std::function<THITimer::Clock::time_point()> clock;
    QString bestTimeFile;
};

/// The system's clocks and timers, and "besttime.txt" in the working folder.
Surroundings SystemSurroundings();

/// Where apple n stands when the program starts.
Place DesignPlace(int n);
/// Where a drop on apple n or on the basket puts it: 24 pixels below its design place.
Place HomePlace(int n);

inline const QString kBasketPicture = QStringLiteral("kago.bmp");
inline const QString kBasketHighlight = QStringLiteral("kagored.bmp");

class Game {
public:
    /// A game in its idle phase: the stopwatch runs with its design interval
    /// 0, so its display tick is not armed; the best-time table holds the
    /// design captions until LoadBestTimes.
    explicit Game(GamePort &port, Surroundings surroundings = SystemSurroundings());

    // Game flow. No handler tests the phase of the game: each applies its
    // effects whatever the phase.
    void hajime1Click(); // start: the countdown
    void hajimetimerTimer(); // each countdown tick
    void hajimeClick(); // start of play, clicked by the fifth countdown tick
    void HITimerTimer(); // each display tick of the stopwatch
    void resetClick();
    /// The end of a game, run by the basket drop that makes the count exactly
    /// kApples: the stopwatch stops, then RankBestTime and SaveBestTimes. The
    /// events hear of the finish after both, also when one of them raised.
    void Finish();

    /// Each blink tick: one apple nobody holds vanishes or comes back.
    void Timer0Timer();

    /// Drag sources are apple numbers 1 .. 20; 0 stands for anything else.
    void apDragOver(int n, int source, int x, int y);
    void apDragDrop(int n, int source);
    void apMouseDown(int n);
    void Image1DragOver(int source, int x, int y);
    void kagoDragOver(int source, int x, int y);
    void kagoDragDrop(int source);
    /// The window's word that a drag of apple n began (the press, before the
    /// drag's first event) and that it ended, however it ended (a drop, a
    /// cancel, a handler's error); onBasket when it ended in a drop on the
    /// basket. The game only passes them on to its events.
    void apStartDrag(int n);
    void apEndDrag(int n, bool onBasket);

    /// Who hears of the game's flow (GameEvents); nobody when null. The game
    /// does not own it.
    void setEvents(GameEvents *events);

    int kazu = 0; // drops into the basket in this game
    int cdcount = 0; // countdown ticks
    std::array<int, kApples + 1> apflag{}; // apflag[1] .. apflag[20]: 1 = taken
    int blinkpick = 0; // the apple drawn by the latest blink tick

    // The best times.
    /// Reads the best-time file into the table and shows it; raises
    /// EFOpenError when the file cannot be read, and shows nothing then.
    void LoadBestTimes();
    /// Enters the stopwatch's reading into the table if it beats a rank: the
    /// table with the new time is shown while the port asks for the name,
    /// then again with the name.
    void RankBestTime();
    /// Writes the table to the best-time file. Where another copy of the game
    /// saved into the file since, the finish is entered into the file's table
    /// again with the name given, and that table is shown.
    void SaveBestTimes();

    /// The game's stopwatch and its display tick. The window connects OnTimer
    /// to HITimerTimer and gives it its loaded notification.
    THITimer HITimer;
    /// The best-time table, as the file's bytes, and the lines of the file.
    besttimes::Table bestTimes;
    besttimes::LineStore bestTimeLines;

private:
    void centreAppleAt(int n, int x, int y);
    void moveAppleHome(int n);
    void setAllDragModes(DragMode mode);
    void showAllApples();

    GamePort &port_;
    BlinkSource blink_;
    QString bestTimeFile_;
    /// The name the last ranking entered, as code page 932 bytes; nothing when
    /// it beat no rank.
    std::optional<QByteArray> enteredName_;
    /// The rank the last finish's time holds in the table; 0 for none.
    int enteredRank_ = 0;
    GameEvents *events_;
};

} // namespace game
