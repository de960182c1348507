// The drag handlers of the apples, the background and the basket, checked step
// by step through a fake window.

#include "FakePort.h"
#include "tests/TestSupport.h"

#include "game/Game.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// GoogleTest builds a new fixture for each test, so every test starts with its own window, game
// and empty log, and with the apples at their design places.
class Dragging : public ::testing::Test, public testing_support::FakeGame { };

TEST_F(Dragging, PressInsideAnAppleCentresItUnderThePointerAtOnce)
{
    // ap5 at its home place 512, 88; a press at 10, 20 inside it.
    port.apples[5] = {512, 88, true, game::DragMode::Automatic};
    // The middle of a 65 pixel apple is taken as 32. The new place is the old one plus the pointer
    // minus 32: 512 + 10 - 32 = 490 and 88 + 20 - 32 = 76.
    game.apDragOver(5, 5, 10, 20);
    EXPECT_EQ(port.log, (QStringList{"load kago.bmp", "ap5.Left=490", "ap5.Top=76"}));
    EXPECT_EQ(game.apflag[5], 1);
    // The move event at the same point now finds the apple's middle there.
    port.log.clear();
    game.apDragOver(5, 5, 32, 32);
    EXPECT_EQ(port.log, (QStringList{"load kago.bmp", "ap5.Left=490", "ap5.Top=76"}));
}

TEST_F(Dragging, AnAppleIgnoresForeignSources)
{
    // The first argument is the apple under the pointer, the second the one being dragged. Neither
    // may be moved or marked as taken when they differ.
    game.apDragOver(3, 7, 10, 10);
    game.apDragDrop(3, 7);
    EXPECT_TRUE(port.log.isEmpty());
    EXPECT_EQ(game.apflag[3], 0);
    EXPECT_EQ(game.apflag[7], 0);
}

TEST_F(Dragging, BackgroundPutsTheAppleEightPixelsLeftOfThePointer)
{
    // x, y are relative to the background at 8, 0; its own place is not added.
    game.Image1DragOver(12, 300, 200);
    // 300 - 32 = 268 and 200 - 32 = 168. Adding the background's left of 8 would have given 276.
    EXPECT_EQ(port.log, (QStringList{"ap12.Left=268", "ap12.Top=168"}));
    EXPECT_EQ(game.apflag[12], 1);
    port.log.clear();
    game.Image1DragOver(0, 300, 200);
    EXPECT_TRUE(port.log.isEmpty()) << "a source that is no apple changes nothing";
}

TEST_F(Dragging, BasketCentresTheAppleThenHighlightsWhateverTheSource)
{
    game.kagoDragOver(1, 40, 60);
    // The basket's place is added here, unlike over the background: 744 + 40 - 32 = 752 and 459 +
    // 60 - 32 = 487. The picture is loaded after the apple has moved.
    EXPECT_EQ(port.log, (QStringList{"ap1.Left=752", "ap1.Top=487", "load kagored.bmp"}));
    EXPECT_EQ(game.apflag[1], 1);
    port.log.clear();
    // Source 0 stands for something that is no apple. The basket still lights up, but nothing is
    // moved.
    game.kagoDragOver(0, 40, 60);
    EXPECT_EQ(port.log, (QStringList{"load kagored.bmp"}));
}

TEST_F(Dragging, DropOnItselfSendsTheAppleHomeWithoutCountOrSound)
{
    // Marked as taken first, as a drag would have left it, so that the check below can see the
    // flag being cleared.
    game.apflag[1] = 1;
    game.apDragDrop(1, 1);
    EXPECT_EQ(port.log, (QStringList{"ap1.Left=96", "ap1.Top=88"}));
    EXPECT_EQ(game.apflag[1], 0);
    EXPECT_EQ(game.kazu, 0);
    EXPECT_TRUE(port.apples[1].visible);
}

TEST_F(Dragging, BasketDropFollowsItsOrderOfEffects)
{
    game.apflag[1] = 1;
    game.kagoDragDrop(1);
    EXPECT_EQ(port.log,
              (QStringList{"ap1.Left=96", "ap1.Top=88", "play", "lkazu=1", "ap1.Visible=0",
                           "load kago.bmp"}));
    EXPECT_EQ(game.kazu, 1);
    EXPECT_EQ(game.apflag[1], 0);
}

TEST_F(Dragging, ADroppedAppleWaits24PixelsBelowWhereItHung)
{
    for (int n = 1; n <= 20; ++n) {
        // The flag is set for each drop, as in a real drag. The last round brings the count to 20
        // and so runs the finish too, which must leave the apple's place alone.
        game.apflag[n] = 1;
        game.kagoDragDrop(n);
        EXPECT_EQ(port.apples[n].left, game::DesignPlace(n).left) << n;
        EXPECT_EQ(port.apples[n].top, game::DesignPlace(n).top + 24) << n;
    }
}

TEST_F(Dragging, TheTwentiethBasketDropRunsTheFinishAfterTheNormalPicture)
{
    for (int drop = 1; drop <= 19; ++drop)
        game.kagoDragDrop(drop);
    // The stopwatch is enabled without having been started by a test, so after 19 drops this shows
    // that no finish has stopped it.
    EXPECT_TRUE(game.HITimer.Enabled());
    port.log.clear();
    game.kagoDragDrop(20);
    // The lines about single apples are left out here, which hides the 20th apple's move and
    // vanishing. The clock has not been advanced, so the final time is zero.
    const QStringList steps = port.steps();
    ASSERT_GE(steps.size(), 4);
    EXPECT_EQ(steps.mid(0, 4),
              (QStringList{"play", "lkazu=20", "load kago.bmp", "elapLabel=0'00\"00.000"}));
    EXPECT_FALSE(game.HITimer.Enabled()) << "stopped";
    // Enabled again, so that a second finish would show itself by stopping it.
    game.HITimer.Start();
    port.log.clear();
    game.kagoDragDrop(1); // the test is an equality: 21 does not finish again
    EXPECT_TRUE(game.HITimer.Enabled());
    EXPECT_FALSE(port.log.contains(QStringLiteral("hajime1.Enabled=1")));
}

TEST_F(Dragging, MouseDownBringsTheAppleThenTheBasketToTheFront)
{
    // The order matters: whatever is brought to the front last lies on top, so the basket ends
    // above the apple.
    game.apMouseDown(7);
    EXPECT_EQ(port.log, (QStringList{"ap7.BringToFront", "kago.BringToFront"}));
}

// A picture that cannot be loaded ends the handler at the load: the steps
// before it stay done, the steps after it do not happen.
struct FailureCase {
    const char *label;
    // The picture whose loading throws. The fake window logs the load before it throws, so the
    // load is the last line of each expected log.
    const char *failing;
    // Every case must act on apple 2, since that is the apple the test looks at afterwards.
    std::function<void(game::Game &)> handler;
    QStringList log;
    int flag; // apflag of the apple afterwards
    int kazu;
    bool visible;
};

void PrintTo(const FailureCase &c, std::ostream *os)
{
    *os << c.label;
}

class PictureFailure : public ::testing::TestWithParam<FailureCase>,
                       public testing_support::FakeGame { };

TEST_P(PictureFailure, StopsTheHandlerAtTheLoad)
{
    const FailureCase &c = GetParam();
    // One short of the finish: the basket drop case brings the count to 20, so only the failed
    // load keeps the finish from running.
    game.kazu = 19;
    port.failingPictures.insert(QString::fromLatin1(c.failing));
    EXPECT_THROW(c.handler(game), EFOpenError);
    EXPECT_EQ(port.log, c.log);
    EXPECT_EQ(game.apflag[2], c.flag);
    EXPECT_EQ(game.kazu, c.kazu);
    EXPECT_EQ(port.apples[2].visible, c.visible);
    EXPECT_TRUE(game.HITimer.Enabled()) << "no finish test for a drop that failed";
}

// In the second case the apple goes to 744 + 10 - 32 = 722 and 459 + 10 - 32 = 437 before the load
// fails. In the third it is already counted and hidden, hence 20 and false.
INSTANTIATE_TEST_SUITE_P(
    Handlers, PictureFailure,
    ::testing::Values(FailureCase{"own_drag_over_leaves_the_apple_unmoved_but_taken",
                                  "kago.bmp",
                                  [](game::Game &g) { g.apDragOver(2, 2, 5, 5); },
                                  {"load kago.bmp"},
                                  1,
                                  19,
                                  true},
                      FailureCase{"basket_drag_over_has_already_moved_the_apple",
                                  "kagored.bmp",
                                  [](game::Game &g) { g.kagoDragOver(2, 10, 10); },
                                  {"ap2.Left=722", "ap2.Top=437", "load kagored.bmp"},
                                  1,
                                  19,
                                  true},
                      FailureCase{"basket_drop_counts_and_hides_but_does_not_finish",
                                  "kago.bmp",
                                  [](game::Game &g) { g.kagoDragDrop(2); },
                                  {"ap2.Left=200", "ap2.Top=88", "play", "lkazu=20",
                                   "ap2.Visible=0", "load kago.bmp"},
                                  0,
                                  20,
                                  false}),
    [](const auto &info) { return std::string(info.param.label); });

} // namespace
