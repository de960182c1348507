/*
 * Builds the game's real main window in a temporary folder and drives drags on it with synthetic
 * mouse events while an application-wide filter adds up what gets painted. The constructor copies
 * the runtime files, changes directory, creates and shows the form, and only then installs the
 * meter; the destructor undoes this in reverse. Drag calls share the last pointer position, in
 * client coordinates, which is mapped to the window just before each event is sent. Setup steps
 * that fail print a message and end the process with status 2.
 */
#include "drag_bench_window.h"

#include "game/Game.h"
#include "toolkit/Form.h"
#include "windows/MainWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPaintEvent>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <cstdlib>

#ifndef POTERIN_SOURCE_DIR
#define POTERIN_SOURCE_DIR "."
#endif

namespace bench {

namespace {

QtMessageHandler defaultHandler = nullptr;

// The offscreen platform cannot grab the mouse or the keyboard and says so at
// every drag; the drag runs all the same, so that line is left out.
void quietHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg &&
        message.startsWith(QLatin1String("This plugin does not support grabbing")))
        return;
    // Everything but the grab line goes on to the handler that was in place before
    // prepareEnvironment().
    if (defaultHandler)
        defaultHandler(type, context, message);
}

} // namespace

void prepareEnvironment()
{
    defaultHandler = qInstallMessageHandler(quietHandler);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER"))
        qputenv("SDL_AUDIODRIVER", "dummy"); // no sound card here
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        // Lives as long as the process; Qt only wants a private folder to exist.
        static QTemporaryDir runtimeDir;
        qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toLocal8Bit());
    }
}

QString sourceDir()
{
    const QString fromEnvironment = qEnvironmentVariable("POTERIN_SOURCE_DIR");
    // A variable that is set but empty counts as unset, so the compiled-in path is used.
    return fromEnvironment.isEmpty() ? QStringLiteral(POTERIN_SOURCE_DIR) : fromEnvironment;
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    // The file also holds process figures after the three averages: "0.50 0.40 0.30 1/200 4321"
    // gives "0.50 0.40 0.30".
    const QList<QByteArray> fields = file.readAll().split(' ');
    if (fields.size() < 3)
        return QStringLiteral("?");
    return QString::fromLatin1(fields[0] + ' ' + fields[1] + ' ' + fields[2]);
}

std::int64_t area(const QRegion &region)
{
    std::int64_t total = 0;
    // The cast comes before the multiplication, so the product is formed in 64 bits.
    for (const QRect &rect : region)
        total += std::int64_t(rect.width()) * rect.height();
    return total;
}

// --- PaintMeter ---------------------------------------------------------------

PaintMeter::PaintMeter(const QWidget *client) : client_(client)
{
    // A filter on the application object sees events before their receivers do, so no widget needs
    // a hook of its own. The application must exist by now.
    QCoreApplication::instance()->installEventFilter(this);
}

PaintMeter::~PaintMeter()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

void PaintMeter::reset()
{
    clientPaints = clientPixels = clientBoxPixels = otherPaints = otherPixels = 0;
    clientRegion = QRegion();
}

bool PaintMeter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Paint)
        return false;
    const QRegion &region = static_cast<QPaintEvent *>(event)->region();
    if (watched == client_) {
        ++clientPaints;
        clientPixels += area(region);
        // Two 10x10 rectangles at (0,0) and (90,0) add 200 to clientPixels but 100 * 10 = 1000
        // here: the gap shows how scattered a repaint was.
        const QRect box = region.boundingRect();
        clientBoxPixels += std::int64_t(box.width()) * box.height();
        // A union, so an area painted twice counts once here but twice in clientPixels.
        clientRegion += region;
    } else {
        ++otherPaints;
        otherPixels += area(region);
    }
    // False lets the event travel on: the meter watches paints and never swallows one.
    return false;
}

// --- DragBenchWindow ------------------------------------------------------------

namespace {

void copyInto(const QTemporaryDir &dir, const QString &fromSource, const QString &name)
{
    const QString source = sourceDir() + QLatin1Char('/') + fromSource;
    if (!QFile::copy(source, dir.filePath(name))) {
        std::fprintf(stderr, "cannot copy %s into the working folder\n", qPrintable(source));
        std::exit(2);
    }
}

} // namespace

DragBenchWindow::DragBenchWindow() : previousDir_(QDir::currentPath())
{
    if (!dir_.isValid()) {
        std::fprintf(stderr, "cannot make a working folder\n");
        std::exit(2);
    }
    for (const char *name : {"kago.bmp", "kagored.bmp", "Tyarin.wav"})
        copyInto(dir_, QStringLiteral("assets/runtime/") + QLatin1String(name),
                 QLatin1String(name));
    copyInto(dir_, QStringLiteral("assets/besttime.txt"), QStringLiteral("besttime.txt"));
    // Comes after the copies, because a relative source directory such as "." would otherwise be
    // looked up inside the new folder.
    QDir::setCurrent(dir_.path());

    try {
        tk::CreateForm(Form1);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "the main window could not be built: %s\n", error.what());
        std::exit(2);
    }
    // form_ now owns the object that the global Form1 also points to.
    form_.reset(Form1);
    Form1->ShowCentered();
    if (!QTest::qWaitForWindowExposed(Form1)) {
        std::fprintf(stderr, "the main window never came on screen\n");
        std::exit(2);
    }
    window_ = Form1->windowHandle();
    // Let the first paint and anything it schedules run its course.
    QTest::qWait(50);
    // Made after the wait, so the paints of start-up are not counted.
    meter_ = std::make_unique<PaintMeter>(Form1->Client);
    pointer_ = QPoint(400, 500);
}

DragBenchWindow::~DragBenchWindow()
{
    if (dragging())
        release();
    meter_.reset();
    form_.reset();
    // form_ has just deleted this object, so the global must not keep pointing at it.
    Form1 = nullptr;
    // Leaves the working folder before dir_, destroyed after this body, removes it.
    QDir::setCurrent(previousDir_);
}

TForm1 &DragBenchWindow::form() const
{
    return *form_;
}

QPoint DragBenchWindow::toWindow(QPoint client) const
{
    // Adds the client area's offset within the form: if it began 20 pixels down, (400,500) would
    // become (400,520).
    return form_->Client->mapTo(form_.get(), client);
}

void DragBenchWindow::startDrag(int apple)
{
    if (dragging())
        release();
    form_->ap[apple]->SetDragMode(tk::TDragMode::dmAutomatic);
    pointer_ = appleRect(apple).center();
    QTest::mousePress(window_, Qt::LeftButton, {}, toWindow(pointer_));
    dragged_ = apple;
    // Checked straight after the press, with no move between: the press alone has to start the
    // drag.
    if (!dragging()) {
        std::fprintf(stderr, "the press on apple %d started no drag\n", apple);
        std::exit(2);
    }
}

void DragBenchWindow::moveTo(QPoint client)
{
    pointer_ = client;
    QTest::mouseMove(window_, toWindow(client)); // processes the events it posts
    QCoreApplication::processEvents(); // and anything those posted in turn
}

void DragBenchWindow::release()
{
    QTest::mouseRelease(window_, Qt::LeftButton, {}, toWindow(pointer_));
    QCoreApplication::processEvents();
}

bool DragBenchWindow::dragging() const
{
    // Asks the client area instead of keeping a flag, so it stays right however the drag ended.
    return form_->Client->DragSource() != nullptr;
}

void DragBenchWindow::dropOnBasket(int apple)
{
    // A drag already running is carried on with the apple it holds.
    if (!dragging())
        startDrag(apple);
    const QRect basket = basketRect();
    moveTo(basket.center() + QPoint(-10, 0));
    moveTo(basket.center());
    release();
    resetApple(apple);
}

void DragBenchWindow::resetApple(int apple)
{
    if (dragging()) {
        // Uses dragged_, since the apple being dragged need not be the one to reset.
        moveTo(appleRect(dragged_).center()); // over the dragged apple itself
        release();
    }
    // Placed after the drag has ended, so these values overwrite whatever the drop changed.
    const game::Place design = game::DesignPlace(apple);
    form_->ap[apple]->SetLeft(design.left);
    form_->ap[apple]->SetTop(design.top);
    form_->ap[apple]->SetVisible(true);
    form_->game.apflag[apple] = 0;
    // The count and its label are set together to keep them in step.
    form_->game.kazu = 0;
    form_->lkazu->SetCaption(QStringLiteral("0"));
    QCoreApplication::processEvents();
}

QRect DragBenchWindow::appleRect(int apple) const
{
    // Read from the control at each call, so it follows the apple wherever it has been moved.
    return form_->ap[apple]->BoundsRect();
}

QRect DragBenchWindow::basketRect() const
{
    return form_->kago->BoundsRect();
}

} // namespace bench
