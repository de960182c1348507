#include "toolkit/Placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

namespace tk {

namespace {

QPoint centredPlace(QSize size)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect area = screen->geometry();
    // At a scale such as 1.5 the screen is no whole number of the window's
    // pixels, and Qt gives its size rounded to one. Screens have an even
    // number of device pixels each way (2560 x 1600 at 1.5 is 1707 x 1067,
    // which is 2560.5 x 1600.5): the even one nearest gives the middle within
    // a device pixel, where the rounded size could shift it by two.
    const qreal ratio = screen->devicePixelRatio();
    const auto offset = [ratio](int screenSize, int windowSize) {
        const qreal device = 2 * qRound(screenSize * ratio / 2);
        return std::max(0, qRound((device / ratio - windowSize) / 2));
    };
    return {area.x() + offset(area.width(), size.width()),
            area.y() + offset(area.height(), size.height())};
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
        const QPoint off = frame.topLeft() - centredPlace(window_->size());
        if (std::abs(off.x()) <= kRoundingPx && std::abs(off.y()) <= kRoundingPx)
            window_->move(centredPlace(frame.size()));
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
