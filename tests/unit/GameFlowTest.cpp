// The game's phases, checked handler by handler through a fake window with a
// virtual clock: start, countdown, play, finish with its best times, reset,
// and the blinking.

#include "FakePort.h"
#include "tests/TestSupport.h"

#include "base/Stopwatch.h"
#include "besttimes/BestTimes.h"
#include "game/Game.h"

#include <QFile>

#include <gtest/gtest.h>

#include <ostream>
#include <thread>

namespace {

/// A best-time file: each entry's name, time and raw time on a line of its
/// own, every line ended by the break.
QByteArray fileOf(const QList<QList<QByteArray>> &entries, const QByteArray &lineBreak = "\r\n")
{
    QByteArray bytes;
    // join() puts the break between the fields only, so one more is added to end the entry's last
    // line.
    for (const QList<QByteArray> &entry : entries)
        bytes += entry.join(lineBreak) + lineBreak;
    return bytes;
}

/// Five entries with the raw times given, named "r1" .. "r5".
QList<QList<QByteArray>> entriesWith(const QList<QByteArray> &rawTimes)
{
    QList<QList<QByteArray>> entries;
    // The names follow the position in the list. Some tests pass only three or four times, then
    // insert further entries to bring the table back to five.
    for (int r = 1; r <= rawTimes.size(); ++r)
        entries.append({"r" + QByteArray::number(r), "0'00\"00.000", rawTimes[r - 1]});
    return entries;
}

// The timers' handlers are called by hand and the clock is a plain counter, so each test decides
// exactly when a tick happens and how much time has passed.
class GameFlow : public ::testing::Test, public testing_support::FakeGame {
protected:
    // Five ticks are a whole countdown: four captions, then the start of play. A smaller number
    // stops in the middle of it.
    void countdown(int ticks = 5)
    {
        for (int i = 0; i < ticks; ++i)
            game.hajimetimerTimer();
    }
    // The clock does not move in here, so the stopwatch starts at whatever the counter holds when
    // this is called.
    void startAndPlay()
    {
        game.hajime1Click();
        countdown();
    }
    bool allApples(game::DragMode mode, bool visible) const
    {
        // True only if all the apples have both the mode and the visibility asked for.
        for (int n = 1; n <= game::kApples; ++n)
            if (port.apples[n].mode != mode || port.apples[n].visible != visible)
                return false;
        return true;
    }
    /// Drops every apple into the basket, one each 1.5 s.
    void dropAll()
    {
        // Each apple goes through the steps of a real drag: over itself, over the basket, dropped.
        // Twenty rounds of 1500 ms put the last drop 30000 ms after the start, the 30 s that the
        // tests rank.
        for (int n = 1; n <= game::kApples; ++n) {
            counter.value += 1500;
            game.apDragOver(n, n, 32, 32);
            game.kagoDragOver(n, 40, 60);
            game.kagoDragDrop(n);
        }
    }
    void writeBestTimes(const QByteArray &bytes)
    {
        // Opening for writing alone empties a file that is already there. A failed ASSERT leaves
        // only this helper, not the test that called it.
        QFile file(bestTimeFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    QByteArray savedBestTimes() const
    {
        QFile file(bestTimeFile());
        // The marker keeps a file that is absent apart from one that is empty.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
    }
};

TEST_F(GameFlow, StartShowsNoCountAndNoTimeAndOpensTheCountdownWithTheButtonGreyed)
{
    // What an earlier game left on the screen.
    game.kazu = 7;
    // A value left from a countdown that was cut short. Without a reset at the start the first
    // tick would not show "3".
    game.cdcount = 3;
    port.countCaption = QStringLiteral("7");
    port.elapsedCaption = QStringLiteral("0'01\"05.250");
    game.hajime1Click();
    EXPECT_EQ(port.countCaption, QStringLiteral("0"));
    EXPECT_EQ(port.elapsedCaption, QStringLiteral("0'00\"00"));
    EXPECT_TRUE(port.countdownVisible);
    EXPECT_EQ(port.countdownInterval, 1000u) << "the countdown ticks once a second";
    EXPECT_FALSE(port.startEnabled);
    EXPECT_EQ(game.kazu, 0);
    EXPECT_EQ(game.cdcount, 0) << "the countdown starts from its first tick";
}

TEST_F(GameFlow, CountdownShowsThreeTwoOneGoThenStartsPlay)
{
    game.hajime1Click();
    const char *captions[] = {"3", "2", "1", "Go!"};
    for (const char *caption : captions) {
        // Emptied before each tick, so that the check proves the tick changes the caption and
        // nothing else in the window.
        port.log.clear();
        game.hajimetimerTimer();
        EXPECT_EQ(port.log, QStringList{QStringLiteral("cdl=") + caption});
        EXPECT_TRUE(allApples(game::DragMode::Manual, true)) << "not draggable before play";
    }
    port.log.clear();
    // A clock value other than zero, so that an elapsed time of 0 below proves the stopwatch began
    // at this tick.
    counter.value = 5000;
    game.hajimetimerTimer();
    // The countdown is cleared and hidden first, then the click on the hidden button starts play,
    // and only after that is the countdown timer stopped. The apples' change to automatic dragging
    // is not among these lines, as steps() leaves it out.
    EXPECT_EQ(port.steps(),
              (QStringList{"cdl=", "cdl.Visible=0", "hajime.Click", "HITimer armed 1000",
                           "Timer0=200", "hajimetimer=0"}));
    EXPECT_EQ(game.cdcount, 0);
    EXPECT_TRUE(allApples(game::DragMode::Automatic, true));
    EXPECT_EQ(game.HITimer.ElapsedTime(), 0U) << "the stopwatch starts with play";
}

TEST_F(GameFlow, AWholeGameEndsWithTheFinalTimeAndTheRanking)
{
    // Play starts at 1000, so a final time of 30 s also shows that the clock's starting value is
    // subtracted.
    counter.value = 1000;
    startAndPlay();
    for (int n = 1; n <= 20; ++n) {
        counter.value += 1500;
        if (n == 3) {
            // The third apple comes 3 x 1500 = 4500 ms after the start. The running display shows
            // whole seconds, cut and not rounded: 04.
            game.HITimerTimer();
            EXPECT_EQ(port.elapsedCaption, QStringLiteral("0'00\"04"));
        }
        game.apDragOver(n, n, 32, 32);
        game.kagoDragOver(n, 40, 60);
        // Emptied before every drop, so after the loop the log holds the twentieth drop alone.
        port.log.clear();
        game.kagoDragDrop(n);
    }
    // The starter table's raw times of 0 cannot be beaten: no name is asked.
    EXPECT_EQ(port.steps(),
              (QStringList{"play", "lkazu=20", "load kago.bmp", "HITimer killed",
                           "elapLabel=0'00\"30.000", "hajime1.Enabled=1", "Timer0=0"}));
    EXPECT_TRUE(allApples(game::DragMode::Manual, true));
    const QList<QByteArray> design{QByteArray("\x81\x9b").repeated(8), "0'00\"00.000", "000000000"};
    EXPECT_EQ(savedBestTimes(), fileOf(QList<QList<QByteArray>>(5, design)))
        << "the table is saved whether or not a time entered it";
    // After the finish no display tick changes the final time.
    counter.value += 5000;
    // The clock has gone on by 5 s, but the stopped stopwatch keeps the time of the finish.
    EXPECT_EQ(game.HITimer.ElapsedTime(), 30000U);
}

TEST_F(GameFlow, FinishMakesEveryAppleManualThenVisibleBeforeRanking)
{
    // The clock stands still in this test, so the finish time is 0 and beats these times. Without
    // a rank there would be no "show best times" line to compare with.
    writeBestTimes(fileOf(entriesWith({"90000", "90000", "90000", "90000", "90000"})));
    game.LoadBestTimes();
    startAndPlay();
    // Hidden beforehand, so that the finish has an apple to bring back which is not the one being
    // dropped.
    port.apples[4].visible = false;
    game.kazu = 19;
    port.log.clear();
    game.kagoDragDrop(9);
    const qsizetype firstMode = port.log.indexOf(QStringLiteral("ap1.DragMode=manual"));
    const qsizetype lastMode = port.log.indexOf(QStringLiteral("ap20.DragMode=manual"));
    const qsizetype firstShow = port.log.indexOf(QStringLiteral("ap1.Visible=1"));
    const qsizetype lastShow = port.log.lastIndexOf(QStringLiteral("ap20.Visible=1"));
    const qsizetype rank = port.log.indexOf(QStringLiteral("show best times"));
    // indexOf gives -1 for a line that is absent. With the first index known to be 0 or more, the
    // rising chain below also proves that the other lines were found.
    ASSERT_GE(firstMode, 0);
    EXPECT_LT(firstMode, lastMode);
    EXPECT_LT(lastMode, firstShow);
    EXPECT_LT(lastShow, rank);
    EXPECT_TRUE(port.apples[4].visible);
}

TEST_F(GameFlow, AFinishThatBeatsARankShowsItsTimeAsksTheNameAndSavesTheTable)
{
    // A time of 30000 falls between 20000 and 40000 and so takes rank 3. The old ranks 3 and 4
    // move down by one and 60000 falls off the table.
    writeBestTimes(fileOf(entriesWith({"10000", "20000", "40000", "50000", "60000"})));
    game.LoadBestTimes();
    EXPECT_EQ(port.log, QStringList{"show best times"});
    EXPECT_EQ(port.shownTimes.elap(3), "40000");

    startAndPlay();
    besttimes::Table shownWhileAsking;
    // Copies the table as shown at the moment the name is asked for, since the second showing
    // replaces it.
    port.onAskName = [&] { shownWhileAsking = port.shownTimes; };
    port.typedName = QStringLiteral("りんご");
    port.log.clear();
    dropAll(); // 30 s: rank 3
    const QStringList steps = port.steps();
    // Cut from the last finish step before the ranking. The table is shown twice: with the new
    // time before the question, and with the typed name after it.
    EXPECT_EQ(steps.mid(steps.indexOf(QStringLiteral("Timer0=0"))),
              (QStringList{"Timer0=0", "show best times", "ask name", "show best times"}));
    EXPECT_EQ(shownWhileAsking.time(3), "0'00\"30.000") << "the new time stands while asking";
    EXPECT_EQ(shownWhileAsking.name(4), "r3");
    const QByteArray ringo = "\x82\xe8\x82\xf1\x82\xb2"; // りんご in code page 932
    EXPECT_EQ(port.shownTimes.name(3), ringo);
    QList<QList<QByteArray>> expected = entriesWith({"10000", "20000", "40000", "50000"});
    // Index 2 is rank 3. Four old entries and this one make up the five.
    expected.insert(2, {ringo, "0'00\"30.000", "30000"});
    EXPECT_EQ(savedBestTimes(), fileOf(expected));
}

// Another copy of the game in the same folder saved its finish after this
// one's start, writing over the file or putting a new one in its place: this
// finish is entered into the table the file holds now, so both stay, and the
// window shows that table.
TEST_F(GameFlow, AFinishKeepsWhatAnotherCopySavedSinceAndShowsIt)
{
    for (const bool newFile : {false, true}) {
        SCOPED_TRACE(newFile ? "the other copy made a new file" : "the other copy wrote over it");
        writeBestTimes(fileOf(entriesWith({"10000", "20000", "40000", "50000", "60000"})));
        game.LoadBestTimes();
        // The other copy's table: its 15 s finish at rank 2, with 60000 pushed out.
        QList<QList<QByteArray>> other = entriesWith({"10000", "20000", "40000", "50000"});
        other.insert(1, {"AAAA", "0'00\"15.000", "15000"});
        // Removing the file first makes the write below create a new one instead of emptying and
        // refilling the old one.
        if (newFile) {
            ASSERT_TRUE(QFile::remove(bestTimeFile()));
        }
        writeBestTimes(fileOf(other));

        startAndPlay();
        port.typedName = QStringLiteral("BBBB");
        dropAll(); // 30 s: rank 3 in the table loaded, rank 4 in the file's
        // The second insert counts on the first: r1, AAAA, r2, then BBBB at index 3, then r3. The
        // 50000 both tables had is pushed out by the second finish.
        QList<QList<QByteArray>> expected = entriesWith({"10000", "20000", "40000"});
        expected.insert(1, {"AAAA", "0'00\"15.000", "15000"});
        expected.insert(3, {"BBBB", "0'00\"30.000", "30000"});
        EXPECT_EQ(savedBestTimes(), fileOf(expected));
        EXPECT_EQ(port.shownTimes.name(2), "AAAA");
        EXPECT_EQ(port.shownTimes.name(4), "BBBB");
        EXPECT_EQ(port.shownTimes.elap(5), "40000");
        // Both passes share one game and one window, so the count and the captions are put back
        // before the next.
        game.resetClick();
    }
}

TEST_F(GameFlow, AFinishThatBeatsNoRankAsksNothingAndStillSaves)
{
    // Line feeds alone: the save writes the same table with CR LF.
    const QList<QList<QByteArray>> entries = entriesWith({"1000", "2000", "3000", "4000", "5000"});
    // The slowest time here is 5 s, so the 30 s finish beats none of the ranks.
    writeBestTimes(fileOf(entries, "\n"));
    game.LoadBestTimes();
    startAndPlay();
    port.log.clear();
    dropAll();
    EXPECT_FALSE(port.log.contains(QStringLiteral("ask name")));
    EXPECT_FALSE(port.log.contains(QStringLiteral("show best times")));
    EXPECT_EQ(savedBestTimes(), fileOf(entries));
}

TEST_F(GameFlow, AnUnreadableRawTimeEndsTheFinishBeforeTheNameAndTheSave)
{
    // The space after 42 makes the first raw time impossible to convert. Line feeds alone are used
    // because a save writes CR LF: even a save of the same entries would change the bytes and be
    // noticed.
    const QByteArray file = fileOf(entriesWith({"42 ", "2000", "3000", "4000", "5000"}), "\n");
    writeBestTimes(file);
    game.LoadBestTimes();
    startAndPlay();
    port.log.clear();
    // One short of twenty, so the single drop below runs the finish.
    game.kazu = game::kApples - 1;
    EXPECT_THROW(game.kagoDragDrop(1), EConvertError);
    EXPECT_TRUE(port.startEnabled) << "the finish steps before the ranking are done";
    EXPECT_FALSE(port.log.contains(QStringLiteral("ask name")));
    EXPECT_EQ(savedBestTimes(), file) << "not saved";
}

TEST_F(GameFlow, AMissingBestTimeFileShowsNothingAndKeepsTheDesignTable)
{
    // The game's folder is new for each test and nothing has been written to it, so there is no
    // file to open.
    EXPECT_THROW(game.LoadBestTimes(), EFOpenError);
    EXPECT_TRUE(port.log.isEmpty());
    EXPECT_EQ(game.bestTimes, besttimes::Table());
}

TEST_F(GameFlow, ResetDuringPlayHaltsWithTheStartButtonStillDisabled)
{
    startAndPlay();
    game.kagoDragDrop(1);
    port.log.clear();
    game.resetClick();
    // The display tick is stopped although the stopwatch itself stays enabled, which is why the
    // two are checked apart.
    EXPECT_EQ(port.steps(),
              (QStringList{"HITimer killed", "Timer0=0", "lkazu=0", "elapLabel=0'00\"00"}));
    EXPECT_EQ(game.kazu, 0);
    EXPECT_FALSE(port.startEnabled);
    EXPECT_TRUE(game.HITimer.Enabled()) << "reset leaves the stopwatch running";
    // The apple dropped above is among those that must be visible again.
    EXPECT_TRUE(allApples(game::DragMode::Manual, true));
}

TEST_F(GameFlow, ResetDuringTheCountdownLetsTheCountdownGoOn)
{
    game.hajime1Click();
    countdown(2);
    game.resetClick();
    EXPECT_EQ(game.cdcount, 2);
    EXPECT_EQ(port.countdownInterval, 1000U);
    EXPECT_TRUE(port.countdownVisible);
    // Two ticks before the reset and three after it make the five that start play, because the
    // reset leaves cdcount alone.
    countdown(3);
    EXPECT_TRUE(allApples(game::DragMode::Automatic, true)) << "play begins at the fifth tick";
}

TEST_F(GameFlow, MenuStartDuringTheCountdownRestartsItFromThree)
{
    game.hajime1Click();
    countdown(3);
    game.hajime1Click(); // the menu clicks the disabled button
    EXPECT_EQ(game.cdcount, 0);
    // Without the restart this fourth tick would show "Go!".
    game.hajimetimerTimer();
    EXPECT_EQ(port.countdownCaption, QStringLiteral("3"));
}

TEST_F(GameFlow, MenuStartDuringPlayRestartsTheCountAtOnceAndTheStopwatchAtItsEnd)
{
    startAndPlay();
    counter.value = 9000;
    game.kagoDragDrop(1);
    game.kagoDragDrop(2);
    port.log.clear();
    game.hajime1Click();
    EXPECT_EQ(game.kazu, 0);
    EXPECT_EQ(port.countCaption, QStringLiteral("0"));
    EXPECT_FALSE(port.apples[1].visible) << "apples in the basket stay hidden";
    EXPECT_EQ(port.apples[5].mode, game::DragMode::Automatic) << "play goes on";
    // One tick short of the start, so the stopwatch still counts from the first start and reads
    // 9000.
    countdown(4);
    EXPECT_EQ(game.HITimer.ElapsedTime(), 9000U);
    port.log.clear();
    game.hajimetimerTimer();
    EXPECT_EQ(game.HITimer.ElapsedTime(), 0U);
    // The display tick and the blinking keep their phases: same intervals again.
    EXPECT_FALSE(port.log.contains(QStringLiteral("HITimer killed")));
    EXPECT_EQ(game.HITimer.Interval(), 1000U);
    EXPECT_EQ(port.blinkInterval, 200U);
}

TEST_F(GameFlow, CountReachingTwentyDuringACountdownStillFinishesAndPlayStartsAfter)
{
    startAndPlay();
    game.hajime1Click();
    countdown(2);
    // The menu's start has put the count back to 0, so it takes all twenty drops to reach the
    // finish in the middle of the countdown.
    for (int n = 1; n <= 20; ++n)
        game.kagoDragDrop(n);
    EXPECT_TRUE(port.startEnabled) << "finished";
    countdown(3);
    EXPECT_TRUE(allApples(game::DragMode::Automatic, true)) << "and the fifth tick starts play";
}

TEST_F(GameFlow, NoTimerForTheStopwatchLeavesTheCountdownTickingPastFive)
{
    game.hajime1Click();
    // The expectation sits inside the thread's function because an exception that leaves it would
    // end the program. Joining at once means that the game is not used by two threads at the same
    // time.
    countdown(4);
    // The fifth tick runs where no event loop can time the display tick: on a
    // thread of its own.
    std::thread([&] { EXPECT_THROW(game.hajimetimerTimer(), EHITimerError); }).join();
    // The error leaves the handler from within the click on the hidden button. What came before it
    // is done, so the countdown is hidden. What comes after is not: the apples stay manual, the
    // blinking stays off and the countdown timer runs on.
    EXPECT_EQ(game.cdcount, 5) << "the last two steps of the fifth tick did not run";
    EXPECT_EQ(port.countdownInterval, 1000U);
    EXPECT_FALSE(port.countdownVisible);
    EXPECT_TRUE(allApples(game::DragMode::Manual, true));
    EXPECT_EQ(port.blinkInterval, 0U);
    port.log.clear();
    countdown(3); // ticks 6 to 8 do nothing
    EXPECT_TRUE(port.log.isEmpty());

    // The menu's start reruns the countdown; Enabled and Interval no longer
    // change, so no timer is asked for and play starts without display ticks.
    game.hajime1Click();
    EXPECT_NO_THROW(countdown(5));
    EXPECT_TRUE(allApples(game::DragMode::Automatic, true));
}

struct BlinkCase {
    const char *label;
    bool visible;
    // The value given to apflag: 1 means the apple is being dragged, and blinking must then leave
    // it as it is.
    int flag;
    bool visibleAfter;
};

void PrintTo(const BlinkCase &c, std::ostream *os)
{
    *os << c.label;
}

// Takes the parameter through WithParamInterface, since GameFlow already is a test fixture and
// TestWithParam would bring in a second Test base.
class Blinking : public GameFlow, public ::testing::WithParamInterface<BlinkCase> { };

TEST_P(Blinking, TogglesTheDrawnAppleUnlessItIsTaken)
{
    const BlinkCase &c = GetParam();
    // 40006 % 20 = 6. The draw runs from 0 to 19 and the apples from 1 to 20, so one is added.
    timeOfDay = 40000 + 6; // the fake generator draws seed % 20 = 6: apple 7
    port.apples[7].visible = c.visible;
    game.apflag[7] = c.flag;
    port.log.clear();
    game.Timer0Timer();
    EXPECT_EQ(game.blinkpick, 7);
    EXPECT_EQ(port.apples[7].visible, c.visibleAfter);
    EXPECT_EQ(port.apples[7].left, game::DesignPlace(7).left) << "blinking never moves it";
    // The other apples start out visible, so one blink may change no more than the apple drawn.
    for (int n = 1; n <= 20; ++n) {
        if (n != 7) {
            EXPECT_TRUE(port.apples[n].visible) << n;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Apples, Blinking,
                         ::testing::Values(BlinkCase{"on_the_tree_vanishes", true, 0, false},
                                           BlinkCase{"hidden_comes_back", false, 0, true},
                                           BlinkCase{"taken_stays", true, 1, true},
                                           BlinkCase{"taken_and_hidden_stays", false, 1, false}),
                         [](const auto &info) { return std::string(info.param.label); });

TEST(BlinkSource, TheDrawDependsOnlyOnTheTimeOfDayAndCoversEveryApple)
{
    // This is the game's own source, not the fake one with its plain remainder, so the test relies
    // on ranges and repeatability instead of exact apples.
    const game::BlinkSource source = game::SystemBlinkSource();
    std::array<int, 20> seen{};
    for (quint32 ms = 0; ms < 4000; ++ms) {
        const int a = source.draw(ms);
        // These two stop the test at a bad draw, because the value is used as an index into an
        // array of 20 below.
        ASSERT_GE(a, 0);
        ASSERT_LE(a, 19);
        EXPECT_EQ(source.draw(ms), a) << "same millisecond, same apple";
        ++seen[a];
    }
    // 4000 draws over 20 apples average 200 each, so a bound of 100 leaves wide room for an uneven
    // spread. The seeds are fixed, so the counts do not vary by chance from run to run.
    for (int count : seen)
        EXPECT_GT(count, 100) << "each apple comes up about 200 times in 4000 draws";
    const quint32 now = source.timeOfDayMs();
    // The time of day is in milliseconds and stays below one full day, 86400000.
    EXPECT_LT(now, 24U * 3600U * 1000U);
}

} // namespace
