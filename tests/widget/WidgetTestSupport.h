// Helpers for the widget tests: a private working directory, the running
// program's windows, and a way to read and answer the modal boxes that the
// code under test opens.
#pragma once

#include "windows/ProgramWindows.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QMessageBox>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace testing_support {

/// Makes a fresh temporary folder the current directory for one test.
class WorkDir {
public:
    WorkDir();
    ~WorkDir();
    QString path() const { return dir_.path(); }
    void write(const QString &name, const QByteArray &bytes) const;
    bool exists(const QString &name) const;
    /// Copies a file from the source tree's assets folder.
    void copyRuntimeFile(const QString &name) const;
    /// Copies the basket pictures and the drop sound the program needs to run.
    void copyRuntimeFiles() const;

private:
    QTemporaryDir dir_;
    QString previous_;
};

/// The program as its start-up leaves it: its runtime files and best times in
/// a working folder of its own, its windows built, the main window centred,
/// shown and exposed.
class RunningProgram : public ::testing::Test {
protected:
    void SetUp() override;

    WorkDir dir;
    std::unique_ptr<ProgramWindows> windows;
};

/// Compares a window's drawing with the picture of that name kept in
/// tests/looks/, by the looks' rule (tests/LookDifference.h); on a difference
/// it fails the test and keeps the drawing and the marked picture in the
/// folder named by POTERIN_LOOK_ARTIFACTS.
void expectDrawnAsKept(QWidget &window, const QString &name);

/// What a modal window showed when it came up.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool mainWindowVisible = false;
};

/// Watches for modal windows while it lives: each one that comes up is recorded
/// and then handled by `answer` (by default it is accepted).
class BoxWatcher {
public:
    explicit BoxWatcher(std::function<void(QWidget *)> answer = {});
    ~BoxWatcher();
    const std::vector<SeenBox> &seen() const { return seen_; }

private:
    std::vector<SeenBox> seen_;
    std::function<void(QWidget *)> answer_;
    std::unique_ptr<QTimer> timer_;
    QWidget *current_ = nullptr;
    int waited_ = 0;
};

} // namespace testing_support
