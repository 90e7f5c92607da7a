/*
 * Converts the minutes, seconds and tenths that status and timer pages show into milliseconds,
 * parses their digit texts strictly, and writes seconds as the texts the status map carries,
 * throwing instead of wrapping or truncating.
 */
#include "logixsweb/time_texts.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "logixsweb/page_limits.h"

namespace logixsweb {

std::int64_t milliseconds_of(std::int64_t minutes, std::int64_t seconds, std::int64_t tenths) {
    std::int64_t total = 0;
    std::int64_t part = 0;
    // Each step is checked on its own, so an overflow is caught even partway through the sum; 1
    // minute, 30 seconds and 5 tenths give 60000 + 30000 + 500 = 90500.
    if (__builtin_mul_overflow(minutes, 60000, &total) ||
        __builtin_mul_overflow(seconds, 1000, &part) ||
        __builtin_add_overflow(total, part, &total) || __builtin_mul_overflow(tenths, 100, &part) ||
        __builtin_add_overflow(total, part, &total))
        throw std::overflow_error("the time is beyond the range of milliseconds");
    return total;
}

std::int64_t parse_decimal(const std::string& text) {
    const std::string digits = trim_white_space(text);
    // from_chars reads a minus sign but no plus; after a plus it must not find a sign either, or
    // "+-5" would read as -5.
    const std::size_t first = !digits.empty() && digits[0] == '+' ? 1 : 0;
    std::int64_t value = 0;
    const char* end = digits.data() + digits.size();
    const auto [ptr, error] = std::from_chars(digits.data() + first, end, value);
    // An empty text or a lone plus throws, "+-5" throws, "+5" reads 5, " 12 " reads 12 after
    // trimming, and "12a" or a number beyond the 64-bit range throws.
    if (first == digits.size() || (first == 1 && digits[1] == '-') || error != std::errc() ||
        ptr != end)
        throw std::invalid_argument("not a decimal integer: '" + text + "'");
    return value;
}

// strtod stops at the blank before " sec.", so 2.34 goes through "2.3 sec." to 2.3.
double round_to_tenth(double seconds) {
    // printf rounds the exact binary value; reading its text back gives the same tenth.
    return std::strtod(tenths_text(seconds).c_str(), nullptr);
}

std::string tenths_text(double seconds) {
    char text[64];
    const int length = std::snprintf(text, sizeof text, "%.1f sec.", seconds);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof text)
        throw std::overflow_error("the time is beyond the range of the text");
    return text;
}

std::string set_time_text(std::int64_t milliseconds) {
    char text[400];
    const auto [end, error] =
        std::to_chars(text, text + sizeof text, static_cast<double>(milliseconds) / 1000.0,
                      std::chars_format::fixed);
    if (error != std::errc()) throw std::overflow_error("the time is beyond the range of the text");
    std::string number(text, end);
    if (number.find('.') == std::string::npos) number += ".0";
    return number + " sec.";
}

}  // namespace logixsweb
