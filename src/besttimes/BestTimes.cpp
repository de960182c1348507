#include "besttimes/BestTimes.h"

#include "base/Errors.h"
#include "base/Stopwatch.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace besttimes {

namespace {

// Windows' code page 932: Shift_JIS with the NEC and IBM extension characters.
constexpr const char *kCodePage = "windows-31j";

/// A new converter of one direction for each conversion, so that no lead
/// byte, half of a surrogate pair or error count of an earlier one is carried
/// over. ICU keeps what it has opened, so a new one costs about a microsecond
/// (bench_names).
template <typename Converter> Converter cp932Converter()
{
    return Converter(kCodePage, QStringConverter::Flag::Stateless);
}

/// Characters of code page 932 in the Unicode form Linux input methods and
/// fonts give them (the wave dash of "ゆき〜", the minus sign), each with the
/// form "windows-31j" reads its bytes as: Qt's table has a code for the second
/// only.
constexpr std::array<std::pair<char16_t, char16_t>, 8> kOtherForms{{
    {u'\u301C', u'\uFF5E'}, // 〜 wave dash: 81 60
    {u'\u2016', u'\u2225'}, // ‖ double vertical line: 81 61
    {u'\u2212', u'\uFF0D'}, // − minus sign: 81 7C
    {u'\u2014', u'\u2015'}, // — em dash: 81 5C
    {u'\u00A2', u'\uFFE0'}, // ¢ cent sign: 81 91
    {u'\u00A3', u'\uFFE1'}, // £ pound sign: 81 92
    {u'\u00AC', u'\uFFE2'}, // ¬ not sign: 81 CA
    // ¥ as the full-width yen sign, 81 8F: it reads back as a yen sign in
    // every face, where 5C reads back as a backslash.
    {u'\u00A5', u'\uFFE5'},
}};

bool isDecimalDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

int hexValue(char16_t c)
{
    if (isDecimalDigit(c))
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

/// The text before the first line break: a break inside a name would split its
/// entry into two lines of the file and shift every value after it.
QByteArray singleLine(const QByteArray &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n')
            return text.left(i);
    }
    return text;
}

} // namespace

// --- Numbers ----------------------------------------------------------------

namespace {

/// The raw time StrToInt() reads from the text, or nothing when it is no number.
std::optional<qint32> readInteger(QStringView text)
{
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size && text[i].unicode() == u' ')
        ++i;

    const auto at = [&](qsizetype k) { return k < size ? text[k].unicode() : char16_t(0); };
    qsizetype hexStart = -1;
    if (at(i) == u'$' || at(i) == u'x' || at(i) == u'X')
        hexStart = i + 1;
    else if (at(i) == u'0' && (at(i + 1) == u'x' || at(i + 1) == u'X'))
        hexStart = i + 2;

    if (hexStart >= 0) {
        quint32 value = 0;
        int significant = 0;
        qsizetype k = hexStart;
        for (; k < size; ++k) {
            const int digit = hexValue(text[k].unicode());
            if (digit < 0)
                return std::nullopt;
            if (significant > 0 || digit != 0)
                ++significant;
            if (significant > 8)
                return std::nullopt;
            value = value << 4 | quint32(digit);
        }
        if (k == hexStart)
            return std::nullopt;
        // Eight hex digits are a 32-bit pattern: 80000000 and above are negative.
        return qint32(value);
    }

    const bool negative = at(i) == u'-';
    if (negative || at(i) == u'+')
        ++i;
    if (i == size)
        return std::nullopt;
    // The magnitude is capped just past the largest one allowed, so leading
    // zeros cost nothing and no count of digits can overflow it.
    const qint64 limit = negative ? qint64(1) << 31 : (qint64(1) << 31) - 1;
    qint64 magnitude = 0;
    for (; i < size; ++i) {
        const char16_t c = text[i].unicode();
        if (!isDecimalDigit(c))
            return std::nullopt;
        magnitude = magnitude * 10 + (c - u'0');
        if (magnitude > limit)
            return std::nullopt;
    }
    return qint32(negative ? -magnitude : magnitude);
}

/// The error for a text that is no number, made whole before it is thrown.
EConvertError notAnInteger(const QString &text)
{
    // arg() substitutes in one pass: a '%' in the text stays as it is.
    return EConvertError(QStringLiteral("'%1' は整数ではありません").arg(text));
}

} // namespace

qint32 StrToInt(const QString &text)
{
    // Reading never throws, so a refused text costs one exception and leaves
    // nothing to clean up on its way out.
    if (const std::optional<qint32> value = readInteger(text))
        return *value;
    throw notAnInteger(text);
}

// --- Code page 932 ----------------------------------------------------------

QString DecodeCp932(const QByteArray &bytes)
{
    return cp932Converter<QStringDecoder>().decode(bytes);
}

QString ToCp932Forms(QString text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const auto found = std::find_if(kOtherForms.begin(), kOtherForms.end(),
                                        [c](const auto &forms) { return forms.first == c; });
        if (found != kOtherForms.end())
            text[i] = QChar(found->second);
    }
    return text;
}

QByteArray EncodeCp932(const QString &text)
{
    return cp932Converter<QStringEncoder>().encode(ToCp932Forms(text));
}

bool IsCp932Encodable(const QString &text)
{
    QStringEncoder encoder = cp932Converter<QStringEncoder>();
    // The conversion runs when its result becomes bytes.
    [[maybe_unused]] const QByteArray bytes = encoder.encode(ToCp932Forms(text));
    return !encoder.hasError();
}

QString FitCp932(const QString &text, qsizetype maxBytes)
{
    const QString forms = ToCp932Forms(text);
    qsizetype used = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        // One character: a surrogate pair stays together.
        const qsizetype length =
            text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate()
            ? 2
            : 1;
        const QByteArray bytes =
            cp932Converter<QStringEncoder>().encode(QStringView(forms).sliced(end, length));
        used += bytes.size();
        if (used > maxBytes)
            break;
        end += length;
    }
    return text.left(end);
}

// --- The table --------------------------------------------------------------

Table::Table()
{
    // The captions the window shows before a file was read: eight "○".
    const QByteArray circles = QByteArray("\x81\x9b").repeated(8);
    for (int r = 1; r <= kRanks; ++r) {
        name(r) = circles;
        time(r) = QByteArrayLiteral("0'00\"00.000");
        elap(r) = QByteArrayLiteral("000000000");
    }
}

int RankBestTime(Table &table, const std::function<quint32()> &elapsed,
                 const std::function<QByteArray()> &askName)
{
    for (int r = 1; r <= kRanks; ++r) {
        const qint64 best = StrToInt(DecodeCp932(table.elap(r)));
        const qint64 now = elapsed();
        if (best < 0 || now >= best)
            continue;
        // The ranks below move as bytes, so names and times are never re-encoded.
        for (int j = kRanks - 1; j >= r; --j) {
            table.name(j + 1) = table.name(j);
            table.time(j + 1) = table.time(j);
            table.elap(j + 1) = table.elap(j);
        }
        // The time text and the raw time are both this rank's reading.
        table.time(r) = FormatElapsedMs(quint32(now)).toLatin1();
        table.elap(r) = QByteArray::number(now);
        table.name(r) = singleLine(askName());
        return r;
    }
    return 0;
}

// --- The file's lines -------------------------------------------------------

LineStore SplitLines(const QByteArray &bytes)
{
    LineStore store;
    store.lines.clear();
    const qsizetype size = bytes.size();
    // The next CR and the next LF, each looked for again only once a line has
    // passed it: the library's search runs over the text between the breaks.
    const auto next = [&](char c, qsizetype from) {
        const qsizetype at = bytes.indexOf(c, from);
        return at < 0 ? size : at;
    };
    qsizetype cr = next('\r', 0);
    qsizetype lf = next('\n', 0);
    // One allocation for the list: each break ends at most one line.
    store.lines.reserve(bytes.count('\r') + bytes.count('\n') + 1);
    qsizetype start = 0;
    for (qsizetype end = std::min(cr, lf); end < size; end = std::min(cr, lf)) {
        store.lines.append(bytes.mid(start, end - start));
        const bool crLf = end == cr && end + 1 < size && bytes[end + 1] == '\n';
        start = end + (crLf ? 2 : 1);
        if (cr < start)
            cr = next('\r', start);
        if (lf < start)
            lf = next('\n', start);
    }
    store.trailingBreak = start == size && size > 0;
    if (start < size)
        store.lines.append(bytes.mid(start));
    return store;
}

void LoadBestTimesFromBytes(Table &table, LineStore &store, const QByteArray &bytes)
{
    qsizetype end = bytes.size();
    while (end > 0 && bytes[end - 1] == '\0')
        --end;
    store = SplitLines(bytes.left(end));
    for (int k = 0; k < kValues; ++k)
        table.values[k] = k < store.lines.size() ? store.lines[k] : QByteArray();
}

QByteArray SaveBestTimesToBytes(const Table &table, LineStore &store)
{
    // A store shorter than the table is a file written anew, which ends with a break.
    if (store.lines.size() < kValues)
        store.trailingBreak = true;
    for (int k = 0; k < kValues; ++k) {
        if (k < store.lines.size())
            store.lines[k] = table.values[k];
        else
            store.lines.append(table.values[k]);
    }
    QByteArray bytes = store.lines.join(QByteArrayLiteral("\r\n"));
    // A load drops zeros at the very end (what a save killed in place leaves),
    // so a last value ending in zero bytes gets a break after it.
    if (bytes.endsWith('\0'))
        store.trailingBreak = true;
    if (store.trailingBreak)
        bytes += QByteArrayLiteral("\r\n");
    return bytes;
}

} // namespace besttimes
