// The toolkit behaviours the windows rely on: stacking order and painting of
// graphic controls, self-sizing labels, programmatic clicks, the error boxes and
// the dialogs that keep their place.

#include "WidgetTestSupport.h"
#include "tests/TestSupport.h"

#include "toolkit/Button.h"
#include "toolkit/ErrorBoxes.h"
#include "toolkit/Fonts.h"
#include "toolkit/Form.h"
#include "toolkit/GraphicControls.h"
#include "toolkit/GraphicHost.h"
#include "toolkit/ModalForm.h"
#include "toolkit/Platform.h"

#include <QApplication>
#include <QFontInfo>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using testing_support::BoxWatcher;

namespace {

// An empty caption leaves a plain rectangle of `color`, which is what the stacking tests look for.
// Controls added later lie above earlier ones.
tk::TLabel *addLabel(tk::GraphicHost &host, const char *name, QRect bounds, QColor color,
                     const QString &caption = QString(), bool autoSize = false)
{
    return host.add<tk::TLabel>(QString::fromLatin1(name), bounds, caption,
                                tk::designFont(tk::kGothic, 12), Qt::black, color, autoSize);
}

// Renders the widget with its children into an image, which works on a widget that was never shown
// too. The position is in the widget's own coordinates and matches the image only when one logical
// pixel is one device pixel.
QColor pixel(QWidget &widget, QPoint at)
{
    return widget.grab().toImage().pixelColor(at);
}

class GraphicHostTest : public ::testing::Test {
protected:
    GraphicHostTest()
    {
        host.resize(200, 100);
        host.SetColor(Qt::white);
        // The three overlap in steps: bottom covers 10 to 59 both ways, middle 30 to 79, top 50 to
        // 99 across and 50 to 89 down. So (55, 55) lies in all three and (35, 35) in bottom and
        // middle only.
        bottom = addLabel(host, "bottom", {10, 10, 50, 50}, Qt::red);
        middle = addLabel(host, "middle", {30, 30, 50, 50}, Qt::green);
        top = addLabel(host, "top", {50, 50, 50, 40}, Qt::blue);
    }
    tk::GraphicHost host;
    tk::TLabel *bottom;
    tk::TLabel *middle;
    tk::TLabel *top;
};

TEST_F(GraphicHostTest, PaintsAndHitsTheTopmostVisibleControl)
{
    // Every point is checked twice, by what ControlAt() returns and by the colour painted, so that
    // hits and painting cannot follow different orders unnoticed.
    EXPECT_EQ(host.ControlAt({55, 55}), top);
    EXPECT_EQ(pixel(host, {55, 55}), QColor(Qt::blue));
    EXPECT_EQ(host.ControlAt({35, 35}), middle);
    EXPECT_EQ(pixel(host, {35, 35}), QColor(Qt::green));
    EXPECT_EQ(host.ControlAt({150, 5}), nullptr);

    // A hidden control must give way in both respects: the point in all three now belongs to
    // middle, the next one down.
    top->SetVisible(false);
    EXPECT_EQ(host.ControlAt({55, 55}), middle);
    EXPECT_EQ(pixel(host, {55, 55}), QColor(Qt::green));
}

TEST_F(GraphicHostTest, BringToFrontMovesAControlAboveAllOthers)
{
    bottom->BringToFront();
    // The order runs from the back to the front, so bottom, middle, top becomes middle, top,
    // bottom.
    const std::vector<tk::TGraphicControl *> expected{middle, top, bottom};
    EXPECT_EQ(host.StackingOrder(), expected);
    EXPECT_EQ(host.ControlAt({35, 35}), bottom);
    EXPECT_EQ(pixel(host, {35, 35}), QColor(Qt::red));
    top->BringToFront();
    EXPECT_EQ(host.ControlAt({55, 55}), top);
}

TEST_F(GraphicHostTest, WindowedControlsLieAboveEveryGraphicControl)
{
    // The panel is a real child widget, which Qt paints over its parent's own drawing. It covers
    // 40 to 69 both ways, so it hides even a graphic control that was just brought to the front.
    tk::TPanel panel(&host, QRect(40, 40, 30, 30), Qt::black, tk::TPanel::Bevel::None);
    top->BringToFront();
    EXPECT_EQ(pixel(host, {55, 55}), QColor(Qt::black));
}

TEST_F(GraphicHostTest, MousePressGoesToTheTopmostControlInItsOwnCoordinates)
{
    QPoint seen(-1, -1);
    tk::TGraphicControl *sender = nullptr;
    Qt::MouseButton button = Qt::NoButton;
    // The handler gets coordinates relative to the control: the press at (35, 40), less middle's
    // corner (30, 30), arrives as (5, 10). Bottom lies under that point as well and must not be
    // the one told.
    middle->OnMouseDown = [&](tk::TGraphicControl *s, Qt::MouseButton b, int x, int y) {
        sender = s;
        button = b;
        seen = {x, y};
    };
    host.show();
    QTest::mousePress(&host, Qt::RightButton, {}, QPoint(35, 40));
    QTest::mouseRelease(&host, Qt::RightButton, {}, QPoint(35, 40));
    EXPECT_EQ(sender, middle);
    EXPECT_EQ(button, Qt::RightButton);
    EXPECT_EQ(seen, QPoint(5, 10));
}

// A drag tells the picture it carries once as it begins and once as it ends,
// however it ends, with the picture it was dropped on or none: what the
// practice record counts as a drag and a miss.
struct DragEndCase {
    const char *label;
    // Ends a drag already under way. `target` is a point on the basket and `empty` one where no
    // picture lies; each way uses the one it needs.
    std::function<void(QWindow *window, QPoint target, QPoint empty)> finish;
    // Whether the basket takes the drop. It decides both the target named at the end and the
    // number of drops expected.
    bool onTarget;
};

void PrintTo(const DragEndCase &c, std::ostream *os)
{
    *os << c.label;
}

class DragEnds : public ::testing::TestWithParam<DragEndCase> { };

TEST_P(DragEnds, ArePairedWithTheirStartAndNameWhatTookTheDrop)
{
    tk::GraphicHost host;
    host.resize(300, 100);
    host.SetColor(Qt::white);
    QImage square(20, 20, QImage::Format_RGB32);
    square.fill(Qt::red);
    auto *apple = host.add<tk::TImage>(QStringLiteral("apple"), QRect(10, 10, 20, 20));
    apple->SetPicture(square);
    // In automatic mode the press on the picture starts the drag without any code in a mouse
    // handler.
    apple->SetDragMode(tk::TDragMode::dmAutomatic);
    auto *basket = host.add<tk::TImage>(QStringLiteral("basket"), QRect(200, 10, 50, 50));
    basket->SetPicture(square);
    // The handler leaves its last argument, the flag for accepting, as it was handed in, and a
    // drop on the basket is then expected to be taken.
    basket->OnDragOver = [](tk::TImage *, tk::TImage *, int, int, tk::DragState, bool &) { };
    int drops = 0;
    basket->OnDragDrop = [&](tk::TImage *, tk::TImage *, int, int) { ++drops; };
    // Both handlers write to one list, so it shows the order and the number of calls, not just
    // that they happened.
    std::vector<std::string> seen;
    apple->OnStartDrag = [&](tk::TImage *sender) {
        seen.push_back(sender == apple ? "start" : "start of another");
    };
    apple->OnEndDrag = [&](tk::TImage *sender, tk::TImage *target) {
        seen.push_back(sender != apple ? "end of another"
                       : target == basket ? "end on the basket"
                       : target ? "end on another picture"
                                : "end on nothing");
    };
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // Events sent to the window, not to a widget, let Qt choose the receiver as it does for real
    // input.
    QWindow *window = host.windowHandle();
    // The apple covers 10 to 29 both ways, so the press lands on it.
    QTest::mousePress(window, Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_EQ(seen, (std::vector<std::string>{"start"})) << "the press begins the drag";
    QTest::mouseMove(window, QPoint(100, 50));
    // (225, 35) is in the middle of the basket, which covers 200 to 249 across and 10 to 59 down.
    // (100, 80) is clear of both pictures.
    GetParam().finish(window, QPoint(225, 35), QPoint(100, 80));
    const std::string end = GetParam().onTarget ? "end on the basket" : "end on nothing";
    // Comparing the whole list also catches a second end, such as one from Escape followed by
    // another from the release.
    EXPECT_EQ(seen, (std::vector<std::string>{"start", end}));
    EXPECT_EQ(drops, GetParam().onTarget ? 1 : 0);
    EXPECT_EQ(host.DragSource(), nullptr) << "the drag is over";
}

INSTANTIATE_TEST_SUITE_P(
    Ways, DragEnds,
    ::testing::Values(DragEndCase{"dropped_on_a_picture_that_takes_it",
                                  [](QWindow *w, QPoint target, QPoint) {
                                      QTest::mouseMove(w, target);
                                      QTest::mouseRelease(w, Qt::LeftButton, {}, target);
                                  },
                                  true},
                      DragEndCase{"released_over_nothing",
                                  [](QWindow *w, QPoint, QPoint empty) {
                                      QTest::mouseMove(w, empty);
                                      QTest::mouseRelease(w, Qt::LeftButton, {}, empty);
                                  },
                                  false},
                      DragEndCase{"cancelled_with_escape_over_the_picture",
                                  [](QWindow *w, QPoint target, QPoint) {
                                      QTest::mouseMove(w, target);
                                      // Escape comes while the pointer is over the basket, so the
                                      // release that follows at the same point must not count as a
                                      // drop.
                                      QTest::keyClick(w, Qt::Key_Escape);
                                      QTest::mouseRelease(w, Qt::LeftButton, {}, target);
                                  },
                                  false},
                      DragEndCase{"ended_by_the_window_hiding",
                                  [](QWindow *w, QPoint, QPoint) { w->hide(); }, false}),
    [](const auto &info) { return std::string(info.param.label); });

// A font naming a face that is not installed makes Qt ask the system for
// every face that might stand in for it, for each size and weight; a design
// font names the installed face it is drawn with, and only that one.
TEST(DesignFonts, NameOnlyTheInstalledFaceTheyAreDrawnWith)
{
    struct Case {
        const QString &design;
        QString installed;
    };
    const Case cases[] = {
        {tk::kGothic, QStringLiteral("IPAGothic")},
        {tk::kPGothic, QStringLiteral("IPAPGothic")},
        {tk::kExtraBold, QStringLiteral("Noto Sans CJK JP")},
    };
    for (const Case &c : cases) {
        // The name Qt lists the face under: its English name, or under a
        // Japanese locale its Japanese one ("IPAゴシック").
        const QString listed = QFontInfo(QFont(c.installed)).family();
        const QFont font = tk::designFont(c.design, 15, true);
        EXPECT_EQ(font.families().join(u'|'), listed);
        // The font information tells which face Qt really found, where the check above sees only
        // what was asked for.
        EXPECT_EQ(QFontInfo(font).family(), listed);
        EXPECT_EQ(font.pixelSize(), 15);
    }
}

TEST(Labels, SelfSizingLabelFollowsItsTextKeepingItsCorner)
{
    tk::GraphicHost host;
    tk::TLabel *label =
        addLabel(host, "auto", {16, 8, 1, 1}, Qt::white, QStringLiteral("ab"), true);
    // The expected sizes are measured with the label's own font, so the test does not depend on
    // how wide the installed face draws.
    const QFontMetrics metrics(label->Font());
    // The 1 by 1 size given at creation is replaced at once; only the corner (16, 8) is taken from
    // it.
    EXPECT_EQ(label->BoundsRect(),
              QRect(16, 8, metrics.horizontalAdvance(QStringLiteral("ab")), metrics.height()));
    label->SetCaption(QStringLiteral("abcdefgh"));
    EXPECT_EQ(label->BoundsRect().topLeft(), QPoint(16, 8));
    EXPECT_EQ(label->Width(), metrics.horizontalAdvance(QStringLiteral("abcdefgh")));
}

// A label whose caption changes while its window is hidden has the size of
// its text as it is when the window is shown, both read and painted.
TEST(Labels, SelfSizingLabelOnAHostNotYetShownHasItsTextsSizeWhenShown)
{
    tk::GraphicHost host;
    host.resize(300, 40);
    host.SetColor(Qt::white);
    tk::TLabel *label =
        addLabel(host, "auto", {10, 5, 1, 1}, Qt::yellow, QStringLiteral("ab"), true);
    label->SetCaption(QStringLiteral("abcdefgh"));
    const QFontMetrics metrics(label->Font());
    const QRect expected(10, 5, metrics.horizontalAdvance(QStringLiteral("abcdefgh")),
                         metrics.height());

    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    EXPECT_EQ(label->BoundsRect(), expected);
    const QImage image = host.grab().toImage();
    // right() and bottom() name the last pixels inside. A text 48 wide starting at 10 ends at 57,
    // so 57 must be yellow and 58 already white; a label painted at its old size would fail one or
    // the other.
    EXPECT_EQ(image.pixelColor(expected.right(), expected.top()), QColor(Qt::yellow));
    EXPECT_EQ(image.pixelColor(expected.right() + 1, expected.top()), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(expected.left(), expected.bottom()), QColor(Qt::yellow));
    EXPECT_EQ(image.pixelColor(expected.left(), expected.bottom() + 1), QColor(Qt::white));

    // Shown, a new caption is measured at once.
    label->SetCaption(QStringLiteral("a"));
    EXPECT_EQ(label->Width(), metrics.horizontalAdvance(QStringLiteral("a")));
}

TEST(Labels, FixedLabelClipsItsText)
{
    tk::GraphicHost host;
    host.resize(200, 40);
    host.SetColor(Qt::white);
    tk::TLabel *label =
        addLabel(host, "fixed", {0, 0, 20, 20}, Qt::yellow, QStringLiteral("WWWWWWWWWWWW"));
    EXPECT_EQ(label->BoundsRect(), QRect(0, 0, 20, 20));
    const QImage image = host.grab().toImage();
    // Looks at every pixel to the right of the label over the host's full height. An ASSERT stops
    // at the first wrong one, where an EXPECT could report up to 7200.
    for (int x = 20; x < 200; ++x)
        for (int y = 0; y < 40; ++y)
            ASSERT_EQ(image.pixelColor(x, y), QColor(Qt::white)) << x << "," << y;
}

TEST(Labels, ShowMarkupAndAmpersandsAsTyped)
{
    tk::GraphicHost host;
    host.resize(300, 30);
    // Read as rich text this would show only a bold x, and an ampersand taken as a shortcut mark
    // would vanish. Either would make the label narrower than the text as typed.
    const QString typed = QStringLiteral("<b>x</b>&y");
    tk::TLabel *label = addLabel(host, "name", {0, 0, 10, 10}, Qt::white, typed, true);
    EXPECT_EQ(label->Caption(), typed);
    // Sized for the literal characters, markup and ampersand included.
    EXPECT_EQ(label->Width(), QFontMetrics(label->Font()).horizontalAdvance(typed));
}

TEST(Images, AutoSizeTakesThePictureSizeAndAnEmptyPictureShowsWhatLiesBeneath)
{
    tk::GraphicHost host;
    host.resize(200, 200);
    // Fills the host with green, so any place the picture leaves undrawn can be told by its
    // colour.
    addLabel(host, "beneath", {0, 0, 200, 200}, Qt::green);
    auto *image = host.add<tk::TImage>(QStringLiteral("img"), QRect(10, 20, 89, 150));
    image->SetAutoSize(true);
    QImage red(30, 40, QImage::Format_RGB32);
    red.fill(Qt::red);
    image->SetPicture(red);
    // The corner stays and the size comes from the picture, 30 by 40 in place of the 89 by 150
    // given at creation.
    EXPECT_EQ(image->BoundsRect(), QRect(10, 20, 30, 40));
    EXPECT_EQ(pixel(host, {15, 25}), QColor(Qt::red));

    // An empty picture does not shrink the control to nothing: it keeps the last size and simply
    // draws nothing.
    image->SetPicture(QImage());
    EXPECT_EQ(image->BoundsRect(), QRect(10, 20, 30, 40));
    EXPECT_EQ(pixel(host, {15, 25}), QColor(Qt::green));
}

TEST(Images, StretchedPictureFillsTheControl)
{
    tk::GraphicHost host;
    host.resize(100, 100);
    auto *image = host.add<tk::TImage>(QStringLiteral("img"), QRect(0, 0, 65, 65));
    image->SetStretch(true);
    // Larger than the control both ways, so 97 by 102 has to be squeezed into 65 by 65 with its
    // proportions changed.
    QImage blue(97, 102, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    image->SetPicture(blue);
    // (64, 64) is the last pixel of a 65 by 65 control at the origin; (66, 66) lies outside and
    // must stay free of the picture.
    EXPECT_EQ(pixel(host, {64, 64}), QColor(Qt::blue));
    EXPECT_NE(pixel(host, {66, 66}), QColor(Qt::blue));
}

// A palette picture is drawn in its own colours whatever form its stretched
// copy is kept in (one of greys alone is kept a byte a pixel), and repainting
// a part of it draws the same pixels as the first, whole painting.
TEST(Images, PalettePicturesShowTheirOwnColoursStretched)
{
    struct Case {
        const char *name;
        // Four entries, matching the pixel values 0 to 3 used below. In the first palette red,
        // green and blue are equal in each entry, which is what makes it one of greys alone.
        std::vector<QRgb> palette;
    };
    const Case cases[] = {
        {"greys", {qRgb(0, 0, 0), qRgb(37, 37, 37), qRgb(128, 128, 128), qRgb(255, 255, 255)}},
        {"colours", {qRgb(0, 0, 0), qRgb(200, 30, 30), qRgb(30, 200, 30), qRgb(255, 255, 255)}},
    };
    for (const Case &c : cases) {
        QImage picture(32, 24, QImage::Format_Indexed8);
        picture.setColorTable(QList<QRgb>(c.palette.begin(), c.palette.end()));
        // Draws blocks 3 wide and 2 high that step through the palette: at x = 7, y = 5 the value
        // is (2 + 2) % 4 = 0. The uneven blocks make a shift of one pixel show up.
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, uint((x / 3 + y / 2) % 4));
        // The expected pixels: the picture enlarged as it is, in full colour.
        const QImage expected =
            picture.scaled(80, 60, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                .convertToFormat(QImage::Format_RGB32);

        tk::GraphicHost host;
        host.resize(80, 60);
        auto *image = host.add<tk::TImage>(QStringLiteral("img"), QRect(0, 0, 80, 60));
        image->SetStretch(true);
        image->SetPicture(picture);
        // Both sides are brought to the same format, since images of different formats do not
        // compare equal even when they look alike.
        const QImage whole = host.grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(whole, expected) << c.name;
        // 32 to 80 is a scale of 2.5, so an area starting at 17 begins inside a source pixel, at
        // 6.8. Scaling just the exposed part on its own could round differently from the whole.
        const QImage part =
            host.grab(QRect(17, 11, 30, 20)).toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(part, expected.copy(17, 11, 30, 20)) << c.name;
    }
}

// Click() is for calls from the program and skips the checks a user's click goes through, so
// callers must not count on a disabled button to stop it.
TEST(Buttons, ClickFromCodeRunsTheHandlerWhateverTheButtonsState)
{
    QWidget parent;
    tk::TButton button(&parent, QStringLiteral("はじめ"), QRect(0, 0, 75, 25));
    int runs = 0;
    button.OnClick = [&] { ++runs; };
    parent.show();

    button.SetEnabled(false);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(runs, 0) << "a disabled button takes no user click";
    button.Click();
    EXPECT_EQ(runs, 1);
    // The button is still disabled here, so the second call from code meets both states at once.
    button.setVisible(false);
    button.Click();
    EXPECT_EQ(runs, 2);
}

// --- The focus rule of the windows ---------------------------------------------------

enum class WindowKind { MainWindow, Dialog };

void PrintTo(WindowKind kind, std::ostream *out)
{
    *out << (kind == WindowKind::MainWindow ? "main window" : "dialog");
}

// A way for the first button to become unable to hold the focus. The name becomes part of the
// test's name.
struct FocusLoss {
    const char *name;
    std::function<void(tk::TButton &)> lose;
    // GoogleTest finds this through the argument's type and prints the name in place of the raw
    // bytes of the struct.
    friend void PrintTo(const FocusLoss &loss, std::ostream *out) { *out << loss.name; }
};

const FocusLoss kDisabled{"disabled", [](tk::TButton &b) { b.SetEnabled(false); }};
const FocusLoss kHidden{"hidden", [](tk::TButton &b) { b.setVisible(false); }};

// A window of the toolkit with three buttons in a row, and another window to
// activate in its place. Activation comes from the platform here as on a
// desktop: Qt hands the focus out again as the window is activated.
class WindowFocus : public ::testing::TestWithParam<std::tuple<WindowKind, FocusLoss>> {
protected:
    WindowFocus()
    {
        // The widget the buttons are put in: the central widget of a main window, the client area
        // of a dialog.
        QWidget *host = nullptr;
        if (std::get<WindowKind>(GetParam()) == WindowKind::MainWindow) {
            auto form = std::make_unique<tk::TForm>();
            form->setCentralWidget(new QWidget);
            host = form->centralWidget();
            // Moving the owner does not move the window, so `host` stays valid.
            window = std::move(form);
        } else {
            auto dialog =
                std::make_unique<tk::TModalForm>(QStringLiteral("box"), QSize(200, 100), QFont());
            host = dialog->Client();
            window = std::move(dialog);
        }
        for (int i = 0; i < 3; ++i) {
            // The parent owns the button and deletes it with the window. The buttons stand at 0,
            // 30 and 60 down, and their order of creation is also the order Tab visits them in.
            auto *button = new tk::TButton(host, QString::number(i + 1), QRect(0, 30 * i, 75, 25));
            button->OnClick = [this, button] { clicked.push_back(button); };
            buttons.push_back(button);
        }
        window->resize(200, 100);
        window->show();
        other.resize(100, 100);
        other.show();
    }

    /// Activates a window and waits until Qt has handed out its focus.
    static void activate(QWidget &target)
    {
        // Activation is only a request to the platform and is answered later, so the tests must
        // wait before they look at the focus.
        target.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&target));
    }
    /// Gives the first button the focus in the active window.
    void focusFirst()
    {
        activate(*window);
        buttons[0]->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), buttons[0]);
    }
    // The parts of the parameter are picked by type, which works because the two types differ.
    void loseFirst() { std::get<FocusLoss>(GetParam()).lose(*buttons[0]); }
    /// No control has the focus: the window holds it, and Space, Return and
    /// keypad Enter click no button.
    void expectNoControlFocused()
    {
        EXPECT_EQ(QApplication::activeWindow(), window.get());
        // The window itself must hold the focus, not merely no button: with nothing focused, keys
        // such as Tab would have no receiver.
        EXPECT_EQ(QApplication::focusWidget(), window.get());
        // The keys go to the window's handle, so Qt passes them to whatever has the focus, as it
        // does for a keyboard. Sending them to a widget would bypass the rule being tested.
        for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter})
            QTest::keyClick(window->windowHandle(), key);
        // The message is put together only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(clicked.empty())
            << "a key clicked button " << clicked.front()->text().toStdString();
    }
    /// Tab focuses the next button that can take the focus, and a focused
    /// button takes Space, Return and keypad Enter again.
    void expectTabFindsTheSecondButton()
    {
        // The focus starts at the window, and the first button cannot take it, so Tab must pass
        // over that one and stop at the second.
        QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), buttons[1]);
        for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter})
            QTest::keyClick(window->windowHandle(), key);
        // Three keys give three clicks. The list has to be empty beforehand, so this follows
        // expectNoControlFocused().
        EXPECT_EQ(clicked, (std::vector<tk::TButton *>{buttons[1], buttons[1], buttons[1]}));
    }

    // Owns the window and, through it, the buttons; `buttons` and `clicked` only point to them.
    std::unique_ptr<QWidget> window;
    std::vector<tk::TButton *> buttons;
    QWidget other;
    std::vector<tk::TButton *> clicked;
};

TEST_P(WindowFocus, GoesToTheWindowAndTabFindsTheNextButtonAgain)
{
    focusFirst();
    loseFirst();
    expectNoControlFocused();
    expectTabFindsTheSecondButton();
}

TEST_P(WindowFocus, StaysWithTheWindowWhenItIsActivatedAgain)
{
    focusFirst();
    loseFirst();
    // Leaving and coming back makes Qt restore the focus the window remembers, which must not be
    // the button that was just disabled or hidden.
    activate(other);
    activate(*window);
    expectNoControlFocused();
    expectTabFindsTheSecondButton();
    // A control that can still take the focus gets it back.
    activate(other);
    activate(*window);
    // The second button got the focus from the Tab in the helper above. It is still enabled and
    // visible, so here the ordinary restoring has to work.
    EXPECT_EQ(QApplication::focusWidget(), buttons[1]);
}

// Here the button loses its ability to take the focus while another window is active. It has no
// focus to give up at that moment, so what the window remembers for its next activation has to be
// corrected instead.
TEST_P(WindowFocus, ALossWhileTheWindowIsInactiveGivesTheControlNoFocusBack)
{
    focusFirst();
    activate(other);
    loseFirst();
    activate(*window);
    expectNoControlFocused();
    expectTabFindsTheSecondButton();
}

// Two kinds of window with two kinds of loss make four runs of each test, named like
// main_window_disabled or dialog_hidden.
INSTANTIATE_TEST_SUITE_P(Windows, WindowFocus,
                         ::testing::Combine(::testing::Values(WindowKind::MainWindow,
                                                              WindowKind::Dialog),
                                            ::testing::Values(kDisabled, kHidden)),
                         [](const auto &info) {
                             const bool isMain =
                                 std::get<WindowKind>(info.param) == WindowKind::MainWindow;
                             return std::string(isMain ? "main_window_" : "dialog_") +
                                 std::get<FocusLoss>(info.param).name;
                         });

// A modal dialog shown over a main window gives the main window, as it
// closes, the focus it had before: its control, or none once its control has
// lost the focus.
TEST(FocusAfterDialog, GoesBackToWhatHadItBeforeTheDialog)
{
    tk::TForm form;
    form.setCentralWidget(new QWidget);
    auto *first = new tk::TButton(form.centralWidget(), QStringLiteral("1"), QRect(0, 0, 75, 25));
    auto *second = new tk::TButton(form.centralWidget(), QStringLiteral("2"), QRect(0, 30, 75, 25));
    std::vector<tk::TButton *> clicked;
    for (tk::TButton *button : {first, second})
        button->OnClick = [&clicked, button] { clicked.push_back(button); };
    form.resize(200, 100);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // The focus that each closing of the dialog is judged against.
    first->setFocus(Qt::TabFocusReason);

    tk::TModalForm dialog(QStringLiteral("box"), QSize(200, 100), QFont());
    auto *ok = new tk::TButton(dialog.Client(), QStringLiteral("OK"), QRect(10, 50, 75, 25));
    ok->setDefault(true);
    ok->OnClick = [&dialog] { dialog.accept(); };
    // Shows the dialog, closes it with Return and activates the main window
    // again, as the window manager does.
    const auto showDialog = [&] {
        // Counted afresh in each call, so that each showing is checked to have come up once.
        int shown = 0;
        BoxWatcher watcher([&](QWidget *modal) {
            ++shown;
            // Return goes to the dialog's focused control and has to reach OK, whose handler
            // accepts the dialog and so ends ShowModal().
            QTest::keyClick(modal->focusWidget(), Qt::Key_Return);
        });
        EXPECT_EQ(dialog.ShowModal(), QDialog::Accepted);
        EXPECT_EQ(shown, 1);
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    };

    showDialog();
    EXPECT_EQ(QApplication::focusWidget(), first);
    // Return proves that the focus is a working one: the key really clicks the first button.
    QTest::keyClick(form.windowHandle(), Qt::Key_Return);
    EXPECT_EQ(clicked, (std::vector<tk::TButton *>{first}));

    // Disabled while it holds the focus, so the main window has no focused control when the dialog
    // opens.
    first->SetEnabled(false);
    showDialog();
    EXPECT_EQ(QApplication::focusWidget(), &form) << "no control has the focus";
    QTest::keyClick(form.windowHandle(), Qt::Key_Return);
    // The one click is from the earlier Return. A second entry would mean that a button took the
    // focus when the dialog closed.
    EXPECT_EQ(clicked, (std::vector<tk::TButton *>{first})) << "a key clicked a button";
}

// --- tk::CreateForm ---------------------------------------------------------------

class ProbeForm;

/// The window's global, as each window's header declares one.
ProbeForm *probeForm = nullptr;

/// What the global held as the window's first base began to be built.
struct SeenFirst {
    // Only declared here, because its body uses static members of ProbeForm, which is not defined
    // yet.
    SeenFirst();
};

/// A window that notes what its global holds while it is built, as its
/// creation handler would see it, and fails on request.
class ProbeForm : public SeenFirst, public tk::TForm {
public:
    ProbeForm()
    {
        seenInConstructor = probeForm;
        // Thrown once both bases are built, so these are destroyed again and the object never
        // comes to exist.
        if (fail)
            throw EConvertError(QStringLiteral("'x' は整数ではありません"));
    }
    // Kept apart from the window, which a failed construction leaves nothing of.
    static inline ProbeForm *seenFirst = nullptr;
    static inline ProbeForm *seenInConstructor = nullptr;
    static inline bool fail = false;
};

SeenFirst::SeenFirst()
{
    ProbeForm::seenFirst = probeForm;
}

class CreateFormTest : public ::testing::Test {
protected:
    CreateFormTest()
    {
        // Static members outlive each test, so what an earlier one left is cleared before the next
        // begins.
        ProbeForm::seenFirst = ProbeForm::seenInConstructor = nullptr;
        ProbeForm::fail = false;
    }
    // The windows built here are gone when a test ends, so the global must not carry its pointer
    // into the next one.
    ~CreateFormTest() override { probeForm = nullptr; }
};

TEST_F(CreateFormTest, SetsTheGlobalToTheWindowBeforeItIsBuilt)
{
    // An ordinary assignment of the new window would set the global only after the constructor had
    // returned. Code that runs during the construction and uses the global needs it earlier.
    tk::CreateForm(probeForm);
    // CreateForm() leaves the window to its caller, and this owner deletes it at the end of the
    // test.
    const std::unique_ptr<ProbeForm> owner(probeForm);
    ASSERT_NE(probeForm, nullptr);
    EXPECT_EQ(ProbeForm::seenFirst, probeForm) << "not yet set as the first base was built";
    EXPECT_EQ(ProbeForm::seenInConstructor, probeForm) << "not yet set for the creation handler";
}

TEST_F(CreateFormTest, ClearsTheGlobalWhenTheWindowCannotBeBuilt)
{
    ProbeForm::fail = true;
    EXPECT_THROW(tk::CreateForm(probeForm), EConvertError);
    // The noted address belongs to a window that no longer exists. It may be compared with null
    // but not followed.
    EXPECT_NE(ProbeForm::seenInConstructor, nullptr) << "the global was never set";
    EXPECT_EQ(probeForm, nullptr) << "left pointing at the window that was never built";
}

TEST(Buttons, ErrorFromCodeClickReachesTheCallerWhileAUserClickShowsTheBox)
{
    QWidget parent;
    tk::TButton button(&parent, QStringLiteral("x"), QRect(0, 0, 75, 25));
    int steps = 0;
    button.OnClick = [&] {
        ++steps;
        throw EConvertError(QStringLiteral("'x' は整数ではありません"));
    };
    // A call from code lets the exception through, so the caller can stop its own work too.
    EXPECT_THROW(button.Click(), EConvertError);

    parent.show();
    BoxWatcher watcher;
    // An exception may not pass through Qt's event delivery, so for a user's click it is caught on
    // the way and shown in a box.
    QTest::mouseClick(&button, Qt::LeftButton);
    ASSERT_EQ(watcher.seen().size(), 1U);
    EXPECT_EQ(watcher.seen()[0].text, QStringLiteral("'x' は整数ではありません."));
    // One run for the call from code and one for the mouse: neither repeats the handler after its
    // error.
    EXPECT_EQ(steps, 2);
}

struct BoxCase {
    const char *label;
    // Throws the error for the case. The exception has to be thrown within guarded(), so the case
    // holds a function and not a finished object.
    std::function<void()> raise;
    const char *text;
    friend void PrintTo(const BoxCase &c, std::ostream *out) { *out << c.label; }
};

class ErrorBox : public ::testing::TestWithParam<BoxCase> { };

TEST_P(ErrorBox, ShowsTheMessageUnderTheProgramNameWithAStopIcon)
{
    BoxWatcher watcher;
    bool after = false;
    // guarded() catches what the function throws and shows it, so the test goes on below. The line
    // after the throw is skipped and `after` stays false.
    tk::guarded([&] {
        GetParam().raise();
        after = true;
    });
    EXPECT_FALSE(after) << "the handler stops at the failing step";
    ASSERT_EQ(watcher.seen().size(), 1U);
    const testing_support::SeenBox &box = watcher.seen()[0];
    // The title is that of the running program, here the test program's own name.
    EXPECT_EQ(box.title, QStringLiteral("widget_tests"));
    EXPECT_EQ(box.title, tk::applicationTitle());
    EXPECT_EQ(box.text, QString::fromUtf8(GetParam().text));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
}

// A message without a full stop at its end gets one, so "No timer available" becomes "No timer
// available."; "done." stays as it is, and an empty message stays empty. Markup is expected back
// as typed.
INSTANTIATE_TEST_SUITE_P(
    Errors, ErrorBox,
    ::testing::Values(
        BoxCase{"open",
                [] { throw EFOpenError(QStringLiteral("ファイル besttime.txt は開けません")); },
                "ファイル besttime.txt は開けません."},
        BoxCase{"timer", [] { throw EHITimerError(QStringLiteral("No timer available")); },
                "No timer available."},
        BoxCase{"stop", [] { throw EWriteError(QStringLiteral("done.")); }, "done."},
        BoxCase{"empty", [] { throw EInvalidGraphic(QString()); }, ""},
        BoxCase{"markup",
                [] { throw EConvertError(QStringLiteral("'<b>1</b>' は整数ではありません")); },
                "'<b>1</b>' は整数ではありません."}),
    [](const auto &info) { return std::string(info.param.label); });

TEST(FatalBox, NamesTheClassTheModuleAPlaceAndTheMessage)
{
    const EMCIDeviceError error(QStringLiteral("ファイルが見つかりません"));
    // The place differs from run to run, so only its form is checked: 8 to 16 capital hexadecimal
    // digits. The anchors at both ends allow nothing before the class name or after the final
    // stop.
    const QRegularExpression pattern(QStringLiteral(
        "^EMCIDeviceErrorがモジュール widget_tests の [0-9A-F]{8,16} で発生しました。\n"
        "ファイルが見つかりません\\.$"));
    EXPECT_TRUE(pattern.match(tk::fatalText(error)).hasMatch())
        << tk::fatalText(error).toStdString();

    // A message that already ends in a full stop gets none; '%' stays as it is.
    const QString text = tk::fatalText(EMCIDeviceError(QStringLiteral("100% done.")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("\n100% done."))) << text.toStdString();
}

// The box names the kind of error as players and testers know it.
TEST(FatalBox, NamesEveryKindOfError)
{
    const QString m = QStringLiteral("m");
    // Each entry pairs the name expected in the box with a function that throws that kind. All
    // take the same short message, so only the name tells them apart.
    const std::vector<std::pair<QString, std::function<void()>>> kinds = {
        {QStringLiteral("EConvertError"), [&] { throw EConvertError(m); }},
        {QStringLiteral("EFOpenError"), [&] { throw EFOpenError(m); }},
        {QStringLiteral("EFCreateError"), [&] { throw EFCreateError(m); }},
        {QStringLiteral("EWriteError"), [&] { throw EWriteError(m); }},
        {QStringLiteral("EInvalidGraphic"), [&] { throw EInvalidGraphic(m); }},
        {QStringLiteral("EMCIDeviceError"), [&] { throw EMCIDeviceError(m); }},
        {QStringLiteral("EHITimerError"), [&] { throw EHITimerError(m); }},
    };
    for (const auto &[name, raise] : kinds) {
        try {
            raise();
        } catch (const Exception &error) {
            EXPECT_TRUE(tk::fatalText(error).startsWith(name + QStringLiteral("がモジュール ")))
                << tk::fatalText(error).toStdString();
        }
    }
}

TEST(FatalBox, IsCaptionedApplicationErrorAndGivesExitCodeOne)
{
    BoxWatcher watcher;
    // The value returned is the exit code for the program, 1 for failure.
    EXPECT_EQ(tk::showFatal(EMCIDeviceError(QStringLiteral("x"))), 1);
    ASSERT_EQ(watcher.seen().size(), 1U);
    // The title is a fixed one here, unlike the boxes of guarded(), which carry the program's
    // name.
    EXPECT_EQ(watcher.seen()[0].title, QStringLiteral("アプリケーション エラー"));
    EXPECT_EQ(watcher.seen()[0].icon, QMessageBox::Critical);
}

class ModalFormTest : public ::testing::Test {
protected:
    ModalFormTest() : form(QStringLiteral("box"), QSize(200, 100), QFont())
    {
        // Created before the button, so it comes first in the tab order and is the control the
        // first showing focuses.
        edit = new QLineEdit(form.Client());
        edit->setGeometry(10, 10, 100, 20);
        ok = new tk::TButton(form.Client(), QStringLiteral("OK"), QRect(10, 50, 75, 25));
        ok->setDefault(true);
        ok->OnClick = [this] { form.accept(); };
    }
    tk::TModalForm form;
    QLineEdit *edit;
    tk::TButton *ok;
};

TEST_F(ModalFormTest, EscapeDoesNothingAndEnterPressesTheDefaultButton)
{
    int answered = 0;
    QWidget *focused = nullptr;
    BoxWatcher watcher([&](QWidget *modal) {
        // Noted before any key is sent, since the keys may move the focus or close the dialog.
        focused = modal->focusWidget();
        // A plain QDialog closes on Escape, so this form has to hold the key back itself.
        QTest::keyClick(modal->focusWidget(), Qt::Key_Escape);
        EXPECT_TRUE(modal->isVisible()) << "Escape must leave the dialog open";
        // The key is typed in the edit field, not on the button. It has to travel from there to
        // the default button, whose handler accepts the dialog.
        QTest::keyClick(modal->focusWidget(), Qt::Key_Return);
        ++answered;
    });
    EXPECT_EQ(form.ShowModal(), QDialog::Accepted);
    EXPECT_EQ(answered, 1);
    EXPECT_EQ(focused, edit) << "the first showing focuses the first control";
    EXPECT_FALSE(form.isVisible());
}

TEST_F(ModalFormTest, KeepsItsPlaceAndFocusBetweenShowings)
{
    QPoint first;
    {
        BoxWatcher watcher([&](QWidget *modal) {
            first = modal->pos();
            modal->move(first + QPoint(37, 23)); // the player moves it
            // click() from code does not move the focus as a real mouse click does, so it is set
            // by hand first.
            ok->setFocus(); // and clicks OK
            ok->click();
        });
        form.ShowModal();
    }
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The first showing is centred on the screen: a form of 200 by 100 on a screen of 800 by 600
    // comes up at (300, 250).
    EXPECT_EQ(first,
              QPoint((screen.width() - form.width()) / 2, (screen.height() - form.height()) / 2));

    QPoint second;
    QWidget *focused = nullptr;
    BoxWatcher again([&](QWidget *modal) {
        second = modal->pos();
        focused = modal->focusWidget();
        // Closes the form directly, with no key or click, so the focus noted is the one the form
        // restored.
        form.accept();
    });
    form.ShowModal();
    // The second showing must not centre the form again but use the place it was moved to.
    EXPECT_EQ(second, first + QPoint(37, 23));
    EXPECT_EQ(focused, ok);
}

// --- The platform in a Wayland session ---------------------------------------------

struct PlatformCase {
    // For the variables below nullptr means not set at all, which is different from an empty
    // string; one case depends on the difference.
    const char *name;
    const char *platform; // QT_QPA_PLATFORM before; nullptr: unset
    const char *wayland;
    const char *display;
    const char *chosen; // QT_QPA_PLATFORM after; nullptr: unset
    friend void PrintTo(const PlatformCase &c, std::ostream *out) { *out << c.name; }
};

class PlatformChoice : public ::testing::TestWithParam<PlatformCase> {
protected:
    // The saved values are kept in this same order and matched to the names by their index.
    static constexpr const char *kNames[] = {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"};
    // Saves the real environment before a test changes it, since the variables belong to the whole
    // process and would reach the tests that follow.
    PlatformChoice()
    {
        for (const char *name : kNames)
            saved.push_back(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name))
                                                            : std::nullopt);
    }
    ~PlatformChoice() override
    {
        for (std::size_t i = 0; i < saved.size(); ++i)
            set(kNames[i], saved[i] ? saved[i]->constData() : nullptr);
    }
    // Takes nullptr as a request to remove the variable, so cases and saved values can both be
    // written back through the one function.
    static void set(const char *name, const char *value)
    {
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    // An empty optional stands for a variable that was not set, so that restoring removes it again
    // and does not leave an empty one behind.
    std::vector<std::optional<QByteArray>> saved;
};

TEST_P(PlatformChoice, RunsOnXWaylandUnlessThePlayerChoseAPlatform)
{
    const PlatformCase &c = GetParam();
    set("QT_QPA_PLATFORM", c.platform);
    set("WAYLAND_DISPLAY", c.wayland);
    set("DISPLAY", c.display);
    // Works from the environment alone, so all three variables have to be in place before the
    // call. Qt reads its own one when the application object is created, so the running tests keep
    // their platform.
    tk::choosePlatform();
    if (c.chosen) {
        EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), QByteArray(c.chosen));
    } else {
        // The variable must still be unset, not merely empty.
        EXPECT_FALSE(qEnvironmentVariableIsSet("QT_QPA_PLATFORM"));
    }
}

// X11 is chosen only when both displays are there and the player has named no platform: without
// DISPLAY there is no X server to run on, and without WAYLAND_DISPLAY there is nothing to change.
// The choice "wayland" is kept, while an empty one is replaced by "xcb".
INSTANTIATE_TEST_SUITE_P(
    Sessions, PlatformChoice,
    ::testing::Values(PlatformCase{"wayland_with_xwayland", nullptr, "wayland-0", ":1", "xcb"},
                      PlatformCase{"players_own_choice", "wayland", "wayland-0", ":1", "wayland"},
                      PlatformCase{"empty_choice_counts_as_none", "", "wayland-0", ":1", "xcb"},
                      PlatformCase{"wayland_without_x", nullptr, "wayland-0", nullptr, nullptr},
                      PlatformCase{"x11_session", nullptr, nullptr, ":1", nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
