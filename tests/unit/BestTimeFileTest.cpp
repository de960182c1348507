// The best-time file on disk: what is read from given bytes, what is written
// back, and what a failed write leaves behind.

#include "AsPlayer.h"
#include "tests/FileFaults.h"
#include "tests/OddFiles.h"
#include "tests/RootOnly.h"
#include "tests/TestSupport.h"

#include "besttimes/BestTimeFile.h"
#include "besttimes/BestTimes.h"

#include "base/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <ostream>
#include <string>

namespace {

using besttimes::LineStore;
using besttimes::Table;
using testing_support::FileSizeLimit;
using testing_support::killedBeforeCall;
using testing_support::asPlayer;
using testing_support::canChown;
using testing_support::player;
using testing_support::Player;
using testing_support::Raised;
using testing_support::raisedBy;

QByteArray joined(const QList<QByteArray> &lines, const char *separator, bool trailing)
{
    QByteArray bytes = lines.join(separator);
    if (trailing)
        bytes += separator;
    return bytes;
}

QByteArray crlf(const QList<QByteArray> &lines)
{
    return joined(lines, "\r\n", true);
}

/// A table of five players: "りんご", "①㈱" (NEC), "髙ⅰ" (IBM), "みかん", "ぶどう".
const QList<QByteArray> kLines = {
    "\x82\xe8\x82\xf1\x82\xb2", "0'00\"35.120", "35120",
    "\x87\x40\x87\x8a",         "0'00\"48.350", "48350",
    "\xfb\xfc\xfa\x40",         "0'01\"02.780", "62780",
    "\x82\xdd\x82\xa9\x82\xf1", "0'01\"29.400", "89400",
    "\x82\xd4\x82\xc7\x82\xa4", "0'01\"58.000", "118000",
};

/// The design captions five times, as a table written from scratch.
QByteArray designFile()
{
    return QByteArray("\x81\x9b").repeated(8) + "\r\n0'00\"00.000\r\n000000000\r\n";
}

/// What reading a file that cannot be read raises.
Raised cannotOpen(const QString &path)
{
    return {QStringLiteral("EFOpenError"), QString::fromUtf8("ファイル %1 は開けません").arg(path)};
}

/// What saving to a file that cannot be made raises.
Raised cannotCreate(const QString &path)
{
    return {QStringLiteral("EFCreateError"),
            QString::fromUtf8("ファイル %1 を作成できません").arg(path)};
}

/// What a write stopping part-way raises.
const Raised kWriteError{QStringLiteral("EWriteError"),
                         QString::fromUtf8("ストリームへの書き込みエラー")};

/// A fresh folder for each test, with helpers for files in it.
class BestTimeFile : public ::testing::Test {
protected:
    QString path(const QString &name = besttimes::kFileName) const { return dir.filePath(name); }

    void write(const QByteArray &bytes, const QString &name = besttimes::kFileName)
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    QByteArray read(const QString &name = besttimes::kFileName) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    /// Permission bits of a file, as chmod sets them.
    int mode(const QString &name = besttimes::kFileName) const
    {
        struct stat info { };
        return ::stat(QFile::encodeName(path(name)).constData(), &info) == 0
            ? int(info.st_mode & 07777)
            : -1;
    }

    void setMode(int mode, const QString &name = besttimes::kFileName) const
    {
        ASSERT_EQ(::chmod(QFile::encodeName(path(name)).constData(), mode_t(mode)), 0);
    }

    QStringList entries() const
    {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir dir;
};

// --- Reading and writing back ------------------------------------------------

struct RoundTripCase {
    const char *label;
    QByteArray file;
    /// The values the table gets; missing ones are empty.
    QList<QByteArray> values;
    /// The file after saving without a new time.
    QByteArray saved;
};

void PrintTo(const RoundTripCase &c, std::ostream *os)
{
    *os << c.label;
}

class BestTimeRoundTrip : public BestTimeFile,
                          public ::testing::WithParamInterface<RoundTripCase> { };

TEST_P(BestTimeRoundTrip, ReadsTheValuesAndWritesBackTheExpectedBytes)
{
    const RoundTripCase &c = GetParam();
    write(c.file);
    Table table;
    LineStore store;
    besttimes::LoadBestTimes(table, store, path());
    for (int k = 0; k < besttimes::kValues; ++k)
        EXPECT_EQ(table.values[k], k < c.values.size() ? c.values[k] : QByteArray())
            << "value " << k + 1;

    besttimes::SaveBestTimes(table, store, path());
    EXPECT_EQ(read(), c.saved);
    EXPECT_EQ(entries(), QStringList{besttimes::kFileName});
}

QList<QByteArray> withTail(QList<QByteArray> lines, const QList<QByteArray> &tail)
{
    lines += tail;
    return lines;
}

QList<QByteArray> replaced(QList<QByteArray> lines, int index, const QByteArray &line)
{
    lines[index] = line;
    return lines;
}

const QList<QByteArray> kLonger = withTail(kLines, {"sixteen", "", "\x82\xa0 eighteen"});

INSTANTIATE_TEST_SUITE_P(
    Files, BestTimeRoundTrip,
    ::testing::Values(
        RoundTripCase{"crlf is kept byte for byte", crlf(kLines), kLines, crlf(kLines)},
        RoundTripCase{"lone lf becomes crlf", joined(kLines, "\n", true), kLines, crlf(kLines)},
        RoundTripCase{"lone cr becomes crlf", joined(kLines, "\r", true), kLines, crlf(kLines)},
        RoundTripCase{"mixed breaks become crlf",
                      joined(kLines.mid(0, 5), "\r\n", true) +
                          joined(kLines.mid(5, 5), "\n", true) + joined(kLines.mid(10), "\r", true),
                      kLines, crlf(kLines)},
        RoundTripCase{"no final break is kept so", joined(kLines, "\r\n", false), kLines,
                      joined(kLines, "\r\n", false)},
        RoundTripCase{"lines after the table are written back", crlf(kLonger), kLines,
                      crlf(kLonger)},
        RoundTripCase{"lines after the table without a final break", joined(kLonger, "\r\n", false),
                      kLines, joined(kLonger, "\r\n", false)},
        RoundTripCase{"lines after the table get crlf too", joined(kLonger, "\n", false), kLines,
                      joined(kLonger, "\r\n", false)},
        RoundTripCase{"fewer lines are filled up with a final break",
                      "a\r\nb\nc\rd",
                      {"a", "b", "c", "d"},
                      "a\r\nb\r\nc\r\nd" + QByteArray("\r\n").repeated(12)},
        RoundTripCase{"empty file", "", {}, QByteArray("\r\n").repeated(15)},
        RoundTripCase{"blank lines stay blank", crlf(replaced(kLines, 3, "")),
                      replaced(kLines, 3, ""), crlf(replaced(kLines, 3, ""))},
        RoundTripCase{"invalid shift_jis is kept as bytes",
                      crlf(replaced(kLines, 6, "\xff\xfe\x82 \x80\xa0")),
                      replaced(kLines, 6, "\xff\xfe\x82 \x80\xa0"),
                      crlf(replaced(kLines, 6, "\xff\xfe\x82 \x80\xa0"))},
        RoundTripCase{"a lead byte before the break", crlf(replaced(kLines, 0, "\x82")),
                      replaced(kLines, 0, "\x82"), crlf(replaced(kLines, 0, "\x82"))},
        RoundTripCase{"nul byte in a name", crlf(replaced(kLines, 0, QByteArray("a\0b", 3))),
                      replaced(kLines, 0, QByteArray("a\0b", 3)),
                      crlf(replaced(kLines, 0, QByteArray("a\0b", 3)))}),
    [](const auto &info) { return testName(info.param.label); });

TEST_F(BestTimeFile, NamesWithVendorCharactersReadAsTheirCharacters)
{
    write(crlf(kLines));
    Table table;
    LineStore store;
    besttimes::LoadBestTimes(table, store, path());
    EXPECT_EQ(besttimes::DecodeCp932(table.name(1)), QString::fromUtf8("りんご"));
    EXPECT_EQ(besttimes::DecodeCp932(table.name(2)), QString::fromUtf8("①㈱"));
    EXPECT_EQ(besttimes::DecodeCp932(table.name(3)), QString::fromUtf8("髙ⅰ"));
    EXPECT_EQ(besttimes::EncodeCp932(QString::fromUtf8("①㈱")), table.name(2));
    EXPECT_EQ(besttimes::EncodeCp932(QString::fromUtf8("髙ⅰ")), table.name(3));
}

TEST_F(BestTimeFile, ANewTimeIsWrittenInItsPlaceAndTheRestMovesDown)
{
    write(crlf(kLonger));
    Table table;
    LineStore store;
    besttimes::LoadBestTimes(table, store, path());
    ASSERT_EQ(besttimes::RankBestTime(
                  table, [] { return 40000u; },
                  [] { return besttimes::EncodeCp932(QString::fromUtf8("髙①")); }),
              2);
    besttimes::SaveBestTimes(table, store, path());
    EXPECT_EQ(read(),
              QByteArray("\x82\xe8\x82\xf1\x82\xb2\r\n0'00\"35.120\r\n35120\r\n"
                         "\xfb\xfc\x87\x40\r\n0'00\"40.000\r\n40000\r\n"
                         "\x87\x40\x87\x8a\r\n0'00\"48.350\r\n48350\r\n"
                         "\xfb\xfc\xfa\x40\r\n0'01\"02.780\r\n62780\r\n"
                         "\x82\xdd\x82\xa9\x82\xf1\r\n0'01\"29.400\r\n89400\r\n"
                         "sixteen\r\n\r\n\x82\xa0 eighteen\r\n"));
}

TEST_F(BestTimeFile, AMissingFileLeavesTheDesignTableWhichIsWrittenFromScratch)
{
    Table table;
    LineStore store;
    EXPECT_EQ(raisedBy([&] { besttimes::LoadBestTimes(table, store, path()); }),
              cannotOpen(path()));
    EXPECT_EQ(table, Table());
    EXPECT_EQ(store.lines, QList<QByteArray>{"Memo1"});

    besttimes::SaveBestTimes(table, store, path());
    EXPECT_EQ(read(), designFile().repeated(5));
}

TEST_F(BestTimeFile, AFileSavedAgainKeepsTheFinalBreakItWasGiven)
{
    write("a\r\nb");
    Table table;
    LineStore store;
    besttimes::LoadBestTimes(table, store, path());
    besttimes::SaveBestTimes(table, store, path());
    const QByteArray first = read();
    besttimes::SaveBestTimes(table, store, path());
    EXPECT_EQ(read(), first);
    EXPECT_TRUE(first.endsWith("\r\n"));
}

TEST_F(BestTimeFile, UnopenableFilesRaiseAndChangeNeitherTableNorStore)
{
    write(crlf(kLines));
    Table table;
    LineStore store;
    besttimes::LoadBestTimes(table, store, path());
    const Table loaded = table;
    const QList<QByteArray> lines = store.lines;

    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    ASSERT_TRUE(QFile::link(QStringLiteral("nothing-here.txt"), path(QStringLiteral("dangling"))));
    for (const QString &name :
         {QStringLiteral("missing.txt"), QStringLiteral("folder"), QStringLiteral("dangling")}) {
        EXPECT_EQ(raisedBy([&] { besttimes::LoadBestTimes(table, store, path(name)); }),
                  cannotOpen(path(name)));
        EXPECT_EQ(table, loaded) << name.toStdString();
        EXPECT_EQ(store.lines, lines) << name.toStdString();
    }
}

TEST_F(BestTimeFile, AFileWithoutReadPermissionRaisesForAPlayer)
{
    write(crlf(kLines));
    setMode(0200);
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0); // the player may enter
    Table table;
    LineStore store;
    const Raised raised = asPlayer([&] { besttimes::LoadBestTimes(table, store, path()); });
    EXPECT_EQ(raised, cannotOpen(path()));
    EXPECT_EQ(table, Table());
}

TEST_F(BestTimeFile, ASymbolicLinkStaysALinkAndItsTargetGetsTheTable)
{
    write(crlf(kLines), QStringLiteral("real.txt"));
    ASSERT_TRUE(QFile::link(QStringLiteral("real.txt"), path()));
    Table table;
    LineStore store;
    besttimes::LoadBestTimes(table, store, path());
    table.name(1) = "new";
    besttimes::SaveBestTimes(table, store, path());
    EXPECT_TRUE(QFileInfo(path()).isSymLink());
    EXPECT_EQ(read(QStringLiteral("real.txt")), crlf(replaced(kLines, 0, "new")));
}

// --- Failed writes ----------------------------------------------------------

/// The old file is in place and the table to save differs from it.
class BestTimeWriteFault : public BestTimeFile {
protected:
    void SetUp() override
    {
        write(crlf(kLines));
        besttimes::LoadBestTimes(table, store, path());
        table.name(1) = "changed";
    }

    /// Saves (as the player, when asked to), expecting the error; the old file
    /// must be whole and alone in its folder afterwards.
    void expectFailure(const Raised &expected, bool player = false)
    {
        const auto save = [&] { besttimes::SaveBestTimes(table, store, path()); };
        EXPECT_EQ(player ? asPlayer(save) : raisedBy(save), expected);
        EXPECT_EQ(read(), crlf(kLines));
        EXPECT_EQ(entries(), QStringList{besttimes::kFileName});
    }

    Table table;
    LineStore store;
};

TEST_F(BestTimeWriteFault, AReadOnlyFileIsNotReplacedEvenByRoot)
{
    setMode(0444);
    expectFailure(cannotCreate(path()));
    EXPECT_EQ(mode(), 0444);
}

TEST_F(BestTimeWriteFault, AFileThePlayerMayNotOpenForWritingRaisesCreateError)
{
    // Its group may write it, but not the player, who owns it or is one of
    // the others: the open for writing fails.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    setMode(0420);
    expectFailure(cannotCreate(path()), true);
    EXPECT_EQ(mode(), 0420);
}

TEST_F(BestTimeWriteFault, AWriteStoppingHalfWayRaisesWriteErrorAndKeepsTheOldFile)
{
    // The new table goes into a temporary file, which fills up half way.
    LineStore copy = store;
    const FileSizeLimit limit(besttimes::SaveBestTimesToBytes(table, copy).size() / 2);
    ASSERT_TRUE(limit.set());
    expectFailure(kWriteError);
}

TEST_F(BestTimeWriteFault, AFileNameThatIsAFolderRaisesCreateError)
{
    ASSERT_TRUE(QFile::remove(path()));
    ASSERT_TRUE(QDir(dir.path()).mkdir(besttimes::kFileName));
    EXPECT_EQ(raisedBy([&] { besttimes::SaveBestTimes(table, store, path()); }),
              cannotCreate(path()));
    EXPECT_TRUE(QFileInfo(path()).isDir());
    EXPECT_TRUE(QDir(path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    EXPECT_EQ(entries(), QStringList{besttimes::kFileName});
}

TEST_F(BestTimeWriteFault, AMissingFolderRaisesCreateError)
{
    const QString name = path(QStringLiteral("no-such-folder/besttime.txt"));
    EXPECT_EQ(raisedBy([&] { besttimes::SaveBestTimes(table, store, name); }), cannotCreate(name));
    EXPECT_EQ(entries(), QStringList{besttimes::kFileName});
}

// --- Saving as a player ----------------------------------------------------------

/// Who owns a file or folder of a case: the player or another user (root).
enum class Owner { Player, Other };

struct PlayerSaveCase {
    const char *label;
    int folderMode;
    Owner folderOwner;
    int fileMode; // 0: there is no file yet
    Owner fileOwner;
    const char *raised; // the error's class name, or "" when the save succeeds
};

void PrintTo(const PlayerSaveCase &c, std::ostream *os)
{
    *os << c.label;
}

/// The player saves into a play folder of the case's owner and mode, holding
/// the old file of the case's owner and mode, or no file.
class BestTimePlayerSaveAsRoot : public BestTimeFile,
                             public ::testing::WithParamInterface<PlayerSaveCase> {
protected:
    static void own(const QString &path, Owner owner)
    {
        const Player who = player();
        const uid_t uid = owner == Owner::Player ? who.uid : ::geteuid();
        const gid_t gid = owner == Owner::Player ? who.gid : ::getegid();
        ASSERT_EQ(testing_support::chownAsRoot(QFile::encodeName(path).constData(), uid, gid), 0);
    }
    static struct stat statOf(const QString &path)
    {
        struct stat info { };
        ::stat(QFile::encodeName(path).constData(), &info);
        return info;
    }
};

TEST_P(BestTimePlayerSaveAsRoot, WritesInPlaceWhereTheFolderRefusesANewFile)
{
    const PlayerSaveCase &c = GetParam();
    ASSERT_TRUE(canChown()) << "the tests run as root";
    const QString folder = dir.filePath(QStringLiteral("play"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("play")));
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString file = folder + QLatin1Char('/') + besttimes::kFileName;
    Table table;
    LineStore store;
    if (c.fileMode != 0) {
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(crlf(kLines));
        old.close();
        besttimes::LoadBestTimes(table, store, file);
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), mode_t(c.fileMode)), 0);
        own(file, c.fileOwner);
    }
    table.name(1) = "changed";
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), mode_t(c.folderMode)), 0);
    own(folder, c.folderOwner);
    const struct stat before = statOf(file);

    const Raised raised = asPlayer([&] { besttimes::SaveBestTimes(table, store, file); });

    const QString expected = QString::fromUtf8(c.raised);
    EXPECT_EQ(raised.className, expected) << raised.message.toStdString();
    if (expected == QLatin1String("EFCreateError")) {
        EXPECT_EQ(raised, cannotCreate(file));
    }
    QFile saved(file);
    const QByteArray bytes = saved.open(QIODevice::ReadOnly) ? saved.readAll() : QByteArray();
    const QStringList left =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    if (c.fileMode == 0) {
        EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
        return;
    }
    EXPECT_EQ(left, QStringList{besttimes::kFileName}) << "no temporary file is left behind";
    EXPECT_EQ(bytes, expected.isEmpty() ? crlf(replaced(kLines, 0, "changed")) : crlf(kLines));
    const struct stat after = statOf(file);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the same file, written in place";
    EXPECT_EQ(after.st_uid, before.st_uid) << "its owner is kept";
    EXPECT_EQ(after.st_mode, before.st_mode) << "its permissions are kept";
}

INSTANTIATE_TEST_SUITE_P(
    Folders, BestTimePlayerSaveAsRoot,
    ::testing::Values(
        // The folder is another user's and read-only to the player; the file is his.
        PlayerSaveCase{"own_file_in_a_read_only_folder", 0755, Owner::Other, 0644, Owner::Player,
                       ""},
        // A sticky folder like /tmp refuses to replace another user's file.
        PlayerSaveCase{"writable_file_of_another_user_in_a_sticky_folder", 01777, Owner::Other,
                       0666, Owner::Other, ""},
        PlayerSaveCase{"file_of_another_user_the_player_may_not_write_in_a_sticky_folder", 01777,
                       Owner::Other, 0644, Owner::Other, "EFCreateError"},
        PlayerSaveCase{"read_only_file_in_the_players_folder", 0755, Owner::Player, 0444,
                       Owner::Player, "EFCreateError"},
        PlayerSaveCase{"no_file_in_a_read_only_folder", 0755, Owner::Other, 0, Owner::Player,
                       "EFCreateError"}),
    [](const auto &info) { return testName(info.param.label); });

TEST_F(BestTimeFile, APipeInAReadOnlyFolderIsNotOpenedForWriting)
{
    // Written in place, a pipe would hold the game until some reader came.
    const QString pipe = path();
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0666), 0);
    if (canChown()) {
        const Player who = player();
        // Only as root; a player who runs the tests owns the pipe already.
        ASSERT_EQ(::chown(QFile::encodeName(pipe).constData(), who.uid, who.gid), 0);
    }
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0555), 0);
    Table table;
    LineStore store;
    const Raised raised = asPlayer([&] { besttimes::SaveBestTimes(table, store, pipe); });
    ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
    EXPECT_EQ(raised.className, QStringLiteral("EFCreateError")) << raised.message.toStdString();
    const QFileInfo left(pipe);
    EXPECT_TRUE(left.exists() && !left.isFile()) << "the pipe is still there";
}

class BestTimePermissions : public BestTimeFile, public ::testing::WithParamInterface<int> { };

TEST_P(BestTimePermissions, AreKeptBySaving)
{
    write(crlf(kLines));
    setMode(GetParam());
    Table table;
    LineStore store;
    besttimes::LoadBestTimes(table, store, path());
    table.name(5) = "new";
    besttimes::SaveBestTimes(table, store, path());
    EXPECT_EQ(read(), crlf(replaced(kLines, 12, "new")));
    EXPECT_EQ(mode(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Modes, BestTimePermissions,
                         ::testing::Values(0640, 0600, 0660, 0666, 0604), [](const auto &info) {
                             char name[16];
                             std::snprintf(name, sizeof name, "mode%o", unsigned(info.param));
                             return std::string(name);
                         });

} // namespace

// --- Odd things under the file's name ------------------------------------------

/// What a kind of node is, as lstat tells it: to see that a save left it alone.
mode_t nodeType(const QString &path)
{
    struct stat info { };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & S_IFMT : 0;
}

class BestTimeOddFile : public BestTimeFile, public ::testing::WithParamInterface<odd_files::Kind> {
protected:
    void SetUp() override
    {
        // Reading or writing a pipe or an endless device would hang the run.
        ::alarm(30);
        ASSERT_EQ(odd_files::make(GetParam(), path()), "");
    }
    void TearDown() override { ::alarm(0); }
};

TEST_P(BestTimeOddFile, IsNotReadAndTheTableStaysAsItWas)
{
    Table table;
    table.name(2) = "kept";
    LineStore store;
    EXPECT_EQ(raisedBy([&] { besttimes::LoadBestTimes(table, store, path()); }),
              cannotOpen(path()));
    EXPECT_EQ(table.name(2), "kept");
    EXPECT_EQ(store.lines, LineStore().lines);
}

TEST_P(BestTimeOddFile, IsNotWrittenAndNothingIsMadeOrReplaced)
{
    const QStringList before = entries();
    const mode_t named = nodeType(path());
    const mode_t target = nodeType(path() + QStringLiteral(".target"));
    Table table;
    LineStore store;
    EXPECT_EQ(raisedBy([&] { besttimes::SaveBestTimes(table, store, path()); }),
              cannotCreate(path()));
    EXPECT_EQ(entries(), before);
    EXPECT_EQ(nodeType(path()), named);
    EXPECT_EQ(nodeType(path() + QStringLiteral(".target")), target)
        << "what a link leads to is left as it was (or still missing)";
}

INSTANTIATE_TEST_SUITE_P(Kinds, BestTimeOddFile, ::testing::ValuesIn(odd_files::kAnyUsersKinds),
                         [](const auto &info) { return std::string(odd_files::name(info.param)); });
INSTANTIATE_TEST_SUITE_P(DevicesAsRoot, BestTimeOddFile, ::testing::ValuesIn(odd_files::kRootsKinds),
                         [](const auto &info) { return std::string(odd_files::name(info.param)); });

TEST_F(BestTimeFile, AFileOverTheLimitIsNotRead)
{
    // A hole of a gigabyte after a real table: refused by its size, unread.
    ASSERT_EQ(odd_files::makeSparse(path(), crlf(kLines), qint64(1) << 30), "");
    Table table;
    LineStore store;
    EXPECT_THROW(besttimes::LoadBestTimes(table, store, path()), EFOpenError);
    EXPECT_EQ(table, Table());

    // At the limit it is still a table with notes below it.
    ASSERT_EQ(::truncate(QFile::encodeName(path()).constData(), besttimes::kMaxFileBytes), 0);
    besttimes::LoadBestTimes(table, store, path());
    EXPECT_EQ(table.name(1), kLines[0]);
}

TEST_F(BestTimeFile, ALinkToAFileInAnotherFolderIsWrittenThroughAndStaysALink)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("synced")));
    const QString real = QStringLiteral("synced/besttime.txt");
    write(crlf(kLines), real);
    ASSERT_TRUE(QFile::link(real, path()));
    Table table;
    LineStore store;
    besttimes::LoadBestTimes(table, store, path());
    table.name(3) = "new";
    besttimes::SaveBestTimes(table, store, path());
    EXPECT_EQ(nodeType(path()), S_IFLNK);
    EXPECT_EQ(read(real), crlf(replaced(kLines, 6, "new")));
    EXPECT_EQ(QDir(path(QStringLiteral("synced"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{besttimes::kFileName});
}

/// Cases that give files to another user, which only root may do; they carry
/// the label "root" (see the names ending in AsRoot).
class BestTimeFileAsRoot : public BestTimeFile { };

TEST_F(BestTimeFileAsRoot, RootSavingAPlayersFileLeavesItThePlayers)
{
    ASSERT_TRUE(canChown()) << "the tests run as root";
    write(crlf(kLines));
    const Player who = player();
    // The play folder and the file are the player's.
    ASSERT_EQ(testing_support::chownAsRoot(QFile::encodeName(dir.path()).constData(), who.uid, who.gid), 0);
    ASSERT_EQ(testing_support::chownAsRoot(QFile::encodeName(path()).constData(), who.uid, who.gid), 0);
    setMode(0640);
    Table table;
    LineStore store;
    besttimes::LoadBestTimes(table, store, path());
    table.name(1) = "root";
    besttimes::SaveBestTimes(table, store, path());

    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &info), 0);
    EXPECT_EQ(info.st_uid, who.uid);
    EXPECT_EQ(info.st_gid, who.gid);
    EXPECT_EQ(mode(), 0640);
    // And the player saves the next game.
    table.name(1) = "player";
    const Raised raised = asPlayer([&] { besttimes::SaveBestTimes(table, store, path()); });
    EXPECT_EQ(raised, Raised{}) << raised.message.toStdString();
    EXPECT_EQ(read(), crlf(replaced(kLines, 0, "player")));
}

// --- What a save may touch ----------------------------------------------------

TEST_F(BestTimeFile, ASaveRemovesNoFileItDidNotMakeWhateverItsName)
{
    write(crlf(kLines));
    // Names as a save killed between writing and swapping leaves them, which
    // may as well be the player's own files or links put there by hand.
    const QStringList temporaryNames = {QStringLiteral(".besttime.txt.poterin-rhdeem"),
                                        QStringLiteral(".besttime.txt.poterin-q7xk23"),
                                        QStringLiteral(".besttime.txt.poterin-linkit"),
                                        QStringLiteral(".besttime.txt.poterin-twonam"),
                                        QStringLiteral(".besttime.txt.poterin-player")};
    // The player's own copies and notes, however they are named.
    const QStringList copies = {QStringLiteral("besttime.txt.Backup"),
                                QStringLiteral("besttime.txt.save01"),
                                QStringLiteral("besttime.txt.rhdeem"),
                                QStringLiteral(".besttime.txt.poterin-Q7XK2P"),
                                QStringLiteral(".besttime.txt.poterin-abc"),
                                QStringLiteral(".kago.bmp.poterin-abc123")};
    for (const QString &name : temporaryNames + copies)
        write("saved table", name);
    ASSERT_TRUE(QFile::remove(path(QStringLiteral(".besttime.txt.poterin-linkit"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("besttime.txt.Backup"),
                            path(QStringLiteral(".besttime.txt.poterin-linkit"))));
    ASSERT_EQ(
        ::link(QFile::encodeName(path(QStringLiteral(".besttime.txt.poterin-twonam"))).constData(),
               QFile::encodeName(path(QStringLiteral("second-name"))).constData()),
        0);
    const Player who = player();
    ASSERT_EQ(
        testing_support::chownAsRoot(QFile::encodeName(path(QStringLiteral(".besttime.txt.poterin-player"))).constData(),
                who.uid, who.gid),
        0);

    Table table;
    LineStore store;
    besttimes::LoadBestTimes(table, store, path());
    table.name(1) = "new";
    besttimes::SaveBestTimes(table, store, path());

    EXPECT_EQ(read(), crlf(replaced(kLines, 0, "new")));
    QStringList expected =
        temporaryNames + copies + QStringList{besttimes::kFileName, QStringLiteral("second-name")};
    expected.sort();
    QStringList found = entries();
    found.sort();
    EXPECT_EQ(found, expected);
    for (const QString &name : temporaryNames + copies) {
        if (!name.endsWith(QStringLiteral("linkit"))) {
            EXPECT_EQ(read(name), "saved table") << name.toStdString();
        }
    }
    EXPECT_TRUE(QFileInfo(path(QStringLiteral(".besttime.txt.poterin-linkit"))).isSymLink());
}

TEST_F(BestTimeFile, ThroughALinkNothingIsRemovedBesideTheLinkOrTheRealFile)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("notes")));
    write(crlf(kLines), QStringLiteral("notes/scores.txt"));
    ASSERT_TRUE(QFile::link(QStringLiteral("notes/scores.txt"), path()));
    const QStringList notes = {QStringLiteral("notes/scores.txt.Draft1"),
                               QStringLiteral("notes/scores.txt.v2copy"),
                               QStringLiteral(".besttime.txt.poterin-abcdef")};
    for (const QString &name : notes)
        write("the player's", name);
    write("left", QStringLiteral("notes/.scores.txt.poterin-abcdef"));

    Table table;
    LineStore store;
    besttimes::LoadBestTimes(table, store, path());
    table.name(1) = "new";
    besttimes::SaveBestTimes(table, store, path());

    EXPECT_EQ(read(QStringLiteral("notes/scores.txt")), crlf(replaced(kLines, 0, "new")));
    for (const QString &name : notes)
        EXPECT_EQ(read(name), "the player's") << name.toStdString();
    EXPECT_EQ(read(QStringLiteral("notes/.scores.txt.poterin-abcdef")), "left")
        << "what may be a killed save's temporary, or the player's, stays";
}

// A file the load could not read is never replaced: the next save shows its
// error and leaves the file as it was.
struct RefusedCase {
    const char *label;
    /// Makes the file in the folder; the load then refuses it (or finds none).
    std::function<void(BestTimeFile &)> make;
    /// Changes the folder after the load, before the save.
    std::function<void(BestTimeFile &)> meanwhile;
    bool asPlayer;
};

void PrintTo(const RefusedCase &c, std::ostream *os)
{
    *os << c.label;
}

class BestTimeRefused : public BestTimeFile, public ::testing::WithParamInterface<RefusedCase> {
public:
    using BestTimeFile::path;
    using BestTimeFile::setMode;
    using BestTimeFile::write;
};

/// A table followed by the player's notes, bytes long.
QByteArray tableWithNotes(qint64 bytes)
{
    QByteArray file = crlf(kLines);
    return file + QByteArray(bytes - file.size(), 'n');
}

TEST_P(BestTimeRefused, IsLeftAsItWasByTheNextSave)
{
    const RefusedCase &c = GetParam();
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    c.make(*this);
    const auto call = [&](const std::function<void()> &f) {
        return c.asPlayer ? asPlayer(f) : raisedBy(f);
    };
    Table table;
    LineStore store;
    const Raised loaded = call([&] { besttimes::LoadBestTimes(table, store, path()); });
    EXPECT_EQ(loaded, cannotOpen(path()));
    if (c.meanwhile)
        c.meanwhile(*this);
    const QByteArray before = read();
    const QStringList entriesBefore = entries();

    table.name(1) = "a new time";
    const Raised saved = call([&] {
        // The player's process loads again to know what it found: each call runs apart.
        if (c.asPlayer)
            (void)raisedBy([&] { besttimes::LoadBestTimes(table, store, path()); });
        besttimes::SaveBestTimes(table, store, path());
    });
    EXPECT_EQ(saved, cannotCreate(path()));
    EXPECT_EQ(read(), before);
    EXPECT_EQ(entries(), entriesBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BestTimeRefused,
    ::testing::Values(RefusedCase{"a_table_with_notes_over_the_limit",
                                  [](BestTimeFile &t) {
                                      static_cast<BestTimeRefused &>(t).write(
                                          tableWithNotes(besttimes::kMaxFileBytes + 1));
                                  },
                                  {},
                                  false},
                      RefusedCase{"a_file_the_player_may_write_but_not_read",
                                  [](BestTimeFile &t) {
                                      auto &f = static_cast<BestTimeRefused &>(t);
                                      f.write(crlf(kLines));
                                      f.setMode(0222);
                                  },
                                  {},
                                  true},
                      RefusedCase{
                          "a_file_that_turned_up_after_a_start_without_one", [](BestTimeFile &) {},
                          [](BestTimeFile &t) {
                              static_cast<BestTimeRefused &>(t).write("someone else's notes");
                          },
                          false}),
    [](const auto &info) { return testName(info.param.label); });

TEST_F(BestTimeFile, ASaveTheNextStartCouldNotReadIsNotWritten)
{
    // Just under the limit, read; the new name makes the table six bytes longer.
    const QByteArray old = tableWithNotes(besttimes::kMaxFileBytes - 5);
    write(old);
    Table table;
    LineStore store;
    besttimes::LoadBestTimes(table, store, path());
    table.name(1) = "twelveletter";
    // The box says why, in the player's language.
    const Raised tooLarge{QStringLiteral("EWriteError"),
                          QString::fromUtf8("ストリームへの書き込みエラー.\n"
                                            "ファイル %1 が 1 MiB を超えるため、表を保存できません。"
                                            "表の下のメモを短くすると保存できます")
                              .arg(path())};
    EXPECT_EQ(raisedBy([&] { besttimes::SaveBestTimes(table, store, path()); }), tooLarge);
    EXPECT_EQ(read(), old);
    EXPECT_EQ(entries(), QStringList{besttimes::kFileName});
    besttimes::LoadBestTimes(table, store, path());
    EXPECT_EQ(table.name(1), kLines[0]) << "still read at the next start";
}

TEST_F(BestTimeFileAsRoot, AnotherUsersFileReachedThroughALinkStaysTheirs)
{
    ASSERT_TRUE(canChown()) << "the tests run as root";
    // A shared folder anyone may write, holding another user's writable file.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("shared")));
    ASSERT_EQ(::chmod(QFile::encodeName(path(QStringLiteral("shared"))).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    const QString shared = QStringLiteral("shared/scores.txt");
    write(crlf(kLines), shared);
    ASSERT_EQ(::chmod(QFile::encodeName(path(shared)).constData(), 0666), 0);
    ASSERT_EQ(testing_support::chownAsRoot(QFile::encodeName(path(shared)).constData(), 1, 1), 0);
    ASSERT_TRUE(QFile::link(path(shared), path()));
    struct stat before { };
    ASSERT_EQ(::stat(QFile::encodeName(path(shared)).constData(), &before), 0);

    Table table;
    LineStore store;
    const Raised raised = asPlayer([&] {
        besttimes::LoadBestTimes(table, store, path());
        table.name(1) = "player";
        besttimes::SaveBestTimes(table, store, path());
    });
    EXPECT_EQ(raised, Raised{});
    struct stat after { };
    ASSERT_EQ(::stat(QFile::encodeName(path(shared)).constData(), &after), 0);
    EXPECT_EQ(after.st_uid, uid_t(1)) << "the owner is kept: the file was written in place";
    EXPECT_EQ(after.st_gid, gid_t(1));
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0666u);
    EXPECT_EQ(read(shared), crlf(replaced(kLines, 0, "player")));
    EXPECT_EQ(QDir(path(QStringLiteral("shared")))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("scores.txt")});
}

// --- Written in place --------------------------------------------------------

/// The player's own table in a folder where the player may make no file: it
/// is written in place.
class BestTimeInPlaceAsRoot : public BestTimeFile {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(canChown()) << "the tests run as root";
        write(crlf(kLines));
        const Player who = player();
        ASSERT_EQ(testing_support::chownAsRoot(QFile::encodeName(path()).constData(), who.uid, who.gid), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        besttimes::LoadBestTimes(table, store, path());
    }
    Table table;
    LineStore store;
};

TEST_F(BestTimeInPlaceAsRoot, AWriteStoppingHalfWayLeavesTheNewBytesOverTheOld)
{
    table.name(1) = "changed";
    LineStore copy = store;
    const QByteArray next = besttimes::SaveBestTimesToBytes(table, copy);
    Raised raised;
    {
        const FileSizeLimit limit(next.size() / 2); // a disk full half way
        ASSERT_TRUE(limit.set());
        raised = asPlayer([&] { besttimes::SaveBestTimes(table, store, path()); });
    }
    EXPECT_EQ(raised, kWriteError);
    const QByteArray old = crlf(kLines);
    EXPECT_EQ(read(), next.left(next.size() / 2) + old.mid(next.size() / 2))
        << "never emptied before the new bytes are there";
}

TEST_F(BestTimeInPlaceAsRoot, AKillAtAnyMomentLeavesATableNeverAnEmptyFile)
{
    // Two tables of different lengths saved in turn, killed at random moments.
    Table longer = table;
    longer.name(1) = QByteArray("a much longer name than before").repeated(20);
    LineStore copy = store;
    const QByteArray shortBytes = crlf(kLines);
    const QByteArray longBytes = besttimes::SaveBestTimesToBytes(longer, copy);
    // What the file may hold: one table whole, or written over the other up
    // to any byte; the shorter one is written with zeros over the rest of
    // the longer, so that a kill before the cut leaves it ahead of zeros
    // (which a load drops), never ahead of the other table's last lines.
    const auto possible = [&](const QByteArray &file) {
        for (const auto &[x, y] :
             {std::pair(shortBytes, longBytes), std::pair(longBytes, shortBytes)}) {
            if (file == x)
                return true;
            const QByteArray written =
                x + QByteArray(std::max<qsizetype>(0, y.size() - x.size()), '\0');
            for (qsizetype k = 1; k <= written.size(); ++k) {
                if (file == written.left(k) + y.mid(k))
                    return true;
            }
        }
        return false;
    };
    const Player who = player();
    ::alarm(60);
    QRandomGenerator random(17);
    for (int kill = 0; kill < 100; ++kill) {
        const pid_t saver = ::fork();
        ASSERT_GE(saver, 0);
        if (saver == 0) {
            if (::setgid(who.gid) != 0 || ::setuid(who.uid) != 0)
                ::_exit(2);
            for (;;) {
                try {
                    besttimes::SaveBestTimes(longer, store, path());
                    besttimes::SaveBestTimes(table, store, path());
                } catch (...) {
                    ::_exit(3);
                }
            }
        }
        ::usleep(useconds_t(random.bounded(3000)));
        ::kill(saver, SIGKILL);
        int status = 0;
        ::waitpid(saver, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saver ended by itself, status " << status;
        const QByteArray file = read();
        ASSERT_FALSE(file.isEmpty()) << "kill " << kill << " left an empty table";
        ASSERT_TRUE(possible(file)) << "kill " << kill << " left " << file.size() << " bytes";
    }
    ::alarm(0);
}

// --- A kill at any moment -----------------------------------------------------

/// Who saves and how the file is written.
struct KillCase {
    const char *label;
    bool inPlace; // the player's table in a folder the player may make no file in
};

void PrintTo(const KillCase &c, std::ostream *os)
{
    *os << c.label;
}

class BestTimeKilledSave : public BestTimeFile, public ::testing::WithParamInterface<KillCase> { };

// The save is killed before each of its system calls in turn. Whatever the
// moment, the next start reads the old table or the new one, whole; on the
// disk is the old file, the new one, or (written in place) the new one
// followed by zeros that no load reads.
TEST_P(BestTimeKilledSave, LeavesTheOldTableOrTheNewOneAtEveryMoment)
{
    const KillCase &c = GetParam();
    // In place, the player saves a file of the player's in root's folder.
    ASSERT_TRUE(!c.inPlace || canChown()) << "the tests run as root";
    const Player who = player();
    // The old table is longer than the new one: a cut left undone shows.
    Table table;
    table.values = {};
    for (int k = 0; k < besttimes::kValues; ++k)
        table.values[k] = kLines[k];
    Table longer = table;
    longer.name(1) = QByteArray("a much longer name than before").repeated(10);
    LineStore scratch;
    const QByteArray oldBytes = besttimes::SaveBestTimesToBytes(longer, scratch);
    scratch = LineStore();
    const QByteArray newBytes = besttimes::SaveBestTimesToBytes(table, scratch);
    if (c.inPlace) {
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    }

    int oldLeft = 0;
    int newLeft = 0;
    int zerosLeft = 0;
    for (int n = 1;; ++n) {
        ASSERT_LT(n, 1000) << "the save never ended";
        write(oldBytes);
        if (c.inPlace) {
            ASSERT_EQ(testing_support::chownAsRoot(QFile::encodeName(path()).constData(), who.uid, who.gid), 0);
        }
        LineStore store;
        Table loaded;
        besttimes::LoadBestTimes(loaded, store, path());
        const bool killed = killedBeforeCall(n, [&] {
            if (c.inPlace && (::setgid(who.gid) != 0 || ::setuid(who.uid) != 0))
                ::_exit(2);
            Table saved = table;
            besttimes::SaveBestTimes(saved, store, path());
        });
        const QByteArray file = read();
        if (file == oldBytes)
            ++oldLeft;
        else if (file == newBytes)
            ++newLeft;
        else if (file == newBytes + QByteArray(oldBytes.size() - newBytes.size(), '\0'))
            ++zerosLeft;
        else
            FAIL() << "killed before system call " << n << " of the save, the file holds "
                   << ::testing::PrintToString(file);
        Table next;
        LineStore nextStore;
        besttimes::LoadBestTimes(next, nextStore, path());
        ASSERT_TRUE(next == longer || next == table) << "system call " << n;
        if (file != oldBytes) {
            EXPECT_EQ(nextStore.lines, scratch.lines) << "system call " << n;
        }
        // What a killed save may leave under a temporary's name is the
        // player's to remove; here it goes before the next round.
        for (const QString &name : entries()) {
            if (name.startsWith(QStringLiteral(".besttime.txt.poterin-")))
                QFile::remove(path(name));
        }
        if (!killed) {
            EXPECT_EQ(file, newBytes) << "the save that ran to its end";
            break;
        }
    }
    EXPECT_GT(oldLeft, 0);
    EXPECT_GT(newLeft, 0);
    RecordProperty("old_new_zeros", QStringLiteral("%1/%2/%3").arg(oldLeft).arg(newLeft).arg(zerosLeft).toStdString());
    if (c.inPlace) {
        EXPECT_GT(zerosLeft, 0) << "no kill came between the write and the cut";
    }
}

INSTANTIATE_TEST_SUITE_P(Saves, BestTimeKilledSave,
                         ::testing::Values(KillCase{"through_a_temporary_file", false},
                                           KillCase{"in_place_by_the_player", true}),
                         [](const auto &info) { return testName(info.param.label); });

// --- Two copies of the game in one folder ---------------------------------------

/// A table of five entries with the raw times given, named r1 .. r5.
Table tableWith(const QList<int> &rawTimes)
{
    Table table;
    for (int r = 1; r <= besttimes::kRanks; ++r) {
        table.name(r) = "r" + QByteArray::number(r);
        table.time(r) = "-";
        table.elap(r) = QByteArray::number(rawTimes[r - 1]);
    }
    return table;
}

/// One copy of the game: what it loaded at its start, and its finishes.
struct Copy {
    Table table;
    LineStore store;

    /// A finish in the given time, entered under the name if it beats a rank,
    /// then saved as the game saves it.
    void finish(const QString &file, quint32 elapsed, const QByteArray &name)
    {
        const auto clock = [=] { return elapsed; };
        const bool entered = besttimes::RankBestTime(table, clock, [&] { return name; }) != 0;
        besttimes::SaveBestTimes(table, store, file, [&](Table &fileTable) {
            if (entered)
                besttimes::RankBestTime(fileTable, clock, [&] { return name; });
        });
    }
};

/// The names of the table's ranks, top down.
QList<QByteArray> namesOf(const Table &table)
{
    QList<QByteArray> names;
    for (int r = 1; r <= besttimes::kRanks; ++r)
        names.append(table.name(r));
    return names;
}

/// How the folder is shared.
struct CopiesCase {
    const char *label;
    mode_t folderMode; // 0700: the player's alone, saved through a temporary; 0777: in place
};

void PrintTo(const CopiesCase &c, std::ostream *os)
{
    *os << c.label;
}

class BestTimeTwoCopies : public BestTimeFile, public ::testing::WithParamInterface<CopiesCase> {
protected:
    void SetUp() override
    {
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), GetParam().folderMode), 0);
        Table start = tableWith({10000, 20000, 90000, 91000, 92000});
        LineStore store;
        write(besttimes::SaveBestTimesToBytes(start, store));
    }
    Table onDisk() const
    {
        Table table;
        LineStore store;
        besttimes::LoadBestTimes(table, store, path());
        return table;
    }
};

// Both copies load the same table; each finish enters its time into the table
// as the file holds it when it saves, so no finished time is lost, and the
// copy then holds what it saved.
TEST_P(BestTimeTwoCopies, KeepEachOthersFinishes)
{
    Copy a;
    Copy b;
    besttimes::LoadBestTimes(a.table, a.store, path());
    besttimes::LoadBestTimes(b.table, b.store, path());

    a.finish(path(), 40700, "AAAA");
    b.finish(path(), 33400, "BBBB");
    EXPECT_EQ(namesOf(onDisk()), (QList<QByteArray>{"r1", "r2", "BBBB", "AAAA", "r3"}));
    EXPECT_EQ(b.table, onDisk()) << "the copy shows the table it saved";

    // A's next finish beats no rank, and still keeps B's.
    a.finish(path(), 95000, "never asked");
    EXPECT_EQ(namesOf(onDisk()), (QList<QByteArray>{"r1", "r2", "BBBB", "AAAA", "r3"}));
    EXPECT_EQ(a.table, onDisk());

    // A finish that another copy's times have pushed out of the table since
    // is not entered.
    Copy c;
    besttimes::LoadBestTimes(c.table, c.store, path());
    a.finish(path(), 30000, "A2");
    b.finish(path(), 25000, "B2");
    c.finish(path(), 34000, "CCCC"); // beat r3 in c's table, but no longer beats any rank
    EXPECT_EQ(namesOf(onDisk()), (QList<QByteArray>{"r1", "r2", "B2", "A2", "BBBB"}));
}

// Two processes finishing games as fast as they can, their times in a mixed
// order: every save reads and writes under the folder's lock, so the table
// ends with the five best times of all, none lost to the other's save. In the
// player's own folder a save without its turn would find the other's file
// swapped in and fail; in place, it would lose a finish now and then, rarely
// one of the last five: the next test judges the turn itself.
TEST_P(BestTimeTwoCopies, SavingAtOnceLoseNoFinish)
{
    constexpr int kFinishes = 400;
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    pid_t copies[2];
    for (int i = 0; i < 2; ++i) {
        copies[i] = ::fork();
        ASSERT_GE(copies[i], 0);
        if (copies[i] == 0) {
            ::alarm(60);
            // Both start together, once the other is there too.
            ::close(go[1]);
            char none;
            (void)!::read(go[0], &none, 1);
            // Copy i's times, 80000 - 2k - i, in an order of its own.
            QList<quint32> times;
            for (int k = 0; k < kFinishes; ++k)
                times.append(quint32(80000 - 2 * k - i));
            QRandomGenerator order(quint32(7 + i));
            for (qsizetype k = times.size() - 1; k > 0; --k)
                times.swapItemsAt(k, qsizetype(order.bounded(int(k + 1))));
            Copy copy;
            try {
                besttimes::LoadBestTimes(copy.table, copy.store, path());
                for (const quint32 time : times)
                    copy.finish(path(), time, QByteArray::number(time));
            } catch (...) {
                ::_exit(3);
            }
            ::_exit(0);
        }
    }
    ::close(go[0]);
    ::close(go[1]);
    for (const pid_t copy : copies) {
        int status = 0;
        ASSERT_EQ(::waitpid(copy, &status, 0), copy);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    const Table table = onDisk();
    QList<QByteArray> raw;
    for (int r = 1; r <= besttimes::kRanks; ++r)
        raw.append(table.elap(r));
    const int best = 80000 - 2 * (kFinishes - 1) - 1;
    EXPECT_EQ(raw, (QList<QByteArray>{"10000", "20000", QByteArray::number(best),
                                      QByteArray::number(best + 1),
                                      QByteArray::number(best + 2)}));
}

// Copy A is in its turn to save: it holds the folder's lock and has read the
// table, which it writes back with its finish before the turn ends. Copy B's
// save meanwhile waits for the turn and then enters its finish into the table
// A wrote. A save that did not wait would read the table before A wrote it,
// and one of the two finishes would be lost whichever wrote last.
TEST_P(BestTimeTwoCopies, ASaveWaitsForTheOtherCopysTurnAndKeepsBothFinishes)
{
    Copy a;
    Copy b;
    besttimes::LoadBestTimes(a.table, a.store, path());
    besttimes::LoadBestTimes(b.table, b.store, path());
    const int turn = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(turn, 0);
    ASSERT_EQ(::flock(turn, LOCK_EX), 0) << "A's turn";
    int saving[2];
    ASSERT_EQ(::pipe(saving), 0);
    const pid_t copyB = ::fork();
    ASSERT_GE(copyB, 0);
    if (copyB == 0) {
        ::alarm(30);
        ::close(turn);
        ::close(saving[0]);
        (void)!::write(saving[1], "s", 1);
        try {
            b.finish(path(), 33400, "BBBB");
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    ::close(saving[1]);
    char started = 0;
    EXPECT_EQ(::read(saving[0], &started, 1), 1) << "B's save began";
    ::close(saving[0]);
    // B's save ends at once where it does not wait for the turn. The turn is
    // held for a fifth of a second, well inside the second a save waits for it.
    int status = 0;
    pid_t ended = 0;
    for (int waited = 0; waited < 200 && ended == 0; waited += 5) {
        ended = ::waitpid(copyB, &status, WNOHANG);
        if (ended == 0)
            ::usleep(5000);
    }
    ASSERT_GE(ended, 0);
    const bool endedInTheTurn = ended == copyB;
    EXPECT_FALSE(endedInTheTurn) << "B's save ended while A held the turn";

    // A writes its table with its finish in place, and its turn ends.
    ASSERT_NE(besttimes::RankBestTime(
                  a.table, [] { return quint32(40700); }, [] { return QByteArray("AAAA"); }),
              0);
    write(besttimes::SaveBestTimesToBytes(a.table, a.store));
    ::flock(turn, LOCK_UN);
    ::close(turn);
    if (!endedInTheTurn)
        ASSERT_EQ(::waitpid(copyB, &status, 0), copyB);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(namesOf(onDisk()), (QList<QByteArray>{"r1", "r2", "BBBB", "AAAA", "r3"}));
}

INSTANTIATE_TEST_SUITE_P(Folders, BestTimeTwoCopies,
                         ::testing::Values(CopiesCase{"the_players_own_folder", 0700},
                                           CopiesCase{"a_folder_others_may_write", 0777}),
                         [](const auto &info) { return testName(info.param.label); });

// A lock on the folder that some process holds and never lets go of costs a
// save a moment, not the save.
TEST_F(BestTimeFile, AFolderLockHeldForeverDelaysASaveButDoesNotStopIt)
{
    write(crlf(kLines));
    Table table;
    LineStore store;
    besttimes::LoadBestTimes(table, store, path());
    const int holder = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    table.name(1) = "saved anyway";
    const pid_t saver = ::fork();
    ASSERT_GE(saver, 0);
    if (saver == 0) {
        ::alarm(30); // a save that waits without end is killed, and fails the test
        ::_exit(raisedBy([&] { besttimes::SaveBestTimes(table, store, path()); }) == Raised{} ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(saver, &status, 0), saver);
    ::close(holder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(read(), crlf(replaced(kLines, 0, "saved anyway")));
}

// --- Races ---------------------------------------------------------------------

/// What the player keeps swapping with the table's file while a save runs.
enum class Swapped { LinkToRootsFile, ReadOnlyFile, Pipe };

struct RaceCase {
    const char *label;
    Swapped swapped;
    bool playerSaves; // or root, in the player's folder
};

void PrintTo(const RaceCase &c, std::ostream *os)
{
    *os << c.label;
}

class BestTimeRaceAsRoot : public BestTimeFile, public ::testing::WithParamInterface<RaceCase> {
protected:
    void TearDown() override { ::alarm(0); }

    /// The lstat of a name in the play folder.
    struct stat at(const QString &name) const
    {
        struct stat info { };
        ::lstat(QFile::encodeName(path(name)).constData(), &info);
        return info;
    }
};

// Someone else keeps swapping the table's file with another thing in the
// folder while saves run: the player in the player's folder while root saves,
// or root in a shared folder while the player saves. Every decision a save
// makes holds for the object it acts on, whichever is under the name at each
// moment: nothing is made, moved, given away or destroyed but the table.
TEST_P(BestTimeRaceAsRoot, NoLookAtTheNameDecidesForAnotherFile)
{
    ASSERT_TRUE(canChown()) << "the tests run as root";
    const RaceCase &c = GetParam();
    const Player who = player();
    const auto own = [&](const QString &name) {
        ASSERT_EQ(testing_support::lchownAsRoot(QFile::encodeName(path(name)).constData(), who.uid, who.gid), 0);
    };
    // Root's own folder and file, where a link of the player's may lead.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("root")));
    write("root's file", QStringLiteral("root/file"));
    setMode(0644, QStringLiteral("root/file"));
    // The play folder is the player's, and so are the table and the other thing.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    write(crlf(kLines));
    own(besttimes::kFileName);
    const QString other = QStringLiteral("other");
    switch (c.swapped) {
    case Swapped::LinkToRootsFile:
        ASSERT_TRUE(QFile::link(path(QStringLiteral("root/file")), path(other)));
        break;
    case Swapped::ReadOnlyFile:
        write("read only", other);
        setMode(0444, other);
        break;
    case Swapped::Pipe:
        ASSERT_EQ(::mkfifo(QFile::encodeName(path(other)).constData(), 0666), 0);
        break;
    }
    own(other);
    if (c.playerSaves) // in a folder shared with root, who swaps
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    else // in the player's own folder, where the player swaps
        ASSERT_EQ(testing_support::chownAsRoot(QFile::encodeName(dir.path()).constData(), who.uid, who.gid), 0);
    Table table;
    LineStore store;
    besttimes::LoadBestTimes(table, store, path());
    table.name(1) = "saved";

    ::alarm(120);
    // The swaps the swapper has made, counted where both processes see them.
    void *shared = ::mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    auto *swaps = new (shared) std::atomic<long>(0);
    const pid_t swapper = ::fork();
    ASSERT_GE(swapper, 0);
    if (swapper == 0) {
        const int folder =
            ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY);
        if (folder < 0 || (!c.playerSaves && (::setgid(who.gid) != 0 || ::setuid(who.uid) != 0)))
            ::_exit(2);
        for (;;) {
            if (::renameat2(folder, "besttime.txt", folder, "other", RENAME_EXCHANGE) == 0)
                ++*swaps;
        }
    }
    // The saves begin once the swapper swaps: a swapper the machine had not
    // run yet would race nothing.
    while (swaps->load() == 0) {
        int status = 0;
        if (::waitpid(swapper, &status, WNOHANG) == swapper) {
            ::munmap(shared, sizeof(std::atomic<long>));
            FAIL() << "the swapper ended before it swapped, status " << status;
        }
        ::usleep(1000);
    }
    const long swapsBefore = swaps->load();
    int succeeded = 0;
    // At least 400 saves, and on until the swapper has swapped as often: a
    // busy machine may leave the swapper waiting for a processor through all
    // of a fixed number of quick saves, which then race nothing.
    constexpr long kRounds = 400;
    const auto saves = [&] {
        for (long i = 0; i < kRounds || swaps->load() - swapsBefore < kRounds; ++i) {
            LineStore each = store;
            if (raisedBy([&] { besttimes::SaveBestTimes(table, each, path()); }) == Raised{})
                ++succeeded;
        }
    };
    const Raised raised = c.playerSaves ? asPlayer(saves) : raisedBy(saves);
    const long swapsDuring = swaps->load() - swapsBefore;
    ::kill(swapper, SIGKILL);
    ::waitpid(swapper, nullptr, 0);
    ::munmap(shared, sizeof(std::atomic<long>));
    ASSERT_EQ(raised, Raised{});
    RecordProperty("swaps_during_saves", int(std::min<long>(swapsDuring, INT_MAX)));

    QStringList names =
        QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    EXPECT_EQ(names,
              (QStringList{besttimes::kFileName, QStringLiteral("other"), QStringLiteral("root")}))
        << "nothing made, nothing removed, no temporary left";
    EXPECT_EQ(QDir(path(QStringLiteral("root")))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("file")});
    const struct stat rootsFile = at(QStringLiteral("root/file"));
    EXPECT_EQ(rootsFile.st_uid, 0u) << "root's file stays root's";
    EXPECT_EQ(rootsFile.st_mode & 07777, 0644u);
    EXPECT_EQ(read(QStringLiteral("root/file")), "root's file")
        << "a save wrote into root's file, which the load never read";
    const struct stat first = at(besttimes::kFileName);
    const struct stat second = at(other);
    switch (c.swapped) {
    case Swapped::LinkToRootsFile:
        EXPECT_NE(S_ISLNK(first.st_mode), S_ISLNK(second.st_mode)) << "one link, one file";
        break;
    case Swapped::ReadOnlyFile: {
        const bool firstReadOnly = (first.st_mode & 07777) == 0444;
        const bool secondReadOnly = (second.st_mode & 07777) == 0444;
        ASSERT_NE(firstReadOnly, secondReadOnly) << "the read-only file is still there, once";
        EXPECT_EQ(read(firstReadOnly ? besttimes::kFileName : other), "read only");
        break;
    }
    case Swapped::Pipe:
        EXPECT_NE(S_ISFIFO(first.st_mode), S_ISFIFO(second.st_mode))
            << "the pipe is still there, beside a regular file";
        EXPECT_TRUE(S_ISREG(first.st_mode) || S_ISREG(second.st_mode));
        break;
    }
    // The table's file is still the player's, whoever saved it.
    const struct stat table1 = S_ISREG(first.st_mode) && (first.st_mode & 0200) ? first : second;
    EXPECT_EQ(table1.st_uid, who.uid);
    RecordProperty("saves_succeeded", succeeded);
}

INSTANTIATE_TEST_SUITE_P(
    Swaps, BestTimeRaceAsRoot,
    ::testing::Values(
        RaceCase{"root_saves_beside_a_link_to_roots_file", Swapped::LinkToRootsFile, false},
        RaceCase{"player_saves_beside_a_link_to_roots_file", Swapped::LinkToRootsFile, true},
        RaceCase{"root_saves_beside_a_read_only_file", Swapped::ReadOnlyFile, false},
        RaceCase{"player_saves_beside_a_read_only_file", Swapped::ReadOnlyFile, true},
        RaceCase{"root_saves_beside_a_pipe", Swapped::Pipe, false},
        RaceCase{"player_saves_beside_a_pipe", Swapped::Pipe, true}),
    [](const auto &info) { return testName(info.param.label); });
