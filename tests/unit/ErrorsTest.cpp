#include "base/Errors.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

namespace {

struct FullStopCase {
    const char *message;
    const char *shown;
};

class FullStopRule : public ::testing::TestWithParam<FullStopCase> { };

TEST_P(FullStopRule, AppendsAFullStopOnlyAfterCharactersAboveIt)
{
    const FullStopCase &c = GetParam();
    EXPECT_EQ(withFullStop(QString::fromUtf8(c.message)), QString::fromUtf8(c.shown));
}

INSTANTIATE_TEST_SUITE_P(
    Messages, FullStopRule,
    ::testing::Values(FullStopCase{"", ""},
                      FullStopCase{"ファイル besttime.txt は開けません",
                                   "ファイル besttime.txt は開けません."},
                      FullStopCase{"No timer available", "No timer available."},
                      FullStopCase{"ends in a stop.", "ends in a stop."},
                      // '-', ',', '!' and ' ' sort below '.': nothing is added.
                      FullStopCase{"a range 1-", "a range 1-"}, FullStopCase{"wow!", "wow!"},
                      FullStopCase{"trailing space ", "trailing space "},
                      // '/' and digits sort above '.'.
                      FullStopCase{"path/", "path/."},
                      FullStopCase{"'abc' は整数ではありません", "'abc' は整数ではありません."}));

TEST(Errors, CarryTheirClassNameMessageAndPlaceOfRaising)
{
    try {
        throw EFOpenError(QStringLiteral("ファイル x は開けません"));
    } catch (const Exception &error) {
        EXPECT_EQ(error.className(), QStringLiteral("EFOpenError"));
        EXPECT_EQ(error.message(), QStringLiteral("ファイル x は開けません"));
        EXPECT_NE(error.address(), nullptr);
        EXPECT_STREQ(error.what(), "ファイル x は開けません");
    }
}

} // namespace
