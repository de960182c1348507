// A dialog window created once and shown modally as often as needed. It is
// centred the first time; later showings keep the place where it was last and
// give the focus back to the control that had it. It keeps the focus rule of
// the program's windows (tk::KeepFocusInWindow). Escape does nothing: these
// dialogs have no cancel button. The frame is a fixed dialog frame: the window
// manager is offered moving and closing, no resizing. OK gives the modal
// result 1, the close box 2.
#pragma once

#include "toolkit/Form.h"
#include "toolkit/GraphicHost.h"

#include <QDialog>
#include <QPoint>
#include <QPointer>

namespace tk {

class TModalForm : public QDialog {
public:
    static constexpr int mrOk = 1;
    static constexpr int mrCancel = 2;

    TModalForm(const QString &caption, QSize clientSize, const QFont &font);

    /// Shows the dialog and returns when it has been closed, with its result.
    int ShowModal();
    /// The client area, host of the dialog's graphic controls and widgets.
    GraphicHost *Client() const { return client_; }

    /// The close box, the system menu's Close and Alt+F4 end here.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void changeEvent(QEvent *event) override;

private:
    GraphicHost *client_;
    bool placed_ = false;
    QPoint lastPlace_;
    QPointer<QWidget> lastFocus_;
};

} // namespace tk
