// The best-time table as functions on bytes: fifteen lines of code page 932
// text, kept as bytes so that names the program cannot show are still written
// back unchanged. Reading and saving the file itself is BestTimeFile.h's.
#pragma once

#include "base/RegularFile.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <array>
#include <functional>

namespace besttimes {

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

// --- The file's lines -------------------------------------------------------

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

/// Replaces the store with the lines of a file's bytes and fills the table from
/// its first fifteen lines (an empty value for each line the file lacks). Zero
/// bytes at the very end are not read: they are what a save written in place
/// and killed before it cut the file to its length left (see SaveBestTimes).
void LoadBestTimesFromBytes(Table &table, LineStore &store, const QByteArray &bytes);

/// Puts the table into the first fifteen lines of the store and returns the
/// file's bytes: the lines joined by CR LF, with a CR LF after the last when the
/// loaded file ended with a line break, the store had fewer than fifteen lines
/// or the last line ends in zero bytes, which a load would drop without it
/// (the store then keeps that final break for the next save).
QByteArray SaveBestTimesToBytes(const Table &table, LineStore &store);

} // namespace besttimes
