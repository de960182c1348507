// The record window: its looks with no game, one and 500 (under each locale,
// by the widget_look_* runs), its date labels for any number of games, its
// closing, and the CSV written to the file the player chooses.

#include "WidgetTestSupport.h"
#include "tests/MadeUpRecord.h"
#include "tests/TestSupport.h"

#include "base/Stopwatch.h"
#include "record/Csv.h"
#include "toolkit/Form.h"
#include "windows/RecordWindow.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using testing_support::BoxWatcher;
using testing_support::expectDrawnAsKept;
using testing_support::madeUpGames;

namespace {

/// The day the made-up record of `count` games ends: its last game's.
QDate lastDay(int count)
{
    // The day is read from the last game of the list, so `count` must be at least 1: an empty list
    // has no last game. build() asks for it only when it has games.
    return madeUpGames(count).constLast().finishedAt.date();
}

/// The window as the program builds it, "today" being the last day of a
/// made-up record of `games` games. The file dialog starts in the home
/// folder: a temporary one here, so that no test can write into a real one.
class RecordWindowTest : public ::testing::Test {
protected:
    // The member initialisers run before the body, so `home_` holds the real HOME by the time it
    // is replaced. `fakeHome_` is declared before `home_` and so exists already when its path is
    // taken.
    RecordWindowTest() : home_(qgetenv("HOME")) { qputenv("HOME", fakeHome_.path().toLocal8Bit()); }

    // Leaves the new window in both `window_`, which owns it, and the global RecordWindow, through
    // which the tests reach it. The global is null while the constructor runs and is set only once
    // the window is complete.
    void build(int games)
    {
        // With no games there is no last day to ask for, so the day the made-up record starts
        // stands in as today.
        const QDate today = games > 0 ? lastDay(games) : testing_support::madeUpStart().date();
        RecordWindow = nullptr;
        // The day is captured by value because the window keeps the function after build() has
        // returned, when a reference to the local would dangle.
        window_.reset(new TRecordWindow([today] { return today; }));
        RecordWindow = window_.get();
    }
    // The global is cleared before the window goes, so that nothing run by its destruction finds a
    // half-destroyed window there. HOME is put back last, while the temporary folder still exists.
    ~RecordWindowTest() override
    {
        RecordWindow = nullptr;
        window_.reset();
        qputenv("HOME", home_);
    }

    // Removed with whatever was written in it when the fixture is destroyed, which is after the
    // destructor's body has restored HOME.
    QTemporaryDir fakeHome_;
    QByteArray home_;
    std::unique_ptr<TRecordWindow> window_;
};

// --- looks -------------------------------------------------------------------

struct LookCase {
    const char *label;
    int games;
};

class RecordWindowLooks : public RecordWindowTest,
                          public ::testing::WithParamInterface<LookCase> { };

// The record is handed over before the window is shown, so the picture compared is of a filled
// window. Each case has its own kept picture: 500 games are compared with "record-window-500".
TEST_P(RecordWindowLooks, AsItComesUp)
{
    build(GetParam().games);
    RecordWindow->showRecord(madeUpGames(GetParam().games));
    RecordWindow->show();
    // An active window can be drawn differently from an inactive one, so the comparison waits for
    // activation and is not made at all if that does not come.
    ASSERT_TRUE(QTest::qWaitForWindowActive(RecordWindow));
    expectDrawnAsKept(*RecordWindow, QStringLiteral("record-window-%1").arg(GetParam().games));
    RecordWindow->hide();
}

INSTANTIATE_TEST_SUITE_P(Games, RecordWindowLooks,
                         ::testing::Values(LookCase{"none", 0}, LookCase{"one", 1},
                                           LookCase{"five_hundred", 500}),
                         [](const auto &info) { return testName(info.param.label); });

// --- design and states --------------------------------------------------------

TEST_F(RecordWindowTest, ReadsUntilTheRecordComesAndShowsAnError)
{
    build(3);
    EXPECT_EQ(RecordWindow->windowTitle(), QStringLiteral("練習の記録"));
    // Equal smallest and largest sizes leave the player no size to drag the window to.
    EXPECT_EQ(RecordWindow->minimumSize(), RecordWindow->maximumSize()) << "not resizable";
    EXPECT_FALSE(RecordWindow->isVisible());
    EXPECT_FALSE(RecordWindow->CsvButton->isEnabled());

    RecordWindow->showRecord(madeUpGames(3));
    EXPECT_TRUE(RecordWindow->CsvButton->isEnabled());
    // Three games are fewer than ten, so the last ten and the first ten are the same three and
    // share one median: %2 stands twice in the text and both places take the second argument.
    EXPECT_EQ(RecordWindow->Summary->Caption(),
              QStringLiteral("ぜんぶで 3回（きょう 3回）　ベスト %1　直近10回の中央値 %2"
                             "（はじめの10回 %2）")
                  .arg(FormatElapsedMs(*RecordWindow->Progress().best),
                       FormatElapsedMs(*RecordWindow->Progress().medianLast)));

    // An error after a record leaves nothing of it to write.
    RecordWindow->showReadError(QStringLiteral("<b>ファイルがこわれています</b>"));
    EXPECT_FALSE(RecordWindow->CsvButton->isEnabled());
    // The games are dropped as well as the button disabled, so no other path to the record could
    // still write the old one.
    EXPECT_TRUE(RecordWindow->Games().isEmpty());
    EXPECT_TRUE(RecordWindow->Summary->Caption().isEmpty());
}

// One window is shown modally three times, closed another way each time, so this also checks that
// it can be shown again after each kind of closing.
TEST_F(RecordWindowTest, EscapeAndTheCloseBoxCloseIt)
{
    build(1);
    RecordWindow->showRecord(madeUpGames(1));
    struct Way {
        const char *name;
        std::function<void(QWidget *)> close;
        // What ShowModal() must return for this way of closing. Only the とじる button counts as OK;
        // Escape and the close box both cancel.
        int result;
    };
    const Way ways[] = {
        {"Escape", [](QWidget *modal) { QTest::keyClick(modal, Qt::Key_Escape); },
         TRecordWindow::mrCancel},
        {"close box", [](QWidget *modal) { modal->close(); }, TRecordWindow::mrCancel},
        {"とじる", [](QWidget *) { QTest::mouseClick(RecordWindow->CloseButton, Qt::LeftButton); },
         TRecordWindow::mrOk},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        int shown = 0;
        // ShowModal() does not return until the window is closed, so the closing has to be done
        // from this callback, set up beforehand.
        BoxWatcher watcher([&](QWidget *modal) {
            ++shown;
            // In a lambda an ASSERT leaves only the lambda, not the test.
            ASSERT_EQ(modal, RecordWindow);
            way.close(modal);
            // A way that fails to close the window would leave ShowModal() waiting for ever.
            // Ending it with done(0) turns that into a reported failure.
            if (RecordWindow->isVisible()) {
                ADD_FAILURE() << "still open";
                RecordWindow->done(0);
            }
        });
        EXPECT_EQ(RecordWindow->ShowModal(), way.result);
        EXPECT_EQ(shown, 1);
        EXPECT_FALSE(RecordWindow->isVisible());
    }
}

// --- date labels ------------------------------------------------------------------

struct LabelCase {
    const char *label;
    int games;
    /// A game a day rather than a few.
    bool dayEach;
};

class RecordDateLabels : public RecordWindowTest,
                         public ::testing::WithParamInterface<LabelCase> { };

TEST_P(RecordDateLabels, AreThinnedAndNeverOverlap)
{
    build(1);
    QList<record::GameRecord> games = madeUpGames(GetParam().games);
    // Spreads the games one to a day from the start: game 0 on the first day, game 499 of 500 on
    // the 499th day after it.
    if (GetParam().dayEach) {
        for (qsizetype g = 0; g < games.size(); ++g)
            games[g].finishedAt = testing_support::madeUpStart().addDays(g);
    }
    RecordWindow->showRecord(games);
    for (const recordview::TProgressChart *chart :
         {RecordWindow->TimeChart, RecordWindow->MissChart}) {
        SCOPED_TRACE(chart->Name().toStdString());
        const std::vector<recordview::AxisLabel> &labels = chart->DateLabelsShown();
        const QRect plot = chart->PlotRect();
        // An ASSERT, because front() below must not be called on an empty list.
        ASSERT_GE(labels.size(), 5u) << "too few dates to read the axis by";
        EXPECT_TRUE(labels.front().text.contains(QLatin1Char('/'))) << "a date";
        // Two slashes mean year, month and day. A label with one slash would pass the check above
        // but fail here.
        EXPECT_EQ(labels.front().text.count(QLatin1Char('/')), 2) << "the first with its year";
        for (std::size_t i = 0; i < labels.size(); ++i) {
            const QRect r = labels[i].rect;
            EXPECT_GE(r.left(), plot.left()) << labels[i].text.toStdString();
            EXPECT_LE(r.right(), plot.right()) << labels[i].text.toStdString();
            // The place on the axis that a label marks must lie under the label itself, even when
            // the label was shifted to stay inside the plot.
            EXPECT_GE(labels[i].at, r.left());
            EXPECT_LE(labels[i].at, r.right());
            if (i > 0) {
                // right() is the last pixel a rectangle covers, so 8 more leaves at least 7 blank
                // ones: after a label ending at 100 the next may start at 108, with 101 to 107
                // empty.
                EXPECT_GE(r.left(), labels[i - 1].rect.right() + 8)
                    << labels[i - 1].text.toStdString() << " and " << labels[i].text.toStdString()
                    << " overlap or touch";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Games, RecordDateLabels,
                         ::testing::Values(LabelCase{"five_hundred", 500, false},
                                           LabelCase{"five_hundred_days", 500, true},
                                           LabelCase{"hundred_thousand", 100000, false}),
                         [](const auto &info) { return testName(info.param.label); });

// --- CSV ---------------------------------------------------------------------------

/// Chooses the file in Qt's file dialog, then Save.
void chooseFile(QWidget *modal, const QString &path)
{
    auto *dialog = qobject_cast<QFileDialog *>(modal);
    // An ASSERT here leaves only chooseFile(), not the callback or the test that called it.
    ASSERT_TRUE(dialog) << "the file dialog, not " << modal->metaObject()->className();
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    // A native dialog has no Qt widgets inside, so the name field could not be found below.
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    // Typed into the name field, as a player may type a whole path.
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(name);
    name->setText(path);
    // QFileDialog makes accept() protected while QDialog has it public. The call is virtual, so
    // the cast only opens access and QFileDialog's own accept() still runs.
    static_cast<QDialog *>(dialog)->accept(); // Save
}

// The marker for a file that cannot be opened keeps a missing file from comparing equal to an
// empty one.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

TEST_F(RecordWindowTest, TheButtonWritesTheRecordToTheFileChosen)
{
    build(3);
    const QList<record::GameRecord> games = madeUpGames(3);
    RecordWindow->showRecord(games);
    RecordWindow->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(RecordWindow));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("きろく.csv"));

    int asked = 0;
    {
        // The inner block ends this watcher before the loop below sets up its own, so no dialog is
        // answered by two of them.
        BoxWatcher watcher([&](QWidget *modal) {
            ++asked;
            chooseFile(modal, path);
        });
        QTest::mouseClick(RecordWindow->CsvButton, Qt::LeftButton);
    }
    // One modal window only: with no file there yet, nothing is asked about replacing.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(contents(path), record::ToCsv(games));

    // A file already there is replaced only when the player says so.
    struct Answer {
        const char *button;
        // What the file must hold after the answer: the old bytes if the player declined, the new
        // CSV if not.
        QByteArray left;
    };
    for (const Answer &answer :
         {Answer{"やめる", "before"}, Answer{"書きかえる", record::ToCsv(games)}}) {
        SCOPED_TRACE(answer.button);
        {
            // The block closes the file, which writes "before" to disk, before the click reads or
            // replaces it. Truncating removes the CSV left by the earlier round.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("before");
        }
        QStringList boxes;
        BoxWatcher watcher([&](QWidget *modal) {
            boxes << modal->metaObject()->className();
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                EXPECT_EQ(box->text(),
                          QStringLiteral("きろく.csv はもうあります。書きかえますか？"));
                // The button is found by the text the player sees, so a changed caption leaves the
                // box unanswered.
                for (QAbstractButton *button : box->buttons())
                    if (button->text() == QString::fromUtf8(answer.button))
                        button->click();
            } else {
                chooseFile(modal, path);
            }
        });
        QTest::mouseClick(RecordWindow->CsvButton, Qt::LeftButton);
        // The file dialog comes first, then one question, and after either answer no further box.
        EXPECT_EQ(boxes,
                  (QStringList{QStringLiteral("QFileDialog"), QStringLiteral("QMessageBox")}));
        EXPECT_EQ(contents(path), answer.left);
    }
    RecordWindow->hide();
}

TEST_F(RecordWindowTest, AFileThatCannotBeWrittenIsSaidSo)
{
    build(1);
    RecordWindow->showRecord(madeUpGames(1));
    RecordWindow->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(RecordWindow));
    QTemporaryDir folder;
    // A name inside a folder that is not there.
    const QString path = folder.filePath(QStringLiteral("nai/kiroku.csv"));
    QString said;
    BoxWatcher watcher([&](QWidget *modal) {
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            said = box->text();
            // Closes the message, without which the click below would not return.
            box->accept();
        } else {
            chooseFile(modal, path);
        }
    });
    QTest::mouseClick(RecordWindow->CsvButton, Qt::LeftButton);
    // Only the first line is fixed; what follows the line break is left open.
    EXPECT_TRUE(said.startsWith(QStringLiteral("CSVを書き出せませんでした。\n")))
        << said.toStdString();
    EXPECT_FALSE(QFile::exists(path));
    RecordWindow->hide();
}

} // namespace
