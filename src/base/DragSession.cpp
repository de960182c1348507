/*
 * Turns pointer positions into ordered Enter, Move, Leave and Drop events, delivered through the
 * hooks. begin and moveTo keep the target and last point that finish works from. A handler may
 * call abort during delivery, so active_ is checked again after Enter and Leave.
 */
#include "base/DragSession.h"

#include <utility>

namespace tk {

DragSession::DragSession(Hooks hooks) : hooks_(std::move(hooks)) { }

void DragSession::over(DragState state)
{
    // Needs a target. With its origin at (100, 50), a pointer at (110, 70) is delivered as (10,
    // 20).
    const DragPoint origin = hooks_.originOf(*target_);
    accepted_ = hooks_.deliver(
        {DragEvent::Kind::Over, state, *target_, {last_.x - origin.x, last_.y - origin.y}});
}

void DragSession::begin(DragPoint at)
{
    active_ = true;
    accepted_ = false;
    // Cleared so that moveTo sees the first control as new and sends Enter.
    target_.reset();
    moveTo(at);
}

void DragSession::moveTo(DragPoint at)
{
    if (!active_)
        return;
    const std::optional<DragTargetId> next = hooks_.targetAt(at);
    if (next != target_) {
        if (target_) {
            over(DragState::Leave); // at the previous pointer position
            if (!active_)
                return;
        }
        target_ = next;
        last_ = at;
        if (target_) {
            over(DragState::Enter);
            if (!active_)
                return;
        }
    }
    last_ = at;
    if (target_)
        over(DragState::Move);
    else
        accepted_ = false;
}

void DragSession::release()
{
    finish(true);
}

void DragSession::cancel()
{
    finish(false);
}

void DragSession::abort()
{
    active_ = false;
    target_.reset();
}

void DragSession::finish(bool drop)
{
    if (!active_)
        return;
    if (target_) {
        over(DragState::Leave);
        if (!active_)
            return;
    }
    active_ = false;
    // accepted_ now holds the answer to the Leave just sent, which therefore decides the drop.
    if (drop && target_ && accepted_) {
        const DragPoint origin = hooks_.originOf(*target_);
        hooks_.deliver({DragEvent::Kind::Drop,
                        DragState::Leave,
                        *target_,
                        {last_.x - origin.x, last_.y - origin.y}});
    }
    target_.reset();
}

} // namespace tk
