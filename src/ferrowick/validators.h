#pragma once
// Input rules written by hand so that their verdicts are exact: the strict dotted IPv4 address,
// the base-10 whole number that a port is read as, and the check of a CSV file's name.

#include <filesystem>
#include <string>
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

// Checks, without opening it, that `file_path` (as the user typed it) leads to an existing
// regular file, links followed, whose suffix is ".csv" in any letter case, and returns the path
// made from it, neither made absolute nor resolved. The file system is asked about the path's
// normal form (see platform::paths::native_path_text), so "list.csv/" and "list.csv/." name
// list.csv; the messages show `file_path` as typed. Throws UserInputError ("does not exist",
// "is not a file") or InvalidFileFormatError; a failure of the file-system query other than a
// name that leads nowhere passes out as std::filesystem::filesystem_error.
std::filesystem::path validate_csv_file(const std::string& file_path);

}  // namespace ferrowick::validators
