// The drag decisions fed with pointer paths over a small scene of rectangles.

#include "tests/TestSupport.h"

#include "base/DragSession.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

using tk::DragEvent;
using tk::DragPoint;
using tk::DragSession;
using tk::DragState;

namespace {

// A scene: named rectangles from bottom to top inside a window of 100 x 100.
// "win" stands for the window itself; outside it there is no target.
struct Rect {
    // The name appears in the log lines, so an expected event such as "enter apple 5,2" identifies
    // its target by this text.
    std::string name;
    int left, top, width, height;
    // The answer Scene gives the session for each event on this rectangle. The label's false is
    // what makes a release over it end without a drop.
    bool handlesOver;
};

// The addresses of the elements of rects_, and of window_, serve as the target ids. A session made
// here captures this scene, so the scene must outlive it and stay where it is, and rects_ must not
// grow or be reordered while a session runs. Moving a rectangle by changing its fields is fine.
class Scene {
public:
    explicit Scene(std::vector<Rect> rects) : rects_(std::move(rects)) { }

    DragSession session()
    {
        // The session gets three callbacks: which target lies at a window point, where that
        // target's origin is, and the delivery of an event, whose result tells whether the target
        // accepts.
        return DragSession({[this](DragPoint p) -> std::optional<tk::DragTargetId> {
                                // The right and bottom edges are exclusive, here and in the
                                // rectangle test below: x = 99 is inside the window and x = 100 is
                                // outside. An empty result means no target at all, which differs
                                // from the bare window.
                                if (p.x < 0 || p.y < 0 || p.x >= 100 || p.y >= 100)
                                    return std::nullopt;
                                // Searched from the last rectangle to the first, because the
                                // vector runs from bottom to top and the topmost one under the
                                // pointer has to win.
                                for (auto it = rects_.rbegin(); it != rects_.rend(); ++it) {
                                    if (p.x >= it->left && p.x < it->left + it->width &&
                                        p.y >= it->top && p.y < it->top + it->height)
                                        return &*it;
                                }
                                return &window_;
                            },
                            [this](tk::DragTargetId id) {
                                // The origin is read from the rectangle at the time of the call,
                                // so a handler that moves its rectangle changes the local
                                // coordinates of the events that follow.
                                for (const Rect &r : rects_)
                                    if (&r == id)
                                        return DragPoint{r.left, r.top};
                                // The window's origin is 0,0, so its local coordinates equal the
                                // pointer's: a move to 40,50 is logged as "win 40,50".
                                return DragPoint{0, 0};
                            },
                            [this](const DragEvent &e) {
                                // Logged before the handler runs, so the entry shows the event as
                                // it was delivered and stays in the log even if the handler
                                // throws.
                                log.push_back(describe(e));
                                // This must come before the cast below: the window's id points to
                                // an int, not to a Rect. It also means that onEvent is not called
                                // for the window.
                                if (e.target == &window_)
                                    return false;
                                const Rect *r = static_cast<const Rect *>(e.target);
                                if (onEvent)
                                    onEvent(e);
                                return r->handlesOver;
                            }});
    }

    std::string describe(const DragEvent &e) const
    {
        // The same order as in the delivery callback: the window is ruled out before the id is
        // read as a Rect.
        const std::string who =
            e.target == &window_ ? "win" : static_cast<const Rect *>(e.target)->name;
        // The kind is tested first, so a drop is logged as "drop" whatever its state holds.
        const char *what = e.kind == DragEvent::Kind::Drop ? "drop"
            : e.state == DragState::Enter                  ? "enter"
            : e.state == DragState::Leave                  ? "leave"
                                                           : "move";
        return std::string(what) + " " + who + " " + std::to_string(e.local.x) + "," +
            std::to_string(e.local.y);
    }

    // The index counts from the bottom, so 0 is the apple in the standard scene. The reference
    // lets a handler move the rectangle during a drag.
    Rect &rect(int i) { return rects_[i]; }

    std::vector<std::string> log;
    std::function<void(const DragEvent &)> onEvent;

private:
    std::vector<Rect> rects_;
    // Only the address is used, as an id that no Rect can share. The value has no meaning.
    int window_ = 0;
};

// apple at 10,10 (20 x 20) below a label at 50,10 (which refuses), basket at 60,60.
std::vector<Rect> standardScene()
{
    return {{"apple", 10, 10, 20, 20, true},
            {"label", 50, 10, 20, 20, false},
            {"basket", 60, 60, 30, 30, true}};
}

enum class End { Release, Cancel };

struct PathCase {
    const char *label;
    std::vector<DragPoint> path; // first point is the press
    End end;
    std::vector<std::string> events;
    // The session's answer just before the end, not whether a drop follows: the cancel case
    // expects true here and still no drop.
    bool acceptedAtEnd;
};

void PrintTo(const PathCase &c, std::ostream *os)
{
    *os << c.label;
}

class DragPaths : public ::testing::TestWithParam<PathCase> { };

TEST_P(DragPaths, DeliverEventsInOrder)
{
    const PathCase &c = GetParam();
    Scene scene(standardScene());
    DragSession drag = scene.session();
    // Starting the drag already delivers an enter and a move at the press point. That is why the
    // case with a single point expects both without any moveTo. The path must hold at least this
    // one point.
    drag.begin(c.path.front());
    for (size_t i = 1; i < c.path.size(); ++i)
        drag.moveTo(c.path[i]);
    // Read while the drag is still running, since it describes the target under the last point
    // before the release or cancel.
    EXPECT_EQ(drag.accepted(), c.acceptedAtEnd);
    if (c.end == End::Release)
        drag.release();
    else
        drag.cancel();
    EXPECT_FALSE(drag.active());
    EXPECT_EQ(scene.log, c.events);
}

// Local positions are the pointer minus the target's origin. In the basket case the apple is left
// at the previous point, 20,20 - 10,10 = 10,10, and the basket is entered at 70,75 - 60,60 =
// 10,15.
INSTANTIATE_TEST_SUITE_P(
    Paths, DragPaths,
    ::testing::Values(PathCase{"press and release in place",
                               {{15, 12}},
                               End::Release,
                               {"enter apple 5,2", "move apple 5,2", "leave apple 5,2",
                                "drop apple 5,2"},
                               true},
                      PathCase{"onto the basket: leave at the previous point, enter, move",
                               {{15, 15}, {20, 20}, {70, 75}},
                               End::Release,
                               {"enter apple 5,5", "move apple 5,5", "move apple 10,10",
                                "leave apple 10,10", "enter basket 10,15", "move basket 10,15",
                                "leave basket 10,15", "drop basket 10,15"},
                               true},
                      PathCase{"over a label, which refuses: no drop on release",
                               {{15, 15}, {55, 15}},
                               End::Release,
                               {"enter apple 5,5", "move apple 5,5", "leave apple 5,5",
                                "enter label 5,5", "move label 5,5", "leave label 5,5"},
                               false},
                      PathCase{"over the bare window, which refuses",
                               {{15, 15}, {40, 50}},
                               End::Release,
                               {"enter apple 5,5", "move apple 5,5", "leave apple 5,5",
                                "enter win 40,50", "move win 40,50", "leave win 40,50"},
                               false},
                      PathCase{"outside every window: no target, no last leave",
                               {{15, 15}, {150, 15}},
                               End::Release,
                               {"enter apple 5,5", "move apple 5,5", "leave apple 5,5"},
                               false},
                      PathCase{"cancel over the basket: a last leave, no drop",
                               {{15, 15}, {70, 70}},
                               End::Cancel,
                               {"enter apple 5,5", "move apple 5,5", "leave apple 5,5",
                                "enter basket 10,10", "move basket 10,10", "leave basket 10,10"},
                               true}),
    [](const auto &info) { return testName(info.param.label); });

TEST(DragSession, TargetsAreFoundAgainAfterHandlersMoveThem)
{
    // The apple's handler moves it under the pointer, as the game does: every
    // movement then stays on the apple, and positions are relative to its new place.
    Scene scene(standardScene());
    // The press at 12,12 enters at 2,2, which moves the apple from 10,10 to 2,2. The move at the
    // same point is then at 10,10 and shifts nothing. The pointer at 18,20 gives 16,18, which
    // moves the apple to 8,10, so the last leave is at 10,10 again.
    scene.onEvent = [&](const DragEvent &e) {
        Rect &apple = scene.rect(0);
        if (e.target == &apple && e.kind == DragEvent::Kind::Over) {
            apple.left += e.local.x - 10;
            apple.top += e.local.y - 10;
        }
    };
    DragSession drag = scene.session();
    drag.begin({12, 12});
    drag.moveTo({18, 20});
    drag.release();
    EXPECT_EQ(scene.log,
              (std::vector<std::string>{"enter apple 2,2", "move apple 10,10", "move apple 16,18",
                                        "leave apple 10,10", "drop apple 10,10"}));
    EXPECT_EQ(scene.rect(0).left, 8);
    EXPECT_EQ(scene.rect(0).top, 10);
}

TEST(DragSession, LastLeaveUsesTheLastMovementNotTheReleasePoint)
{
    Scene scene(standardScene());
    DragSession drag = scene.session();
    drag.begin({70, 70});
    drag.moveTo({75, 80});
    // Drops the events of the press and the movement, so that the log holds just what the release
    // delivers.
    scene.log.clear();
    drag.release(); // the release itself carries no position
    EXPECT_EQ(scene.log, (std::vector<std::string>{"leave basket 15,20", "drop basket 15,20"}));
}

TEST(DragSession, AbortEndsWithoutAnyFurtherEvent)
{
    Scene scene(standardScene());
    DragSession drag = scene.session();
    drag.begin({15, 15});
    scene.log.clear();
    drag.abort();
    // After the abort, a movement and a release must both be without effect. The point lies on the
    // basket, so a session still running would have logged something.
    drag.moveTo({70, 70});
    drag.release();
    EXPECT_TRUE(scene.log.empty());
    EXPECT_FALSE(drag.active());
}

TEST(DragSession, AnErrorInAHandlerLeavesTheSessionForItsOwnerToAbort)
{
    Scene scene(standardScene());
    // The error comes with the first enter, in the middle of begin(). The session does not end
    // itself then: it stays active until abort() is called.
    scene.onEvent = [](const DragEvent &e) {
        if (e.state == DragState::Enter)
            throw std::runtime_error("picture");
    };
    DragSession drag = scene.session();
    EXPECT_THROW(drag.begin({15, 15}), std::runtime_error);
    EXPECT_TRUE(drag.active());
    drag.abort();
    EXPECT_FALSE(drag.active());
}

} // namespace
