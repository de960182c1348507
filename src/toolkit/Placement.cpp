#include "toolkit/Placement.h"

#include "toolkit/X11.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace tk {

namespace {

/// The frame the X window manager put around the window, in device pixels, as
/// it tells it (_NET_FRAME_EXTENTS); nothing on other platforms, or when it
/// does not tell. Qt gives the frame only in the window's own pixels, rounded,
/// which at a scale such as 1.5 leaves it a pixel and a half out.
std::optional<QMargins> deviceFrame(QWidget &window)
{
    xcb_connection_t *connection = X11Connection();
    if (!connection)
        return std::nullopt;
    const xcb_atom_t atom = X11Atom(connection, "_NET_FRAME_EXTENTS", true);
    if (atom == XCB_ATOM_NONE)
        return std::nullopt;
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, false, xcb_window_t(window.winId()), atom, XCB_ATOM_CARDINAL,
                         0, 4),
        nullptr);
    std::optional<QMargins> frame;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 16) {
        quint32 e[4];
        std::memcpy(e, xcb_get_property_value(reply), sizeof e);
        frame = QMargins(int(e[0]), int(e[2]), int(e[1]), int(e[3])); // left, top, right, bottom
    }
    std::free(reply);
    return frame;
}

/// Where the window itself goes, in its own pixels, so that it and the frame
/// around it (given in device pixels) stand in the middle of the primary
/// screen, or at least at its top-left corner. At a scale such as 1.5 neither
/// the screen nor the frame is a whole number of the window's pixels: the
/// place is worked out in device pixels and rounded once. Qt gives the
/// screen's size rounded to whole pixels of its own; screens have an even
/// number of device pixels each way (2560 x 1600 at 1.5 is 1707 x 1067, which
/// is 2560.5 x 1600.5), and the even one nearest is taken.
QPoint centredPlace(QSize size, QMargins frame = {})
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect area = screen->geometry();
    const qreal ratio = screen->devicePixelRatio();
    const auto offset = [ratio](int screenSize, int windowSize, int before, int after) {
        const int screenDevice = 2 * qRound(screenSize * ratio / 2);
        const int framed = qRound(windowSize * ratio) + before + after;
        return qRound((std::max(0, screenDevice - framed) / 2.0 + before) / ratio);
    };
    return {area.x() + offset(area.width(), size.width(), frame.left(), frame.right()),
            area.y() + offset(area.height(), size.height(), frame.top(), frame.bottom())};
}

/// Watches a window from its placing until its frame is known, then centres
/// the frame once. It gives up after a while: a window manager that never
/// reports a frame, or a player who moved the window first, keeps the place.
class FrameCentring : public QObject {
public:
    explicit FrameCentring(QWidget &window) : QObject(&window), window_(&window)
    {
        window.installEventFilter(this);
        QTimer::singleShot(kPatienceMs, this, [this] { deleteLater(); });
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == window_ && (event->type() == QEvent::Move || event->type() == QEvent::Show))
            check();
        return false;
    }

private:
    static constexpr int kPatienceMs = 3000;
    static constexpr int kRoundingPx = 1;

    void check()
    {
        if (!window_ || done_)
            return;
        const QRect frame = window_->frameGeometry();
        if (frame == window_->geometry())
            return; // not framed yet
        done_ = true;
        window_->removeEventFilter(this);
        // Where the unframed window was put; anything else is the player's
        // move. At a scale such as 1.5 the window manager places the frame on
        // whole device pixels, which come back here rounded to a whole
        // pixel of the window's own: a pixel either way is still the place.
        const QRect inside = window_->geometry();
        const QPoint off = frame.topLeft() - centredPlace(inside.size());
        if (std::abs(off.x()) <= kRoundingPx && std::abs(off.y()) <= kRoundingPx) {
            // The window itself is placed, its frame around it: through the
            // window manager's own figures where it gives them, else Qt's.
            const qreal ratio = window_->devicePixelRatioF();
            const QMargins device = deviceFrame(*window_).value_or(
                QMargins(qRound((inside.left() - frame.left()) * ratio),
                         qRound((inside.top() - frame.top()) * ratio),
                         qRound((frame.right() - inside.right()) * ratio),
                         qRound((frame.bottom() - inside.bottom()) * ratio)));
            window_->setGeometry(QRect(centredPlace(inside.size(), device), inside.size()));
        }
        deleteLater();
    }

    QPointer<QWidget> window_;
    bool done_ = false;
};

} // namespace

void CentreOnScreen(QWidget &window)
{
    window.move(centredPlace(window.size()));
    new FrameCentring(window);
}

} // namespace tk
