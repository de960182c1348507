// The three windows look as designed under every locale a player may run:
// each is drawn as the picture kept in tests/looks/, pixel for pixel but for
// the rasteriser's antialiasing of edges (the rule and what it catches are in
// tests/LookDifference.h, which the desktop tier shares). CTest runs
// these under a Japanese locale, C.UTF-8 and no LANG at all; a Japanese locale
// gives the faces other names and the desktop another default face, which must
// change nothing on the screen.
//
// A window that differs is written, with a picture of where it differs, to
// the folder named by POTERIN_LOOK_ARTIFACTS. After a deliberate change of the
// design, check those pictures by eye and copy them over the kept ones.

#include "WidgetTestSupport.h"

#include "tests/LookDifference.h"

#include "windows/AboutBox.h"
#include "windows/MainWindow.h"
#include "windows/NameDialog.h"
#include "windows/ProgramWindows.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

class Looks : public testing_support::RunningProgram {
protected:
    void SetUp() override
    {
        RunningProgram::SetUp();
        if (HasFatalFailure())
            return;
    }

    /// Compares a window's drawing with the kept picture of that name; on a
    /// difference, keeps the drawing and the marked picture as artifacts.
    void expectDrawnAsKept(QWidget &window, const QString &name)
    {
        const QImage drawn = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QString keptFile = QStringLiteral(POTERIN_SOURCE_DIR "/tests/looks/%1.png").arg(name);
        const QImage kept(keptFile);
        QImage marked;
        const looks::Difference d = looks::lookDifference(drawn, kept, &marked);
        if (d.none())
            return;
        const QString artifacts =
            qEnvironmentVariable("POTERIN_LOOK_ARTIFACTS", QStringLiteral("."));
        QDir().mkpath(artifacts);
        drawn.save(QDir(artifacts).filePath(name + QStringLiteral(".png")));
        if (!marked.isNull())
            marked.save(QDir(artifacts).filePath(name + QStringLiteral("-differs.png")));
        ADD_FAILURE() << name.toStdString() << " is drawn otherwise than designed under LANG='"
                      << qEnvironmentVariable("LANG").toStdString() << "': " << looks::describe(d)
                      << " (drawing kept in " << artifacts.toStdString() << ")";
    }
};

TEST_F(Looks, MainWindowWithItsMenuBar)
{
    // Active, as a player sees it at the start: おしまい shows the focus.
    Form1->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
    expectDrawnAsKept(*Form1, QStringLiteral("main-window"));
}

// The dialogs as they come up in front of the player: active, the focus in the
// name field (its cursor shown steadily) or on OK.
TEST_F(Looks, NameDialogAsItComesUp)
{
    QApplication::setCursorFlashTime(0);
    Dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Dlg));
    expectDrawnAsKept(*Dlg, QStringLiteral("name-dialog"));
    // The field's own face, with a name in it.
    Dlg->Edit1->setText(QStringLiteral("りんごちゃん"));
    expectDrawnAsKept(*Dlg->Edit1, QStringLiteral("name-field"));
    Dlg->hide();
}

TEST_F(Looks, AboutBoxAsItComesUp)
{
    AboutBox->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(AboutBox));
    expectDrawnAsKept(*AboutBox, QStringLiteral("about-box"));
    AboutBox->hide();
}

} // namespace
