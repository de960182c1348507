/*
 * Gives widget tests a temporary current directory, a started program, a picture check and
 * automatic answers to modal boxes. File set-up problems abort the whole run through qFatal, while
 * a drawing that differs is a non-fatal failure, so that test goes on. Boxes are answered from a
 * timer, because a modal call blocks the test code that opened it while its event loop still
 * delivers timeouts.
 */
#include "WidgetTestSupport.h"

#include "tests/LookDifference.h"
#include "windows/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>

namespace testing_support {

WorkDir::WorkDir() : previous_(QDir::currentPath())
{
    QDir::setCurrent(dir_.path());
}

WorkDir::~WorkDir()
{
    // Runs before dir_ is destroyed, so the temporary folder is no longer the current directory
    // when it is removed.
    QDir::setCurrent(previous_);
}

void WorkDir::write(const QString &name, const QByteArray &bytes) const
{
    QFile file(dir_.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write the test file %s", qPrintable(name));
}

bool WorkDir::exists(const QString &name) const
{
    return QFileInfo::exists(dir_.filePath(name));
}

void WorkDir::copyRuntimeFile(const QString &name) const
{
    const QString source = QStringLiteral(POTERIN_SOURCE_DIR "/assets/") + name;
    // Only the base name is kept: "runtime/kago.bmp" lands as "kago.bmp" in the folder's root.
    // QFile::copy never overwrites, so copying the same name twice into one folder is fatal.
    if (!QFile::copy(source, dir_.filePath(QFileInfo(name).fileName())))
        qFatal("cannot copy %s", qPrintable(source));
}

void WorkDir::copyRuntimeFiles() const
{
    for (const char *name : {"runtime/kago.bmp", "runtime/kagored.bmp", "runtime/Tyarin.wav"})
        copyRuntimeFile(QString::fromLatin1(name));
}

void expectDrawnAsKept(QWidget &window, const QString &name)
{
    const QImage drawn = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QString keptFile = QStringLiteral(POTERIN_SOURCE_DIR "/tests/looks/%1.png").arg(name);
    const QImage kept(keptFile);
    QImage marked;
    const looks::Difference d = looks::lookDifference(drawn, kept, &marked);
    if (d.none())
        return;
    const QString artifacts = qEnvironmentVariable("POTERIN_LOOK_ARTIFACTS", QStringLiteral("."));
    QDir().mkpath(artifacts);
    drawn.save(QDir(artifacts).filePath(name + QStringLiteral(".png")));
    if (!marked.isNull())
        marked.save(QDir(artifacts).filePath(name + QStringLiteral("-differs.png")));
    ADD_FAILURE() << name.toStdString() << " is drawn otherwise than designed under LANG='"
                  << qEnvironmentVariable("LANG").toStdString() << "': " << looks::describe(d)
                  << " (drawing kept in " << artifacts.toStdString() << ")";
}

BoxWatcher::BoxWatcher(std::function<void(QWidget *)> answer)
    : answer_(std::move(answer)), timer_(std::make_unique<QTimer>())
{
    timer_->setInterval(5);
    // The lambda captures this; the connection ends with the timer, which the watcher owns.
    QObject::connect(timer_.get(), &QTimer::timeout, [this] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == current_ || !modal->isVisible())
            return;
        // Answer only once the window has the keyboard, as a player would; a
        // window that never gets it is answered after a while all the same.
        if (QApplication::activeWindow() != modal && ++waited_ < 40)
            return;
        waited_ = 0;
        // An answer may run an event loop of its own; this mark keeps later ticks from recording
        // and answering the same window again.
        current_ = modal;
        SeenBox box;
        box.title = modal->windowTitle();
        if (auto *message = qobject_cast<QMessageBox *>(modal)) {
            box.text = message->text();
            box.icon = message->icon();
        }
        box.mainWindowVisible = Form1 && Form1->isVisible();
        seen_.push_back(box);
        if (answer_) {
            answer_(modal);
        } else if (auto *dialog = qobject_cast<QDialog *>(modal)) {
            dialog->accept();
        }
        current_ = nullptr;
    });
    timer_->start();
}

BoxWatcher::~BoxWatcher() = default;

void RunningProgram::SetUp()
{
    dir.copyRuntimeFiles();
    dir.copyRuntimeFile(QStringLiteral("besttime.txt"));
    // The folder became current when dir was constructed. Being declared after dir, windows is
    // destroyed first, while that folder still exists.
    windows = std::make_unique<ProgramWindows>();
    Form1->ShowCentered();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1));
}

} // namespace testing_support
