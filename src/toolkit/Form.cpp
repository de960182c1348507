#include "toolkit/Form.h"

#include <QEvent>

namespace tk {

bool KeepFocusInWindow(QWidget &window)
{
    QWidget *focus = window.focusWidget();
    if (focus == nullptr || focus == &window || (focus->isEnabled() && focus->isVisibleTo(&window)))
        return false;
    window.setFocus(Qt::OtherFocusReason);
    return true;
}

bool TForm::focusNextPrevChild(bool next)
{
    return KeepFocusInWindow(*this) || QMainWindow::focusNextPrevChild(next);
}

void TForm::changeEvent(QEvent *event)
{
    // Qt sends this before it gives the activated window's focus back.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        KeepFocusInWindow(*this);
    QMainWindow::changeEvent(event);
}

} // namespace tk
