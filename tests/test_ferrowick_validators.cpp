#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>

#include "ferrowick/validators.h"

namespace {

using ferrowick::validators::check_ipv4_address;
using ferrowick::validators::parse_whole_number;

TEST(Validators, Ipv4Verdicts) {
    for (const char* ok : {"0.0.0.0", "127.0.0.1", "1.22.199.255", "255.255.255.255"}) {
        EXPECT_NO_THROW(check_ipv4_address(ok)) << ok;
    }
    for (const char* bad : {"", "1.2.3", "1.2.3.4.", ".1.2.3", "1.2.3.04", "00.1.2.3", "1.2.3.256",
                            "1.2.3.1000", "1.2.3.-1", "1.2.3.+1", "1.2.3.4 ", "1.2.3.4\n",
                            "1.2.3.٤", "a.b.c.d", "1.2.3.4/32", "0x7f.0.0.1"}) {
        EXPECT_THROW(check_ipv4_address(bad), std::invalid_argument) << bad;
    }
}

TEST(Validators, WholeNumbers) {
    EXPECT_EQ(parse_whole_number("0"), 0);
    EXPECT_EQ(parse_whole_number(" \t+0080\n"), 80);
    EXPECT_EQ(parse_whole_number("-1"), -1);
    EXPECT_EQ(parse_whole_number("6_5_535"), 65535);
    EXPECT_EQ(parse_whole_number("123456789012345678901234567890"),
              std::numeric_limits<long long>::max());
    EXPECT_EQ(parse_whole_number("-123456789012345678901234567890"),
              std::numeric_limits<long long>::min());
    for (const char* bad :
         {"", " ", "+", "-", "_1", "1_", "1__2", "1 2", "1.0", "1e3", "0x10", "١٢"}) {
        EXPECT_THROW(parse_whole_number(bad), std::invalid_argument) << bad;
    }
}

}  // namespace
