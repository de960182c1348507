/*
 * Checks how error messages are completed for display, with a table of messages run through
 * withFullStop, and what an error object reports about itself once it has been thrown and caught.
 */
#include "base/Errors.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// Both texts are UTF-8 bytes in the source and are converted to QString in the test.
struct FullStopCase {
    const char *label;
    const char *message;
    const char *shown;
};

void PrintTo(const FullStopCase &c, std::ostream *os)
{
    *os << c.label;
}

class FullStopRule : public ::testing::TestWithParam<FullStopCase> { };

TEST_P(FullStopRule, AppendsAFullStopOnlyAfterCharactersAboveIt)
{
    const FullStopCase &c = GetParam();
    EXPECT_EQ(withFullStop(QString::fromUtf8(c.message)), QString::fromUtf8(c.shown));
}

// An empty message stays empty, as there is no last character to compare. Otherwise only the last
// character decides, so a Japanese ending gets the same ASCII full stop as an English one.
INSTANTIATE_TEST_SUITE_P(
    Messages, FullStopRule,
    ::testing::Values(FullStopCase{"empty", "", ""},
                      FullStopCase{"Japanese", "ファイル besttime.txt は開けません",
                                   "ファイル besttime.txt は開けません."},
                      FullStopCase{"English", "No timer available", "No timer available."},
                      FullStopCase{"a stop already", "ends in a stop.", "ends in a stop."},
                      // '-', ',', '!' and ' ' sort below '.': nothing is added.
                      FullStopCase{"after a hyphen", "a range 1-", "a range 1-"},
                      FullStopCase{"after an exclamation mark", "wow!", "wow!"},
                      FullStopCase{"after a space", "trailing space ", "trailing space "},
                      // '/' and digits sort above '.'.
                      FullStopCase{"after a slash", "path/", "path/."},
                      FullStopCase{"after Japanese with quotes", "'abc' は整数ではありません",
                                   "'abc' は整数ではありません."}),
    [](const auto &info) { return testName(info.param.label); });

TEST(Errors, CarryTheirClassNameMessageAndPlaceOfRaising)
{
    // Caught by reference to the base class, so the name must come from the object thrown and not
    // from the type in the catch clause.
    try {
        throw EFOpenError(QStringLiteral("ファイル x は開けません"));
    } catch (const Exception &error) {
        EXPECT_EQ(error.className(), QStringLiteral("EFOpenError"));
        EXPECT_EQ(error.message(), QStringLiteral("ファイル x は開けません"));
        // Only its presence can be tested, since the address itself differs between builds.
        EXPECT_NE(error.address(), nullptr);
        EXPECT_STREQ(error.what(), "ファイル x は開けません");
    }
}

} // namespace
