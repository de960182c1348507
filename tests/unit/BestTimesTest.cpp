// The best-time table in memory: raw times read as numbers, code page 932
// names, and a finished game entering the table.

#include "tests/TestSupport.h"

#include "besttimes/BestTimeFile.h"
#include "besttimes/BestTimes.h"

#include "base/Errors.h"
#include "base/Stopwatch.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <deque>
#include <functional>
#include <ostream>
#include <string>
#include <utility>

namespace {

// Puts the message together by concatenation, so the text is quoted character for character. With
// QString::arg, a text that itself holds a percent sign and a digit could be taken for a place
// marker.
QString notAnInteger(const QString &text)
{
    return QLatin1Char('\'') + text + QString::fromUtf8("' は整数ではありません");
}

// --- Raw times --------------------------------------------------------------

struct NumberCase {
    // Reaches the test report twice: testName turns it into the suffix of the test's name, and
    // PrintTo shows it when a case fails. GoogleTest needs these suffixes to be unique within one
    // instantiation, so a new row needs a label of its own.
    const char *label;
    const char *text; // UTF-8
    // Signed 32 bits, so hexadecimal texts with the top bit set are expected as negative numbers.
    qint32 value;
};

// GoogleTest finds this overload through the argument's type. Without it a failing case would be
// shown as a dump of the struct's bytes.
void PrintTo(const NumberCase &c, std::ostream *os)
{
    *os << c.label;
}

class RawTimeNumbers : public ::testing::TestWithParam<NumberCase> { };

TEST_P(RawTimeNumbers, ReadsDecimalAndHexadecimalForms)
{
    const NumberCase &c = GetParam();
    EXPECT_EQ(besttimes::StrToInt(QString::fromUtf8(c.text)), c.value) << c.text;
}

// Hexadecimal digits fill the 32 bits as a pattern: 0XFFFFFFFF is -1 and x80000000 is the smallest
// value, while $7D0 is 7*256 + 13*16 = 2000. Leading zeros do not count against the range, in
// either base. The smallest value is spelled -2147483647 - 1 because the literal 2147483648 does
// not fit an int.
INSTANTIATE_TEST_SUITE_P(
    Valid, RawTimeNumbers,
    ::testing::Values(NumberCase{"zero", "0", 0}, NumberCase{"design caption", "000000000", 0},
                      NumberCase{"leading spaces", " 42", 42},
                      NumberCase{"many leading spaces", "     35120", 35120},
                      NumberCase{"plus", "+7", 7}, NumberCase{"minus zero", "-0", 0},
                      NumberCase{"minus after spaces", "  -17", -17},
                      NumberCase{"largest", "2147483647", 2147483647},
                      NumberCase{"smallest", "-2147483648", qint32(-2147483647 - 1)},
                      NumberCase{"largest after zeros", "0000002147483647", 2147483647},
                      NumberCase{"smallest after zeros", "-0002147483648", qint32(-2147483647 - 1)},
                      NumberCase{"dollar", "$7FFFFFFF", 2147483647},
                      NumberCase{"x top bit", "x80000000", qint32(-2147483647 - 1)},
                      NumberCase{"0X all ones", "0XFFFFFFFF", -1},
                      NumberCase{"nine digits with a leading zero", "0x000000001", 1},
                      NumberCase{"many leading zeros", "$00000000000000ff", 255},
                      NumberCase{"lower case digits", "0xdeadBEEF", qint32(0xDEADBEEFu)},
                      NumberCase{"X zero", "X0", 0},
                      NumberCase{"hex after spaces", "  $7D0", 2000}),
    [](const auto &info) { return testName(info.param.label); });

struct BadNumberCase {
    const char *label;
    const char *text; // UTF-8
};

void PrintTo(const BadNumberCase &c, std::ostream *os)
{
    *os << c.label;
}

class NotRawTimeNumbers : public ::testing::TestWithParam<BadNumberCase> { };

// The error must be an EConvertError. Another exception type is not caught here and fails the test
// through GoogleTest, and a normal return is reported along with the number that was read.
TEST_P(NotRawTimeNumbers, RaiseConvertErrorQuotingTheTextExactly)
{
    // The whole text is kept, leading and trailing spaces included, since the message has to quote
    // it untrimmed.
    const QString text = QString::fromUtf8(GetParam().text);
    try {
        const qint32 value = besttimes::StrToInt(text);
        ADD_FAILURE() << "read '" << GetParam().text << "' as " << value;
    } catch (const EConvertError &error) {
        EXPECT_EQ(error.message(), notAnInteger(text));
    }
}

// Spaces may lead but not trail or stand inside, and a sign does not combine with a hexadecimal
// prefix on either side. The 32 bit limit is on the value, not the digit count: 0x0123456789 still
// fails after its leading zero is dropped, as nine significant digits remain. The no break space
// literal is split in two because the escape \xa0 would otherwise swallow the digits 4 and 2.
INSTANTIATE_TEST_SUITE_P(
    Invalid, NotRawTimeNumbers,
    ::testing::Values(
        BadNumberCase{"empty", ""}, BadNumberCase{"only a space", " "},
        BadNumberCase{"trailing space", "42 "}, BadNumberCase{"space between digits", "4 2"},
        BadNumberCase{"space after the minus", "- 1"}, BadNumberCase{"only plus", "+"},
        BadNumberCase{"only minus", "-"}, BadNumberCase{"plus and minus", "+-1"},
        BadNumberCase{"0x without digits", "0x"}, BadNumberCase{"dollar without digits", "$"},
        BadNumberCase{"x without digits", "x"}, BadNumberCase{"minus after the dollar", "$-1"},
        BadNumberCase{"plus before 0x", "+0x1"}, BadNumberCase{"minus before the dollar", "-$1"},
        BadNumberCase{"x over 32 bits", "x123456789"},
        BadNumberCase{"0x over 32 bits", "0x0123456789"},
        BadNumberCase{"one above the largest", "2147483648"},
        BadNumberCase{"one below the smallest", "-2147483649"},
        BadNumberCase{"over 64 bits", "99999999999999999999"},
        BadNumberCase{"full width digits", "１２"}, BadNumberCase{"letter after the digits", "12a"},
        BadNumberCase{"g among hex digits", "0x1g"}, BadNumberCase{"decimal point", "1.5"},
        BadNumberCase{"exponent", "1e3"}, BadNumberCase{"x after two zeros", "00x1"},
        BadNumberCase{"space after 0x", " 0x 1"}, BadNumberCase{"leading tab", "\t42"},
        BadNumberCase{"leading no break space",
                      "\xc2\xa0"
                      "42"},
        BadNumberCase{"trailing carriage return", "42\r"},
        BadNumberCase{"percent before the digit", "%1"},
        BadNumberCase{"percent after the digits", "50%"}),
    [](const auto &info) { return testName(info.param.label); });

// Spells the messages out in full instead of building them with notAnInteger, so that helper and
// StrToInt cannot agree on the same wrong wording.
TEST(RawTimeMessages, QuoteTheTextOnceWithoutSubstitutingInsideIt)
{
    // The text %1%2 is the telling one: substituting the text into a pattern and then substituting
    // again would alter what stands between the quotes.
    const QString cases[] = {QString(), QStringLiteral("42 "), QStringLiteral("%1%2"),
                             QString::fromUtf8("１２")};
    const char *expected[] = {"'' は整数ではありません", "'42 ' は整数ではありません",
                              "'%1%2' は整数ではありません", "'１２' は整数ではありません"};
    // The bound is the length of both arrays, which are matched by index. A case added to one
    // needs its partner in the other and a new bound here.
    for (int i = 0; i < 4; ++i) {
        try {
            besttimes::StrToInt(cases[i]);
            ADD_FAILURE() << expected[i];
        } catch (const EConvertError &error) {
            EXPECT_EQ(error.message(), QString::fromUtf8(expected[i]));
            // The class name is checked as well as the message, because catching by reference
            // would also accept a derived class.
            EXPECT_EQ(error.className(), QStringLiteral("EConvertError"));
        }
    }
}

// --- Code page 932 ----------------------------------------------------------

struct Cp932Case {
    const char *label;
    const char *text; // UTF-8
    // Built from a string literal without a length, so it ends at the first zero byte. A row with
    // a zero byte inside would need the constructor that takes a size.
    QByteArray bytes;
};

void PrintTo(const Cp932Case &c, std::ostream *os)
{
    *os << c.label;
}

class CodePage932 : public ::testing::TestWithParam<Cp932Case> { };

// Holds for characters whose Unicode form is the one the bytes decode to, so both directions can
// be compared with the same pair. Characters that come back in another form are covered by
// OtherForms.
TEST_P(CodePage932, DecodesAndEncodesTheSameBytes)
{
    const Cp932Case &c = GetParam();
    EXPECT_EQ(besttimes::DecodeCp932(c.bytes), QString::fromUtf8(c.text));
    EXPECT_EQ(besttimes::EncodeCp932(QString::fromUtf8(c.text)), c.bytes);
    EXPECT_TRUE(besttimes::IsCp932Encodable(QString::fromUtf8(c.text)));
}

// Code page 932 has two codes for some vendor characters, such as the small roman one, which also
// stands at EE EF. A round trip of the text alone would accept either, so the rows pin the exact
// bytes to be written. The tilde and backslash row checks that 7E and 5C stay ASCII and do not
// become an overline and a yen sign.
INSTANTIATE_TEST_SUITE_P(Names, CodePage932,
                         ::testing::Values(Cp932Case{"kana", "りんご", "\x82\xe8\x82\xf1\x82\xb2"},
                                           Cp932Case{"design circle", "○", "\x81\x9b"},
                                           Cp932Case{"nec circled one", "①", "\x87\x40"},
                                           Cp932Case{"nec kabushiki", "㈱", "\x87\x8a"},
                                           Cp932Case{"nec roman", "Ⅲ", "\x87\x56"},
                                           Cp932Case{"ibm taka", "髙", "\xfb\xfc"},
                                           Cp932Case{"ibm small roman", "ⅰ", "\xfa\x40"},
                                           Cp932Case{"wave dash", "～", "\x81\x60"},
                                           Cp932Case{"ascii tilde and backslash", "~\\", "~\\"},
                                           Cp932Case{"half width kana", "ｱﾝ", "\xb1\xdd"},
                                           Cp932Case{"empty", "", ""}),
                         [](const auto &info) { return testName(info.param.label); });

// Linux input methods and fonts give some characters of code page 932 in
// another Unicode form than the one Windows reads its bytes as. Each is
// written as the character it stands for, and the bytes read back in the
// Windows form.
struct OtherFormCase {
    const char *label;
    const char *given; // UTF-8, as a Linux desktop gives it
    // Differs from given in every row, although both are written as the same bytes.
    const char *windows; // UTF-8, as the bytes read back
    QByteArray bytes;
};

void PrintTo(const OtherFormCase &c, std::ostream *os)
{
    *os << c.label;
}

class OtherForms : public ::testing::TestWithParam<OtherFormCase> { };

// Encoding folds two Unicode forms into one code, so decoding cannot give the first form back:
// U+301C is written as 81 60 and read as U+FF5E. Both forms are encoded here to show that they
// meet in the same bytes.
TEST_P(OtherForms, AreWrittenAsTheWindowsCharacterAndReadBackInItsForm)
{
    const OtherFormCase &c = GetParam();
    const QString given = QString::fromUtf8(c.given);
    EXPECT_TRUE(besttimes::IsCp932Encodable(given));
    EXPECT_EQ(besttimes::EncodeCp932(given), c.bytes);
    EXPECT_EQ(besttimes::EncodeCp932(QString::fromUtf8(c.windows)), c.bytes);
    EXPECT_EQ(besttimes::DecodeCp932(c.bytes), QString::fromUtf8(c.windows));
}

TEST_P(OtherForms, CountTheirWindowsBytesAgainstTheLimit)
{
    // Two bytes each: eight fill a name of 16 bytes, the ninth is left out.
    const OtherFormCase &c = GetParam();
    // Nine characters of two bytes make 18 bytes, one character more than the limit of 16 allows.
    const QString nine = QString::fromUtf8(c.given).repeated(9);
    const QString kept = besttimes::FitCp932(nine, 16);
    // The kept text is still in the form that was given. Fitting measures the encoded bytes but
    // does not swap the characters for their Windows forms.
    EXPECT_EQ(kept, nine.left(8));
    EXPECT_EQ(besttimes::EncodeCp932(kept), c.bytes.repeated(8));
    // After the two bytes of ab one byte is left, too little for a two-byte character, so nothing
    // more is kept.
    EXPECT_EQ(besttimes::FitCp932(QString::fromUtf8("ab") + nine, 3), QStringLiteral("ab"));
}

INSTANTIATE_TEST_SUITE_P(CodePage932Text, OtherForms,
                         ::testing::Values(OtherFormCase{"wave dash", "〜", "～", "\x81\x60"},
                                           OtherFormCase{"double vertical line", "‖", "∥",
                                                         "\x81\x61"},
                                           OtherFormCase{"minus sign", "−", "－", "\x81\x7c"},
                                           OtherFormCase{"em dash", "—", "―", "\x81\x5c"},
                                           OtherFormCase{"cent sign", "¢", "￠", "\x81\x91"},
                                           OtherFormCase{"pound sign", "£", "￡", "\x81\x92"},
                                           OtherFormCase{"not sign", "¬", "￢", "\x81\xca"},
                                           // Full width: 0x5C would read back as a backslash.
                                           OtherFormCase{"yen sign", "¥", "￥", "\x81\x8f"}),
                         [](const auto &info) { return testName(info.param.label); });

// One character without a code is enough to refuse the whole text, as the last entry shows with
// three good characters before the bad one.
TEST(CodePage932Text, CharactersWithoutACodeAreNotEncodable)
{
    for (const char *text : {"€", "é", "😀", "りんご€"})
        EXPECT_FALSE(besttimes::IsCp932Encodable(QString::fromUtf8(text))) << text;
}

TEST(CodePage932Text, EachCallStartsAfresh)
{
    // A converter kept between calls would carry an error or a lead byte over.
    EXPECT_FALSE(besttimes::IsCp932Encodable(QString::fromUtf8("€")));
    // Follows directly on a failed check, so an error state left behind by the euro sign would
    // make this valid character fail.
    EXPECT_TRUE(besttimes::IsCp932Encodable(QString::fromUtf8("①")));
    // The result is dropped on purpose; the call leaves a lead byte without its trail byte. If
    // that 82 were remembered, the A0 of the next call would complete it to 82 A0, which is the
    // character compared against there.
    besttimes::DecodeCp932("\x82");
    EXPECT_NE(besttimes::DecodeCp932("\xa0"), QString::fromUtf8("あ"));
    EXPECT_EQ(besttimes::DecodeCp932("\x82\xa0"), QString::fromUtf8("あ"));
}

struct FitCase {
    const char *label;
    const char *text;
    // Signed, so a caller's remaining room may come out below zero; the table expects an empty
    // text for -1 just as for 0.
    qsizetype maxBytes;
    const char *kept;
};

void PrintTo(const FitCase &c, std::ostream *os)
{
    *os << c.label;
}

class FitToBytes : public ::testing::TestWithParam<FitCase> { };

TEST_P(FitToBytes, KeepsWholeCharactersInOrderWhileTheyFit)
{
    const FitCase &c = GetParam();
    EXPECT_EQ(besttimes::FitCp932(QString::fromUtf8(c.text), c.maxBytes),
              QString::fromUtf8(c.kept));
}

// With 5 bytes, three kana of two bytes each give two characters and leave one byte unused. In the
// row with a limit of 2, the letter a takes one byte and the kana does not fit, and the b after it
// is not pulled forward although one byte is free: the result is a prefix, not a selection.
INSTANTIATE_TEST_SUITE_P(
    CodePage932Text, FitToBytes,
    ::testing::Values(FitCase{"fits whole", "taro", 16, "taro"},
                      FitCase{"fits exactly", "たろう", 6, "たろう"},
                      FitCase{"never half of a character", "たろう", 5, "たろ"},
                      FitCase{"stops at the first that does not fit", "aたb", 2, "a"},
                      FitCase{"half width katakana take a byte each", "ｱｲｳ", 2, "ｱｲ"},
                      FitCase{"vendor extensions take two bytes", "①髙", 3, "①"},
                      FitCase{"no room", "abc", 0, ""}, FitCase{"negative room", "abc", -1, ""},
                      FitCase{"empty", "", 16, ""}),
    [](const auto &info) { return testName(info.param.label); });

// --- The table --------------------------------------------------------------

TEST(DesignTable, ShowsCirclesZeroTimesAndZeroRawTimesForEveryRank)
{
    // Default construction alone has to give the design values, with no load before it.
    const besttimes::Table table;
    for (int r = 1; r <= besttimes::kRanks; ++r) {
        // Eight circles at two bytes each, which makes 16 bytes. The table holds names as code
        // page 932 bytes, hence the encoding before the comparison.
        EXPECT_EQ(table.name(r), besttimes::EncodeCp932(QString::fromUtf8("○○○○○○○○"))) << r;
        EXPECT_EQ(table.time(r), QByteArray("0'00\"00.000")) << r;
        EXPECT_EQ(table.elap(r), QByteArray("000000000")) << r;
    }
}

TEST(DesignTable, AFilesLinesAreNameTimeAndRawTimeRankByRank)
{
    QByteArray file;
    for (int k = 1; k <= besttimes::kValues; ++k)
        file += QByteArray::number(k) + "\r\n";
    besttimes::Table table;
    besttimes::LineStore store;
    besttimes::LoadBestTimesFromBytes(table, store, file);
    EXPECT_EQ(table.name(1), "1");
    EXPECT_EQ(table.time(1), "2");
    EXPECT_EQ(table.elap(1), "3");
    EXPECT_EQ(table.name(5), "13");
    EXPECT_EQ(table.time(5), "14");
    EXPECT_EQ(table.elap(5), "15");
}

// --- Ranking ----------------------------------------------------------------

/// Five entries A..E with times "tA".."tE" and the given raw times.
besttimes::Table entries(const std::array<QByteArray, 5> &raw)
{
    // Starts from the design table and overwrites the three fields of each rank, so nothing of the
    // design values is left to blur a comparison.
    besttimes::Table table;
    for (int r = 1; r <= besttimes::kRanks; ++r) {
        const char letter = char('A' + r - 1);
        table.name(r) = QByteArray(1, letter);
        table.time(r) = QByteArray("t") + letter;
        // Ranks count from 1 and the array from 0.
        table.elap(r) = raw[r - 1];
    }
    return table;
}

struct RankCase {
    const char *label;
    std::array<QByteArray, 5> raw;
    // Unsigned, unlike the raw times, which are read as signed numbers. Several rows test what
    // happens where the two ranges part.
    quint32 elapsed;
    // The rank entered, counted from 1, or 0 when the game enters no rank.
    int rank;
    /// The table afterwards, top to bottom: old entries by letter, '*' for the new one.
    const char *order;
};

void PrintTo(const RankCase &c, std::ostream *os)
{
    *os << c.label;
}

class Ranking : public ::testing::TestWithParam<RankCase> { };

TEST_P(Ranking, PutsTheGameAboveTheFirstBeatenRankAndMovesTheRestDown)
{
    const RankCase &c = GetParam();
    // An untouched copy, needed because RankBestTime changes its table in place and the moved
    // entries are compared with their old bytes.
    const besttimes::Table before = entries(c.raw);
    besttimes::Table table = before;
    int asked = 0;
    // The elapsed time and the name are passed as callables, so the test can tell whether the name
    // was asked for and how often.
    const int rank = besttimes::RankBestTime(
        table, [&] { return c.elapsed; },
        [&] {
            ++asked;
            return QByteArray("\x87\x40new"); // a name with a vendor character stays as bytes
        });

    EXPECT_EQ(rank, c.rank);
    // The name is asked once when a rank is beaten and not at all otherwise, so a player without a
    // rank is not bothered with the question.
    EXPECT_EQ(asked, c.rank == 0 ? 0 : 1);
    for (int r = 1; r <= besttimes::kRanks; ++r) {
        const char from = c.order[r - 1];
        if (from == '*') {
            EXPECT_EQ(table.name(r), QByteArray("\x87\x40new")) << r;
            EXPECT_EQ(table.time(r), FormatElapsedMs(c.elapsed).toLatin1()) << r;
            EXPECT_EQ(table.elap(r), QByteArray::number(c.elapsed)) << r;
        } else {
            // Turns a letter back into its old rank: C gives 3. For the order AB*CD, rank 4 must
            // therefore hold all three fields of old rank 3, byte for byte, and old rank 5 has
            // dropped out.
            const int old = from - 'A' + 1;
            EXPECT_EQ(table.name(r), before.name(old)) << r;
            EXPECT_EQ(table.time(r), before.time(old)) << r;
            EXPECT_EQ(table.elap(r), before.elap(old)) << r;
        }
    }
}

// Ranks are tried from the top and the first raw time greater than the reading is beaten: 2000
// does not beat 1000 or 2000 but beats 3000, giving rank 3. The table is not sorted first, so 6000
// enters above 8000 even behind 5000 and 3000. The comparison must respect both ranges: as signed
// 32 bits, 2147483648 would turn negative and win, and as unsigned, a raw time of -1 would become
// beatable. Below the beaten rank nothing is converted, so abc does no harm there.
INSTANTIATE_TEST_SUITE_P(
    Tables, Ranking,
    ::testing::Values(
        RankCase{"middle rank", {"1000", "2000", "3000", "4000", "5000"}, 2000, 3, "AB*CD"},
        RankCase{
            "last rank moves nothing", {"1000", "2000", "3000", "4000", "5000"}, 4999, 5, "ABCD*"},
        RankCase{"equal to the last is no rank",
                 {"1000", "2000", "3000", "4000", "5000"},
                 5000,
                 0,
                 "ABCDE"},
        RankCase{"equal is not beaten", {"1000", "2000", "3000", "4000", "5000"}, 1000, 2, "A*BCD"},
        RankCase{"top rank", {"1000", "2000", "3000", "4000", "5000"}, 999, 1, "*ABCD"},
        RankCase{"zero milliseconds", {"1000", "2000", "3000", "4000", "5000"}, 0, 1, "*ABCD"},
        RankCase{
            "negative raw time is never beaten", {"-1", "-1", "-1", "-1", "-1"}, 0, 0, "ABCDE"},
        RankCase{"negative raw time is passed over",
                 {"-1", "2000", "-5", "4000", "5000"},
                 0,
                 2,
                 "A*BCD"},
        RankCase{"hex negative is never beaten",
                 {"x80000000", "$FFFFFFFF", "0x7FFFFFFF", "4000", "5000"},
                 0,
                 3,
                 "AB*CD"},
        RankCase{"zero raw time is never beaten", {"0", "000000000", "0", "0", "0"}, 0, 0, "ABCDE"},
        RankCase{"out of order", {"5000", "3000", "8000", "9000", "9500"}, 6000, 3, "AB*CD"},
        RankCase{"largest raw time is not beaten by itself",
                 {"2147483647", "2147483647", "2147483647", "2147483647", "2147483647"},
                 2147483647u,
                 0,
                 "ABCDE"},
        RankCase{"readings above the signed range never enter",
                 {"2147483647", "2147483647", "2147483647", "2147483647", "2147483647"},
                 2147483648u,
                 0,
                 "ABCDE"},
        RankCase{"largest reading never enters",
                 {"2147483647", "2147483647", "2147483647", "2147483647", "2147483647"},
                 4294967295u,
                 0,
                 "ABCDE"},
        RankCase{"raw times in other forms",
                 {" 1000", "+2000", "$BB8", "0x0FA0", "X1388"},
                 2500,
                 3,
                 "AB*CD"},
        RankCase{"unreadable raw time below is moved unread",
                 {"1000", "2000", "3000", "abc", "5000"},
                 2500,
                 3,
                 "AB*CD"},
        RankCase{"invalid bytes below are moved unread",
                 {"1000", "2000", "\xff\x82", "", "\x82\x4f"},
                 1500,
                 2,
                 "A*BCD"}),
    [](const auto &info) { return testName(info.param.label); });

TEST(RankingDesignTable, IsNeverBeatenAndAsksNoName)
{
    // The design raw times are zero and no unsigned reading is less than zero, so even 0 finds
    // nothing to beat. The largest reading is included to show that it does not wrap to a negative
    // number.
    for (const quint32 elapsed : {0u, 1u, 35120u, 4294967295u}) {
        besttimes::Table table;
        bool asked = false;
        EXPECT_EQ(besttimes::RankBestTime(
                      table, [&] { return elapsed; },
                      [&] {
                          asked = true;
                          return QByteArray();
                      }),
                  0);
        EXPECT_FALSE(asked);
        EXPECT_EQ(table, besttimes::Table());
    }
}

struct UnreadableCase {
    const char *label;
    std::array<QByteArray, 5> raw;
    quint32 elapsed;
    // The complete message, with the raw time shown as decoded text instead of its bytes.
    const char *message; // UTF-8
};

void PrintTo(const UnreadableCase &c, std::ostream *os)
{
    *os << c.label;
}

class RankingUnreadable : public ::testing::TestWithParam<UnreadableCase> { };

// Reading the ranks has to be finished before the name is asked and before an entry moves. An
// error on the way then leaves the table as it was, with no half-shifted entries.
TEST_P(RankingUnreadable, RaisesBeforeAnythingChanged)
{
    const UnreadableCase &c = GetParam();
    const besttimes::Table before = entries(c.raw);
    besttimes::Table table = before;
    bool asked = false;
    try {
        besttimes::RankBestTime(
            table, [&] { return c.elapsed; },
            [&] {
                asked = true;
                return QByteArray("X");
            });
        ADD_FAILURE() << "no error";
    } catch (const EConvertError &error) {
        EXPECT_EQ(error.message(), QString::fromUtf8(c.message));
    }
    // Checked after the catch, so it holds for the path on which the error was raised.
    EXPECT_FALSE(asked);
    EXPECT_EQ(table, before);
}

// The elapsed times are chosen so that the search reaches the bad rank: 5000 passes 1000 and then
// meets abc, and 9000 passes 1000 and 2000 before the empty line. The bytes 82 54 82 4F decode to
// two full width digits, which are refused as a number but quoted readably in the message.
INSTANTIATE_TEST_SUITE_P(
    Tables, RankingUnreadable,
    ::testing::Values(
        UnreadableCase{"word on the way",
                       {"1000", "abc", "3000", "4000", "5000"},
                       5000,
                       "'abc' は整数ではありません"},
        // The top rank is read first, even when the game would beat every rank.
        UnreadableCase{
            "top rank", {"1 0", "2000", "3000", "4000", "5000"}, 0, "'1 0' は整数ではありません"},
        UnreadableCase{
            "missing line", {"1000", "2000", "", "4000", "5000"}, 9000, "'' は整数ではありません"},
        UnreadableCase{"full width digits",
                       {"1000", "\x82\x54\x82\x4f", "3000", "4000", "5000"},
                       4000,
                       "'５０' は整数ではありません"},
        UnreadableCase{"time text",
                       {"0'00\"35.120", "2000", "3000", "4000", "5000"},
                       100,
                       "'0'00\"35.120' は整数ではありません"}),
    [](const auto &info) { return testName(info.param.label); });

TEST(RankingEntry, WritesTheTimeAsTextAndTheRawTimeWithoutLeadingZeros)
{
    besttimes::Table table = entries({"000070000", "80000", "90000", "95000", "99000"});
    // Stops the test when the rank is wrong, since the checks below look at fixed ranks. The top
    // raw time 000070000 reads as 70000, which 65432 beats.
    ASSERT_EQ(besttimes::RankBestTime(
                  table, [] { return 65432u; }, [] { return QByteArray("\x82\xe8"); }),
              1);
    // 65432 milliseconds are one minute, 5 seconds and 432 thousandths.
    EXPECT_EQ(table.time(1), QByteArray("0'01\"05.432"));
    EXPECT_EQ(table.elap(1), QByteArray("65432"));
    EXPECT_EQ(table.name(1), QByteArray("\x82\xe8"));
    // The old top entry moves down as its bytes, leading zeros and all.
    EXPECT_EQ(table.elap(2), QByteArray("000070000"));
}

TEST(RankingEntry, AcceptsAnEmptyName)
{
    besttimes::Table table = entries({"1000", "2000", "3000", "4000", "5000"});
    // An empty answer counts as a name and does not cancel the entry; the old top entry still
    // moves down.
    ASSERT_EQ(besttimes::RankBestTime(
                  table, [] { return 0u; }, [] { return QByteArray(); }),
              1);
    EXPECT_TRUE(table.name(1).isEmpty());
    EXPECT_EQ(table.elap(1), QByteArray("0"));
    EXPECT_EQ(table.name(2), QByteArray("A"));
}

TEST(RankingEntry, KeepsANameToItsFirstLineSoTheFileKeepsItsShape)
{
    // Pairs of the name given and the name kept. A lone CR or a lone LF ends the name as well as
    // the pair CR LF, matching what SplitLines takes for a line break, and a name that starts with
    // a break becomes empty.
    const std::pair<QByteArray, QByteArray> names[] = {
        {"a\r\nb", "a"}, {"\nb", ""}, {"ab\r", "ab"}, {"a\rb\nc", "a"}, {"\x82\xe8\n", "\x82\xe8"}};
    for (const auto &[asked, kept] : names) {
        besttimes::Table table = entries({"1000", "2000", "3000", "4000", "5000"});
        ASSERT_EQ(besttimes::RankBestTime(
                      table, [] { return 1500u; }, [&] { return asked; }),
                  2);
        EXPECT_EQ(table.name(2), kept);
        besttimes::LineStore store;
        // A break left inside the name would add a line to the saved file and shift every value
        // after it to the wrong field on the next load. The line count shows that this did not
        // happen.
        EXPECT_EQ(besttimes::SplitLines(besttimes::SaveBestTimesToBytes(table, store)).lines.size(),
                  besttimes::kValues);
    }
}

// A stopwatch giving these readings one after the other, then the last one again.
std::function<quint32()> stopwatchReadings(std::deque<quint32> readings)
{
    // The lambda owns its copy of the readings and has to be mutable to remove them. At least one
    // reading must be given, since front() on an empty deque is undefined.
    return [readings]() mutable {
        const quint32 reading = readings.front();
        // The last reading stays in the queue, so further calls repeat it and do not run the queue
        // empty.
        if (readings.size() > 1)
            readings.pop_front();
        return reading;
    };
}

// A value ending in zero bytes that the ranking moves to the file's last line
// is saved with a break after it: a load drops zeros at the very end.
TEST(RankingEntry, AValueEndingInZerosMovedToTheLastLineReadsBackWhole)
{
    QByteArray file;
    // Value 12 is the raw time of rank 4, and its length is given explicitly because the zero
    // bytes would otherwise end it at five characters. The last line gets no break, so the loaded
    // file does not already have the one that the save must add.
    for (int k = 1; k <= besttimes::kValues; ++k)
        file += (k == 12 ? QByteArray("89400\0\0", 7) : QByteArray::number(100000 * k)) +
            (k < besttimes::kValues ? "\r\n" : "");
    besttimes::Table table;
    besttimes::LineStore store;
    besttimes::LoadBestTimesFromBytes(table, store, file);
    // A reading of 1 beats the top raw time of 300000. The entries all move down one rank, which
    // takes the value with the zeros from rank 4 to rank 5, the last line of the file.
    ASSERT_EQ(besttimes::RankBestTime(
                  table, [] { return 1u; }, [] { return QByteArray("new"); }),
              1);
    // Makes sure the value really arrived in the last line with its zeros; without this the round
    // trip below would not exercise the case.
    ASSERT_EQ(table.elap(5), QByteArray("89400\0\0", 7));
    besttimes::Table again;
    besttimes::LineStore againStore;
    // Loads into a fresh table and store, so nothing from the first load can stand in for a value
    // lost in the saved bytes.
    besttimes::LoadBestTimesFromBytes(again, againStore,
                                      besttimes::SaveBestTimesToBytes(table, store));
    EXPECT_EQ(again, table);
}

TEST(RankingEntry, ReadsTheStopwatchAnewForEachRank)
{
    // The first reading does not beat rank 1; the next one beats rank 2.
    besttimes::Table table = entries({"5000", "3000", "8000", "9000", "9500"});
    // 6000 is compared with 5000 and fails, then 2500 is compared with 3000 and wins. Had the
    // first reading been kept for the whole search, it would have entered at rank 3 above 8000.
    const int rank = besttimes::RankBestTime(table, stopwatchReadings({6000, 2500}),
                                             [] { return QByteArray("N"); });
    EXPECT_EQ(rank, 2);
    EXPECT_EQ(table.elap(2), QByteArray("2500"));
    EXPECT_EQ(table.name(3), QByteArray("B"));
}

TEST(RankingEntry, WritesTheReadingThatBeatTheRank)
{
    // Should the stopwatch still run, the entry is the time that was compared:
    // its text and its raw time never come from two different readings.
    besttimes::Table table = entries({"3000", "4000", "5000", "6000", "7000"});
    // 2500 beats 3000 at once. The readings 2600 and 2700 are there to show up in the entry if the
    // stopwatch were asked again while the raw time or its text is written.
    ASSERT_EQ(besttimes::RankBestTime(table, stopwatchReadings({2500, 2600, 2700}),
                                      [] { return QByteArray("N"); }),
              1);
    EXPECT_EQ(table.elap(1), QByteArray("2500"));
    EXPECT_EQ(table.time(1), QByteArray("0'00\"02.500"));
}

// --- Lines ------------------------------------------------------------------

struct SplitCase {
    const char *label;
    QByteArray bytes;
    QList<QByteArray> lines;
    // Tells whether the bytes ended with a line break, which the list of lines alone cannot show:
    // a\nb and a\nb\n both give two lines.
    bool trailingBreak;
};

void PrintTo(const SplitCase &c, std::ostream *os)
{
    *os << c.label;
}

class LineSplitting : public ::testing::TestWithParam<SplitCase> { };

TEST_P(LineSplitting, TreatsCrLfLoneCrAndLoneLfAsLineBreaks)
{
    const SplitCase &c = GetParam();
    const besttimes::LineStore store = besttimes::SplitLines(c.bytes);
    EXPECT_EQ(store.lines, c.lines) << c.label;
    EXPECT_EQ(store.trailingBreak, c.trailingBreak) << c.label;
}

// CR directly followed by LF is one break, while LF followed by CR is two with an empty line
// between them. In the mixed row the second CR therefore ends an empty line. A break at the very
// end closes the last line and does not open another, so two CR LF pairs give two empty lines, and
// empty input gives none.
INSTANTIATE_TEST_SUITE_P(
    Files, LineSplitting,
    ::testing::Values(SplitCase{"empty", "", {}, false},
                      SplitCase{"crlf", "a\r\nb\r\n", {"a", "b"}, true},
                      SplitCase{"lone lf", "a\nb\n", {"a", "b"}, true},
                      SplitCase{"lone cr", "a\rb", {"a", "b"}, false},
                      SplitCase{"mixed", "a\r\n\rb\nc", {"a", "", "b", "c"}, false},
                      SplitCase{"lf cr is two breaks", "a\n\rb", {"a", "", "b"}, false},
                      SplitCase{"blank lines", "\r\n\r\n", {"", ""}, true},
                      // Shift_JIS trail bytes never equal CR or LF, so names stay whole.
                      SplitCase{"cp932 name", "\x82\xe8\x82\xf1\r\n", {"\x82\xe8\x82\xf1"}, true}),
    [](const auto &info) { return testName(info.param.label); });

// A store that has not been loaded is not empty: it holds one line, so code must not take an empty
// list as the sign of a missing load.
TEST(LineStoreBeforeLoading, HoldsTheMemoCaption)
{
    const besttimes::LineStore store;
    EXPECT_EQ(store.lines, QList<QByteArray>{"Memo1"});
    EXPECT_FALSE(store.trailingBreak);
}

TEST(LoadLines, RaisesFileOpenErrorNamingTheFileWhenItCannotBeOpened)
{
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    // Relative names now resolve inside the new, empty directory, so besttime.txt is sure to be
    // missing and the message can be compared with the bare name.
    QDir::setCurrent(dir.path());
    // Covers a name that exists but cannot be opened as a file, next to one that does not exist;
    // both must raise the same error.
    QDir().mkdir(QStringLiteral("adir"));
    for (const QString &name : {QStringLiteral("besttime.txt"), QStringLiteral("adir")}) {
        try {
            besttimes::LoadLines(name);
            ADD_FAILURE() << "no error for " << name.toStdString();
        } catch (const EFOpenError &error) {
            EXPECT_EQ(error.message(), QStringLiteral("ファイル %1 は開けません").arg(name));
        }
    }
    // The current directory belongs to the whole process, so it is put back for later tests, and
    // before the temporary directory is removed at the end of the scope.
    QDir::setCurrent(previous);
}

// Decodes the bytes directly, without a file: eight bytes make four characters of two bytes each,
// so the extension character is tested in the same run as ordinary kana.
TEST(LoadLines, DecodesNamesFromCodePage932IncludingVendorExtensions)
{
    // "りんご①" in code page 932: ① is one of the NEC extension characters.
    EXPECT_EQ(besttimes::DecodeCp932("\x82\xe8\x82\xf1\x82\xb2\x87\x40"),
              QString::fromUtf8("りんご①"));
}

} // namespace
