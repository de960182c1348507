#include "besttimes/BestTimes.h"

#include "toolkit/Errors.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct SplitCase {
    const char *label;
    QByteArray bytes;
    QList<QByteArray> lines;
    bool trailingBreak;
};

class LineSplitting : public ::testing::TestWithParam<SplitCase> {};

TEST_P(LineSplitting, TreatsCrLfLoneCrAndLoneLfAsLineBreaks)
{
    const SplitCase &c = GetParam();
    const besttimes::LineStore store = besttimes::SplitLines(c.bytes);
    EXPECT_EQ(store.lines, c.lines) << c.label;
    EXPECT_EQ(store.trailingBreak, c.trailingBreak) << c.label;
}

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
    [](const auto &info) {
        std::string name = info.param.label;
        for (char &ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST(LoadLines, RaisesFileOpenErrorNamingTheFileWhenItCannotBeOpened)
{
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    QDir().mkdir(QStringLiteral("adir"));
    for (const QString &name : {QStringLiteral("besttime.txt"), QStringLiteral("adir")}) {
        try {
            besttimes::LoadLines(name);
            ADD_FAILURE() << "no error for " << name.toStdString();
        } catch (const EFOpenError &error) {
            EXPECT_EQ(error.message(), QStringLiteral("ファイル %1 は開けません").arg(name));
        }
    }
    QDir::setCurrent(previous);
}

TEST(LoadLines, DecodesNamesFromCodePage932IncludingVendorExtensions)
{
    // "りんご①" in code page 932: ① is one of the NEC extension characters.
    EXPECT_EQ(besttimes::DecodeCp932("\x82\xe8\x82\xf1\x82\xb2\x87\x40"),
              QString::fromUtf8("りんご①"));
}

} // namespace
