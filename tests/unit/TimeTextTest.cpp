// The running and final texts of the stopwatch: truncated, never rounded, and
// hours that go on past a day.

#include "base/Stopwatch.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct TimeTextCase {
    quint32 milliseconds;
    const char *running;
    // final is a keyword only in certain places of a declaration, so it is a valid member name
    // here.
    const char *final;
};

void PrintTo(const TimeTextCase &c, std::ostream *os)
{
    *os << c.milliseconds << " ms";
}

class TimeText : public ::testing::TestWithParam<TimeTextCase> { };

// Each value goes through both functions. The running text drops the milliseconds, and the final
// text adds them as three digits, padded with zeros.
TEST_P(TimeText, ShowsHoursMinutesSecondsAndMilliseconds)
{
    EXPECT_EQ(FormatElapsed(GetParam().milliseconds), QString::fromLatin1(GetParam().running));
    EXPECT_EQ(FormatElapsedMs(GetParam().milliseconds), QString::fromLatin1(GetParam().final));
}

// The values sit on both sides of each carry: 59999 must still show 59 seconds, where rounding
// would give a full minute. 754321 is 12 * 60000 + 34 * 1000 + 321. The last is the largest
// quint32: 1193 hours leave 167295 ms, which is 2 minutes, 47 seconds and 295 ms.
INSTANTIATE_TEST_SUITE_P(
    Values, TimeText,
    ::testing::Values(TimeTextCase{0, "0'00\"00", "0'00\"00.000"},
                      TimeTextCase{999, "0'00\"00", "0'00\"00.999"},
                      TimeTextCase{1000, "0'00\"01", "0'00\"01.000"},
                      TimeTextCase{59999, "0'00\"59", "0'00\"59.999"},
                      TimeTextCase{60000, "0'01\"00", "0'01\"00.000"},
                      TimeTextCase{754321, "0'12\"34", "0'12\"34.321"},
                      TimeTextCase{3599999, "0'59\"59", "0'59\"59.999"},
                      TimeTextCase{3600000, "1'00\"00", "1'00\"00.000"},
                      TimeTextCase{36000000, "10'00\"00", "10'00\"00.000"},
                      TimeTextCase{86400000, "24'00\"00", "24'00\"00.000"},
                      TimeTextCase{4294967295u, "1193'02\"47", "1193'02\"47.295"}),
    [](const auto &info) { return std::to_string(info.param.milliseconds) + "_ms"; });

} // namespace
