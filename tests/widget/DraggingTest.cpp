// Dragging apples on the real main window with mouse and key events.

#include "WidgetTestSupport.h"
#include "tests/TestSupport.h"

#include "toolkit/ErrorBoxes.h"
#include "record/RecordKeeper.h"
#include "windows/MainWindow.h"
#include "windows/NameDialog.h"
#include "windows/PracticeRecord.h"
#include "windows/ProgramWindows.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using testing_support::BoxWatcher;

namespace {

// Runs the game's real window and sends presses, moves and releases to its QWindow, so that Qt
// itself picks the widget that gets them. Points are therefore in window coordinates; at() and
// centreOf() convert from the client area, in which the controls give their places.
class Dragging : public testing_support::RunningProgram {
protected:
    void SetUp() override
    {
        RunningProgram::SetUp();
        // A fatal failure inside the base SetUp() only returns from that function, so it has to be
        // asked for here before Form1 is used.
        if (HasFatalFailure())
            return;
        window = Form1->windowHandle();
        // Relative names, as the game itself uses: the working directory must already be the one
        // with the pictures. These copies are what the tests compare the basket with.
        normal = QImage(QStringLiteral("kago.bmp"));
        highlight = QImage(QStringLiteral("kagored.bmp"));
        ASSERT_FALSE(normal.isNull());
        ASSERT_NE(normal, highlight);
    }
    /// A point of the client area in window coordinates.
    QPoint at(int x, int y) const { return Form1->Client->mapTo(Form1, QPoint(x, y)); }
    QPoint centreOf(const tk::TGraphicControl *control) const
    {
        // Integer division: an apple 65 wide has its centre 32 from its left edge.
        return at(control->Left() + control->Width() / 2, control->Top() + control->Height() / 2);
    }
    void press(QPoint p, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mousePress(window, button, {}, p);
    }
    void moveTo(QPoint p) { QTest::mouseMove(window, p); }
    void release(QPoint p, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseRelease(window, button, {}, p);
    }
    // Makes one apple draggable without the countdown, for tests of a single drag outside a
    // running game.
    void makeDraggable(int n) { Form1->ap[n]->SetDragMode(tk::TDragMode::dmAutomatic); }
    /// Clicks はじめ, runs the countdown and drops the twenty apples in the
    /// basket: the game finishes.
    void playToTheFinish()
    {
        QTest::mouseClick(Form1->hajime1, Qt::LeftButton);
        // Calls the countdown's handler directly, so the five ticks take no seconds of real time.
        for (int tick = 0; tick < 5; ++tick)
            Form1->game.hajimetimerTimer();
        // Has to follow the countdown, which sets this timer to 200 ms at its end and would start
        // the blinking again.
        Form1->Timer0.SetInterval(0); // no blinking, so every press finds its apple
        for (int n = 1; n <= 20; ++n) {
            press(centreOf(Form1->ap[n]));
            moveTo(centreOf(Form1->kago));
            release(centreOf(Form1->kago));
        }
    }
    static QStringList tableNames()
    {
        QStringList names;
        // Ranks count from 1, and so do the label arrays.
        for (int rank = 1; rank <= besttimes::kRanks; ++rank)
            names << Form1->name[rank]->Caption();
        return names;
    }

    QWindow *window = nullptr;
    QImage normal;
    QImage highlight;
};

TEST_F(Dragging, PickingUpAnAppleStartsTheRestingSoundDeviceBeforeTheDrop)
{
    // A chime played to its end, and the device put to rest soon after.
    Form1->MP1.SetRestDelay(50);
    Form1->MP1.Play();
    // The 10000 is the longest wait, not a delay: the wait ends as soon as the device is at rest.
    ASSERT_TRUE(QTest::qWaitFor([] { return !Form1->MP1.DeviceRunning(); }, 10000));
    // Long enough that it does not rest again during the test.
    Form1->MP1.SetRestDelay(600000);
    makeDraggable(1);
    press(centreOf(Form1->ap[1]));
    // The device starts on a thread of its own while the apple is carried.
    EXPECT_TRUE(QTest::qWaitFor([] { return Form1->MP1.DeviceRunning(); }, 10000))
        << "the apple is carried while the device rests";
    // A running device is not yet a sound: the chime belongs to the drop, checked below.
    EXPECT_FALSE(Form1->MP1.IsPlaying());
    moveTo(centreOf(Form1->kago));
    release(centreOf(Form1->kago));
    EXPECT_EQ(Form1->game.kazu, 1);
    EXPECT_TRUE(Form1->MP1.IsPlaying());
}

TEST_F(Dragging, AnAppleDroppedOnTheBasketGoesHomeHiddenAndCounts)
{
    makeDraggable(1);
    press(centreOf(Form1->ap[1]));
    EXPECT_EQ(Form1->game.apflag[1], 1) << "taken from the press on";
    // A stop away from the basket first, so that the next move enters the basket from outside.
    moveTo(at(700, 500));
    moveTo(centreOf(Form1->kago));
    EXPECT_EQ(Form1->kago->Picture(), highlight);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
    release(centreOf(Form1->kago));

    // The apple is back at its home place though hidden, so it shows up there when it is made
    // visible again.
    EXPECT_EQ(Form1->ap[1]->BoundsRect(), QRect(96, 88, 65, 65));
    EXPECT_FALSE(Form1->ap[1]->Visible());
    EXPECT_EQ(Form1->game.kazu, 1);
    EXPECT_EQ(Form1->lkazu->Caption(), QStringLiteral("1"));
    EXPECT_EQ(Form1->game.apflag[1], 0);
    EXPECT_EQ(Form1->kago->Picture(), normal);
    // Override cursors are stacked in Qt; a null pointer here means that each one set during the
    // drag was taken off again.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the drag cursor is gone";
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

TEST_F(Dragging, TheAppleFollowsThePointerAndARelease_OnItselfSendsItHome)
{
    makeDraggable(5);
    // A press at 10, 20 inside ap5 centres it there at once.
    press(at(512 + 10, 64 + 20));
    // The pointer is at 522, 84 and half of 65 is 32, so the corner goes to 490, 52. The move to
    // 530, 60 below gives 498, 28 in the same way.
    EXPECT_EQ(Form1->ap[5]->BoundsRect(), QRect(490, 52, 65, 65));
    moveTo(at(530, 60));
    EXPECT_EQ(Form1->ap[5]->BoundsRect(), QRect(498, 28, 65, 65));
    release(at(530, 60));
    // Home is not where the apple lay before the press: it started with its top at 64 and comes
    // back to 88.
    EXPECT_EQ(Form1->ap[5]->BoundsRect(), QRect(512, 88, 65, 65));
    EXPECT_TRUE(Form1->ap[5]->Visible());
    EXPECT_EQ(Form1->game.kazu, 0);
    EXPECT_EQ(Form1->game.apflag[5], 0);
}

TEST_F(Dragging, EscapeOverTheBasketLeavesTheAppleTakenAndTheBasketLit)
{
    makeDraggable(2);
    press(centreOf(Form1->ap[2]));
    moveTo(at(700, 500));
    moveTo(at(780, 520));
    // Escape ends the drag without a drop: nothing is counted, the apple does not go home, and its
    // flag stays 1, unlike after a release on the apple itself.
    QTest::keyClick(Form1->Client, Qt::Key_Escape);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_EQ(Form1->game.apflag[2], 1);
    EXPECT_EQ(Form1->game.kazu, 0);
    EXPECT_TRUE(Form1->ap[2]->Visible());
    // QRect::center() of a 65 by 65 rectangle is 32 from its corner, so this is the point the
    // pointer last moved to.
    EXPECT_EQ(Form1->ap[2]->BoundsRect().center(), QPoint(780, 520));
    EXPECT_EQ(Form1->kago->Picture(), highlight);
}

TEST_F(Dragging, OverALabelTheAppleStallsAndTheCursorRefuses)
{
    makeDraggable(1);
    press(centreOf(Form1->ap[1]));
    const QRect before = Form1->ap[1]->BoundsRect();
    moveTo(at(100, 40)); // over elapLabel, which lies above ap1
    EXPECT_EQ(Form1->ap[1]->BoundsRect(), before);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ForbiddenCursor);
    // No control accepts the drop here, so the apple is neither counted nor sent home and stays
    // where it stalled.
    release(at(100, 40));
    EXPECT_EQ(Form1->game.apflag[1], 1) << "released over a refusing control: still taken";
    EXPECT_EQ(Form1->ap[1]->BoundsRect(), before);
}

TEST_F(Dragging, PressesOutsidePlayBringTheAppleThenTheBasketToTheFront)
{
    press(centreOf(Form1->ap[3])); // not draggable: the press reaches OnMouseDown
    release(centreOf(Form1->ap[3]));
    // The last control in the order is the front one: the apple is raised first and the basket
    // after it, so the basket covers the apple.
    const auto &order = Form1->Client->StackingOrder();
    ASSERT_GE(order.size(), 2U);
    EXPECT_EQ(order[order.size() - 2], Form1->ap[3]);
    EXPECT_EQ(order.back(), Form1->kago);
    EXPECT_EQ(Form1->ap[3]->BoundsRect(), QRect(304, 64, 65, 65)) << "no drag started";

    makeDraggable(4); // a right press during play does the same
    press(centreOf(Form1->ap[4]), Qt::RightButton);
    release(centreOf(Form1->ap[4]), Qt::RightButton);
    EXPECT_EQ(Form1->Client->StackingOrder()[order.size() - 2], Form1->ap[4]);
    // The flag stays 0 because a right press starts no drag, even on an apple that is draggable.
    EXPECT_EQ(Form1->game.apflag[4], 0);
}

TEST_F(Dragging, ABadHighlightPictureShowsTheErrorAndTheGameGoesOn)
{
    // Written after SetUp() has read the good picture. The basket loads the file only when the
    // apple comes over it, so the error appears in the middle of the drag.
    dir.write(QStringLiteral("kagored.bmp"), "this is no picture\n");
    makeDraggable(1);
    // Has to exist before the moves: the error box opens inside the move over the basket.
    BoxWatcher watcher;
    press(centreOf(Form1->ap[1]));
    moveTo(at(700, 500));
    moveTo(centreOf(Form1->kago));
    ASSERT_EQ(watcher.seen().size(), 1U);
    EXPECT_EQ(watcher.seen()[0].text, QStringLiteral("ビットマップイメージが不正です."));
    EXPECT_EQ(watcher.seen()[0].title, tk::applicationTitle());
    EXPECT_EQ(Form1->kago->Picture(), normal) << "the basket keeps its picture";
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr) << "the error box ended the drag";
    // The apple was moved before the load failed; it is still taken and can be
    // dragged again.
    EXPECT_EQ(Form1->game.apflag[1], 1);
    EXPECT_TRUE(Form1->isVisible());
}

TEST_F(Dragging, ABasketPictureOfAnotherSizeResizesTheBasketFromItsCorner)
{
    // An indexed picture of 120 by 40, against the 89 by 150 of the normal one: wider and lower,
    // so both directions of the resize are seen.
    QImage wide(120, 40, QImage::Format_Indexed8);
    wide.setColorCount(256);
    for (int i = 0; i < 256; ++i)
        wide.setColor(i, qRgb(i, 0, 0));
    wide.fill(200);
    ASSERT_TRUE(wide.save(QStringLiteral("kagored.bmp"), "BMP"));
    makeDraggable(1);
    press(centreOf(Form1->ap[1]));
    moveTo(at(700, 500));
    moveTo(centreOf(Form1->kago));
    EXPECT_EQ(Form1->kago->BoundsRect(), QRect(744, 459, 120, 40));
    // The basket now ends at y 498, while the pointer was left at its old centre, 788, 534, below
    // it. The release has to come inside the smaller rectangle to count as a drop on the basket.
    moveTo(at(750, 470));
    release(at(750, 470));
    // The drop puts the normal picture back, and its size comes back with it, from the same
    // corner.
    EXPECT_EQ(Form1->kago->BoundsRect(), QRect(744, 459, 89, 150));
}

// A child presses Space or Enter during play. The start button it clicked has
// been disabled; the focus must not have passed to リセット, or the key would
// reset the game.
TEST_F(Dragging, KeysDuringPlayReachNoButtonUntilTabFocusesOneAgain)
{
    // Without an active window QApplication::focusWidget() is null and the focus checks below
    // would mean nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
    QTest::mouseClick(Form1->hajime1, Qt::LeftButton);
    ASSERT_FALSE(Form1->hajime1->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), Form1)
        << "the disabled button gave the focus to the window, not to a control";
    EXPECT_EQ(QApplication::focusWindow(), window) << "the window keeps the focus";
    for (int tick = 0; tick < 5; ++tick)
        Form1->game.hajimetimerTimer();
    Form1->Timer0.SetInterval(0); // no blinking, so every press finds its apple
    for (int n = 1; n <= 2; ++n) {
        press(centreOf(Form1->ap[n]));
        moveTo(centreOf(Form1->kago));
        release(centreOf(Form1->kago));
    }
    ASSERT_EQ(Form1->game.kazu, 2);

    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        // Sent to the window, not to a widget, so the key goes wherever the focus is, as a real
        // key press would.
        QTest::keyClick(window, key);
        EXPECT_EQ(Form1->game.kazu, 2) << "key " << key;
        EXPECT_EQ(Form1->lkazu->Caption(), QStringLiteral("2")) << "key " << key;
        // A reset would stop the stopwatch's timer and clear the count, so both are checked after
        // each key.
        EXPECT_EQ(Form1->game.HITimer.Interval(), 1000U) << "play goes on after key " << key;
        EXPECT_FALSE(Form1->hajime1->isEnabled());
    }

    // Tab walks the tab order again from the window: the first enabled button.
    QTest::keyClick(window, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Form1->osimai);
    QTest::keyClick(window, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Form1->reset) << "the disabled はじめ is passed over";
}

TEST_F(Dragging, AWholeGameOnTheRealWindowEndsWithTheFinalTime)
{
    QTest::mouseClick(Form1->hajime1, Qt::LeftButton);
    EXPECT_TRUE(Form1->cdl->Visible());
    EXPECT_EQ(Form1->cdl->Caption(), QString());
    EXPECT_FALSE(Form1->hajime1->isEnabled());
    EXPECT_EQ(Form1->hajimetimer.Interval(), 1000U);
    for (int tick = 0; tick < 5; ++tick)
        Form1->game.hajimetimerTimer();
    EXPECT_FALSE(Form1->cdl->Visible());
    // An interval of 0 means stopped for these timers, as it does for the blinking one below.
    EXPECT_EQ(Form1->hajimetimer.Interval(), 0U);
    EXPECT_EQ(Form1->game.HITimer.Interval(), 1000U);
    EXPECT_EQ(Form1->Timer0.Interval(), 200U);
    Form1->Timer0.SetInterval(0); // no blinking, so every press finds its apple

    // Faster than every starter time: the name is asked for rank 1.
    QString shownWhileAsking;
    // Runs inside the release of the twentieth apple, while the game waits in the name dialog.
    BoxWatcher watcher([&](QWidget *modal) {
        // Read while the dialog is still open, to show that the new time stands in the table
        // before its name is known.
        shownWhileAsking = Form1->time[1]->Caption();
        EXPECT_EQ(modal, Dlg);
        EXPECT_TRUE(Dlg->Edit1->text().isEmpty());
        QTest::keyClicks(Dlg->Edit1, QStringLiteral("Taro"));
        QTest::keyClick(Dlg->Edit1, Qt::Key_Return);
    });
    for (int n = 1; n <= 20; ++n) {
        press(centreOf(Form1->ap[n]));
        moveTo(at(700, 520));
        moveTo(centreOf(Form1->kago));
        release(centreOf(Form1->kago));
    }
    EXPECT_EQ(Form1->lkazu->Caption(), QStringLiteral("20"));
    // The pattern allows seconds only, so the twenty drags have to be done within a minute.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^0'00\"\\d\\d\\.\\d{3}$"))
                    .match(Form1->elapLabel->Caption())
                    .hasMatch())
        << Form1->elapLabel->Caption().toStdString();
    EXPECT_FALSE(Form1->game.HITimer.Enabled()) << "the stopwatch stopped at the finish";
    ASSERT_EQ(watcher.seen().size(), 1U);
    EXPECT_EQ(shownWhileAsking, Form1->elapLabel->Caption());
    EXPECT_EQ(Form1->name[1]->Caption(), QStringLiteral("Taro"));
    EXPECT_EQ(Form1->name[2]->Caption(), QStringLiteral("りんごちゃん")) << "moved down";
    QFile saved(QStringLiteral("besttime.txt"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // Opened without text mode, so each line keeps the \r of its Windows line end after the split
    // at \n. The entry of rank 1 takes the first three lines: name, time as shown, and
    // milliseconds.
    const QList<QByteArray> lines = saved.readAll().split('\n');
    ASSERT_GE(lines.size(), 15);
    EXPECT_EQ(lines[0], QByteArray("Taro\r"));
    EXPECT_EQ(lines[1], Form1->elapLabel->Caption().toLatin1() + '\r');
    // The stopwatch has stopped, so ElapsedTime() still gives the value that was saved.
    EXPECT_EQ(lines[2], QByteArray::number(Form1->game.HITimer.ElapsedTime()) + '\r');
    EXPECT_TRUE(Form1->hajime1->isEnabled());
    for (int n = 1; n <= 20; ++n) {
        EXPECT_TRUE(Form1->ap[n]->Visible()) << n;
        EXPECT_EQ(Form1->ap[n]->DragMode(), tk::TDragMode::dmManual) << n;
        // The expected top is asked for each apple's number, because the apples do not all share
        // one home place.
        EXPECT_EQ(Form1->ap[n]->Top(), game::HomePlace(n).top) << n;
    }
}

// Two players in one session, each answering the name dialog by mouse. The
// second must not find the first one's name in the field: OK at once would
// enter it as theirs.
TEST_F(Dragging, TheNameFieldIsEmptyEachTimeANameIsAsked)
{
    const QString first = QStringLiteral("ももこ");
    // The name must not be among the starter names, or the counts below would prove nothing.
    ASSERT_EQ(tableNames().count(first), 0);
    std::vector<std::string> inTheField;
    BoxWatcher watcher([&](QWidget *modal) {
        EXPECT_EQ(modal, Dlg);
        // Recorded before anything is typed, so each entry is what the player finds when the
        // dialog opens.
        inTheField.push_back(Dlg->Edit1->text().toStdString());
        // Only the first showing types a name and checks the focus. The click on OK below moves
        // the focus there, so the second showing need not begin in the field.
        if (inTheField.size() == 1) {
            EXPECT_EQ(modal->focusWidget(), Dlg->Edit1) << "the first showing focuses the field";
            QInputMethodEvent typed;
            typed.setCommitString(first);
            QApplication::sendEvent(Dlg->Edit1, &typed);
        }
        QTest::mouseClick(Dlg->OKBtn, Qt::LeftButton);
    });
    playToTheFinish();
    ASSERT_EQ(watcher.seen().size(), 1U) << "the first finish asks for a name";
    ASSERT_EQ(tableNames().count(first), 1) << "and enters the one typed";
    playToTheFinish();
    // Stops the test here if no second dialog came, since inTheField[1] would then not exist.
    ASSERT_EQ(watcher.seen().size(), 2U) << "the second finish asks again";

    EXPECT_EQ(inTheField[0], "");
    EXPECT_EQ(inTheField[1], "") << "the second player finds the first one's name";
    const QStringList names = tableNames();
    EXPECT_EQ(names.count(first), 1) << "the second OK entered the first name: "
                                     << names.join(QStringLiteral(", ")).toStdString();
    // OK on an empty field still enters the time, with an empty name; none of the starter names is
    // empty, so exactly one is expected.
    EXPECT_EQ(names.count(QString()), 1) << "the second player's name, left empty";
}

// A record file the game cannot use (here a folder under its name) is left as
// it is, the finishes go on as ever, and one box of a run says why, however
// many games finish.
TEST_F(Dragging, ARecordFileThatCannotBeUsedIsToldOnceARun)
{
    // A folder under the file's name makes it impossible to open it as a file. It must be there
    // before the first finish, which hands over the first record.
    ASSERT_TRUE(QDir().mkdir(QString(record::kRecordFile)));
    // Answers the name dialog of each finish. The box about the record is not modal and is looked
    // for separately below.
    BoxWatcher watcher([](QWidget *) { QTest::mouseClick(Dlg->OKBtn, Qt::LeftButton); });
    const auto notKeptBoxes = [] {
        QStringList texts;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            const auto *box = qobject_cast<QMessageBox *>(widget);
            if (box && box->isVisible())
                texts << box->text();
        }
        return texts;
    };
    // Waits until the keeper has answered everything handed to it before.
    const auto keeperDone = [] {
        bool answered = false;
        // A read queued behind the earlier work serves as a marker. Either callback will do, as
        // the folder makes the read itself fail; only the answer counts.
        Form1->practiceRecord_->Keeper()->read([&](const auto &) { answered = true; },
                                               [&](const QString &) { answered = true; });
        return QTest::qWaitFor([&] { return answered; }, 20000);
    };
    playToTheFinish();
    ASSERT_NE(Form1->practiceRecord_->Keeper(), nullptr) << "the finish hands its game to the keeper";
    ASSERT_TRUE(keeperDone());
    // The keeper's answer and the box need not come at the same moment, so the box is waited for
    // as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return notKeptBoxes().size() == 1; }, 5000))
        << "the first game that could not be kept is told";
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMessageBox *>(widget) && widget->isVisible())
            EXPECT_EQ(widget->windowModality(), Qt::NonModal) << "the box holds up the next game";
    }
    const QString told = notKeptBoxes().value(0);
    EXPECT_TRUE(told.startsWith(QStringLiteral("練習の記録を残せませんでした"))) << told.toStdString();
    playToTheFinish();
    ASSERT_TRUE(keeperDone());
    EXPECT_EQ(notKeptBoxes().size(), 1) << "the second game that could not be kept is told again";
    // Two dialogs for two games: the failure to keep the record disturbs neither the ranking nor
    // the next game.
    EXPECT_EQ(watcher.seen().size(), 2U) << "both finishes ranked their times as ever";
    EXPECT_TRUE(QFileInfo(QString(record::kRecordFile)).isDir()) << "the folder is left as it was";
}

} // namespace
