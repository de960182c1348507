// The program's windows: how start-up builds one, and the focus rule they share.
#pragma once

#include <QMainWindow>

#include <new>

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

/// Builds a window the way the program's start-up does, and is the one place
/// that sets a window's global: the reference holds the new window before its
/// construction begins (so its creation handler can use it) and is cleared
/// again if construction fails. The window is made with `new`, for `delete`.
template <typename Form> void CreateForm(Form *&reference)
{
    static_assert(alignof(Form) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    // The storage first, so that its address can be handed out before the
    // window's bases and members are built in it.
    void *storage = ::operator new(sizeof(Form));
    reference = static_cast<Form *>(storage);
    try {
        reference = ::new (storage) Form();
    } catch (...) {
        reference = nullptr;
        ::operator delete(storage);
        throw;
    }
}

} // namespace tk
