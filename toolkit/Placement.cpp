#include "toolkit/Placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace tk {

namespace {

QPoint centredPlace(QSize size)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    return {screen.x() + std::max(0, (screen.width() - size.width()) / 2),
            screen.y() + std::max(0, (screen.height() - size.height()) / 2)};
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

    void check()
    {
        if (!window_ || done_)
            return;
        const QRect frame = window_->frameGeometry();
        if (frame == window_->geometry())
            return; // not framed yet
        done_ = true;
        window_->removeEventFilter(this);
        // Where the unframed window was put; anything else is the player's move.
        const QPoint placed = centredPlace(window_->size());
        if (frame.topLeft() == placed)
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
