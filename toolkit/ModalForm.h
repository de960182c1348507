// A dialog window created once and shown modally as often as needed. It is
// centred the first time; later showings keep the place where it was last and
// give the focus back to the control that had it. Escape does nothing: these
// dialogs have no cancel button.
#pragma once

#include "toolkit/Controls.h"

#include <QDialog>
#include <QPoint>
#include <QPointer>

namespace tk {

class TModalForm : public QDialog {
public:
    TModalForm(const QString &caption, QSize clientSize, const QFont &font);

    /// Shows the dialog and returns when it has been closed, with its result.
    int ShowModal();
    /// The client area, host of the dialog's graphic controls and widgets.
    GraphicHost *Client() const { return client_; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    GraphicHost *client_;
    bool placed_ = false;
    QPoint lastPlace_;
    QPointer<QWidget> lastFocus_;
};

} // namespace tk
