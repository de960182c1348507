// The game's phases, checked handler by handler through a fake window with a
// virtual clock: start, countdown, play, finish, reset, and the blinking.

#include "FakePort.h"

#include "HTimer.h"
#include "game/Game.h"

#include <gtest/gtest.h>

using testing_support::FakePort;

namespace {

class GameFlow : public ::testing::Test {
protected:
    GameFlow()
    {
        port.onHiddenStart = [this] { game.hajimeClick(); };
    }

    void countdown(int ticks = 5)
    {
        for (int i = 0; i < ticks; ++i)
            game.hajimetimerTimer();
    }
    void startAndPlay()
    {
        game.hajime1Click();
        countdown();
    }
    bool allApples(game::DragMode mode, bool visible) const
    {
        for (int n = 1; n <= game::kApples; ++n)
            if (port.apples[n].mode != mode || port.apples[n].visible != visible)
                return false;
        return true;
    }

    FakePort port;
    game::BlinkSource blink{[this] { return timeOfDay; },
                            [](quint32 seed) { return int(seed % 20); }};
    game::Game game{port, blink};
    quint32 timeOfDay = 0;
};

TEST_F(GameFlow, StartClearsTheCountAndTimeAndOpensTheCountdown)
{
    game.kazu = 7;
    game.cdcount = 3;
    game.hajime1Click();
    EXPECT_EQ(port.log,
              (QStringList{"lkazu=0", "elapLabel=0'00\"00", "hajimetimer=1000", "cdl.Visible=1",
                           "hajime1.Enabled=0"}));
    EXPECT_EQ(game.kazu, 0);
    EXPECT_EQ(game.cdcount, 0);
}

TEST_F(GameFlow, CountdownShowsThreeTwoOneGoThenStartsPlay)
{
    game.hajime1Click();
    const char *captions[] = {"3", "2", "1", "Go!"};
    for (const char *caption : captions) {
        port.log.clear();
        game.hajimetimerTimer();
        EXPECT_EQ(port.log, QStringList{QStringLiteral("cdl=") + caption});
        EXPECT_TRUE(allApples(game::DragMode::Manual, true)) << "not draggable before play";
    }
    port.log.clear();
    port.clock = 5000;
    game.hajimetimerTimer();
    EXPECT_EQ(port.steps(),
              (QStringList{"cdl=", "cdl.Visible=0", "hajime.Click", "HITimer.Start",
                           "HITimer.Interval=1000", "Timer0=200", "hajimetimer=0"}));
    EXPECT_EQ(game.cdcount, 0);
    EXPECT_TRUE(allApples(game::DragMode::Automatic, true));
    EXPECT_EQ(port.stopwatchElapsed(), 0U) << "the stopwatch starts with play";
}

TEST_F(GameFlow, AWholeGameEndsWithTheFinalTimeAndTheRanking)
{
    port.clock = 1000;
    startAndPlay();
    for (int n = 1; n <= 20; ++n) {
        port.clock += 1500;
        if (n == 3) {
            game.HITimerTimer();
            EXPECT_EQ(port.elapsedCaption, QStringLiteral("0'00\"04"));
        }
        game.apDragOver(n, n, 32, 32);
        game.kagoDragOver(n, 40, 60);
        port.log.clear();
        game.kagoDragDrop(n);
    }
    EXPECT_EQ(
        port.steps(),
        (QStringList{"play", "lkazu=20", "load kago.bmp", "HITimer.Stop", "elapLabel=0'00\"30.000",
                     "hajime1.Enabled=1", "Timer0=0", "RankBestTime", "SaveBestTimes"}));
    EXPECT_TRUE(allApples(game::DragMode::Manual, true));
    // After the finish no display tick changes the final time.
    port.clock += 5000;
    EXPECT_EQ(port.stopwatchElapsed(), 30000U);
}

TEST_F(GameFlow, FinishMakesEveryAppleManualThenVisibleBeforeRanking)
{
    startAndPlay();
    port.apples[4].visible = false;
    game.kazu = 19;
    port.log.clear();
    game.kagoDragDrop(9);
    const qsizetype firstMode = port.log.indexOf(QStringLiteral("ap1.DragMode=manual"));
    const qsizetype lastMode = port.log.indexOf(QStringLiteral("ap20.DragMode=manual"));
    const qsizetype firstShow = port.log.indexOf(QStringLiteral("ap1.Visible=1"));
    const qsizetype lastShow = port.log.lastIndexOf(QStringLiteral("ap20.Visible=1"));
    const qsizetype rank = port.log.indexOf(QStringLiteral("RankBestTime"));
    ASSERT_GE(firstMode, 0);
    EXPECT_LT(firstMode, lastMode);
    EXPECT_LT(lastMode, firstShow);
    EXPECT_LT(lastShow, rank);
    EXPECT_TRUE(port.apples[4].visible);
}

TEST_F(GameFlow, ResetDuringPlayHaltsWithTheStartButtonStillDisabled)
{
    startAndPlay();
    game.kagoDragDrop(1);
    port.log.clear();
    game.resetClick();
    EXPECT_EQ(port.steps(),
              (QStringList{"HITimer.Interval=0", "Timer0=0", "lkazu=0", "elapLabel=0'00\"00"}));
    EXPECT_EQ(game.kazu, 0);
    EXPECT_FALSE(port.startEnabled);
    EXPECT_TRUE(port.stopwatchEnabled) << "reset leaves the stopwatch running";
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
    countdown(3);
    EXPECT_TRUE(allApples(game::DragMode::Automatic, true)) << "play begins at the fifth tick";
}

TEST_F(GameFlow, MenuStartDuringTheCountdownRestartsItFromThree)
{
    game.hajime1Click();
    countdown(3);
    game.hajime1Click(); // the menu clicks the disabled button
    EXPECT_EQ(game.cdcount, 0);
    game.hajimetimerTimer();
    EXPECT_EQ(port.countdownCaption, QStringLiteral("3"));
}

TEST_F(GameFlow, MenuStartDuringPlayRestartsTheCountAtOnceAndTheStopwatchAtItsEnd)
{
    startAndPlay();
    port.clock = 9000;
    game.kagoDragDrop(1);
    game.kagoDragDrop(2);
    port.log.clear();
    game.hajime1Click();
    EXPECT_EQ(game.kazu, 0);
    EXPECT_EQ(port.countCaption, QStringLiteral("0"));
    EXPECT_FALSE(port.apples[1].visible) << "apples in the basket stay hidden";
    EXPECT_EQ(port.apples[5].mode, game::DragMode::Automatic) << "play goes on";
    countdown(4);
    EXPECT_EQ(port.stopwatchElapsed(), 9000U);
    port.log.clear();
    game.hajimetimerTimer();
    EXPECT_EQ(port.stopwatchElapsed(), 0U);
    // The display tick and the blinking keep their phases: same intervals again.
    EXPECT_EQ(port.stopwatchInterval, 1000U);
    EXPECT_EQ(port.blinkInterval, 200U);
}

TEST_F(GameFlow, CountReachingTwentyDuringACountdownStillFinishesAndPlayStartsAfter)
{
    startAndPlay();
    game.hajime1Click();
    countdown(2);
    for (int n = 1; n <= 20; ++n)
        game.kagoDragDrop(n);
    EXPECT_TRUE(port.startEnabled) << "finished";
    countdown(3);
    EXPECT_TRUE(allApples(game::DragMode::Automatic, true)) << "and the fifth tick starts play";
}

TEST_F(GameFlow, NoTimerForTheStopwatchLeavesTheCountdownTickingPastFive)
{
    port.failStopwatchArming = true;
    game.hajime1Click();
    countdown(4);
    EXPECT_THROW(game.hajimetimerTimer(), EHITimerError);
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
    int flag;
    bool visibleAfter;
};

class Blinking : public GameFlow, public ::testing::WithParamInterface<BlinkCase> { };

TEST_P(Blinking, TogglesTheDrawnAppleUnlessItIsTaken)
{
    const BlinkCase &c = GetParam();
    timeOfDay = 40000 + 6; // the fake generator draws seed % 20 = 6: apple 7
    port.apples[7].visible = c.visible;
    game.apflag[7] = c.flag;
    port.log.clear();
    game.Timer0Timer();
    EXPECT_EQ(game.blinkpick, 7);
    EXPECT_EQ(port.apples[7].visible, c.visibleAfter);
    EXPECT_EQ(port.apples[7].left, game::DesignPlace(7).left) << "blinking never moves it";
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
    const game::BlinkSource source = game::SystemBlinkSource();
    std::array<int, 20> seen{};
    for (quint32 ms = 0; ms < 4000; ++ms) {
        const int a = source.draw(ms);
        ASSERT_GE(a, 0);
        ASSERT_LE(a, 19);
        EXPECT_EQ(source.draw(ms), a) << "same millisecond, same apple";
        ++seen[a];
    }
    for (int count : seen)
        EXPECT_GT(count, 100) << "each apple comes up about 200 times in 4000 draws";
    const quint32 now = source.timeOfDayMs();
    EXPECT_LT(now, 24U * 3600U * 1000U);
}

} // namespace
