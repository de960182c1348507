// The main window as the program builds it: start-up order, design, menu,
// keyboard and the ways it closes.

#include "WidgetTestSupport.h"
#include "tests/TestSupport.h"

#include "toolkit/ErrorBoxes.h"
#include "windows/AboutBox.h"
#include "windows/MainWindow.h"
#include "windows/NameDialog.h"
#include "windows/ProgramWindows.h"

#include <QApplication>
#include <QFontInfo>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>

#include <memory>
#include <string>
#include <tuple>

using testing_support::BoxWatcher;
using testing_support::WorkDir;

namespace {

// The windows built as the program's start-up builds them.
using Windows = ProgramWindows;

using MainWindow = testing_support::RunningProgram;

// Keeps the order of the list it is given, so comparing the result with an expected vector checks
// at once that no control is missing, added or moved.
std::vector<QString> names(const std::vector<tk::TGraphicControl *> &controls)
{
    std::vector<QString> result;
    for (const tk::TGraphicControl *control : controls)
        result.push_back(control->Name());
    return result;
}

// The client area and the menu bar are both placed in the main window's coordinates, so their
// geometries can be compared directly.
TEST_F(MainWindow, HasItsCaptionAndAClientAreaOf842By615BelowTheMenuBar)
{
    EXPECT_EQ(Form1->windowTitle(), QStringLiteral("ぽてりん＜Ver　1.00＞"));
    EXPECT_EQ(Form1->Client->size(), QSize(842, 615));
    EXPECT_GE(Form1->Client->geometry().top(), Form1->menuBar()->geometry().bottom());
    const Qt::WindowFlags flags = Form1->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
}

TEST_F(MainWindow, IsCentredOnTheScreen)
{
    // A screen smaller than the window keeps the title bar on the screen.
    // The frame is not known before the window is shown: the window itself is centred.
    // Its gaps to opposite edges differ by a pixel at most, or it stands at 0.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Covers the whole window, menu bar included, not just the 842 by 615 client area.
    const QRect window(Form1->pos(), Form1->size());
    // Takes the gaps before and after the window along one axis. On a screen 1920 wide, a window
    // 842 wide at 539 has 539 on both sides and passes. On one 800 wide it stands at 0 with a gap
    // of 799 - 841 = -42 behind it, which passes too. Standing at 0 with room to spare fails.
    const auto centredOrAtZero = [](int before, int after) {
        return before == 0 ? after <= 0 : std::abs(before - after) <= 1;
    };
    EXPECT_TRUE(centredOrAtZero(window.left() - screen.left(), screen.right() - window.right()))
        << window.left() << " in " << screen.width();
    EXPECT_TRUE(centredOrAtZero(window.top() - screen.top(), screen.bottom() - window.bottom()))
        << window.top() << " in " << screen.height();
}

TEST_F(MainWindow, GraphicControlsStandInDesignOrderAtTheirDesignPlaces)
{
    // The numbering is not one unbroken run: elapLabel stands between ap10 and ap11, so the apples
    // are added in two loops.
    std::vector<QString> expected{QStringLiteral("Image1"), QStringLiteral("Label1"),
                                  QStringLiteral("lkazu"), QStringLiteral("Label2")};
    for (int n = 1; n <= 10; ++n)
        expected.push_back(QStringLiteral("ap%1").arg(n));
    expected.push_back(QStringLiteral("elapLabel"));
    for (int n = 11; n <= 20; ++n)
        expected.push_back(QStringLiteral("ap%1").arg(n));
    for (const char *name : {"kago", "Label6", "cdl"})
        expected.push_back(QString::fromLatin1(name));
    EXPECT_EQ(names(Form1->Client->StackingOrder()), expected);

    // Bounds are x, y, width and height in client coordinates.
    struct Place {
        tk::TGraphicControl *control;
        QRect bounds;
        bool visible;
    };
    // cdl has its full design bounds although it starts hidden, so place and visibility are
    // checked separately.
    const Place fixed[] = {
        {Form1->Image1, {8, 0, 825, 609}, true},   {Form1->lkazu, {256, 472, 65, 57}, true},
        {Form1->Label2, {304, 520, 25, 25}, true}, {Form1->elapLabel, {24, 24, 217, 35}, true},
        {Form1->kago, {744, 459, 89, 150}, true},  {Form1->cdl, {232, 72, 345, 377}, false},
    };
    for (const Place &p : fixed) {
        EXPECT_EQ(p.control->BoundsRect(), p.bounds) << p.control->Name().toStdString();
        EXPECT_EQ(p.control->Visible(), p.visible) << p.control->Name().toStdString();
    }
    // Top left corners in rows of 6, 7, 5 and 2, twenty in all. The array counts from 0 and ap
    // from 1, hence apples[n - 1] below: ap[7] is the first of the second row, at 48, 176.
    const QPoint apples[] = {{96, 64},   {200, 64},  {304, 64},  {408, 64},  {512, 64},
                             {616, 64},  {48, 176},  {152, 176}, {256, 176}, {360, 176},
                             {464, 176}, {568, 176}, {672, 176}, {120, 280}, {240, 280},
                             {360, 280}, {480, 280}, {600, 280}, {304, 376}, {424, 376}};
    for (int n = 1; n <= 20; ++n) {
        EXPECT_EQ(Form1->ap[n]->BoundsRect(), QRect(apples[n - 1], QSize(65, 65))) << n;
        // Without stretching, the 97 by 102 picture would not fit the 65 by 65 square.
        EXPECT_TRUE(Form1->ap[n]->Stretch());
        EXPECT_TRUE(Form1->ap[n]->Visible());
    }
    // Self-sizing labels keep their design corner.
    EXPECT_EQ(Form1->Label1->BoundsRect().topLeft(), QPoint(248, 456));
    // Only the corner is compared, because the size of such a label follows its text and font.
    EXPECT_EQ(Form1->Label6->BoundsRect().topLeft(), QPoint(16, 8));
}

TEST_F(MainWindow, ApplesShowNinePicturesInTurn)
{
    for (int n = 1; n <= 20; ++n) {
        // Maps an apple to the first one with the same picture: 9 gives 9, 10 gives 1 and 20 gives
        // 19 % 9 + 1 = 2.
        const int same = (n - 1) % 9 + 1;
        EXPECT_EQ(Form1->ap[n]->Picture(), Form1->ap[same]->Picture()) << n;
        EXPECT_EQ(Form1->ap[n]->Picture().size(), QSize(97, 102));
    }
    // Compares each pair of the first nine once. Without this, twenty copies of a single picture
    // would pass the loop above.
    for (int a = 1; a <= 9; ++a)
        for (int b = a + 1; b <= 9; ++b)
            EXPECT_NE(Form1->ap[a]->Picture(), Form1->ap[b]->Picture()) << a << " " << b;
    EXPECT_EQ(Form1->Image1->Picture().size(), QSize(642, 472));
    EXPECT_EQ(Form1->kago->Picture().size(), QSize(89, 150));
}

TEST_F(MainWindow, WindowedControlsTakeTheirPlacesAboveThePicturesInTabOrder)
{
    // The caption is null for a widget that is not a button, and the loop below relies on that
    // before it casts.
    struct Place {
        QWidget *widget;
        QRect bounds;
        bool visible;
        const char *caption;
    };
    const Place places[] = {
        {Form1->osimai, {752, 72, 75, 25}, true, "おしまい"},
        {Form1->hajime, {752, 136, 73, 25}, false, "隠れはじめ"},
        {Form1->Panel1, {24, 360, 201, 241}, true, nullptr},
        {Form1->hajime1, {752, 8, 75, 25}, true, "はじめ"},
        {Form1->reset, {752, 40, 75, 25}, true, "リセット"},
    };
    for (const Place &p : places) {
        EXPECT_EQ(p.widget->geometry(), p.bounds);
        // With Client as the parent, the geometry just compared is in client coordinates, like
        // that of the graphic controls.
        EXPECT_EQ(p.widget->parentWidget(), Form1->Client);
        // isVisible() is true only when the ancestors are shown as well, so this needs the main
        // window on the screen already.
        EXPECT_EQ(p.widget->isVisible(), p.visible);
        if (p.caption) {
            // The cast is unchecked: an entry may have a caption only if its widget really is a
            // QPushButton.
            EXPECT_EQ(static_cast<QPushButton *>(p.widget)->text(), QString::fromUtf8(p.caption));
        }
    }
    EXPECT_EQ(QApplication::focusWidget(), Form1->osimai);
    // Qt's focus chain also holds widgets that are hidden or take no focus, so being next means
    // that nothing at all stands between the two.
    EXPECT_EQ(Form1->osimai->nextInFocusChain(), Form1->hajime1);
    EXPECT_EQ(Form1->hajime1->nextInFocusChain(), Form1->reset);
    EXPECT_EQ(Form1->Panel1->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(Form1->Panel1->Color(), QColor(Qt::black));
}

TEST_F(MainWindow, PaintsTheTreeTheBasketTheBlackPanelAndTheCount)
{
    // The points below are read without scaling by the device pixel ratio, so they fit a grab at
    // ratio 1.
    const QImage shot = Form1->Client->grab().toImage();
    EXPECT_EQ(shot.pixelColor(24 + 100, 360 + 235), QColor(Qt::black)) << "panel";
    EXPECT_EQ(shot.pixelColor(24, 360), QColor(Qt::white)) << "raised bevel";
    // The panel is 201 by 241, so offset 200, 240 is its last pixel, the bottom right corner, just
    // as 24, 360 is its first.
    EXPECT_EQ(shot.pixelColor(24 + 200, 360 + 240), QColor(0x80, 0x80, 0x80)) << "bevel shadow";
    EXPECT_EQ(shot.pixelColor(258, 474), QColor(Qt::white)) << "count label background";
    // Counts pure red pixels over the whole label rather than testing one point, so the check does
    // not hang on the exact shape of the digit. Blended edge pixels are not counted.
    int red = 0;
    for (int x = 256; x < 256 + 65; ++x)
        for (int y = 472; y < 472 + 57; ++y)
            red += shot.pixelColor(x, y) == QColor(Qt::red);
    EXPECT_GT(red, 30) << "the red 0 of the count";
    // Image1 begins at x = 8, so at x = 2 the client area's own colour shows.
    EXPECT_EQ(shot.pixelColor(2, 300), Form1->Client->Color()) << "left of the tree";
}

TEST_F(MainWindow, BestTimeLabelsHaveTheirPlacesColoursAndTheStarterTable)
{
    // Label places in this test are relative to Panel1, not to the client area.
    const std::vector<QString> panelOrder = names(Form1->Panel1->StackingOrder());
    const std::vector<QString> expected{"Label3", "Label4", "name1",  "time1", "Label5",  "name2",
                                        "name3",  "time2",  "Label9", "time3", "Label11", "Label12",
                                        "name4",  "time4",  "name5",  "time5", "elap1",   "elap2",
                                        "elap3",  "elap4",  "elap5"};
    EXPECT_EQ(panelOrder, expected);
    const QRect fixedNames[] = {{56, 32, 120, 15}, {56, 72, 120, 15}, {56, 112, 120, 15}};
    for (int r = 1; r <= 3; ++r)
        EXPECT_EQ(Form1->name[r]->BoundsRect(), fixedNames[r - 1]);
    for (int r = 1; r <= 5; ++r) {
        EXPECT_FALSE(Form1->elap[r]->Visible());
        // One row each 40 pixels: y is 64 for the first and 224 for the fifth, which ends at 236,
        // inside the panel's height of 241.
        EXPECT_EQ(Form1->elap[r]->BoundsRect(), QRect(8, 24 + 40 * r, 57, 12));
        EXPECT_FALSE(Form1->name[r]->Caption().isEmpty());
        EXPECT_TRUE(Form1->time[r]->Caption().startsWith(QStringLiteral("0'0"))) << r;
        bool number = false;
        // Only the success flag matters here. An empty or non-numeric caption leaves it false, so
        // each hidden label must hold a whole number from the start.
        Form1->elap[r]->Caption().toUInt(&number);
        EXPECT_TRUE(number) << r;
    }
    EXPECT_EQ(Form1->name[1]->FontColor(), QColor(Qt::yellow));
    EXPECT_EQ(Form1->time[2]->FontColor(), QColor(0xC0, 0xC0, 0xC0));
    EXPECT_EQ(Form1->name[3]->FontColor(), QColor(Qt::red));
    EXPECT_EQ(Form1->time[5]->FontColor(), QColor(0x00, 0xFF, 0x00));
    // name4 and name5 size themselves; name1 .. name3 are fixed.
    EXPECT_TRUE(Form1->name[4]->AutoSize());
    EXPECT_FALSE(Form1->name[1]->AutoSize());
}

TEST_F(MainWindow, DesignFacesResolveToInstalledJapaneseFaces)
{
    struct Face {
        const tk::TLabel *label;
        QString family;
    };
    const Face faces[] = {
        {Form1->Label6, QStringLiteral("IPAGothic")},
        {Form1->name[1], QStringLiteral("IPAGothic")},
        {Form1->elapLabel, QStringLiteral("IPAPGothic")},
        {Form1->name[4], QStringLiteral("IPAPGothic")},
        {Form1->lkazu, QStringLiteral("Noto Sans CJK JP")},
    };
    // Compared by the name Qt lists each face under, which is Japanese under a
    // Japanese locale.
    const auto listed = [](const QString &face) { return QFontInfo(QFont(face)).family(); };
    for (const Face &f : faces)
        EXPECT_EQ(QFontInfo(f.label->Font()).family(), listed(f.family))
            << f.label->Name().toStdString();
    // QFontInfo reports the font actually found, not the one asked for, so this fails if a lighter
    // weight was put in its place.
    EXPECT_EQ(QFontInfo(Form1->lkazu->Font()).weight(), QFont::Black);
    EXPECT_EQ(QFontInfo(Form1->osimai->font()).family(), listed(QStringLiteral("IPAPGothic")));
    EXPECT_EQ(QFontInfo(Form1->menuBar()->font()).family(), listed(QStringLiteral("IPAPGothic")));
    EXPECT_EQ(QFontInfo(QApplication::font()).family(), listed(QStringLiteral("IPAPGothic")))
        << "the default face of controls is the windows' face, whatever the desktop's is";
    // pixelSize() is -1 for a font set in points, so this also shows that the size is given in
    // pixels and does not follow the screen's resolution.
    EXPECT_EQ(Form1->lkazu->Font().pixelSize(), 48);
}

TEST_F(MainWindow, MenuHasItsItemsInOrderWithoutShortcuts)
{
    const QList<QAction *> bar = Form1->menuBar()->actions();
    // An assertion, not an expectation, because the lines below index both entries.
    ASSERT_EQ(bar.size(), 2);
    EXPECT_EQ(bar[0]->text(), QStringLiteral("ぽてりん"));
    EXPECT_EQ(bar[1]->text(), QStringLiteral("バージョン情報"));
    QStringList items;
    for (QAction *item : bar[0]->menu()->actions())
        items << item->text();
    // 練習の記録 goes beyond the design, above おしまい.
    EXPECT_EQ(items, (QStringList{"はじめ", "リセット", "練習の記録", "おしまい"}));
    ASSERT_EQ(bar[1]->menu()->actions().size(), 1);
    // The same action object, not merely one with the same text, so triggering About2 in other
    // tests is what choosing the menu item does.
    EXPECT_EQ(bar[1]->menu()->actions()[0], Form1->About2);
    for (QAction *item : {Form1->N2, Form1->N3, Form1->Kiroku, Form1->N4, Form1->About2})
        EXPECT_TRUE(item->shortcut().isEmpty());
}

TEST_F(MainWindow, MenuItemsClickTheirButtonsEvenWhenDisabled)
{
    int starts = 0;
    int resets = 0;
    // Replaces the real handlers with counters, so no game starts. The lambdas refer to locals of
    // this test and must not run once it has returned.
    Form1->hajime1->OnClick = [&] { ++starts; };
    Form1->reset->OnClick = [&] { ++resets; };
    // A disabled button ignores mouse clicks, so the count of 1 below shows that the menu item
    // reaches the handler by another way.
    Form1->hajime1->SetEnabled(false);
    Form1->N2->trigger();
    Form1->N3->trigger();
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(resets, 1);
    Form1->N4->trigger();
    EXPECT_FALSE(Form1->isVisible());
}

TEST_F(MainWindow, AnErrorInAMenuHandlerIsShownAndTheProgramGoesOn)
{
    // The message is thrown without a full stop and the box shows it with one, so the full stop is
    // added on the way to the box.
    Form1->hajime1->OnClick = [] { throw EHITimerError(QStringLiteral("No timer available")); };
    // Must exist before the trigger: a modal box holds up its caller until something closes it.
    BoxWatcher watcher;
    Form1->N2->trigger();
    ASSERT_EQ(watcher.seen().size(), 1U);
    EXPECT_EQ(watcher.seen()[0].text, QStringLiteral("No timer available."));
    EXPECT_TRUE(Form1->isVisible());
}

// One way of closing the window. The label becomes part of the test's name, and PrintTo is the
// hook GoogleTest looks up to print the case, since a std::function has no readable form.
struct CloseCase {
    const char *label;
    std::function<void()> close;
    friend void PrintTo(const CloseCase &way, std::ostream *out) { *out << way.label; }
};

class Closing : public MainWindow, public ::testing::WithParamInterface<CloseCase> { };

TEST_P(Closing, EndsTheEventLoopWithoutSavingAnything)
{
    // Removed first, so that finding the file at the end can only mean that closing wrote it.
    QFile::remove(QStringLiteral("besttime.txt"));
    // Queued rather than called, so that the window closes inside the running loop. A quit asked
    // for before exec() would not end it.
    QTimer::singleShot(0, GetParam().close);
    QTimer::singleShot(5000, [] { QApplication::exit(99); }); // the loop did not end
    // Leaving in the normal way returns 0. The code 99 comes only from the five second guard, so a
    // hang shows as a failed comparison instead of a stuck test.
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(Form1->isVisible());
    EXPECT_FALSE(dir.exists(QStringLiteral("besttime.txt")));
}

// A countdown or a game in progress is simply abandoned.
class ClosingDuringAGame : public MainWindow, public ::testing::WithParamInterface<int> { };

TEST_P(ClosingDuringAGame, EndsTheEventLoopAtOnceWithoutSaving)
{
    QFile::remove(QStringLiteral("besttime.txt"));
    // Clicks the start button to begin the countdown. The ticks are then made by calling the
    // timer's handler directly, so the test need not wait real seconds.
    QTest::mouseClick(Form1->hajime1, Qt::LeftButton);
    for (int tick = 0; tick < GetParam(); ++tick)
        Form1->game.hajimetimerTimer();
    QTimer::singleShot(0, [] { QTest::mouseClick(Form1->osimai, Qt::LeftButton); });
    QTimer::singleShot(5000, [] { QApplication::exit(99); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(dir.exists(QStringLiteral("besttime.txt")));
}

// Countdown ticks before closing: 0 and 3 during the countdown, 5 in play.
INSTANTIATE_TEST_SUITE_P(Phases, ClosingDuringAGame, ::testing::Values(0, 3, 5),
                         [](const auto &info) {
                             // GoogleTest allows only letters, digits and underscores here, giving
                             // names such as after_3_ticks.
                             return "after_" + std::to_string(info.param) + "_ticks";
                         });

// Return has a case of its own beside Space because QPushButton's autoDefault is off by default
// outside a QDialog.
INSTANTIATE_TEST_SUITE_P(
    Paths, Closing,
    ::testing::Values(
        CloseCase{"button", [] { QTest::mouseClick(Form1->osimai, Qt::LeftButton); }},
        CloseCase{"menu", [] { Form1->N4->trigger(); }},
        CloseCase{"close_box", [] { Form1->close(); }},
        CloseCase{"enter_on_focus", [] { QTest::keyClick(Form1->osimai, Qt::Key_Return); }},
        CloseCase{"space_on_focus", [] { QTest::keyClick(Form1->osimai, Qt::Key_Space); }}),
    [](const auto &info) { return std::string(info.param.label); });

// The start button greys out as it is clicked, so no button has the focus
// until Tab; also after the window was left and activated again, in the
// countdown and in play.
struct ReturnCase {
    const char *label;
    // Takes the focus away from the main window. It is handed a second window already shown, which
    // a case is free to ignore.
    std::function<void(QWidget &other)> leave;
    friend void PrintTo(const ReturnCase &way, std::ostream *out) { *out << way.label; }
};

// Combines the way of leaving with the number of countdown ticks made before it.
class KeysAfterReturning : public MainWindow,
                           public ::testing::WithParamInterface<std::tuple<ReturnCase, int>> { };

TEST_P(KeysAfterReturning, ClickNoButtonAndTabFocusesTheEndButton)
{
    const auto &[way, ticks] = GetParam();
    Form1->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
    QTest::mouseClick(Form1->hajime1, Qt::LeftButton);
    for (int tick = 0; tick < ticks; ++tick)
        Form1->game.hajimetimerTimer();
    // Taken before leaving and compared after the key presses, so that any restart or reset caused
    // by a key shows up.
    const int cdcount = Form1->game.cdcount;
    const quint32 stopwatch = Form1->game.HITimer.Interval();

    // Stays alive to the end of the test, so the main window is activated again while another
    // window is still open.
    QWidget other;
    other.show();
    way.leave(other);
    // A window manager activates the main window again; here the test does.
    Form1->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
    EXPECT_EQ(QApplication::focusWidget(), Form1) << "no control has the focus";
    // Sent to the window, not to a widget, so that Qt passes each key to whatever has the focus,
    // as with a real keyboard. Sending them to a button would miss a focus that had moved to the
    // wrong place.
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter})
        QTest::keyClick(Form1->windowHandle(), key);
    EXPECT_TRUE(Form1->isVisible()) << "a key clicked おしまい";
    EXPECT_EQ(Form1->game.cdcount, cdcount) << "a key restarted the countdown";
    // The fifth tick stops the countdown timer, so its interval is 0 in play and still 1000 after
    // 0 or 3 ticks.
    EXPECT_EQ(Form1->hajimetimer.Interval(), ticks < 5 ? 1000U : 0U);
    EXPECT_EQ(Form1->game.HITimer.Interval(), stopwatch) << "a key reset the game";

    QTest::keyClick(Form1->windowHandle(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Form1->osimai);
}

// ASSERT macros need a function returning void, and a failure leaves only this helper: it is
// recorded, but the calling test runs on.
void leaveForAnotherWindow(QWidget &other)
{
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
}

// Opens the About box and closes it with Return on its focused widget. The trigger comes back only
// after the box has closed, so the watcher's list is complete when it is read.
void leaveForTheAboutBox(QWidget & /*other*/)
{
    BoxWatcher watcher(
        [](QWidget *modal) { QTest::keyClick(modal->focusWidget(), Qt::Key_Return); });
    Form1->About2->trigger();
    ASSERT_EQ(watcher.seen().size(), 1U);
}

// The labels end up in test names, so they must keep to letters, digits and underscores.
const ReturnCase kReturns[] = {{"other_window", leaveForAnotherWindow},
                               {"about_box", leaveForTheAboutBox}};

// Countdown ticks before leaving: 0 and 3 in the countdown, 5 in play.
INSTANTIATE_TEST_SUITE_P(Ways, KeysAfterReturning,
                         ::testing::Combine(::testing::ValuesIn(kReturns),
                                            ::testing::Values(0, 3, 5)),
                         [](const auto &info) {
                             // Two ways times three tick counts make six tests, such as
                             // about_box_3.
                             return std::string(std::get<ReturnCase>(info.param).label) + "_" +
                                 std::to_string(std::get<int>(info.param));
                         });

TEST_F(MainWindow, AboutMenuShowsTheAboutBoxModally)
{
    // Filled in while the box is open and checked after it has closed. It starts false, so a box
    // that never appears fails the test.
    bool mainBlocked = false;
    QString title;
    BoxWatcher watcher([&](QWidget *modal) {
        title = modal->windowTitle();
        // Either sign will do: a modal dialog in Qt blocks input to other windows without changing
        // what their isEnabled() returns.
        mainBlocked = !Form1->isEnabled() || QApplication::activeModalWidget() == modal;
        QTest::keyClick(modal->focusWidget(), Qt::Key_Return);
    });
    Form1->About2->trigger();
    EXPECT_EQ(title, QStringLiteral("バージョン情報"));
    EXPECT_TRUE(mainBlocked);
    EXPECT_FALSE(AboutBox->isVisible());
    EXPECT_TRUE(Form1->isVisible()) << "closing the About box never ends the program";
}

// Uses plain TEST with its own work directory, because the box appears while the windows are being
// built and the watcher has to be there before that.
TEST(StartUp, WithoutTheBestTimeFileShowsOneBoxBeforeTheMainWindowAndWritesNothing)
{
    WorkDir dir;
    dir.copyRuntimeFiles();
    // Starts with the failing value, as does the null pointer below, so the checks cannot pass
    // unless the callback ran.
    bool dialogsExisted = true;
    const TForm1 *formDuringCreation = nullptr;
    BoxWatcher watcher([&](QWidget *modal) {
        dialogsExisted = Dlg != nullptr || AboutBox != nullptr;
        formDuringCreation = Form1;
        // Closes the box, without which building the windows would not go on. The cast relies on
        // the box being a QDialog.
        static_cast<QDialog *>(modal)->accept();
    });
    // The box opens and closes inside this constructor, so the values seen by the callback
    // describe a half-built program.
    Windows windows;
    ASSERT_EQ(watcher.seen().size(), 1U);
    const testing_support::SeenBox &box = watcher.seen()[0];
    EXPECT_EQ(box.title, tk::applicationTitle());
    EXPECT_EQ(box.text, QStringLiteral("ファイル besttime.txt は開けません."));
    EXPECT_FALSE(box.mainWindowVisible);
    EXPECT_FALSE(dialogsExisted) << "the dialogs are built after the main window";
    EXPECT_NE(formDuringCreation, nullptr) << "the reference is valid during creation";
    EXPECT_EQ(formDuringCreation, Form1);

    // The table keeps its design captions and the window comes up as usual.
    for (int r = 1; r <= 5; ++r) {
        // A file that cannot be opened leaves the captions as designed, whereas one that is merely
        // too short empties the captions it has no lines for.
        EXPECT_EQ(Form1->name[r]->Caption(), QStringLiteral("○○○○○○○○"));
        EXPECT_EQ(Form1->time[r]->Caption(), QStringLiteral("0'00\"00.000"));
        EXPECT_EQ(Form1->elap[r]->Caption(), QStringLiteral("000000000"));
    }
    // Building the windows does not show the main one; that is a separate step.
    Form1->ShowCentered();
    EXPECT_TRUE(Form1->isVisible());
    Form1->close();
    EXPECT_FALSE(dir.exists(QStringLiteral("besttime.txt")));
}

TEST(StartUp, ADirectoryNamedLikeTheBestTimeFileIsReportedTheSameWay)
{
    WorkDir dir;
    dir.copyRuntimeFiles();
    // The name exists but cannot be opened as a file, so testing only for existence would not be
    // enough to give this message.
    QDir(dir.path()).mkdir(QStringLiteral("besttime.txt"));
    BoxWatcher watcher;
    Windows windows;
    ASSERT_EQ(watcher.seen().size(), 1U);
    EXPECT_EQ(watcher.seen()[0].text, QStringLiteral("ファイル besttime.txt は開けません."));
}

TEST(StartUp, NamesFromTheFileAreShownAsPlainText)
{
    WorkDir dir;
    dir.copyRuntimeFiles();
    // Each rank takes three lines: name, time, elapsed number. The file stops after the second
    // name, whose bytes are Shift JIS for the text expected below, so rank 2 has no time line and
    // ranks 3 to 5 have nothing.
    dir.write(QStringLiteral("besttime.txt"),
              "<b>x</b>\r\n0'01\"00.000\r\n60000\r\n\x82\xe8\x82\xf1\x82\xb2\r\n");
    Windows windows;
    // The tags must come through unchanged, neither stripped nor taken as formatting.
    EXPECT_EQ(Form1->name[1]->Caption(), QStringLiteral("<b>x</b>"));
    EXPECT_EQ(Form1->time[1]->Caption(), QStringLiteral("0'01\"00.000"));
    EXPECT_EQ(Form1->elap[1]->Caption(), QStringLiteral("60000"));
    EXPECT_EQ(Form1->name[2]->Caption(), QStringLiteral("りんご"));
    EXPECT_EQ(Form1->time[5]->Caption(), QString()) << "missing lines give empty captions";
}

} // namespace
