#include "toolkit/ModalForm.h"

#include "toolkit/Placement.h"
#include "toolkit/X11.h"

#include <QKeyEvent>

#include <array>

namespace tk {

namespace {

// The Motif window manager hints, which X window managers read to learn which
// functions and decorations a window wants.
constexpr quint32 kMwmHintsFunctions = 1U << 0;
constexpr quint32 kMwmHintsDecorations = 1U << 1;
constexpr quint32 kMwmFuncMove = 1U << 2;
constexpr quint32 kMwmFuncClose = 1U << 5;
constexpr quint32 kMwmDecorBorder = 1U << 1;
constexpr quint32 kMwmDecorTitle = 1U << 3;
constexpr quint32 kMwmDecorMenu = 1U << 4;

/// Offers the window manager a fixed dialog frame: a title with the system
/// menu and close box, moving and closing, and no resize function or handles.
/// Qt offers resizing to every decorated window, fixed size or not. Other
/// platforms than X11 keep Qt's frame.
void offerFixedFrame(QWidget &window)
{
    xcb_connection_t *connection = X11Connection();
    if (!connection)
        return;
    const xcb_atom_t atom = X11Atom(connection, "_MOTIF_WM_HINTS", false);
    if (atom == XCB_ATOM_NONE)
        return;
    const std::array<quint32, 5> hints = {kMwmHintsFunctions | kMwmHintsDecorations,
                                          kMwmFuncMove | kMwmFuncClose,
                                          kMwmDecorBorder | kMwmDecorTitle | kMwmDecorMenu, 0, 0};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window.winId()), atom, atom,
                        32, hints.size(), hints.data());
    xcb_flush(connection);
}

} // namespace

TModalForm::TModalForm(const QString &caption, QSize clientSize, const QFont &font)
    : QDialog(nullptr,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                  Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      client_(new GraphicHost(this))
{
    setWindowTitle(caption);
    setFont(font);
    setFixedSize(clientSize);
    client_->setGeometry(QRect(QPoint(0, 0), clientSize));
}

int TModalForm::ShowModal()
{
    if (!placed_) {
        CentreOnScreen(*this);
        placed_ = true;
    } else {
        // An explicit move keeps the dialog from being centred anew.
        move(lastPlace_);
    }
    if (lastFocus_)
        lastFocus_->setFocus(Qt::OtherFocusReason);
    offerFixedFrame(*this);
    return exec();
}

void TModalForm::reject()
{
    done(mrCancel);
}

void TModalForm::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TModalForm::hideEvent(QHideEvent *event)
{
    lastPlace_ = pos();
    lastFocus_ = focusWidget();
    QDialog::hideEvent(event);
}

bool TModalForm::focusNextPrevChild(bool next)
{
    return KeepFocusInWindow(*this) || QDialog::focusNextPrevChild(next);
}

void TModalForm::changeEvent(QEvent *event)
{
    // Qt sends this before it gives the activated window's focus back.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        KeepFocusInWindow(*this);
    QDialog::changeEvent(event);
}

} // namespace tk
