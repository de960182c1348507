// The keeper: the file's work on a thread of its own, answers on the thread
// that made the keeper, a file held elsewhere never holding that thread, and a
// keeper going away.

#include "RecordFiles.h"
#include "tests/TestSupport.h"

#include "record/RecordFile.h"
#include "record/RecordKeeper.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <optional>

namespace {

using record::GameRecord;
using record_tests::game;
using record_tests::games;

/// Runs this thread's event loop until the condition holds, or for at most
/// a minute (a hang guard, not a measure); whether it holds.
bool runUntil(const std::function<bool()> &condition)
{
    QTimer wake; // the loop looks again now and then, also when nothing comes
    wake.start(20);
    const QDeadlineTimer deadline(60000);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return condition();
}

/// What a keeper's answers brought, and on which thread.
struct Answers {
    std::optional<QList<GameRecord>> games;
    QStringList reasons;
    int calls = 0;
    bool allOnTheTestsThread = true;

    std::function<void(const QList<GameRecord> &)> done()
    {
        return [this](const QList<GameRecord> &read) {
            note();
            games = read;
        };
    }
    std::function<void(const QString &)> failed()
    {
        return [this](const QString &reason) {
            note();
            reasons.append(reason);
        };
    }

private:
    void note()
    {
        ++calls;
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            allOnTheTestsThread = false;
    }
};

class Keeper : public ::testing::Test {
protected:
    QString path() const { return dir.filePath(record::kRecordFile); }
    QTemporaryDir dir;
};

TEST_F(Keeper, KeepsAndReadsInTheOrderAskedAndAnswersOnTheThreadThatMadeIt)
{
    record::RecordKeeper keeper(path());
    Answers answers;
    for (const GameRecord &g : games(0, 3))
        keeper.keep(g, answers.failed());
    keeper.read(answers.done(), answers.failed());
    ASSERT_TRUE(runUntil([&] { return answers.calls > 0; }));
    EXPECT_EQ(answers.reasons, QStringList{});
    EXPECT_EQ(answers.games, games(0, 3));
    EXPECT_TRUE(answers.allOnTheTestsThread);
}

TEST_F(Keeper, AFileThatCannotBeUsedIsToldOnTheThreadThatMadeIt)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(record::kRecordFile));
    record::RecordKeeper keeper(path());
    Answers answers;
    keeper.keep(game(1), answers.failed());
    keeper.read(answers.done(), answers.failed());
    ASSERT_TRUE(runUntil([&] { return answers.calls == 2; }));
    const QString reason = QStringLiteral("%1 はふつうのファイルではありません").arg(path());
    EXPECT_EQ(answers.reasons,
              (QStringList{QStringLiteral("練習の記録を残せませんでした: ") + reason,
                           QStringLiteral("練習の記録を読めませんでした: ") + reason}));
    EXPECT_FALSE(answers.games.has_value());
    EXPECT_TRUE(answers.allOnTheTestsThread);
}

struct HeldCase {
    const char *label;
    bool read; // or keep
};

void PrintTo(const HeldCase &c, std::ostream *os)
{
    *os << c.label;
}

class KeeperHeldFile : public Keeper, public ::testing::WithParamInterface<HeldCase> { };

// Another process holds the file in a transaction and does not let go: the
// call returns with its work not done (nothing has been answered when the
// events already posted are delivered), and the busy reason comes through the
// event loop, the file still held, once the wait is over.
TEST_P(KeeperHeldFile, NeverHoldsTheAskingThreadAndTellsOfTheWait)
{
    record::AppendGame(path(), game(1));
    record_tests::Holder holder(path());
    ASSERT_TRUE(holder.holds());
    record::RecordKeeper keeper(path());
    Answers answers;
    if (GetParam().read)
        keeper.read(answers.done(), answers.failed());
    else
        keeper.keep(game(2), answers.failed());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(answers.calls, 0) << "the call did the file's work itself";

    ASSERT_TRUE(runUntil([&] { return answers.calls > 0; }));
    EXPECT_TRUE(holder.holds()) << "the other process let go meanwhile";
    ASSERT_EQ(answers.reasons.size(), 1);
    EXPECT_TRUE(answers.reasons[0].startsWith(
        GetParam().read ? QStringLiteral("練習の記録を読めませんでした: ")
                        : QStringLiteral("練習の記録を残せませんでした: ")));
    EXPECT_TRUE(answers.reasons[0].contains(QStringLiteral("ほかのぽてりんが")))
        << answers.reasons[0].toStdString();
    EXPECT_TRUE(answers.allOnTheTestsThread);

    ASSERT_TRUE(holder.release());
    Answers later;
    keeper.read(later.done(), later.failed());
    ASSERT_TRUE(runUntil([&] { return later.calls > 0; }));
    EXPECT_EQ(later.games, QList<GameRecord>{game(1)});
}

INSTANTIATE_TEST_SUITE_P(Calls, KeeperHeldFile,
                         ::testing::Values(HeldCase{"read", true}, HeldCase{"keep", false}),
                         [](const auto &info) { return std::string(info.param.label); });

// A keeper destroyed right after a finish was handed to it has kept it.
TEST_F(Keeper, AKeeperGoingAwayWritesTheFinishItWasGiven)
{
    Answers answers;
    {
        record::RecordKeeper keeper(path());
        keeper.keep(game(1), answers.failed());
        keeper.keep(game(2), answers.failed());
    }
    EXPECT_EQ(record::ReadGames(path()), games(1, 2));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(answers.calls, 0);
}

/// The threads this process runs.
int threads()
{
    return int(QDir(QStringLiteral("/proc/self/task"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}

// The file is held for longer than the keeper waits when it goes: four
// appends each wait a second for it in turn, and the keeper waits two. It
// goes with the file still held and its thread left behind, which ends once
// its calls return; the appends it starts after that are refused (the file
// has been made read-only meanwhile), and a keeper that is gone gives no
// answer.
TEST_F(Keeper, AKeeperGoingAwayWaitsNoLongerThanItsBoundAndLeavesItsThreadBehind)
{
    record::AppendGame(path(), game(0));
    record_tests::Holder holder(path());
    ASSERT_TRUE(holder.holds());
    const int threadsBefore = threads();
    Answers answers;
    {
        record::RecordKeeper keeper(path());
        for (int i = 1; i <= 4; ++i)
            keeper.keep(game(i), answers.failed());
        keeper.read(answers.done(), answers.failed());
    }
    EXPECT_TRUE(holder.holds()) << "the file was let go before the keeper had gone";
    EXPECT_EQ(threads(), threadsBefore + 1) << "no thread was left behind";
    ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), 0444), 0);
    ASSERT_TRUE(holder.release());
    EXPECT_TRUE(runUntil([&] { return threads() == threadsBefore; }))
        << "the thread left behind never ended";
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(answers.calls, 0) << "a keeper that was gone answered";
    // The append in hand when the file came free may have been kept; the
    // last one was refused.
    const QList<GameRecord> read = record::ReadGames(path());
    EXPECT_EQ(read.first(), game(0));
    EXPECT_FALSE(read.contains(game(4)));
}

} // namespace
