// The practice record of each finished game, made from the game's flow: the
// game on the fake window and its virtual stopwatch clock, its events passed
// to a Recorder as the window passes them, and a wall clock the test sets.

#include "AsPlayer.h"
#include "FakePort.h"
#include "tests/TestSupport.h"

#include "game/Game.h"
#include "record/GameRecord.h"
#include "record/Recorder.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <numeric>
#include <ostream>
#include <utility>

namespace {

using record::GameRecord;
using testing_support::Raised;
using testing_support::raisedBy;

/// The game's events passed on to the recorder, as the window passes them.
class ToRecorder : public game::GameEvents {
public:
    explicit ToRecorder(record::Recorder &recorder) : recorder_(recorder) { }
    void playStarted() override { recorder_.playStarted(); }
    void dragStarted(int apple) override { recorder_.dragStarted(apple); }
    void basketDrop(int apple, quint32 elapsedMs) override
    {
        recorder_.basketDrop(apple, elapsedMs);
    }
    void dragMissed(int apple) override { recorder_.dragMissed(apple); }
    void stopped(quint32 finalMs) override { recorder_.stopped(finalMs); }
    void finished(int rank) override { recorder_.finished(rank); }

private:
    record::Recorder &recorder_;
};

const QDateTime kFinishedAt(QDate(2027, 1, 5), QTime(15, 41, 33, 250), QTimeZone(9 * 3600));

/// A best-time file of five entries with the raw times given, named "r1" .. "r5".
QByteArray bestTimesWith(const QList<QByteArray> &rawTimes)
{
    QByteArray bytes;
    for (int r = 1; r <= rawTimes.size(); ++r)
        bytes += "r" + QByteArray::number(r) + "\r\n0'00\"00.000\r\n" + rawTimes[r - 1] + "\r\n";
    return bytes;
}

quint32 sumOf(const std::array<quint32, record::kApples> &splits)
{
    return std::accumulate(splits.begin(), splits.end(), quint32(0));
}

class RecordFlow : public ::testing::Test, public testing_support::FakeGame {
protected:
    RecordFlow() { game.setEvents(&events); }

    /// はじめ and the whole countdown: play starts at the counter's reading.
    void start()
    {
        game.hajime1Click();
        countdown(5);
    }
    void countdown(int ticks)
    {
        for (int i = 0; i < ticks; ++i)
            game.hajimetimerTimer();
    }
    /// A drag of apple n as the window runs it: its start, the press's events
    /// on the apple, the basket's events, the drop on the basket, its end.
    /// Tells what the drop raised.
    Raised dropInBasket(int n)
    {
        game.apStartDrag(n);
        game.apDragOver(n, n, 32, 32);
        game.apDragOver(n, n, 32, 32);
        game.kagoDragOver(n, 40, 60);
        game.kagoDragOver(n, 40, 60);
        Raised raised = raisedBy([&] { game.kagoDragDrop(n); });
        game.apEndDrag(n, true);
        return raised;
    }
    /// Drops every apple, 1 to 20, one each 1.5 s; tells what the last raised.
    Raised dropAll()
    {
        Raised raised;
        for (int n = 1; n <= game::kApples; ++n) {
            counter.value += 1500;
            raised = dropInBasket(n);
        }
        return raised;
    }
    void writeBestTimes(const QByteArray &bytes)
    {
        QFile file(bestTimeFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    /// From the count of 20 on, the clock moves 3 ms at each of the port's effects.
    void advanceAtTheFinish()
    {
        if (game.kazu == game::kApples)
            counter.value += 3;
        noteTick_();
    }

    QList<GameRecord> kept;
    QDateTime wallClock = kFinishedAt;
    std::function<void()> noteTick_;
    record::Recorder recorder{[this](const GameRecord &game) { kept.append(game); },
                              [this] { return wallClock; }};
    ToRecorder events{recorder};
};

TEST_F(RecordFlow, AWholeGameKeepsEachApplesSplitItsDragsAndItsDrops)
{
    // The stopwatch reads the clock a few ms later at the finish than at the
    // finishing drop, as a real one does: the port's effects in between take
    // 3 ms each.
    noteTick_ = std::exchange(port.log.beforeEachLine, [this] { advanceAtTheFinish(); });
    counter.value = 1000;
    game.hajime1Click();
    counter.value = 5000;
    countdown(5); // play starts at 5000
    std::array<quint32, record::kApples> expected{};
    for (int n = game::kApples; n >= 1; --n) { // from the last apple to the first
        const quint32 split = 500 + 37 * quint32(n);
        if (n == 7) { // half way, apple 7 drops onto the tree once
            counter.value += 100;
            game.apStartDrag(7);
            game.apDragOver(7, 7, 32, 32);
            game.Image1DragOver(7, 300, 200);
            game.apEndDrag(7, false);
            counter.value += split - 100;
        } else {
            counter.value += split;
        }
        expected[n - 1] = split;
        const Raised raised = dropInBasket(n);
        EXPECT_EQ(raised, Raised{});
        if (n > 1) {
            EXPECT_TRUE(kept.isEmpty()) << "nothing kept before the finish";
        }
    }
    ASSERT_EQ(kept.size(), 1);
    const GameRecord &played = kept[0];
    EXPECT_EQ(played.finalMs, sumOf(expected) + 9) << "the stopwatch's final reading";
    expected[0] += 9; // the last apple's split ends at the final time
    EXPECT_EQ(played.splitMs, expected);
    EXPECT_EQ(sumOf(played.splitMs), played.finalMs);
    EXPECT_EQ(played.dragsStarted, 21);
    EXPECT_EQ(played.basketDrops, 20);
    std::array<int, record::kApples> misses{};
    misses[6] = 1;
    EXPECT_EQ(played.misses, misses);
    EXPECT_EQ(played.rank, 0) << "the starter table's times cannot be beaten";
    EXPECT_EQ(played.finishedAt, kFinishedAt);

    // After the finish no apple can be dragged; nothing more is kept.
    game.hajime1Click();
    EXPECT_EQ(kept.size(), 1);
}

// However a drag ends without a drop on the basket, it is one miss of its
// apple, and nothing else: what the handlers did on the way counts for nothing.
struct MissCase {
    const char *label;
    /// The handlers a drag of apple n runs between its start and its end.
    std::function<void(testing_support::FakeGame &, int n)> drag;
};

void PrintTo(const MissCase &c, std::ostream *os)
{
    *os << c.label;
}

class Misses : public RecordFlow, public ::testing::WithParamInterface<MissCase> { };

TEST_P(Misses, CountOnceForTheirAppleAndChangeNoSplit)
{
    start();
    for (int i = 0; i < 2; ++i) {
        counter.value += 700;
        game.apStartDrag(7);
        raisedBy([&] { GetParam().drag(*this, 7); });
        game.apEndDrag(7, false);
    }
    port.failingPictures.clear();
    const Raised raised = dropAll();
    EXPECT_EQ(raised, Raised{});
    ASSERT_EQ(kept.size(), 1);
    std::array<int, record::kApples> misses{};
    misses[6] = 2;
    EXPECT_EQ(kept[0].misses, misses);
    EXPECT_EQ(kept[0].dragsStarted, 22);
    EXPECT_EQ(kept[0].basketDrops, 20);
    EXPECT_EQ(kept[0].splitMs[0], 1500U + 1400U) << "the first drop's split holds the misses' time";
    EXPECT_EQ(kept[0].splitMs[6], 1500U);
    EXPECT_EQ(sumOf(kept[0].splitMs), kept[0].finalMs);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, Misses,
    ::testing::Values(MissCase{"dropped_on_the_tree",
                               [](testing_support::FakeGame &g, int n) {
                                   g.game.apDragOver(n, n, 32, 32);
                                   g.game.Image1DragOver(n, 300,
                                                         200); // the background takes the drop
                               }},
                      MissCase{"dropped_back_on_itself",
                               [](testing_support::FakeGame &g, int n) {
                                   g.game.apDragOver(n, n, 32, 32);
                                   g.game.apDragDrop(n, n);
                               }},
                      MissCase{"dropped_on_another_apple",
                               [](testing_support::FakeGame &g, int n) {
                                   g.game.apDragOver(n, n, 32, 32);
                                   g.game.apDragOver(n + 1, n, 10, 10);
                                   g.game.apDragDrop(n + 1, n);
                               }},
                      // Released outside the window or over a button, Esc or the mouse lost
                      // over the tree: the apple's own events and then none.
                      MissCase{"released_or_cancelled_off_every_target",
                               [](testing_support::FakeGame &g, int n) {
                                   g.game.apDragOver(n, n, 32, 32);
                               }},
                      // Esc or the mouse lost over the basket: its last leave event, no drop.
                      MissCase{"cancelled_over_the_basket",
                               [](testing_support::FakeGame &g, int n) {
                                   g.game.apDragOver(n, n, 32, 32);
                                   g.game.kagoDragOver(n, 40, 60);
                                   g.game.kagoDragOver(n, 40, 60);
                               }},
                      MissCase{"ended_by_a_handlers_error",
                               [](testing_support::FakeGame &g, int n) {
                                   g.port.failingPictures.insert(game::kBasketPicture);
                                   g.game.apDragOver(n, n, 32, 32);
                               }}),
    [](const auto &info) { return std::string(info.param.label); });

// はじめ from the menu during play: the countdown runs over the game under
// way, whose drops still count, and its end starts the stopwatch and a new
// game afresh. The record holds that new game alone.
TEST_F(RecordFlow, AStartDuringPlayBeginsANewGameWhenItsCountdownEnds)
{
    start(); // game A at 0
    counter.value = 1000;
    dropInBasket(1);
    counter.value = 2000;
    game.apStartDrag(2);
    game.apDragOver(2, 2, 32, 32);
    game.apEndDrag(2, false);
    counter.value = 3000;
    game.hajime1Click();
    countdown(2);
    counter.value = 4500;
    dropInBasket(3); // counted in A, thrown away with it
    counter.value = 4600;
    game.apStartDrag(4);
    game.apDragOver(4, 4, 32, 32);
    game.apEndDrag(4, false);
    countdown(2);
    counter.value = 7500;
    game.apStartDrag(5);
    game.apDragOver(5, 5, 32, 32);
    counter.value = 8000;
    countdown(1); // game B starts while apple 5 is dragged
    ASSERT_EQ(game.HITimer.ElapsedTime(), 0U);
    counter.value = 9000;
    game.kagoDragOver(5, 40, 60);
    game.kagoDragDrop(5);
    game.apEndDrag(5, true);
    for (int n : {6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 1, 2, 3}) {
        counter.value += 1000;
        dropInBasket(n);
    }
    ASSERT_EQ(kept.size(), 1);
    const GameRecord &b = kept[0];
    EXPECT_EQ(b.finalMs, 27000U - 8000U) << "the stopwatch since B's start";
    EXPECT_EQ(b.basketDrops, 19) << "of the twenty counted, apple 3's came before B";
    EXPECT_EQ(b.dragsStarted, 19) << "apple 5's drag, under way at the start, counts in B";
    std::array<quint32, record::kApples> splits{};
    splits.fill(1000);
    splits[3] = 0; // apple 4 was not dropped in B
    EXPECT_EQ(b.splitMs, splits);
    EXPECT_EQ(b.misses, (std::array<int, record::kApples>{})) << "A's misses are not B's";
}

TEST_F(RecordFlow, AResetThrowsTheGameAwayAndTheNextStartBeginsAnother)
{
    start();
    counter.value = 1000;
    dropInBasket(1);
    game.apStartDrag(2);
    game.apEndDrag(2, false);
    game.resetClick();
    counter.value = 10000;
    start(); // the menu's はじめ: the reset left the button disabled
    EXPECT_EQ(dropAll(), Raised{});
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0].finalMs, 30000U);
    std::array<quint32, record::kApples> splits{};
    splits.fill(1500);
    EXPECT_EQ(kept[0].splitMs, splits);
    EXPECT_EQ(kept[0].dragsStarted, 20);
    EXPECT_EQ(kept[0].misses, (std::array<int, record::kApples>{}));
}

// The count reaches 20 during a countdown started from the menu: the finish
// keeps the game since the last start of play, which is the time the table
// gets. Its new time asks for a name, and meanwhile the countdown ends and
// starts play again: the record is still the finished game's.
TEST_F(RecordFlow, AFinishDuringACountdownOverPlayKeepsTheGameUnderWay)
{
    writeBestTimes(bestTimesWith({"90000", "90000", "90000", "90000", "90000"}));
    game.LoadBestTimes();
    start(); // at 0
    for (int n = 1; n <= 5; ++n) {
        counter.value += 1000;
        dropInBasket(n);
    }
    counter.value = 5500;
    game.hajime1Click();
    port.typedName = QStringLiteral("りんご");
    port.onAskName = [&] {
        counter.value += 2000;
        wallClock = wallClock.addSecs(600);
        countdown(5);
        ASSERT_EQ(game.HITimer.ElapsedTime(), 0U) << "play started again";
        counter.value += 2000;
    };
    for (int n : {6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 1, 2, 3, 4, 5}) {
        counter.value += 50;
        dropInBasket(n);
    }
    ASSERT_EQ(kept.size(), 1);
    const GameRecord &a = kept[0];
    EXPECT_EQ(a.finalMs, 6500U);
    EXPECT_EQ(a.basketDrops, 25);
    EXPECT_EQ(a.dragsStarted, 25);
    std::array<quint32, record::kApples> splits{};
    splits.fill(50);
    splits[5] = 550; // apple 6: from apple 5's drop, over the menu's click
    for (int n = 1; n <= 5; ++n)
        splits[n - 1] = 1000 + 50; // dropped before the click and again after
    EXPECT_EQ(a.splitMs, splits);
    EXPECT_EQ(sumOf(a.splitMs), a.finalMs);
    EXPECT_EQ(a.rank, 1);
    EXPECT_EQ(a.finishedAt, kFinishedAt) << "the time of the finishing drop, not of the name";
}

// The rank the time holds in the table once the finish is saved, and a record
// whatever the table's steps raised: the error still goes to the box.
struct RecordRankCase {
    const char *label;
    /// The raw times of the best-time file the game loads.
    QList<QByteArray> loaded;
    /// What happens to the file during the game, given its name.
    std::function<void(const QString &file)> during;
    int rank;
    const char *raised; // the class of the error the finish raised, "" for none
};

void PrintTo(const RecordRankCase &c, std::ostream *os)
{
    *os << c.label;
}

/// Another copy of the game saves a table with these raw times into the file.
std::function<void(const QString &)> anotherCopySaves(const QList<QByteArray> &rawTimes)
{
    return [rawTimes](const QString &file) {
        QFile::remove(file);
        QFile saved(file);
        ASSERT_TRUE(saved.open(QIODevice::WriteOnly));
        ASSERT_TRUE(saved.write(bestTimesWith(rawTimes)) > 0);
    };
}

class Ranks : public RecordFlow, public ::testing::WithParamInterface<RecordRankCase> { };

TEST_P(Ranks, AreKeptWithTheGame)
{
    const RecordRankCase &c = GetParam();
    writeBestTimes(bestTimesWith(c.loaded));
    game.LoadBestTimes();
    start();
    if (c.during)
        c.during(bestTimeFile());
    port.typedName = QStringLiteral("BBBB");
    const Raised raised = dropAll(); // 30 s
    EXPECT_EQ(raised.className, QString::fromLatin1(c.raised)) << raised.message.toStdString();
    ASSERT_EQ(kept.size(), 1) << "a finished game is kept";
    EXPECT_EQ(kept[0].rank, c.rank);
    EXPECT_EQ(kept[0].finalMs, 30000U);
}

const QList<QByteArray> kThirdFor30s{"10000", "20000", "40000", "50000", "60000"};

INSTANTIATE_TEST_SUITE_P(
    Finishes, Ranks,
    ::testing::Values(
        RecordRankCase{"beats_none", {"1000", "2000", "3000", "4000", "5000"}, nullptr, 0, ""},
        RecordRankCase{"takes_the_third", kThirdFor30s, nullptr, 3, ""},
        // Another copy saved meanwhile: the finish enters the table the file
        // holds then.
        RecordRankCase{"takes_the_fourth_in_another_copys_table", kThirdFor30s,
                       anotherCopySaves({"10000", "15000", "20000", "40000", "50000"}), 4, ""},
        RecordRankCase{"beats_none_in_another_copys_table", kThirdFor30s,
                       anotherCopySaves({"1000", "2000", "3000", "4000", "5000"}), 0, ""},
        RecordRankCase{"none_when_another_copys_table_cannot_rank", kThirdFor30s,
                       anotherCopySaves({"42 ", "20000", "40000", "50000", "60000"}), 0,
                       "EConvertError"},
        // The window's table holds the time, and the next finish saves it.
        RecordRankCase{"takes_the_third_when_the_save_raises", kThirdFor30s,
                       [](const QString &file) {
                           ASSERT_TRUE(QFile::remove(file));
                           ASSERT_TRUE(QDir().mkdir(file));
                       },
                       3, "EFCreateError"},
        RecordRankCase{"none_when_the_ranking_raises",
                       {"42 ", "2000", "3000", "4000", "5000"},
                       nullptr,
                       0,
                       "EConvertError"}),
    [](const auto &info) { return std::string(info.param.label); });

/// Sets the process's time zone for the rest of a test and restores it after.
class TimeZone {
public:
    explicit TimeZone(const char *zone) : old_(qgetenv("TZ")), had_(qEnvironmentVariableIsSet("TZ"))
    {
        set(zone);
    }
    ~TimeZone()
    {
        if (had_)
            qputenv("TZ", old_);
        else
            qunsetenv("TZ");
        ::tzset();
    }
    static void set(const char *zone)
    {
        qputenv("TZ", zone);
        ::tzset();
    }

private:
    QByteArray old_;
    bool had_;
};

// finishedAt is the local time of the finish with the offset it had then, and
// keeps that offset whatever the process's zone is later.
struct WallClockCase {
    const char *label;
    const char *zone; // the process's time zone during the game
    QDateTime clock; // what the wall clock gives; null: the system's own
    int offset; // seconds east of UTC
};

void PrintTo(const WallClockCase &c, std::ostream *os)
{
    *os << c.label;
}

class FinishedAt : public ::testing::TestWithParam<WallClockCase>,
                   public testing_support::FakeGame { };

TEST_P(FinishedAt, IsTheLocalTimeWithItsOffset)
{
    const WallClockCase &c = GetParam();
    const TimeZone zone(c.zone);
    QList<GameRecord> kept;
    const auto keep = [&](const GameRecord &game) { kept.append(game); };
    record::Recorder recorder = c.clock.isValid() ? record::Recorder(keep, [&] { return c.clock; })
                                                  : record::Recorder(keep);
    ToRecorder events(recorder);
    game.setEvents(&events);
    game.hajime1Click();
    for (int i = 0; i < 5; ++i)
        game.hajimetimerTimer();
    const QDateTime before = QDateTime::currentDateTimeUtc();
    for (int n = 1; n <= game::kApples; ++n)
        game.kagoDragDrop(n);
    const QDateTime after = QDateTime::currentDateTimeUtc();
    ASSERT_EQ(kept.size(), 1);

    TimeZone::set("America/New_York"); // the record is read later, elsewhere
    const QDateTime at = kept[0].finishedAt;
    EXPECT_EQ(at.offsetFromUtc(), c.offset);
    if (c.clock.isValid()) {
        EXPECT_EQ(at, c.clock);
        EXPECT_EQ(at.toOffsetFromUtc(c.offset).time(), c.clock.time()) << "the local time";
    } else {
        EXPECT_LE(before, at);
        EXPECT_LE(at, after);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, FinishedAt,
    ::testing::Values(
        WallClockCase{"a_fixed_offset", "UTC", kFinishedAt, 9 * 3600},
        WallClockCase{"a_zone_in_summer_time", "UTC",
                      QDateTime(QDate(2027, 7, 5), QTime(15, 41, 33), QTimeZone("Europe/Berlin")),
                      2 * 3600},
        WallClockCase{"the_system_clock_in_Tokyo", "Asia/Tokyo", QDateTime(), 9 * 3600}),
    [](const auto &info) { return std::string(info.param.label); });

} // namespace
