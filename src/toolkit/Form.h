// The program's windows: how start-up builds one, and the focus rule they share.
#pragma once

#include <QMainWindow>

class QEvent;

namespace tk {

/// The focus rule of the program's windows. A control that is disabled or
/// hidden while it has the focus gives it to its window, not to the next
/// control, and no control has it until the player clicks one or presses Tab:
/// keys meanwhile reach none. Qt gives an activated window's focus back to the
/// control that had it, or to the first control when none had it, so a window
/// calls this from its focusNextPrevChild (which Qt calls on the control it
/// disables or hides) and as it is activated. When the window's focus widget
/// is a control that can no longer have the focus, makes the window itself its
/// focus widget and returns true.
bool KeepFocusInWindow(QWidget &window);

/// A main window that keeps the focus rule.
class TForm : public QMainWindow {
public:
    using QMainWindow::QMainWindow;

protected:
    bool focusNextPrevChild(bool next) override;
    void changeEvent(QEvent *event) override;
};

/// Builds a window the way the program's start-up does: the reference is set
/// before construction starts (so the window's creation handler can use it) and
/// cleared again if construction fails.
template <typename Form> void CreateForm(Form *&reference)
{
    reference = nullptr;
    try {
        new Form(reference);
    } catch (...) {
        reference = nullptr;
        throw;
    }
}

} // namespace tk
