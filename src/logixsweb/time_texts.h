#pragma once
// The time values of the status and timer pages: milliseconds from the units a page shows, and
// the texts of seconds that the status map carries.

#include <cstdint>
#include <string>

namespace logixsweb {

// minutes * 60000 + seconds * 1000 + tenths * 100; a result beyond the 64-bit range throws
// std::overflow_error instead of wrapping round.
std::int64_t milliseconds_of(std::int64_t minutes, std::int64_t seconds, std::int64_t tenths);

// A decimal integer, white space around it ignored, one sign at most; anything else, or a number
// beyond the 64-bit range, throws std::invalid_argument.
std::int64_t parse_decimal(const std::string& text);

// `seconds` rounded to one decimal exactly as printf's "%.1f" rounds it: the binary value decides,
// and a value exactly halfway goes to the even tenth (1.25 gives 1.2).
double round_to_tenth(double seconds);

// `seconds` written as printf's "%.1f" writes it, then " sec." ("1.3 sec.").
std::string tenths_text(double seconds);

// `milliseconds` / 1000 in the shortest decimal form that reads back to the same value, with at
// least one digit after the point, then " sec." (2500 gives "2.5 sec.", 60000 "60.0 sec.").
std::string set_time_text(std::int64_t milliseconds);

}  // namespace logixsweb
