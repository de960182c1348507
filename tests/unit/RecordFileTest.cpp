// The record file on disk: games kept and read back, the file's version, what
// is refused and left as it was, two writers at once, and kills at any moment.

#include "RecordFiles.h"
#include "tests/FileFaults.h"
#include "tests/OddFiles.h"
#include "tests/RootOnly.h"
#include "tests/TestSupport.h"

#include "record/RecordFile.h"
#include "record/RecordKeeper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <ostream>

namespace {

using record::GameRecord;
using record::Refusal;
using record_tests::game;
using record_tests::games;
using record_tests::Refused;
using record_tests::refusedAsPlayer;
using record_tests::refusedBy;

// The opening of the message when an append is refused; the one below opens a refused read's. The
// tests tell by it which of the two operations is named to the player.
const QString kKeeping = QStringLiteral("練習の記録を残せませんでした: ");
const QString kReading = QStringLiteral("練習の記録を読めませんでした: ");

/// A fresh play folder for each test.
class RecordFile : public ::testing::Test {
public:
    // The name may lead into a subfolder, as "real/kiroku.db" does in the link test.
    QString path(const QString &name = record::kRecordFile) const { return dir.filePath(name); }

    QByteArray bytes(const QString &name = record::kRecordFile) const
    {
        QFile file(path(name));
        // A file that is missing or cannot be opened gives this marker, which an empty file does
        // not. The comparisons of before and after therefore hold for a case that has no file as
        // well.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    void write(const QByteArray &content, const QString &name = record::kRecordFile) const
    {
        // Truncates and rewrites the file in place, so an existing file keeps its inode and its
        // permissions.
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(content), content.size());
    }

    QStringList entries() const
    {
        // Hidden and System bring in dot files, sockets, pipes and broken links, which a plain
        // listing leaves out. Anything an operation left in the folder shows up here.
        return QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    static struct stat lstatOf(const QString &path)
    {
        // Zeroed first, and lstat's result is not looked at: a path that does not exist gives all
        // zeros, before and after alike. lstat describes a link itself and not what it leads to.
        struct stat info { };
        ::lstat(QFile::encodeName(path).constData(), &info);
        return info;
    }

    void setMode(const QString &path, int mode) const
    {
        // A failed assertion returns from this helper alone, so a test that depends on the mode
        // has to ask HasFatalFailure afterwards.
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
    }

    // Created for its owner alone, with mode 0700, so a case that calls as the player has to open
    // the folder first. It is removed with its contents when the fixture goes.
    QTemporaryDir dir;
};

// --- Kept and read back -------------------------------------------------------

TEST_F(RecordFile, GamesComeBackWithEveryFieldInTheOrderTheyWereKept)
{
    QList<GameRecord> kept;
    // The finish as the game stamps it, in the machine's local time.
    GameRecord local = game(0);
    local.finishedAt = QDateTime(QDate(2027, 3, 1), QTime(17, 4, 5, 678));
    kept.append(local);
    // The ends of each field's range.
    GameRecord extreme = game(1);
    // The counts of milliseconds are unsigned and fill all 32 bits, so a value passed through a
    // signed 32-bit integer on its way to the file would come back wrong.
    extreme.finalMs = UINT_MAX;
    extreme.splitMs.fill(UINT_MAX);
    extreme.misses.fill(INT_MAX);
    extreme.dragsStarted = INT_MAX;
    extreme.basketDrops = 0;
    extreme.rank = 5;
    extreme.finishedAt =
        QDateTime(QDate(2099, 12, 31), QTime(23, 59, 59, 999), QTimeZone(14 * 3600));
    kept.append(extreme);
    GameRecord unknownTime = game(2);
    // A null time has to come back as no time, not as some moment such as the epoch. It is the
    // third game, read[2] below.
    unknownTime.finishedAt = QDateTime();
    kept.append(unknownTime);
    for (const GameRecord &g : kept)
        record::AppendGame(path(), g);
    // Several at once, in one transaction.
    const QList<GameRecord> batch = games(3, 40);
    record::AppendGames(path(), batch);
    kept += batch;

    const QList<GameRecord> read = record::ReadGames(path());
    // Fatal, because the loop below indexes the games read by the number kept. Times compare equal
    // here when they are the same moment, even at different offsets: 17:04 at +9 hours equals
    // 08:04 UTC.
    ASSERT_EQ(read, kept);
    // The same moment is not enough: the local time shown is the one the
    // player saw, with its own offset.
    for (qsizetype i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(read[i].finishedAt.offsetFromUtc(), kept[i].finishedAt.offsetFromUtc()) << i;
        EXPECT_EQ(read[i].finishedAt.date(), kept[i].finishedAt.date()) << i;
        EXPECT_EQ(read[i].finishedAt.time(), kept[i].finishedAt.time()) << i;
    }
    EXPECT_FALSE(read[2].finishedAt.isValid());
    EXPECT_EQ(entries(), QStringList{record::kRecordFile}) << "no journal left behind";
}

TEST_F(RecordFile, ReadingWhereThereIsNoFileGivesNoGamesAndMakesNone)
{
    // Opening an SQLite database for writing may create it, so a read has to manage without
    // leaving a file for a player who has no record yet.
    EXPECT_EQ(record::ReadGames(path()), QList<GameRecord>{});
    EXPECT_TRUE(entries().isEmpty());
}

TEST_F(RecordFile, AnEmptyFileIsAnEmptyRecord)
{
    // SQLite takes a file of no bytes for a new, empty database, so there are no tables to read
    // from until the first append makes them.
    write("");
    EXPECT_EQ(record::ReadGames(path()), QList<GameRecord>{});
    EXPECT_EQ(bytes(), QByteArray()) << "a read writes nothing";
    record::AppendGame(path(), game(7));
    EXPECT_EQ(record::ReadGames(path()), QList<GameRecord>{game(7)});
}

TEST_F(RecordFile, ALinkStaysALinkAndTheFileItLeadsToGetsTheGames)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("real")));
    record::AppendGame(path(QStringLiteral("real/kiroku.db")), game(1));
    // The link's target is relative and is resolved from the folder that holds the link, not from
    // the test's working directory.
    ASSERT_TRUE(QFile::link(QStringLiteral("real/kiroku.db"), path()));
    record::AppendGame(path(), game(2));
    // An append that wrote a new file and renamed it over the name would have put a regular file
    // in the link's place.
    EXPECT_TRUE(QFileInfo(path()).isSymLink());
    EXPECT_EQ(record::ReadGames(path(QStringLiteral("real/kiroku.db"))), games(1, 2));
    EXPECT_EQ(record::ReadGames(path()), games(1, 2));
    // SQLite looks for the journal beside the name it opens. One kept beside the link would go
    // unnoticed by a program that opens the real file after a kill, and the half-done append would
    // stay.
    EXPECT_EQ(QDir(path(QStringLiteral("real"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("kiroku.db")})
        << "the journal went beside the file, and went";
}

// --- The file's version -------------------------------------------------------

quint32 bigEndianAt(const QByteArray &bytes, int offset)
{
    quint32 value = 0;
    // The cast to quint8 keeps a byte of 0x80 or more from being sign-extended over the bits
    // already gathered. The bytes 0, 0, 1, 2 give 1 * 256 + 2, or 258.
    for (int k = 0; k < 4; ++k)
        value = value << 8 | quint8(bytes.at(offset + k));
    return value;
}

// Read from the file's header as any SQLite reader of a later release reads it.
TEST_F(RecordFile, AFileMadeByAnAppendCarriesItsVersionAndItsMark)
{
    record::AppendGame(path(), game(1));
    const QByteArray file = bytes();
    // An SQLite header is 100 bytes long, so this also keeps the offsets read below inside the
    // array.
    ASSERT_GE(file.size(), 100);
    ASSERT_TRUE(file.startsWith("SQLite format 3"));
    EXPECT_EQ(bigEndianAt(file, 60), quint32(record::kSchemaVersion)) << "user_version";
    EXPECT_EQ(bigEndianAt(file, 68), quint32(record::kApplicationId)) << "application_id";
    EXPECT_EQ(int(file.at(18)), 1) << "written through a rollback journal, not a write-ahead log";
    // Bytes 18 and 19 are the versions needed to write and to read the file: 1 stands for a
    // rollback journal and 2 for a write-ahead log.
    EXPECT_EQ(int(file.at(19)), 1);
}

TEST_F(RecordFile, AFileOfANewerVersionIsRefusedAndLeftAsItIs)
{
    record::AppendGame(path(), game(1));
    ASSERT_EQ(record_tests::sql(path(),
                                QStringLiteral("PRAGMA user_version = %1")
                                    .arg(record::kSchemaVersion + 1)
                                    .toUtf8()
                                    .constData()),
              "");
    // Taken after the version was changed, so the comparison at the end covers the two refused
    // calls alone.
    const QByteArray before = bytes();
    const Refused kept = refusedBy([&] { record::AppendGame(path(), game(2)); });
    EXPECT_EQ(kept.why, Refusal::NewerSchema) << ::testing::PrintToString(kept);
    EXPECT_TRUE(kept.message.startsWith(kKeeping + path())) << kept.message.toStdString();
    const Refused read = refusedBy([&] { record::ReadGames(path()); });
    EXPECT_EQ(read.why, Refusal::NewerSchema) << ::testing::PrintToString(read);
    EXPECT_TRUE(read.message.startsWith(kReading + path())) << read.message.toStdString();
    EXPECT_TRUE(bytes() == before) << "the file changed";
    EXPECT_EQ(entries(), QStringList{record::kRecordFile});
}

// --- Files that are refused and left as they are --------------------------------

/// A regular file that cannot be used, made by the case; what an append and
/// a read of it raise.
struct BadFileCase {
    const char *label;
    // The fixture is handed over so that a lambda without captures can still use its helpers, such
    // as setMode.
    std::function<void(RecordFile &fixture, const QString &file)> make;
    // What the append has to be refused with. The test compares it directly with the reason
    // caught, so an append that succeeds does not match a case that names one.
    std::optional<Refusal> onAppend;
    std::optional<Refusal> onRead; // nothing: it is read
    bool asPlayer = false; // the player calls, not root
    /// A limit on the size of written files, as a full disk stops writes:
    /// bytes, or -1 for a hundred bytes more than the file as made; 0 for none.
    qint64 sizeLimit = 0;
};

void PrintTo(const BadFileCase &c, std::ostream *os)
{
    *os << c.label;
}

class RecordBadFile : public RecordFile, public ::testing::WithParamInterface<BadFileCase> {
public:
    void make(const BadFileCase &c) { c.make(*this, path()); }
};

/// A record of the given number of games.
void record(const QString &file, int count)
{
    // The function and the namespace share a name. In front of :: the compiler looks for
    // namespaces and types alone, so this still reaches AppendGames.
    record::AppendGames(file, games(0, count));
}

/// A record that an append of one more game grows by a page: the file as it
/// was before the first append that grew it.
void recordAtAPagesEnd(RecordFile &fixture, const QString &file)
{
    record(file, 300);
    QFile f(file);
    for (int i = 300; i < 400; ++i) {
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Taken before each append, since it is not known beforehand which one needs the new page.
        // If the append of game 340 were the first to grow the file, these bytes would hold games
        // 0 to 339.
        const QByteArray before = f.readAll();
        f.close();
        record::AppendGame(file, game(i));
        if (f.size() > before.size()) {
            // Puts back the bytes from before the growth, with the last page nearly full, so that
            // the caller's next append is the one that grows the file.
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(f.write(before), before.size());
            f.close();
            return;
        }
    }
    (void)fixture;
    // Reached after 100 appends without growth. It ends this helper alone; both tests that use it
    // ask HasFatalFailure before they go on.
    FAIL() << "no append grew the file";
}

// The last two cases limit different files. With 1000 bytes the journal cannot take even one page
// of 4096; with 100 bytes more than the record, the shorter journal fits and the record's own next
// page does not.
INSTANTIATE_TEST_SUITE_P(
    Files, RecordBadFile,
    ::testing::Values(
        BadFileCase{"not_a_database",
                    [](RecordFile &, const QString &file) {
                        QFile f(file);
                        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                        f.write(QByteArray("これは練習の記録ではありません\n").repeated(200));
                    },
                    Refusal::Corrupt, Refusal::Corrupt},
        BadFileCase{"a_page_overwritten",
                    [](RecordFile &, const QString &file) {
                        record(file, 300);
                        // Page 3, a page of the games' table: its header and
                        // first cells.
                        QFile f(file);
                        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
                        // Pages are 4096 bytes and count from 1, so page 3 begins at 8192. More
                        // than 16384 bytes means that it exists and is not the file's last.
                        ASSERT_GT(f.size(), 4 * 4096);
                        ASSERT_TRUE(f.seek(2 * 4096));
                        // Overwrites in place: the file's length and its header stay right, and
                        // the damage shows when the page itself is read.
                        f.write(QByteArray(64, '\xa5'));
                    },
                    Refusal::Corrupt, Refusal::Corrupt},
        BadFileCase{"cut_short",
                    [](RecordFile &, const QString &file) {
                        record(file, 300);
                        // Half of a whole number of pages plus 1000 bytes falls inside a page:
                        // 40960 bytes are cut to 21480, five pages and 1000 bytes. The header
                        // still counts the pages that are gone.
                        ASSERT_EQ(::truncate(QFile::encodeName(file).constData(),
                                             QFileInfo(file).size() / 2 + 1000),
                                  0);
                    },
                    Refusal::Corrupt, Refusal::Corrupt},
        BadFileCase{"another_programs_database",
                    [](RecordFile &, const QString &file) {
                        // Its user_version is 0, as in a database that has just been made. An
                        // empty file is accepted as a new record, so it takes more than the
                        // version to tell this one apart.
                        ASSERT_EQ(record_tests::sql(file,
                                                    "CREATE TABLE notes (text);"
                                                    "INSERT INTO notes VALUES ('mine')"),
                                  "");
                    },
                    Refusal::Corrupt, Refusal::Corrupt},
        BadFileCase{"another_programs_database_with_a_version",
                    [](RecordFile &, const QString &file) {
                        // A version number set by another program must not be taken for the
                        // record's own.
                        ASSERT_EQ(record_tests::sql(file,
                                                    "PRAGMA user_version = 1;"
                                                    "CREATE TABLE notes (text);"
                                                    "INSERT INTO notes VALUES ('mine')"),
                                  "");
                    },
                    Refusal::Corrupt, Refusal::Corrupt},
        BadFileCase{"larger_than_the_cap",
                    [](RecordFile &, const QString &file) {
                        record(file, 3);
                        // Lengthens the file without writing to it: the added part reads as zeros
                        // and takes up next to no disk space.
                        ASSERT_EQ(::truncate(QFile::encodeName(file).constData(),
                                             record::kMaxFileBytes + 4096),
                                  0);
                    },
                    Refusal::TooLarge, Refusal::TooLarge},
        BadFileCase{"read_only_even_for_root",
                    [](RecordFile &fixture, const QString &file) {
                        record(file, 3);
                        // Root may write to a file whatever its mode, so as root the open would
                        // succeed. The refusal has to come from looking at the permissions.
                        fixture.setMode(file, 0444);
                    },
                    Refusal::ReadOnly, std::nullopt},
        BadFileCase{"the_players_file_without_write_permission",
                    [](RecordFile &fixture, const QString &file) {
                        record(file, 3);
                        fixture.setMode(file, 0644); // root's
                        // The player has to get through the folder to read the file; with the
                        // folder closed to others the read would fail as well.
                        fixture.setMode(QFileInfo(file).absolutePath(), 0755);
                    },
                    Refusal::ReadOnly, std::nullopt, true},
        BadFileCase{"in_a_read_only_folder",
                    [](RecordFile &fixture, const QString &file) {
                        record(file, 3);
                        fixture.setMode(file, 0666);
                        // The file itself may be written, but a rollback journal has to be created
                        // beside it, and this folder takes no new files.
                        fixture.setMode(QFileInfo(file).absolutePath(), 0555);
                    },
                    Refusal::ReadOnly, std::nullopt, true},
        BadFileCase{"none_yet_in_a_read_only_folder",
                    [](RecordFile &fixture, const QString &file) {
                        // There is no file here: the append fails because it cannot create one,
                        // while the read gives an empty record as in any folder without one.
                        fixture.setMode(QFileInfo(file).absolutePath(), 0555);
                    },
                    Refusal::ReadOnly, std::nullopt, true},
        BadFileCase{"the_disk_full_for_the_journal",
                    [](RecordFile &, const QString &file) { record(file, 300); }, Refusal::Full,
                    std::nullopt, false, 1000},
        BadFileCase{"the_disk_full_for_the_files_next_page", recordAtAPagesEnd, Refusal::Full,
                    std::nullopt, false, -1}),
    [](const auto &info) { return std::string(info.param.label); });

// Whatever was wrong, the file holds the same bytes afterwards, keeps its
// permissions, and nothing is left beside it.
TEST_P(RecordBadFile, IsRefusedAndLeftAsItIs)
{
    const BadFileCase &c = GetParam();
    make(c);
    // The assertions in the case's lambda return from the lambda alone. Without this check the
    // test would go on with a file that was not made as meant.
    if (HasFatalFailure())
        return;
    // Everything is noted after the case has made its file and before the first call, so the
    // comparisons show what the calls changed and not what the case did.
    const bool existed = QFileInfo::exists(path());
    const QByteArray before = bytes();
    const struct stat info = lstatOf(path());
    const QStringList beside = entries();

    const auto call = [&](const std::function<void()> &operation) {
        // The limit is set inside the function handed to the wrapper, so it applies where the
        // operation runs, as the player too.
        const auto limited = [&] {
            if (c.sizeLimit == 0) {
                operation();
                return;
            }
            // For -1 the limit depends on the file as made: a record of 40960 bytes gives 41060,
            // too little for a page that would end at 45056.
            const testing_support::FileSizeLimit limit(c.sizeLimit > 0 ? c.sizeLimit
                                                                       : before.size() + 100);
            // Raised as Failed, which no case expects, so a limit that could not be set fails the
            // test instead of letting it pass unlimited.
            if (!limit.set())
                throw record::ERecordError(Refusal::Failed, QStringLiteral("no size limit"));
            operation();
        };
        return c.asPlayer ? refusedAsPlayer(limited) : refusedBy(limited);
    };
    // No case puts game 1000 into its file. The read that follows also shows that the refused
    // append left a readable file readable.
    const Refused appended = call([&] { record::AppendGame(path(), game(1000)); });
    EXPECT_EQ(appended.why, c.onAppend) << ::testing::PrintToString(appended);
    EXPECT_TRUE(appended.message.startsWith(kKeeping)) << appended.message.toStdString();
    const Refused read = call([&] { record::ReadGames(path()); });
    EXPECT_EQ(read.why, c.onRead) << ::testing::PrintToString(read);
    if (c.onRead) {
        EXPECT_TRUE(read.message.startsWith(kReading + path())) << read.message.toStdString();
    }

    EXPECT_EQ(QFileInfo::exists(path()), existed);
    EXPECT_TRUE(bytes() == before) << "the file changed";
    const struct stat after = lstatOf(path());
    // The same inode means that the file was not replaced by a copy, which equal bytes alone would
    // not show.
    EXPECT_EQ(after.st_ino, info.st_ino);
    EXPECT_EQ(after.st_mode, info.st_mode);
    EXPECT_EQ(after.st_size, info.st_size);
    EXPECT_EQ(entries(), beside);
}

// A file system that is really full: a small one of the test's own, mounted
// over the play folder in a mount namespace of its own, filled up beside a
// record. SQLite's own "full" comes from it, as from a player's full disk.
TEST_F(RecordFile, OnAFullFileSystemAsRootTheAppendIsRefusedAndTheFileLeft)
{
    if (!testing_support::listedAsNeedingRoot("mounts a file system"))
        return;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves by _exit throughout. It so skips the fixture's destructor, which would
    // remove the folder under the parent, and GoogleTest's own reporting. Its exit status carries
    // the result, since a failed check in the child would not reach the parent.
    if (child == 0) {
        ::alarm(60);
        const QByteArray folder = QFile::encodeName(dir.path());
        // The order matters: first a mount namespace of the child's own, then every mount in it
        // made private, then the small file system. With shared mounts the last step would show
        // outside as well. The mount goes when the child ends, so there is nothing to unmount.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("poterin-test", folder.constData(), "tmpfs", 0, "size=256k,mode=0700") != 0)
            ::_exit(2);
        // Made after the mount, so the record lies on the small file system and not in the folder
        // now hidden beneath it.
        record(path(), 300);
        QFile filler(path(QStringLiteral("filler")));
        if (!filler.open(QIODevice::WriteOnly))
            ::_exit(3);
        const QByteArray block(4096, 'x');
        // Without the flush the block could still sit in QFile's buffer, and the write would count
        // as done on a disk that is already full.
        while (filler.write(block) == block.size() && filler.flush()) { }
        filler.close();
        const QByteArray before = bytes();
        const Refused refused = refusedBy([&] { record::AppendGames(path(), games(300, 50)); });
        if (refused.why != Refusal::Full)
            ::_exit(refused.why ? 10 + int(*refused.why) : 4);
        ::_exit(bytes() != before                                                             ? 5
                    : entries() != QStringList{QStringLiteral("filler"), record::kRecordFile} ? 6
                                                                                              : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // False when a signal ended the child, as the alarm does after 60 seconds, so a hang shows up
    // as a failure here.
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "2: no file system of its own, 3: no filler, 4: nothing refused, 5: the file changed, "
           "6: something left beside it, 10 + another refusal";
}

// An append that would take the file past the cap is refused, and the file
// stays at most the cap.
TEST_F(RecordFile, AFileAtTheCapTakesNoMoreGames)
{
    record::AppendGame(path(), game(0));
    // Filled up to the cap's last page by another table's blobs, as SQLite
    // fills a file.
    const qint64 pages = record::kMaxFileBytes / 4096;
    // The limit on pages belongs to the connection and is not stored in the file, which is why the
    // loop below sets it again. An overflow page holds 4092 bytes of a blob, so 4000 for each page
    // leaves some over: with 1000 pages, 960 * 4000 bytes take about 939.
    ASSERT_EQ(record_tests::sql(path(),
                                QStringLiteral("PRAGMA max_page_count = %1;"
                                               "CREATE TABLE padding (bytes);"
                                               "INSERT INTO padding VALUES (zeroblob(%2))")
                                    .arg(pages)
                                    .arg((pages - 40) * 4000)
                                    .toUtf8()
                                    .constData()),
              "");
    // Goes on until an insert reports an error. Two rows of 3000 bytes do not fit in one page, so
    // each insert uses up about a page.
    while (record_tests::sql(path(),
                             QStringLiteral("PRAGMA max_page_count = %1;"
                                            "INSERT INTO padding VALUES (zeroblob(3000))")
                                 .arg(pages)
                                 .toUtf8()
                                 .constData())
               .empty()) { }
    ASSERT_GE(QFileInfo(path()).size(), record::kMaxFileBytes - 4096);

    Refused refused;
    int appended = 0;
    // The games' own last page may still have room, so the first appends can succeed although the
    // file cannot grow. The refusal is due once they need a new page.
    for (int i = 1; i <= 200; ++i) {
        const QByteArray before = bytes();
        refused = refusedBy([&] { record::AppendGame(path(), game(i)); });
        // Checked before the outcome is looked at, so it covers the refused append as well.
        ASSERT_LE(QFileInfo(path()).size(), record::kMaxFileBytes);
        if (refused.why) {
            EXPECT_TRUE(bytes() == before) << "the refused append changed the file";
            break;
        }
        ++appended;
    }
    // If all 200 appends were taken, refused would hold no reason and this would fail.
    EXPECT_EQ(refused.why, Refusal::TooLarge) << ::testing::PrintToString(refused);
    // The 1 is game 0, appended before the padding.
    EXPECT_EQ(record::ReadGames(path()).size(), 1 + appended);
}

// --- Odd things under the name ----------------------------------------------------

class RecordOddFile : public RecordFile, public ::testing::WithParamInterface<odd_files::Kind> { };

// Nothing is opened, made or changed, through a link or not.
TEST_P(RecordOddFile, IsRefusedAndLeftAsItIs)
{
    const odd_files::Kind kind = GetParam();
    ASSERT_EQ(odd_files::make(kind, path()), "");
    const QString target = path() + QStringLiteral(".target");
    const struct stat name = lstatOf(path());
    // A kind that has no target gives all zeros here and again afterwards, so the comparisons
    // below hold for it without a special case.
    const struct stat targetInfo = lstatOf(target);
    const QStringList beside = entries();

    const Refused appended = refusedBy([&] { record::AppendGame(path(), game(1)); });
    EXPECT_EQ(appended.why, Refusal::NotRegular) << ::testing::PrintToString(appended);
    EXPECT_EQ(appended.message,
              kKeeping + QStringLiteral("%1 はふつうのファイルではありません").arg(path()));
    const Refused read = refusedBy([&] { record::ReadGames(path()); });
    EXPECT_EQ(read.why, Refusal::NotRegular) << ::testing::PrintToString(read);

    const struct stat nameAfter = lstatOf(path());
    EXPECT_EQ(nameAfter.st_ino, name.st_ino);
    EXPECT_EQ(nameAfter.st_mode, name.st_mode);
    // For a device this is its number, which tells whether the node still stands for the same
    // device.
    EXPECT_EQ(nameAfter.st_rdev, name.st_rdev);
    const struct stat targetAfter = lstatOf(target);
    EXPECT_EQ(targetAfter.st_ino, targetInfo.st_ino);
    EXPECT_EQ(targetAfter.st_mode, targetInfo.st_mode);
    EXPECT_EQ(entries(), beside);
    // entries() lists the play folder alone, so a file made inside the directory has to be looked
    // for separately.
    if (kind == odd_files::Kind::Directory || kind == odd_files::Kind::LinkToDirectory) {
        EXPECT_TRUE(QDir(path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System |
                                         QDir::NoDotAndDotDot));
    }
}

INSTANTIATE_TEST_SUITE_P(AnyUser, RecordOddFile, ::testing::ValuesIn(odd_files::kAnyUsersKinds),
                         [](const auto &info) { return std::string(odd_files::name(info.param)); });
INSTANTIATE_TEST_SUITE_P(DevicesAsRoot, RecordOddFile, ::testing::ValuesIn(odd_files::kRootsKinds),
                         [](const auto &info) { return std::string(odd_files::name(info.param)); });

// --- Another process holding the file ----------------------------------------------

TEST_F(RecordFile, AFileHeldByAnotherProcessIsRefusedAfterTheWaitAndUsableOnceFree)
{
    record::AppendGame(path(), game(1));
    const QByteArray before = bytes();
    record_tests::Holder holder(path());
    ASSERT_TRUE(holder.holds());
    const Refused appended = refusedBy([&] { record::AppendGame(path(), game(2)); });
    EXPECT_EQ(appended.why, Refusal::Busy) << ::testing::PrintToString(appended);
    const Refused read = refusedBy([&] { record::ReadGames(path()); });
    EXPECT_EQ(read.why, Refusal::Busy) << ::testing::PrintToString(read);
    // Shows that the lock was held through both calls, so the two refusals came while the file was
    // really in use.
    EXPECT_TRUE(holder.holds()) << "the other process let go meanwhile";
    ASSERT_TRUE(holder.release());
    EXPECT_TRUE(bytes() == before);
    record::AppendGame(path(), game(3));
    // Game 2 is missing: a refused append is dropped and not made up for once the file is free.
    EXPECT_EQ(record::ReadGames(path()), (QList<GameRecord>{game(1), game(3)}));
}

// Two copies of the game in one folder, each finishing game after game as fast
// as it can: both keep every one of theirs.
TEST_F(RecordFile, TwoWritersAtOnceKeepEveryGame)
{
    constexpr int kEach = 200;
    // The number lies outside the writers' own, 0 to 399, so this game cannot be mistaken for one
    // of theirs.
    record::AppendGame(path(), game(100000)); // the file exists: neither makes it
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
        writers[w] = ::fork();
        ASSERT_GE(writers[w], 0);
        if (writers[w] == 0) {
            ::alarm(120);
            ::close(go[1]);
            // Nothing is ever sent through the pipe: the read returns when its last writing end is
            // closed. Each child has therefore closed its own copy above, and the parent closes
            // its copy once both children exist.
            char none;
            (void)!::read(go[0], &none, 1); // both start together
            for (int k = 0; k < kEach; ++k) {
                const Refused refused =
                    refusedBy([&] { record::AppendGame(path(), game(w * kEach + k)); });
                // The writer does not try again, so any waiting for the other one has to happen
                // inside AppendGame.
                if (refused.why)
                    ::_exit(10 + int(*refused.why));
            }
            ::_exit(0);
        }
    }
    ::close(go[0]);
    ::close(go[1]);
    for (const pid_t writer : writers) {
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "status " << status << " (10 + the refusal)";
    }
    const QList<GameRecord> read = record::ReadGames(path());
    // 1 + 2 * 200 is 401. Together with the comparisons below this rules out a game kept twice.
    ASSERT_EQ(read.size(), 1 + 2 * kEach);
    EXPECT_EQ(read.first(), game(100000));
    // Each writer's games, in its own order, interleaved with the other's.
    for (int w = 0; w < 2; ++w) {
        // Filtering keeps the order of the file, so one comparison shows both that no game of this
        // writer is missing and that they stand in the order it appended them.
        QList<GameRecord> own;
        for (const GameRecord &g : read.mid(1)) {
            if (games(w * kEach, kEach).contains(g))
                own.append(g);
        }
        EXPECT_EQ(own, games(w * kEach, kEach)) << "writer " << w;
    }
}

// --- A kill at any moment ---------------------------------------------------------

struct KillCase {
    const char *label;
    /// Makes the file the append goes into; nothing: there is none.
    std::function<void(RecordFile &fixture, const QString &file)> make;
};

void PrintTo(const KillCase &c, std::ostream *os)
{
    *os << c.label;
}

class RecordKilledAppend : public RecordFile, public ::testing::WithParamInterface<KillCase> { };

// The append is killed before each of its system calls in turn, as a player's
// kill or a power cut can come; into a record it grows by a page, it changes
// several pages of the file. Whatever the moment, the file opens and holds
// every earlier game, and the new one whole or not at all; it takes games again.
TEST_P(RecordKilledAppend, KeepsEveryEarlierGameAndTheFileOpens)
{
    const KillCase &c = GetParam();
    // An empty function is false, which is how the case without a file is told.
    if (c.make)
        c.make(*this, path());
    ASSERT_FALSE(HasFatalFailure());
    const QList<GameRecord> earlier = record::ReadGames(path());
    const bool existed = QFileInfo::exists(path());
    const QByteArray file = bytes();
    // This and the next number lie above those the case puts into its file, which end below 400,
    // so neither is among the earlier games.
    const GameRecord next = game(500);
    const GameRecord after = game(501);
    int withoutIt = 0;
    int withIt = 0;
    // Each round lets the append get one system call further than the last. The loop ends with the
    // first round in which it finishes before its nth call.
    for (int n = 1;; ++n) {
        ASSERT_LT(n, 2000) << "the append never ended";
        // Goes before the file is put back: a journal left from the last round would be taken for
        // this file's and rolled back into it.
        QFile::remove(path() + QStringLiteral("-journal"));
        if (existed)
            write(file);
        else
            QFile::remove(path());
        const bool killed =
            testing_support::killedBeforeCall(n, [&] { record::AppendGame(path(), next); });
        QList<GameRecord> read;
        // This first read after the kill is also the recovery: if a journal was left, SQLite
        // undoes the unfinished append before it gives any games.
        const Refused refused = refusedBy([&] { read = record::ReadGames(path()); });
        ASSERT_EQ(refused, Refused{}) << "killed before system call " << n;
        if (read == earlier)
            ++withoutIt;
        else if (read == earlier + QList<GameRecord>{next})
            ++withIt;
        else
            FAIL() << "killed before system call " << n << ", the file holds " << read.size()
                   << " games";
        // It takes the next game as well.
        const Refused appended = refusedBy([&] { record::AppendGame(path(), after); });
        ASSERT_EQ(appended, Refused{}) << "killed before system call " << n;
        // Being the last, it was added behind the games that survived and took no other's place.
        ASSERT_EQ(record::ReadGames(path()).last(), after);
        if (!killed) {
            EXPECT_EQ(read, earlier + QList<GameRecord>{next}) << "the append that ran to its end";
            break;
        }
    }
    // At least one kill came before the new game was committed. The last round, which runs to its
    // end, counts towards withIt.
    EXPECT_GT(withoutIt, 0);
    EXPECT_GT(withIt, 0);
    RecordProperty("without_with", std::to_string(withoutIt) + "/" + std::to_string(withIt));
}

INSTANTIATE_TEST_SUITE_P(Appends, RecordKilledAppend,
                         ::testing::Values(KillCase{"into_a_record_it_grows_by_a_page",
                                                    recordAtAPagesEnd},
                                           KillCase{"the_first_game_into_no_file", nullptr}),
                         [](const auto &info) { return std::string(info.param.label); });

} // namespace
