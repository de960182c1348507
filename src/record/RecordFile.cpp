// The record file through SQLite. SQLite opens files by name, so what is under
// the name is looked at first, as the game's other files are (base/
// RegularFile.cpp): only a regular file, also through links, and not a huge
// one. SQLite then opens the file the links lead to, refusing a link there
// (SQLITE_OPEN_NOFOLLOW), and the file it opened is checked to be the one
// looked at. Nothing is written before the file has passed every check, and
// every write is one transaction through a rollback journal, synced in full.

#include "record/RecordFile.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTimeZone>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace record {

namespace {

enum class Doing { Keeping, Reading };

[[noreturn]] void refuse(Doing doing, Refusal why, const QString &reason)
{
    const QString head = doing == Doing::Keeping ? QStringLiteral("練習の記録を残せませんでした: ")
                                                 : QStringLiteral("練習の記録を読めませんでした: ");
    throw ERecordError(why, head + reason);
}

QString notRegular(const QString &name)
{
    return QStringLiteral("%1 はふつうのファイルではありません").arg(name);
}

QString corrupt(const QString &name)
{
    return QStringLiteral("%1 はこわれているか、練習の記録のファイルではありません").arg(name);
}

/// The columns after the row's id, in the order they are written and read.
const QByteArray &columns()
{
    static const QByteArray list = [] {
        QByteArray names = "finished_utc_ms, utc_offset_s, final_ms, drags_started, "
                           "basket_drops, rank";
        for (const char *kind : {"split_", "misses_"}) {
            for (int k = 1; k <= kApples; ++k)
                names += ", " + QByteArray(kind) + QByteArray::number(k).rightJustified(2, '0');
        }
        return names;
    }();
    return list;
}
constexpr int kColumns = 6 + 2 * kApples;

/// The tables of schema version 1. SQLite keeps this text, comments and all,
/// in the file, where anyone who opens it can read what the columns hold.
QByteArray schema()
{
    QByteArray sql = "CREATE TABLE games (\n"
                     "  -- in the order the games were kept\n"
                     "  id INTEGER PRIMARY KEY,\n"
                     "  -- when the game finished: ms since 1970-01-01 UTC (NULL: unknown)\n"
                     "  finished_utc_ms INTEGER,\n"
                     "  -- the local time's offset from UTC then, in seconds\n"
                     "  utc_offset_s INTEGER,\n"
                     "  -- the final time in ms, as the best-time table's raw time\n"
                     "  final_ms INTEGER NOT NULL,\n"
                     "  drags_started INTEGER NOT NULL,\n"
                     "  -- the drops on the basket that counted\n"
                     "  basket_drops INTEGER NOT NULL,\n"
                     "  -- the rank the time took in the best-time table, 1 to 5; 0: none\n"
                     "  rank INTEGER NOT NULL,\n"
                     "  -- split_NN: ms from the counted drop before (or the start of play)\n"
                     "  -- to apple NN's; misses_NN: apple NN's drags that ended off the basket\n";
    QList<QByteArray> apples;
    for (const char *kind : {"split_", "misses_"}) {
        for (int k = 1; k <= kApples; ++k)
            apples.append("  " + QByteArray(kind) + QByteArray::number(k).rightJustified(2, '0') +
                          " INTEGER NOT NULL");
    }
    return sql + apples.join(",\n") + "\n)";
}

/// What lies under the file's name.
struct Located {
    bool exists = false;
    QByteArray path; // the file itself, every link resolved: what SQLite opens
    struct stat info { }; // the file as looked at
};

Located locate(Doing doing, const QString &fileName)
{
    const QByteArray name = QFile::encodeName(fileName);
    Located at;
    if (::lstat(name.constData(), &at.info) != 0) {
        if (errno == ENOENT)
            return at;
        refuse(doing, Refusal::CannotOpen, QStringLiteral("%1 を開けません").arg(fileName));
    }
    if (S_ISLNK(at.info.st_mode) && ::stat(name.constData(), &at.info) != 0) {
        if (errno == EACCES)
            refuse(doing, Refusal::CannotOpen, QStringLiteral("%1 を開けません").arg(fileName));
        // A link to nothing, or in a loop: nothing to open, and nothing to
        // make through it.
        refuse(doing, Refusal::NotRegular, notRegular(fileName));
    }
    if (!S_ISREG(at.info.st_mode))
        refuse(doing, Refusal::NotRegular, notRegular(fileName));
    if (at.info.st_size > kMaxFileBytes)
        refuse(doing, Refusal::TooLarge,
               QStringLiteral("%1 が %2 MiB をこえています")
                   .arg(fileName)
                   .arg(kMaxFileBytes / (1024 * 1024)));
    char *real = ::realpath(name.constData(), nullptr);
    if (real == nullptr)
        refuse(doing, Refusal::CannotOpen, QStringLiteral("%1 を開けません").arg(fileName));
    at.path = real;
    std::free(real);
    at.exists = true;
    return at;
}

/// Where a new file is made: in the folder as it really is.
QByteArray newFilePath(const QString &fileName)
{
    const QFileInfo file(fileName);
    char *folder = ::realpath(QFile::encodeName(file.absolutePath()).constData(), nullptr);
    if (folder == nullptr)
        refuse(Doing::Keeping, Refusal::CannotOpen,
               QStringLiteral("%1 を作れません: フォルダがありません").arg(fileName));
    QByteArray path = QByteArray(folder) + '/' + QFile::encodeName(file.fileName());
    std::free(folder);
    return path;
}

/// Waits in steps of a millisecond, so that a turn between another copy's
/// appends is not missed, until the deadline.
int waitForTurn(void *deadline, int)
{
    using Clock = std::chrono::steady_clock;
    if (Clock::now() >= *static_cast<Clock::time_point *>(deadline))
        return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
}

class Statement {
public:
    Statement() = default;
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    sqlite3_stmt **out() { return &statement_; }
    sqlite3_stmt *get() const { return statement_; }

private:
    sqlite3_stmt *statement_ = nullptr;
};

/// An open database; a transaction still open when it closes is rolled back.
struct Handle {
    Handle() = default;
    ~Handle()
    {
        if (db != nullptr && sqlite3_get_autocommit(db) == 0)
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close_v2(db);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    sqlite3 *db = nullptr;
};

/// One use of the file: opened, checked, in a transaction, closed.
class Session {
public:
    Session(Doing doing, const QString &fileName, const Located &at, const QByteArray &path)
        : doing_(doing), name_(fileName)
    {
        int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_EXRESCODE |
            SQLITE_OPEN_NOMUTEX; // used by one thread at a time
        if (!at.exists)
            flags |= SQLITE_OPEN_CREATE;
        const int opened = sqlite3_open_v2(path.constData(), &handle_.db, flags, nullptr);
        if (opened != SQLITE_OK)
            failedToOpen(opened, at.exists, path);
        // The name may have been given to something else since it was looked
        // at: what SQLite opened must be the regular file still at its path,
        // and the same one as before.
        struct stat now { };
        if (::lstat(path.constData(), &now) != 0 || !S_ISREG(now.st_mode) ||
            (at.exists && (now.st_dev != at.info.st_dev || now.st_ino != at.info.st_ino)))
            refuse(doing_, Refusal::NotRegular, notRegular(name_));
        int moved = 0;
        if (sqlite3_file_control(handle_.db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK ||
            moved != 0)
            refuse(doing_, Refusal::NotRegular, notRegular(name_));

        sqlite3_db_config(handle_.db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        sqlite3_db_config(handle_.db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
        sqlite3_busy_handler(handle_.db, waitForTurn, &deadline_);
        // Kept whole or not at all across a power cut: the journal is synced
        // before the file is written, and the file before the journal goes.
        exec("PRAGMA synchronous = FULL");
        if (!at.exists || at.info.st_size == 0) // a new file's journal
            exec("PRAGMA journal_mode = DELETE");
    }

    void exec(const char *sql)
    {
        const int rc = sqlite3_exec(handle_.db, sql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            fail(rc);
    }

    qint64 single(const char *sql)
    {
        Statement statement;
        prepare(sql, statement);
        const int rc = sqlite3_step(statement.get());
        if (rc != SQLITE_ROW)
            fail(rc);
        return sqlite3_column_int64(statement.get(), 0);
    }

    void prepare(const char *sql, Statement &statement)
    {
        const int rc = sqlite3_prepare_v2(handle_.db, sql, -1, statement.out(), nullptr);
        if (rc != SQLITE_OK)
            fail(rc);
    }

    /// Checks the whole file within the transaction: whether it holds no
    /// tables yet (true), or this game's tables of a version this release
    /// knows (false). Refuses anything else.
    bool checkIsEmpty()
    {
        {
            Statement check;
            prepare("PRAGMA quick_check(1)", check);
            const int rc = sqlite3_step(check.get());
            if (rc != SQLITE_ROW)
                fail(rc);
            const auto *result =
                reinterpret_cast<const char *>(sqlite3_column_text(check.get(), 0));
            if (result == nullptr || std::strcmp(result, "ok") != 0)
                refuse(doing_, Refusal::Corrupt, corrupt(name_));
        }
        const qint64 objects = single("SELECT count(*) FROM sqlite_schema");
        const qint64 application = single("PRAGMA application_id");
        const qint64 version = single("PRAGMA user_version");
        if (objects == 0 && application == 0 && version == 0)
            return true;
        if (application != kApplicationId || version < 1)
            refuse(doing_, Refusal::Corrupt, corrupt(name_));
        if (version > kSchemaVersion)
            refuse(doing_, Refusal::NewerSchema,
                   QStringLiteral("%1 はもっと新しいぽてりんが書いたファイルです").arg(name_));
        return false;
    }

    /// Keeps the file within kMaxFileBytes: SQLite refuses a page past it.
    void capPages()
    {
        maxPages_ = kMaxFileBytes / single("PRAGMA page_size");
        exec(QByteArray("PRAGMA max_page_count = " + QByteArray::number(maxPages_)).constData());
    }

    /// An append's SQLITE_FULL: the cap when the file is at it, else the disk.
    [[noreturn]] void failedToGrow(int rc)
    {
        if (maxPages_ > 0 && single("PRAGMA page_count") + 16 >= maxPages_)
            refuse(doing_, Refusal::TooLarge,
                   QStringLiteral("%1 が %2 MiB をこえてしまいます")
                       .arg(name_)
                       .arg(kMaxFileBytes / (1024 * 1024)));
        fail(rc);
    }

    /// Raises the refusal that an error of SQLite's stands for.
    [[noreturn]] void fail(int rc)
    {
        int error = sqlite3_system_errno(handle_.db);
        // A write that failed part-way leaves its error with the file, where
        // SQLite's own error may have lost it in the rollback that followed.
        if (error == 0 &&
            sqlite3_file_control(handle_.db, "main", SQLITE_FCNTL_LAST_ERRNO, &error) != SQLITE_OK)
            error = 0;
        switch (rc & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            refuse(doing_, Refusal::Busy,
                   QStringLiteral("ほかのぽてりんが %1 を使っていて、%2 秒待っても空きませんでした")
                       .arg(name_)
                       .arg(kBusyTimeoutMs / 1000));
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT: refuse(doing_, Refusal::Corrupt, corrupt(name_));
        case SQLITE_FULL: refuse(doing_, Refusal::Full, QStringLiteral("ディスクがいっぱいです"));
        case SQLITE_READONLY:
            if (rc == SQLITE_READONLY_DIRECTORY)
                readOnlyFolder();
            refuse(doing_, Refusal::ReadOnly, QStringLiteral("%1 は読み取り専用です").arg(name_));
        case SQLITE_CANTOPEN: // the journal beside the file
            if (error == EACCES || error == EPERM || error == EROFS)
                readOnlyFolder();
            break;
        case SQLITE_IOERR:
            if (error == ENOSPC || error == EDQUOT || error == EFBIG)
                refuse(doing_, Refusal::Full, QStringLiteral("ディスクがいっぱいです"));
            break;
        }
        QString detail = QString::fromUtf8(sqlite3_errstr(rc)) + QStringLiteral(" %1").arg(rc);
        if (error != 0)
            detail += QStringLiteral(", ") + QString::fromLocal8Bit(std::strerror(error));
        refuse(doing_, Refusal::Failed,
               QStringLiteral("%1 の読み書きでエラーが起きました (%2)").arg(name_, detail));
    }

private:
    [[noreturn]] void readOnlyFolder()
    {
        refuse(doing_, Refusal::ReadOnly,
               QStringLiteral("%1 のあるフォルダに書き込めません").arg(name_));
    }

    [[noreturn]] void failedToOpen(int rc, bool existed, const QByteArray &path)
    {
        const int error = sqlite3_system_errno(handle_.db);
        if (rc == SQLITE_CANTOPEN_SYMLINK || error == ELOOP)
            refuse(doing_, Refusal::NotRegular, notRegular(name_));
        const QByteArray folder = QFile::encodeName(QFileInfo(QFile::decodeName(path)).path());
        if (!existed && ::faccessat(AT_FDCWD, folder.constData(), W_OK, AT_EACCESS) != 0 &&
            (errno == EACCES || errno == EPERM || errno == EROFS))
            readOnlyFolder();
        if ((rc & 0xff) == SQLITE_CANTOPEN)
            refuse(doing_, Refusal::CannotOpen, QStringLiteral("%1 を開けません").arg(name_));
        fail(rc);
    }

    Doing doing_;
    QString name_;
    Handle handle_;
    std::chrono::steady_clock::time_point deadline_;
    qint64 maxPages_ = 0;
};

/// Makes the journal's removal, the end of a commit, last through a power cut:
/// SQLite syncs the folder when it makes the journal, not when it removes it,
/// and a journal that came back would undo the game. The game is in the file
/// already, so an error here is no reason to refuse it.
void syncFolder(const QByteArray &filePath)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(QFile::decodeName(filePath)).path());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

/// The local time's offset as a time zone, one made per offset.
QTimeZone zoneAhead(int seconds)
{
    static thread_local QHash<int, QTimeZone> zones;
    auto found = zones.constFind(seconds);
    if (found == zones.constEnd())
        found = zones.insert(seconds, QTimeZone(seconds));
    return *found;
}

} // namespace

void AppendGames(const QString &fileName, const QList<GameRecord> &games)
{
    const Located at = locate(Doing::Keeping, fileName);
    // No write permission for anyone: the player means it to stay as it is,
    // also when root plays.
    if (at.exists && (at.info.st_mode & 0222) == 0)
        refuse(Doing::Keeping, Refusal::ReadOnly,
               QStringLiteral("%1 は読み取り専用です").arg(fileName));
    const QByteArray path = at.exists ? at.path : newFilePath(fileName);
    Session file(Doing::Keeping, fileName, at, path);

    file.exec("BEGIN IMMEDIATE");
    if (file.checkIsEmpty()) {
        file.exec(schema().constData());
        file.exec(QByteArray("PRAGMA application_id = " + QByteArray::number(kApplicationId))
                      .constData());
        file.exec(
            QByteArray("PRAGMA user_version = " + QByteArray::number(kSchemaVersion)).constData());
    }
    file.capPages();

    Statement insert;
    QByteArray sql = "INSERT INTO games (" + columns() + ") VALUES (?";
    sql += QByteArray(", ?").repeated(kColumns - 1) + ")";
    file.prepare(sql.constData(), insert);
    for (const GameRecord &game : games) {
        sqlite3_stmt *row = insert.get();
        sqlite3_reset(row);
        int column = 0;
        if (game.finishedAt.isValid()) {
            sqlite3_bind_int64(row, ++column, game.finishedAt.toMSecsSinceEpoch());
            sqlite3_bind_int64(row, ++column, game.finishedAt.offsetFromUtc());
        } else {
            sqlite3_bind_null(row, ++column);
            sqlite3_bind_null(row, ++column);
        }
        sqlite3_bind_int64(row, ++column, game.finalMs);
        sqlite3_bind_int64(row, ++column, game.dragsStarted);
        sqlite3_bind_int64(row, ++column, game.basketDrops);
        sqlite3_bind_int64(row, ++column, game.rank);
        for (const quint32 split : game.splitMs)
            sqlite3_bind_int64(row, ++column, split);
        for (const int misses : game.misses)
            sqlite3_bind_int64(row, ++column, misses);
        const int rc = sqlite3_step(row);
        if ((rc & 0xff) == SQLITE_FULL)
            file.failedToGrow(rc);
        if (rc != SQLITE_DONE)
            file.fail(rc);
    }
    file.exec("COMMIT");
    syncFolder(path);
}

void AppendGame(const QString &fileName, const GameRecord &game)
{
    AppendGames(fileName, {game});
}

QList<GameRecord> ReadGames(const QString &fileName)
{
    const Located at = locate(Doing::Reading, fileName);
    if (!at.exists)
        return {};
    // Opened for writing where it may be, so that a journal a killed append
    // left is rolled back before the games are read.
    Session file(Doing::Reading, fileName, at, at.path);
    file.exec("BEGIN");
    QList<GameRecord> games;
    if (file.checkIsEmpty())
        return games;

    Statement select;
    file.prepare(QByteArray("SELECT " + columns() + " FROM games ORDER BY id").constData(), select);
    sqlite3_stmt *row = select.get();
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(row)) == SQLITE_ROW) {
        GameRecord &game = games.emplace_back();
        int column = 0;
        if (sqlite3_column_type(row, column) != SQLITE_NULL)
            game.finishedAt = QDateTime::fromMSecsSinceEpoch(
                sqlite3_column_int64(row, column), zoneAhead(sqlite3_column_int(row, column + 1)));
        column += 2;
        game.finalMs = quint32(sqlite3_column_int64(row, column++));
        game.dragsStarted = sqlite3_column_int(row, column++);
        game.basketDrops = sqlite3_column_int(row, column++);
        game.rank = sqlite3_column_int(row, column++);
        for (quint32 &split : game.splitMs)
            split = quint32(sqlite3_column_int64(row, column++));
        for (int &misses : game.misses)
            misses = sqlite3_column_int(row, column++);
    }
    if (rc != SQLITE_DONE)
        file.fail(rc);
    file.exec("COMMIT");
    return games;
}

} // namespace record
