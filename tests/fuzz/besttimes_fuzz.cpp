// Arbitrary bytes as a best-time file and as raw times. A crash, a sanitizer
// report or a broken property aborts; EConvertError for a text that is no
// number is the expected answer and is checked against a second reading.

#include "besttimes/BestTimes.h"

#include "base/Errors.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace {

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isHex(char c)
{
    return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool allOf(const std::string &text, bool (*accept)(char))
{
    if (text.empty())
        return false;
    for (const char c : text)
        if (!accept(c))
            return false;
    return true;
}

/// What a raw time should read as, by other means: strtoll and strtoull on the
/// text once its form is known. Nothing when it is not a number.
std::optional<qint32> expectedNumber(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() > 0x7f)
            return std::nullopt;
    const std::string all = text.toStdString();
    const std::size_t start = all.find_first_not_of(' ');
    if (start == std::string::npos)
        return std::nullopt;
    const std::string s = all.substr(start);

    std::size_t prefix = 0;
    if (s[0] == '$' || s[0] == 'x' || s[0] == 'X')
        prefix = 1;
    else if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
        prefix = 2;
    if (prefix > 0) {
        const std::string hex = s.substr(prefix);
        if (!allOf(hex, isHex))
            return std::nullopt;
        const std::size_t first = hex.find_first_not_of('0');
        if (first != std::string::npos && hex.size() - first > 8)
            return std::nullopt;
        return qint32(quint32(std::strtoull(hex.c_str(), nullptr, 16)));
    }

    const std::string digits = s[0] == '+' || s[0] == '-' ? s.substr(1) : s;
    if (!allOf(digits, isDigit))
        return std::nullopt;
    errno = 0;
    const long long value = std::strtoll(s.c_str(), nullptr, 10);
    if (errno == ERANGE || value < -2147483648LL || value > 2147483647LL)
        return std::nullopt;
    return qint32(value);
}

/// Whether the message is "'text' は整数ではありません" with the text as it is,
/// compared in place: the text may be the whole input.
bool quotes(QStringView message, QStringView text)
{
    const QStringView after = u"' は整数ではありません";
    return message.size() == 1 + text.size() + after.size() && message.startsWith(u'\'') &&
        message.sliced(1, text.size()) == text && message.endsWith(after);
}

void checkNumber(const QString &text)
{
    const std::optional<qint32> expected = expectedNumber(text);
    try {
        const qint32 value = besttimes::StrToInt(text);
        check(expected.has_value(), "a text that is no number was read");
        check(value == *expected, "a number was read with the wrong value");
    } catch (const EConvertError &error) {
        check(!expected.has_value(), "a number was refused");
        check(quotes(error.message(), text), "the message does not quote the text");
    }
}

/// Whether every CR is followed by LF and every LF follows a CR: then there
/// are as many CRs and as many LFs as CR LF pairs.
bool onlyCrLf(const QByteArray &bytes)
{
    const qsizetype pairs = bytes.count("\r\n");
    return bytes.count('\r') == pairs && bytes.count('\n') == pairs;
}

/// Saves, then loads what was saved: the table and every line must come back.
QByteArray checkRoundTrip(const besttimes::Table &table, besttimes::LineStore &store)
{
    QByteArray saved = besttimes::SaveBestTimesToBytes(table, store);
    check(store.lines.size() >= besttimes::kValues, "the store is shorter than the table");
    check(onlyCrLf(saved), "a saved file has a lone CR or LF");
    besttimes::Table reloaded;
    besttimes::LineStore again;
    besttimes::LoadBestTimesFromBytes(reloaded, again, saved);
    check(reloaded == table, "the saved table reads back differently");
    // An empty last line without a final break reads back as a final break.
    QList<QByteArray> lines = store.lines;
    if (!store.trailingBreak && lines.constLast().isEmpty())
        lines.removeLast();
    check(again.lines == lines, "the saved lines read back differently");
    return saved;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    // The texts read as raw times, each checked once: a text gives the same
    // answer every time, and each refusal costs an exception.
    QStringList numbers;
    const auto readAsNumber = [&numbers](const QString &text) {
        if (!numbers.contains(text))
            numbers.append(text);
    };
    readAsNumber(QString::fromLatin1(bytes));
    readAsNumber(besttimes::DecodeCp932(bytes));

    besttimes::Table table;
    besttimes::LineStore store;
    besttimes::LoadBestTimesFromBytes(table, store, bytes);
    // Zeros at the very end are what a save written in place and killed
    // before its cut leaves: the load drops them, and reads the rest.
    qsizetype end = bytes.size();
    while (end > 0 && bytes[end - 1] == '\0')
        --end;
    const QByteArray read = bytes.left(end);
    const besttimes::LineStore split = besttimes::SplitLines(read);
    check(store.lines == split.lines && store.trailingBreak == split.trailingBreak,
          "the store is not the file's lines");
    for (int k = 0; k < besttimes::kValues; ++k)
        check(table.values[k] == (k < split.lines.size() ? split.lines[k] : QByteArray()),
              "a table value is not its line");
    for (int r = 1; r <= besttimes::kRanks; ++r)
        readAsNumber(besttimes::DecodeCp932(table.elap(r)));
    for (const QString &text : std::as_const(numbers))
        checkNumber(text);

    const QByteArray saved = checkRoundTrip(table, store);
    if (split.lines.size() >= besttimes::kValues && onlyCrLf(read))
        check(saved == read, "a file read and saved unchanged is not byte-identical");

    // A game: the stopwatch reading comes from the first bytes, the name from the rest.
    quint32 elapsed = 0;
    for (size_t i = 0; i < 4 && i < size; ++i)
        elapsed = elapsed << 8 | data[i];
    const besttimes::Table before = table;
    int asked = 0;
    try {
        const int rank = besttimes::RankBestTime(
            table, [&] { return elapsed; },
            [&] {
                ++asked;
                return bytes.mid(4, 16);
            });
        check(rank >= 0 && rank <= besttimes::kRanks, "a rank out of the table");
        check(asked == (rank > 0 ? 1 : 0), "the name was asked for without a rank");
        if (rank == 0)
            check(table == before, "the table changed without a rank");
        else
            check(table.elap(rank) == QByteArray::number(elapsed),
                  "the raw time is not the reading");
    } catch (const EConvertError &) {
        check(table == before && asked == 0, "a raw time that is no number changed the table");
    }
    checkRoundTrip(table, store);
    return 0;
}
