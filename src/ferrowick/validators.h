#pragma once
// Input rules written by hand so that their verdicts are exact: the strict dotted IPv4 address
// and the base-10 whole number that a port is read as.

#include <string_view>

namespace ferrowick::validators {

// Returns when `text` is a strict dotted IPv4 address (four groups of 1 to 3 ASCII digits,
// each 0..255, no leading zero in a group of two or three digits, nothing else anywhere);
// throws std::invalid_argument naming what is wrong otherwise.
void check_ipv4_address(std::string_view text);

// Reads a base-10 whole number: optional ASCII white space, an optional sign, ASCII digits
// (leading zeros allowed, single underscores allowed between two digits), optional white space.
// Values beyond the range of long long saturate at its bounds, so range checks still see them
// as too large or too small. Throws std::invalid_argument for any other text.
long long parse_whole_number(std::string_view text);

}  // namespace ferrowick::validators
