// The best-time table and its file: fifteen lines of code page 932 text, kept as
// bytes so that names the program cannot show are still written back unchanged.
#pragma once

#include "base/RegularFile.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <array>
#include <functional>

namespace besttimes {

inline const QString kFileName = QStringLiteral("besttime.txt");

/// The most bytes a best-time file may hold: the table is fifteen short lines,
/// and the lines a player keeps below it are notes, not a library. A bigger
/// file, or one that never ends, is not read.
inline constexpr qint64 kMaxFileBytes = 1024 * 1024;

/// Ranks in the table.
inline constexpr int kRanks = 5;
/// Values in the table and lines of the file that hold them: name, time, raw time per rank.
inline constexpr int kValues = 3 * kRanks;

// --- Numbers ----------------------------------------------------------------

/// A raw time as a whole number: leading spaces, then a decimal number with an
/// optional sign or a hexadecimal one after "$", "x", "X", "0x" or "0X" (at most
/// eight significant digits, two's complement), and nothing after the digits.
/// Raises EConvertError "'text' は整数ではありません" for anything else.
qint32 StrToInt(const QString &text);

// --- Code page 932 ----------------------------------------------------------

/// Code page 932 bytes (NEC and IBM extensions included) as text, for a label.
QString DecodeCp932(const QByteArray &bytes);
/// The text with each character that code page 932 holds under another
/// Unicode form (as Linux input methods and fonts give them: 〜 U+301C, ‖, −,
/// —, ¢, £, ¬ and ¥) replaced by the form its bytes read back as (～ U+FF5E,
/// ∥, －, ―, ￠, ￡, ￢ and ￥). Every character stays one UTF-16 unit, so
/// positions in the text stay where they were.
QString ToCp932Forms(QString text);
/// Text as code page 932 bytes, after ToCp932Forms(); a character it has no
/// code for becomes a substitute.
QByteArray EncodeCp932(const QString &text);
/// Whether every character of the text, after ToCp932Forms(), has a code in
/// code page 932.
bool IsCp932Encodable(const QString &text);
/// The longest start of the text, in whole characters, whose code page 932
/// bytes (as EncodeCp932() makes them) number at most maxBytes; empty when
/// maxBytes is 0 or less.
QString FitCp932(const QString &text, qsizetype maxBytes);

// --- The table --------------------------------------------------------------

/// The fifteen values of the table as code page 932 bytes, in file order:
/// name1, time1, elap1, name2, ..., elap5.
struct Table {
    /// The window's design captions: no one has a time yet.
    Table();

    std::array<QByteArray, kValues> values;

    /// The values of rank r = 1..kRanks.
    QByteArray &name(int r) { return values.at(3 * (r - 1)); }
    QByteArray &time(int r) { return values.at(3 * (r - 1) + 1); }
    QByteArray &elap(int r) { return values.at(3 * (r - 1) + 2); }
    const QByteArray &name(int r) const { return values.at(3 * (r - 1)); }
    const QByteArray &time(int r) const { return values.at(3 * (r - 1) + 1); }
    const QByteArray &elap(int r) const { return values.at(3 * (r - 1) + 2); }

    bool operator==(const Table &) const = default;
};

/// Enters a finished game into the table. For each rank from the top, the raw
/// time is read (EConvertError when it is not a number, before anything
/// changed) and the stopwatch is read anew; the first rank with a raw time of
/// zero or more that the reading is below is beaten: the ranks from it down move
/// one place (the last entry is lost), the rank gets the time, the raw time and
/// the name from askName (up to its first line break, if any). Returns the
/// beaten rank, or 0 when none was beaten, in which case nothing changed and
/// askName was not called.
int RankBestTime(Table &table, const std::function<quint32()> &elapsed,
                 const std::function<QByteArray()> &askName);

// --- The file ---------------------------------------------------------------

/// What the load found under the file's name, which decides what a save may do
/// there: the game replaces only a file it read or made itself.
enum class Found {
    Nothing, ///< no file (or no load yet): a save may make one, but replaces none
    File, ///< the file, read whole or written by a save: a save replaces it
    Unreadable, ///< something that could not be read: a save leaves it as it is
};

/// The lines of the best-time file, as bytes without their line breaks. Before
/// a file was loaded it holds the one line "Memo1".
struct LineStore {
    QList<QByteArray> lines{QByteArrayLiteral("Memo1")};
    bool trailingBreak = false; // whether the file ended with a line break
    Found found = Found::Nothing;
    tk::FileId file; // the file read or made, when found is Found::File
    QByteArray saved; // its bytes as this program last read or wrote them
};

/// Splits a file's bytes into lines; CR LF, a lone CR and a lone LF each end a line.
LineStore SplitLines(const QByteArray &bytes);

/// Reads a file into a line store. Raises EFOpenError "ファイル name は開けません"
/// when it cannot be opened or read, is no regular file (a pipe, a device, a
/// folder, directly or through a link) or holds more than kMaxFileBytes.
LineStore LoadLines(const QString &fileName);

/// Replaces the store with the lines of a file's bytes and fills the table from
/// its first fifteen lines (an empty value for each line the file lacks). Zero
/// bytes at the very end are not read: they are what a save written in place
/// and killed before it cut the file to its length left (see SaveBestTimes).
void LoadBestTimesFromBytes(Table &table, LineStore &store, const QByteArray &bytes);

/// Reads the best-time file into the store and the table. When it cannot be
/// opened or read, raises EFOpenError and leaves both as they were, but for
/// what the store tells of the file: nothing there, or something unreadable.
void LoadBestTimes(Table &table, LineStore &store, const QString &fileName);

/// Puts the table into the first fifteen lines of the store and returns the
/// file's bytes: the lines joined by CR LF, with a CR LF after the last when the
/// loaded file ended with a line break or the store had fewer than fifteen lines
/// (the store then keeps that final break for the next save).
QByteArray SaveBestTimesToBytes(const Table &table, LineStore &store);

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
