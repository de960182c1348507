// The best-time file in the play folder: read into the table and its lines, and
// saved from them, on a folder that may hold anything under the file's name and
// that another copy of the game may be saving to at the same time.
#pragma once

#include "besttimes/BestTimes.h"

#include <QString>
#include <QtGlobal>

#include <functional>

namespace besttimes {

inline const QString kFileName = QStringLiteral("besttime.txt");

/// The most bytes a best-time file may hold: the table is fifteen short lines,
/// and the lines a player keeps below it are notes, not a library. A bigger
/// file, or one that never ends, is not read.
inline constexpr qint64 kMaxFileBytes = 1024 * 1024;

/// Reads a file into a line store. Raises EFOpenError "ファイル name は開けません"
/// when it cannot be opened or read, is no regular file (a pipe, a device, a
/// folder, directly or through a link) or holds more than kMaxFileBytes.
LineStore LoadLines(const QString &fileName);

/// Reads the best-time file into the store and the table. When it cannot be
/// opened or read, raises EFOpenError and leaves both as they were, but for
/// what the store tells of the file: nothing there, or something unreadable.
void LoadBestTimes(Table &table, LineStore &store, const QString &fileName);

/// Writes the table into the store and the store to the file. Only the file
/// the load read, or that a save made, is replaced (the same file, by device
/// and inode); a missing file is made. In a folder that only this user may
/// change, a regular file put under the name since then (by another copy of
/// the game) is taken as the table's file too.
///
/// Copies of the game saving in one folder take turns, under a lock on the
/// folder (waited for at most a second). Holding it, the save reads the file
/// again; when it no longer holds what this program last read or wrote, the
/// table and the store are read from it and reenter is called to enter the
/// finish into that table again, so a time another copy saved meanwhile is
/// kept. Without reenter, the file's table is written back as it is.
///
/// A link is followed once and stays: the regular file it leads to is
/// replaced. The new table goes into a temporary file of this save (hidden,
/// named ".besttime.txt.poterin-" and six letters and digits) with the old
/// file's permissions and owner, which is then swapped in; where the folder is
/// not this user's alone, takes no new file or refuses the swap, or the owner
/// cannot be kept, the file is written in place: the new bytes and zeros up to
/// the old length over the old, then cut to length. The save removes only the
/// temporary file it made itself, known by device and inode; one that a save
/// killed halfway left stays, as does anything else under such a name.
///
/// Raises EFCreateError "ファイル name を作成できません", with nothing made or
/// changed, when the load could not read what is there, when something else
/// than a regular file is there (a pipe, a device, a folder, a link to one or
/// to nothing), when another file than the one read or made is there in a
/// folder others may change (a file that turned up after a load that found
/// none included), when the file has no write permission, or when the file
/// cannot be made, opened or read again. Raises EWriteError
/// "ストリームへの書き込みエラー" when writing fails (through a temporary file the
/// old file then stays as it was; in place it keeps what was written), and
/// with the reason added when the table would be over kMaxFileBytes, which
/// the next start would refuse to read (nothing is written then). Raises what
/// reenter raises, with the table and the store read from the file.
void SaveBestTimes(Table &table, LineStore &store, const QString &fileName,
                   const std::function<void(Table &)> &reenter = {});

} // namespace besttimes
