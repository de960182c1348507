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

#include "windows/AboutBox.h"
#include "windows/MainWindow.h"
#include "windows/NameDialog.h"
#include "windows/ProgramWindows.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using testing_support::expectDrawnAsKept;

class Looks : public testing_support::RunningProgram { };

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
