// The program's windows and the focus rule they share.
#pragma once

#include <QMainWindow>

class QEvent;

namespace tk {

/// Keeps the focus rule of a window: a control that is disabled or hidden
/// while it has the focus gives it to the window itself, not to the next
/// control, and the window keeps it until the player clicks a control or
/// presses Tab. Keys then reach no control. The window must call this from its
/// focusNextPrevChild, which Qt calls on the control that goes, and as it is
/// activated: Qt gives an activated window's focus back to the control that
/// had it, or to the first control when none had it. Makes the window itself
/// its focus widget when that is a control that can no longer have the focus,
/// and returns whether it did.
bool KeepFocusInWindow(QWidget &window);

/// A main window that keeps the focus rule.
class TForm : public QMainWindow {
public:
    using QMainWindow::QMainWindow;

protected:
    bool focusNextPrevChild(bool next) override;
    void changeEvent(QEvent *event) override;
};

} // namespace tk
