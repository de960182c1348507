// The About box and the name dialog as built at start-up.

#include "WidgetTestSupport.h"
#include "tests/TestSupport.h"

#include "besttimes/BestTimes.h"
#include "toolkit/Form.h"
#include "windows/AboutBox.h"
#include "windows/NameDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using testing_support::BoxWatcher;

namespace {

// The box lives in a global pointer that CreateForm fills. The destructor deletes the box and
// clears the pointer, so no test sees the box, place or focus left by another.
class AboutBoxTest : public ::testing::Test {
protected:
    AboutBoxTest() { tk::CreateForm(AboutBox); }
    ~AboutBoxTest() override
    {
        delete AboutBox;
        AboutBox = nullptr;
    }
};

TEST_F(AboutBoxTest, HasItsDesign)
{
    EXPECT_EQ(AboutBox->windowTitle(), QStringLiteral("バージョン情報"));
    EXPECT_EQ(AboutBox->size(), QSize(298, 213));
    // Equal minimum and maximum sizes are what fixes the size of a Qt widget.
    EXPECT_EQ(AboutBox->minimumSize(), AboutBox->maximumSize()) << "not resizable";
    EXPECT_FALSE(AboutBox->isVisible()) << "hidden until the menu asks for it";
    EXPECT_EQ(AboutBox->Panel1->geometry(), QRect(8, 8, 281, 161));
    EXPECT_EQ(AboutBox->ProgramIcon->BoundsRect(), QRect(8, 8, 57, 57));
    EXPECT_EQ(AboutBox->ProgramIcon->Picture().size(), QSize(47, 45));
    EXPECT_EQ(AboutBox->ProductName->Caption(), QStringLiteral("ぽてりん"));
    EXPECT_TRUE(AboutBox->ProductName->Font().underline());
    // Only the corner is compared, so the width and height that the caption takes in the font at
    // hand do not matter.
    EXPECT_EQ(AboutBox->ProductName->BoundsRect().topLeft(), QPoint(88, 16));
    EXPECT_EQ(AboutBox->Version->Caption(), QStringLiteral("Version 2.00"));
    EXPECT_EQ(AboutBox->Version->BoundsRect().topLeft(), QPoint(184, 48));
    EXPECT_EQ(AboutBox->Comments->Caption(),
              QStringLiteral("ドラッグアンドドロップの練習ソフトです。"));
    EXPECT_EQ(AboutBox->Comments->BoundsRect(), QRect(8, 128, 265, 17));
    EXPECT_EQ(AboutBox->OKButton->geometry(), QRect(111, 180, 75, 25));
    EXPECT_TRUE(AboutBox->OKButton->isDefault());
    // Both sides go through QFontInfo, which gives the family really used. The check therefore
    // compares like with like even where the font is not installed and Qt puts another in its
    // place.
    EXPECT_EQ(QFontInfo(AboutBox->ProductName->Font()).family(),
              QFontInfo(QFont(QStringLiteral("IPAPGothic"))).family());
}

// Shows the same box twice. ShowModal() blocks until the box closes, so whatever happens to an
// open box happens in the watcher's callback, and the callback has to close the box or the test
// would hang.
TEST_F(AboutBoxTest, EnterClosesEscapeDoesNotAndThePlaceIsKept)
{
    QPoint firstPlace;
    QWidget *focused = nullptr;
    {
        // The inner block ends this watcher before the second is made, so the second showing is
        // not answered by the first callback as well.
        BoxWatcher watcher([&](QWidget *modal) {
            focused = modal->focusWidget();
            QTest::keyClick(modal, Qt::Key_Escape);
            EXPECT_TRUE(modal->isVisible());
            modal->move(modal->pos() + QPoint(-50, 40));
            // Read back after the move instead of computed, so the second showing is compared with
            // the place the box really took.
            firstPlace = modal->pos();
            // Return goes to the focused widget, which is checked to be the OK button once the box
            // has closed.
            QTest::keyClick(modal->focusWidget(), Qt::Key_Return);
        });
        EXPECT_EQ(AboutBox->ShowModal(), QDialog::Accepted);
    }
    EXPECT_EQ(focused, AboutBox->OKButton);
    QPoint secondPlace;
    BoxWatcher watcher([&](QWidget *modal) {
        secondPlace = modal->pos();
        AboutBox->OKButton->click();
    });
    AboutBox->ShowModal();
    EXPECT_EQ(secondPlace, firstPlace);
}

TEST(NameDialog, HasItsDesignAndFocusesTheFieldAtTheFirstShowing)
{
    tk::CreateForm(Dlg);
    // Takes over the form that Dlg points to; Dlg stays a plain pointer beside it and is cleared
    // at the end, so that it does not dangle into the next test.
    std::unique_ptr<TDlg> owner(Dlg);
    EXPECT_EQ(Dlg->windowTitle(), QStringLiteral("名前登録！"));
    EXPECT_EQ(Dlg->size(), QSize(339, 132));
    EXPECT_EQ(Dlg->Bevel1->BoundsRect(), QRect(8, 8, 321, 81));
    EXPECT_EQ(Dlg->Label1->Caption(), QStringLiteral("やったね！名前を登録しよう！"));
    EXPECT_EQ(Dlg->Edit1->geometry(), QRect(40, 40, 249, 35));
    EXPECT_EQ(Dlg->OKBtn->geometry(), QRect(132, 96, 75, 25));
    EXPECT_TRUE(Dlg->OKBtn->isDefault());

    // Noted while the dialog is open and compared afterwards, since the focus inside the dialog is
    // what the first showing has to set.
    QWidget *focused = nullptr;
    BoxWatcher watcher([&](QWidget *modal) {
        focused = modal->focusWidget();
        QTest::keyClick(modal->focusWidget(), Qt::Key_Return);
    });
    Dlg->ShowModal();
    EXPECT_EQ(focused, Dlg->Edit1);
    Dlg = nullptr;
}

// Typing into the name field: ASCII as key clicks, Japanese as input-method
// commits, as a Japanese input method delivers it.
class NameField : public ::testing::Test {
protected:
    // Shows the dialog without ShowModal(), so the test bodies run straight on and can type into
    // the field without a watcher.
    NameField()
    {
        tk::CreateForm(Dlg);
        owner.reset(Dlg);
        Dlg->show();
        Dlg->Edit1->setFocus();
    }
    ~NameField() override
    {
        // Dlg does not own the form, so it is cleared by hand after the owner has deleted it.
        owner.reset();
        Dlg = nullptr;
    }
    // sendEvent() delivers at once, so the text can be checked on the next line. A commit replaces
    // any pre-edit text and inserts the whole string in one step, unlike keyClicks(), which types
    // one character at a time.
    static void commit(const QString &text)
    {
        QInputMethodEvent event;
        event.setCommitString(text);
        QApplication::sendEvent(Dlg->Edit1, &event);
    }
    static QString text() { return Dlg->Edit1->text(); }
    std::unique_ptr<TDlg> owner;
};

TEST_F(NameField, TakesSixteenHalfWidthCharactersAndNoMore)
{
    // Seventeen letters of one byte each: the last, q, is the one refused.
    QTest::keyClicks(Dlg->Edit1, QStringLiteral("abcdefghijklmnopq"));
    EXPECT_EQ(text(), QStringLiteral("abcdefghijklmnop"));
}

TEST_F(NameField, TakesEightFullWidthCharactersAndNoMore)
{
    // Nine characters of two bytes make 18, so the ninth is refused at 16. ① and 髙 are in code
    // page 932 but not in the basic JIS X 0208 set, so they also show that the count uses the
    // Windows table.
    for (const QString &ch : QStringList{"り", "ん", "ご", "ち", "ゃ", "ん", "①", "髙", "あ"})
        commit(ch);
    EXPECT_EQ(text(), QStringLiteral("りんごちゃん①髙"));
}

TEST_F(NameField, AFullWidthCharacterThatWouldCrossTheLimitIsRefusedWhole)
{
    QTest::keyClicks(Dlg->Edit1, QStringLiteral("abcdefghijklmno"));
    commit(QStringLiteral("あ"));
    EXPECT_EQ(text(), QStringLiteral("abcdefghijklmno")) << "15 bytes + 2 would be 17";
    // The refused character must not use up the last byte: 15 + 1 is 16, so a half-width letter
    // still fits.
    QTest::keyClicks(Dlg->Edit1, QStringLiteral("p"));
    EXPECT_EQ(text(), QStringLiteral("abcdefghijklmnop"));
}

// An input method commits a whole word at once and a paste arrives in one
// piece: the field keeps what fits of it.
struct InsertCase {
    // Also the suffix of the test's name, so only letters, digits and underscores, and no two
    // alike.
    const char *name;
    const char *before; // typed first, the cursor then at its end
    // Counted in UTF-16 units as Qt does, not in the bytes that the limit counts: 1 in ゆき stands
    // between the two characters.
    int cursor; // where the insertion goes
    const char *inserted;
    const char *after;
    friend void PrintTo(const InsertCase &c, std::ostream *out) { *out << c.name; }
};

// NameField is already a ::testing::Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class NameFieldInsertion : public NameField, public ::testing::WithParamInterface<InsertCase> { };

TEST_P(NameFieldInsertion, ByInputMethodCommit)
{
    const InsertCase &c = GetParam();
    // An empty text before is committed too and leaves the field empty.
    commit(QString::fromUtf8(c.before));
    Dlg->Edit1->setCursorPosition(c.cursor);
    commit(QString::fromUtf8(c.inserted));
    EXPECT_EQ(text(), QString::fromUtf8(c.after));
    // The limit holds for the encoded bytes. A check of the text's length would let 16 full-width
    // characters pass as 32 bytes.
    EXPECT_LE(besttimes::EncodeCp932(text()).size(), TDlg::kNameBytes);
}

TEST_P(NameFieldInsertion, ByClipboardPaste)
{
    const InsertCase &c = GetParam();
    commit(QString::fromUtf8(c.before));
    Dlg->Edit1->setCursorPosition(c.cursor);
    // The clipboard is shared by the whole process, so each test sets it right before pasting.
    QGuiApplication::clipboard()->setText(QString::fromUtf8(c.inserted));
    QTest::keyClick(Dlg->Edit1, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(text(), QString::fromUtf8(c.after));
    // Nothing that stood in the field is lost, so the growth is what was kept of the insertion. In
    // in_the_middle the text grows from 11 to 15 characters: 4 were kept and the cursor moves from
    // 2 to 6.
    const qsizetype kept = QString::fromUtf8(c.after).size() - QString::fromUtf8(c.before).size();
    EXPECT_EQ(Dlg->Edit1->cursorPosition(), c.cursor + kept) << "the cursor follows what was kept";
}

// Every case runs through both the commit and the paste. In in_the_middle, 11 bytes are there
// already, XYZ makes 14 and あ 16; い would make 18, so it is left out while the tail stays whole.
INSTANTIATE_TEST_SUITE_P(
    NameField, NameFieldInsertion,
    ::testing::Values(
        // 6 + 4 + 6 bytes fill the field; 花子 is dropped.
        InsertCase{"mixed_past_the_limit", "", 0, "たなかtaroやまだ花子", "たなかtaroやまだ"},
        // 14 + 2: the first full-width character fits, the next does not, and
        // the half-width one after it is not taken either.
        InsertCase{"mixed_at_the_end", "abcdefghijklmn", 14, "あいb", "abcdefghijklmnあ"},
        InsertCase{"full_width_into_15_bytes", "abcdefghijklmno", 15, "りんご", "abcdefghijklmno"},
        InsertCase{"half_width_into_15_bytes", "abcdefghijklmno", 15, "pq", "abcdefghijklmnop"},
        // Inserted in the middle: the text after the cursor stays.
        InsertCase{"in_the_middle", "abcdefghijk", 2, "XYZあい", "abXYZあcdefghijk"},
        InsertCase{"that_fits", "たろう", 3, "くん", "たろうくん"},
        // A character in its Linux form is shown in its Windows form.
        InsertCase{"other_form_in_the_middle", "ゆき", 1, "〜", "ゆ～き"}),
    [](const auto &info) { return std::string(info.param.name); });

// Linux input methods and fonts give some characters of code page 932 in
// another Unicode form than the one Windows reads its bytes as. The field shows
// the Windows form at once, and the name the main window takes from it (its
// text as code page 932) holds the Windows bytes.
struct OtherFormCase {
    const char *name;
    const char *inserted; // into the empty field
    const char *shown;
    // The code page 932 bytes of the shown text, not of the inserted one.
    QByteArray bytes;
    friend void PrintTo(const OtherFormCase &c, std::ostream *out) { *out << c.name; }
};

class NameFieldOtherForm : public NameField, public ::testing::WithParamInterface<OtherFormCase> {
protected:
    void expectWindowsForm()
    {
        const OtherFormCase &c = GetParam();
        EXPECT_EQ(text(), QString::fromUtf8(c.shown));
        // The field rewrites what was inserted, and a rewrite could leave the cursor elsewhere;
        // the next character typed would then land in the wrong place.
        EXPECT_EQ(Dlg->Edit1->cursorPosition(), text().size()) << "the cursor stays at the end";
        EXPECT_EQ(besttimes::EncodeCp932(text()), c.bytes);
    }
};

TEST_P(NameFieldOtherForm, ByInputMethodCommit)
{
    commit(QString::fromUtf8(GetParam().inserted));
    expectWindowsForm();
}

TEST_P(NameFieldOtherForm, ByClipboardPaste)
{
    QGuiApplication::clipboard()->setText(QString::fromUtf8(GetParam().inserted));
    QTest::keyClick(Dlg->Edit1, Qt::Key_V, Qt::ControlModifier);
    expectWindowsForm();
}

// A hex escape takes in every hex digit that follows it, so a letter from a to f right after one
// would change the byte. The letters used here, z and y, are not hex digits.
INSTANTIATE_TEST_SUITE_P(
    NameField, NameFieldOtherForm,
    ::testing::Values(OtherFormCase{"wave_dash", "ゆき〜", "ゆき～", "\x82\xe4\x82\xab\x81\x60"},
                      OtherFormCase{"double_vertical_line", "a‖z", "a∥z", "a\x81\x61z"},
                      OtherFormCase{"minus_sign", "x−y", "x－y", "x\x81\x7cy"},
                      OtherFormCase{"em_dash", "た—", "た―", "\x82\xbd\x81\x5c"},
                      OtherFormCase{"cent_pound_not", "¢£¬", "￠￡￢", "\x81\x91\x81\x92\x81\xca"},
                      OtherFormCase{"yen_sign", "100¥", "100￥", "100\x81\x8f"},
                      // Two bytes each: the ninth crosses the limit of 16 and is left out.
                      OtherFormCase{"nine_wave_dashes", "〜〜〜〜〜〜〜〜〜", "～～～～～～～～",
                                    QByteArray("\x81\x60").repeated(8)}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(NameField, ShowsTheInputMethodsPreeditWhileComposing)
{
    commit(QStringLiteral("た"));
    // Taken after the first commit and before composing, so that the pre-edit text is what sets
    // the two pictures apart.
    const QImage before = Dlg->Edit1->grab().toImage();
    QInputMethodEvent composing(QStringLiteral("ろう"), {});
    QApplication::sendEvent(Dlg->Edit1, &composing);
    EXPECT_NE(Dlg->Edit1->grab().toImage(), before) << "the pre-edit text is drawn";
    EXPECT_EQ(text(), QStringLiteral("た")) << "and is not yet part of the name";

    // The commit ends the composition: ろう becomes part of the text once, and is not added to its
    // pre-edit copy.
    QInputMethodEvent committed;
    committed.setCommitString(QStringLiteral("ろう"));
    QApplication::sendEvent(Dlg->Edit1, &committed);
    EXPECT_EQ(text(), QStringLiteral("たろう"));
}

TEST_F(NameField, RefusesCharactersTheBestTimeFileCannotHold)
{
    commit(QStringLiteral("た"));
    // None of the three has a place in code page 932. The emoji is also a surrogate pair, two
    // UTF-16 units, so refusing only one half would leave a broken character behind.
    for (const QString &refused : QStringList{"한", "😀", "€"})
        commit(refused);
    EXPECT_EQ(text(), QStringLiteral("た"));
}

TEST_F(NameField, RefusesLineBreaksFromAPaste)
{
    // Calls insert() directly, without clipboard or keys. Only the absence of the line break is
    // checked, not what stands in its place.
    Dlg->Edit1->insert(QStringLiteral("a\nb"));
    EXPECT_FALSE(text().contains(QLatin1Char('\n')));
}

// Shows one dialog three times, closed by Return, by a click on OK and by the close box. The third
// showing depends on the second, whose click moved the focus to OK.
TEST(NameDialog, EnterClosesKeepingTheNameAndAClickOnOkKeepsTheFocusThere)
{
    tk::CreateForm(Dlg);
    std::unique_ptr<TDlg> owner(Dlg);
    {
        BoxWatcher watcher([](QWidget *modal) {
            QTest::keyClicks(Dlg->Edit1, QStringLiteral("Taro"));
            QTest::keyClick(modal, Qt::Key_Escape);
            EXPECT_TRUE(modal->isVisible()) << "Escape does nothing";
            QTest::keyClick(Dlg->Edit1, Qt::Key_Return);
        });
        // Cleared before ShowModal(), since the callback that types runs only while ShowModal()
        // waits.
        Dlg->Edit1->clear();
        EXPECT_EQ(Dlg->ShowModal(), tk::TModalForm::mrOk);
        EXPECT_EQ(Dlg->Edit1->text(), QStringLiteral("Taro"));
    }
    {
        BoxWatcher watcher([](QWidget *) { QTest::mouseClick(Dlg->OKBtn, Qt::LeftButton); });
        Dlg->Edit1->clear();
        EXPECT_EQ(Dlg->ShowModal(), tk::TModalForm::mrOk);
    }
    QWidget *focused = nullptr;
    BoxWatcher watcher([&](QWidget *modal) {
        focused = modal->focusWidget();
        // Closing this way gives mrCancel, yet the text stays in the field, so the result alone
        // does not say whether a name was typed.
        Dlg->close(); // the close box keeps what was typed
    });
    Dlg->Edit1->setText(QStringLiteral("Hanako"));
    EXPECT_EQ(Dlg->ShowModal(), tk::TModalForm::mrCancel) << "the close box";
    EXPECT_EQ(focused, Dlg->OKBtn);
    EXPECT_EQ(Dlg->Edit1->text(), QStringLiteral("Hanako"));
    Dlg = nullptr;
}

} // namespace
