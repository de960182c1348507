// The real main window set up for the drag benchmarks: built in a private
// working directory holding the runtime files, shown on the offscreen platform
// and driven with QTest mouse events, with a meter that records every paint.
#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>

class QWidget;
class QWindow;
class TForm1;

namespace bench {

/// Sets QT_QPA_PLATFORM=offscreen, SDL_AUDIODRIVER=dummy and a private
/// XDG_RUNTIME_DIR when they are unset. Call before the QApplication is made.
void prepareEnvironment();

/// The source tree: $POTERIN_SOURCE_DIR if set, else the one this was built from.
QString sourceDir();

/// The load of the machine, from /proc/loadavg ("1.23 1.10 0.98").
QString loadAverage();

/// The area in pixels of a region (the sum of its rectangles, which never overlap).
std::int64_t area(const QRegion &region);

/// Counts the paint events of every widget while it is installed on the
/// application: those of the main window's client area apart from the rest.
class PaintMeter : public QObject {
public:
    explicit PaintMeter(const QWidget *client);
    ~PaintMeter() override;

    void reset();

    std::int64_t clientPaints = 0; // paint events of the client area
    std::int64_t clientPixels = 0; // pixels of their regions
    std::int64_t clientBoxPixels = 0; // pixels of their regions' bounding rectangles
    std::int64_t otherPaints = 0; // paint events of any other widget
    std::int64_t otherPixels = 0;
    QRegion clientRegion; // union of the client's paint regions since reset()

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    const QWidget *client_;
};

/// The main window in a fresh working directory, on screen, with apple 1
/// draggable. Points are in client-area coordinates.
class DragBenchWindow {
public:
    DragBenchWindow();
    ~DragBenchWindow();
    DragBenchWindow(const DragBenchWindow &) = delete;
    DragBenchWindow &operator=(const DragBenchWindow &) = delete;

    TForm1 &form() const;
    PaintMeter &meter() const { return *meter_; }

    /// Presses on the middle of the apple (making it draggable first): the drag starts.
    void startDrag(int apple = 1);
    /// One mouse move event; the events it causes, the repaint among them, are
    /// processed before it returns.
    void moveTo(QPoint client);
    /// Releases the button where the pointer is.
    void release();
    bool dragging() const;
    /// Drags the apple over the basket and drops it there; then puts the apple
    /// back on the tree and clears the count, as a reset would.
    void dropOnBasket(int apple = 1);
    /// Ends a running drag over the dragged apple itself (which sends it home)
    /// and puts apple n back on its design place, shown and not taken.
    void resetApple(int apple = 1);

    QRect appleRect(int apple = 1) const;
    QRect basketRect() const;
    QPoint pointer() const { return pointer_; }

private:
    QPoint toWindow(QPoint client) const;

    QTemporaryDir dir_;
    QString previousDir_;
    std::unique_ptr<TForm1> form_;
    QWindow *window_ = nullptr;
    std::unique_ptr<PaintMeter> meter_;
    QPoint pointer_;
    int dragged_ = 0;
};

} // namespace bench
