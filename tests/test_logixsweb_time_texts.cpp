/*
 * Checks the time-text helpers. They round seconds to tenths and print them with a "sec." suffix,
 * and they print set times from milliseconds. They also build milliseconds from minutes, seconds
 * and tenths with overflow checks. The last helper parses signed decimal integers and rejects
 * anything but one optional sign, digits and surrounding white space.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "logixsweb/time_texts.h"

namespace {

using namespace logixsweb;

// Ties and near-ties as printf's "%.1f" decides them, where round(x * 10) / 10 goes the other way
// for 1.25 and 0.15.
TEST(TimeTexts, TenthsRoundAsPrintfDoes) {
    struct Case {
        double seconds;
        double tenth;
        std::string text;
    };
    // 1.25 and 2.75 are exact in binary, so they are true ties and go to the even digit: 1.2 and
    // 2.8. 0.15 is stored just below 0.15 and 1.35 just above 1.35, which gives 0.1 and 1.4.
    const std::vector<Case> cases = {
        {1.25, 1.2, "1.2 sec."}, {1.35, 1.4, "1.4 sec."}, {0.15, 0.1, "0.1 sec."},
        {1.24, 1.2, "1.2 sec."}, {1.26, 1.3, "1.3 sec."}, {0.0, 0.0, "0.0 sec."},
        {1.3, 1.3, "1.3 sec."},  {2.75, 2.8, "2.8 sec."}, {59.95, 60.0, "60.0 sec."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(round_to_tenth(c.seconds), c.tenth);
        EXPECT_EQ(tenths_text(c.seconds), c.text);
    }
    // std::round breaks a tie away from zero, so 12.5 becomes 13 and this expression gives 1.3
    // where round_to_tenth gives 1.2.
    EXPECT_NE(round_to_tenth(1.25), std::round(1.25 * 10) / 10);
    // A scrape of 0.25 s plus the one-second interval.
    EXPECT_EQ(round_to_tenth(0.25 + 1.0), 1.2);
}

TEST(TimeTexts, SetTimeIsTheShortestDecimalWithOneDigitAfterThePoint) {
    // For the last row the text is 9223372036854776.0, the double nearest 9223372036854775.807.
    // Past 2^53 doubles hold no fraction, so only ".0" is left after the point.
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {2500, "2.5 sec."},
        {60000, "60.0 sec."},
        {100, "0.1 sec."},
        {0, "0.0 sec."},
        {1, "0.001 sec."},
        {90500, "90.5 sec."},
        {-1500, "-1.5 sec."},
        {5000, "5.0 sec."},
        {std::numeric_limits<std::int64_t>::max(), "9223372036854776.0 sec."},
    };
    for (const auto& [ms, text] : cases) EXPECT_EQ(set_time_text(ms), text) << ms;
}

TEST(TimeTexts, MillisecondsAndDecimals) {
    // 1 minute, 30 seconds and 5 tenths add up as 60000 + 30000 + 500 = 90500, and 75 seconds are
    // taken as they stand.
    EXPECT_EQ(milliseconds_of(1, 30, 5), 90500);
    EXPECT_EQ(milliseconds_of(0, 75, 0), 75000);
    EXPECT_THROW(milliseconds_of(std::numeric_limits<std::int64_t>::max() / 60000 + 1, 0, 0),
                 std::overflow_error);
    // The maximum over 60000 is 153722867280912 minutes, which leaves 55807 ms below the limit. 59
    // s and 9 tenths need 59900 ms, so this call overflows too.
    EXPECT_THROW(milliseconds_of(std::numeric_limits<std::int64_t>::max() / 60000, 59, 9),
                 std::overflow_error);

    EXPECT_EQ(parse_decimal(" 07\n"), 7);
    EXPECT_EQ(parse_decimal("+5"), 5);
    EXPECT_EQ(parse_decimal("-5"), -5);
    for (const std::string bad : {"", " ", "5a", "0x5", "1.5", "99999999999999999999", "+"})
        EXPECT_THROW(parse_decimal(bad), std::invalid_argument) << bad;
}

// A decimal integer is digits after one sign at most, white space around the number ignored; a
// second sign makes the text no number, whatever the order of the two.
TEST(TimeTexts, DecimalsTakeOneSignAtMost) {
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
        {"5", 5},
        {"+5", 5},
        {"-5", -5},
        {" 5", 5},
        {"5 ", 5},
        {"\t-5\n", -5},
        {" +5 ", 5},
        {"-0", 0},
        {"+007", 7},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"+9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"+-5", std::nullopt},
        {"-+5", std::nullopt},
        {"++5", std::nullopt},
        {"--5", std::nullopt},
        {"+-0", std::nullopt},
        {" +-5 ", std::nullopt},
        {"+ 5", std::nullopt},
        {"- 5", std::nullopt},
        {"5-", std::nullopt},
        {"5+", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"+", std::nullopt},
        {" ", std::nullopt},
        {"-9223372036854775809", std::nullopt},
    };
    for (const auto& [text, value] : cases) {
        SCOPED_TRACE("'" + text + "'");
        if (value)
            EXPECT_EQ(parse_decimal(text), *value);
        else
            EXPECT_THROW(parse_decimal(text), std::invalid_argument);
    }
}

}  // namespace
