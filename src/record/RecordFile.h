// The practice record's file: an SQLite database in the play folder, one row a
// finished game. Anything may lie under its name, and another copy of the game
// may be writing it at the same moment: a file that cannot be used is left
// exactly as it is, and the reason is raised in Japanese for the player.
#pragma once

#include "record/GameRecord.h"

#include "base/Errors.h"

#include <QList>
#include <QString>
#include <QtGlobal>

namespace record {

/// The version of the file's tables, kept in the file (PRAGMA user_version).
/// A later release that changes them raises it; this one refuses a file with a
/// higher one rather than write what that release would misread.
inline constexpr int kSchemaVersion = 1;

/// The mark of this game's record in the file (PRAGMA application_id), "PoTr":
/// a database of another program under the name is refused, not written into.
inline constexpr qint32 kApplicationId = 0x506f5472;

/// The most bytes the file may hold, 64 MiB: a game takes some 115 bytes, so
/// this is over half a million games, years of daily practice. A bigger file
/// is not opened, and an append that would grow the file past it is refused.
inline constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;

/// How long an append or a read waits, in all, for another copy of the game
/// that holds the file: 1 s. A copy's own append holds it for milliseconds.
inline constexpr int kBusyTimeoutMs = 1000;

/// Why the file was not used.
enum class Refusal {
    NotRegular, // a folder, pipe, device or socket, a link to one or to nothing
    CannotOpen, // no permission to read it, no such folder
    Corrupt, // not a database, failing its check, another program's database
    NewerSchema, // written by a later release
    TooLarge, // more than kMaxFileBytes, now or after the append
    ReadOnly, // the file or its folder takes no writing
    Full, // no room left on the disk (or in the user's quota)
    Busy, // another process held it for longer than kBusyTimeoutMs
    Failed, // any other error of the system while reading or writing
};

/// The file was not used; the message is the whole text of the player's box,
/// "練習の記録を残せませんでした: " or "練習の記録を読めませんでした: " and the reason.
class ERecordError : public Exception {
public:
    ERecordError(Refusal why, QString message) : Exception(std::move(message)), why_(why) { }
    QString className() const override { return QStringLiteral("ERecordError"); }
    Refusal why() const { return why_; }

private:
    Refusal why_;
};

/// Appends the games to the file in one transaction, all or none, creating the
/// file and its tables when there is none. Raises ERecordError, with the file
/// left as it was, when it cannot be used (a first append refused on a full
/// disk may leave the file it made empty: an empty record).
///
/// Only a regular file is opened, also through links; a link stays a link and
/// the file it leads to gets the games. The file is never deleted, replaced or
/// moved. Its changes go through a rollback journal beside it
/// ("kiroku.db-journal", never a write-ahead log, which network file systems
/// do not share) and every write is synced before the append returns, so a
/// kill or a power cut at any moment leaves every earlier append and this one
/// whole or not at all. Two processes appending at once take turns.
void AppendGames(const QString &fileName, const QList<GameRecord> &games);

/// Appends one game: AppendGames with one.
void AppendGame(const QString &fileName, const GameRecord &game);

/// Every game in the file, in the order they were appended (the oldest first);
/// none when there is no file, which is then not made. Raises ERecordError,
/// with the file left as it was, when it cannot be used (a file that is only
/// read-only is read).
QList<GameRecord> ReadGames(const QString &fileName);

} // namespace record
