// The decisions of a drag with the mouse, kept free of any window system so they
// can be tested with plain points: which control is the target, which events it
// gets in which order, whether the drag ends in a drop.
#pragma once

#include <functional>
#include <optional>

namespace tk {

struct DragPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const DragPoint &, const DragPoint &) = default;
};

/// A control that can be the target of a drag; the window's own controls.
using DragTargetId = const void *;

enum class DragState { Enter, Leave, Move };

struct DragEvent {
    enum class Kind { Over, Drop };
    Kind kind = Kind::Over;
    DragState state = DragState::Move; // for Over events
    DragTargetId target = nullptr;
    DragPoint local; // relative to the target's top-left corner
    friend bool operator==(const DragEvent &, const DragEvent &) = default;
};

/// One drag, from the press that starts it to its drop or cancel.
class DragSession {
public:
    struct Hooks {
        /// The target under a window point, or none outside the program's windows.
        std::function<std::optional<DragTargetId>(DragPoint)> targetAt;
        /// The current top-left corner of a target (handlers may move targets).
        std::function<DragPoint(DragTargetId)> originOf;
        /// Delivers an event. For Over events it returns Accept, which starts out
        /// true and is false for a target without a drag-over handler; for Drop
        /// events the result is ignored.
        std::function<bool(const DragEvent &)> deliver;
    };

    explicit DragSession(Hooks hooks);

    /// Starts the drag at the press position: enter and move on the target there.
    void begin(DragPoint at);
    /// The pointer moved: leave and enter when the target changes, then move.
    void moveTo(DragPoint at);
    /// The button was released: a last leave event, then a drop if it accepted.
    void release();
    /// Esc or the loss of the mouse: a last leave event, no drop.
    void cancel();
    /// Ends at once without any further event (an event handler failed).
    void abort();

    bool active() const { return active_; }
    /// Whether the current target accepts: the hand cursor, else the no-drop one.
    bool accepted() const { return accepted_; }

private:
    void over(DragState state);
    void finish(bool drop);

    Hooks hooks_;
    bool active_ = false;
    bool accepted_ = false;
    std::optional<DragTargetId> target_;
    DragPoint last_;
};

} // namespace tk
