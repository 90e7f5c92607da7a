#include "ferrowick/validators.h"

#include <limits>
#include <stdexcept>
#include <string>

#include "ferrowick/config.h"
#include "ferrowick/exceptions.h"
#include "platform/ascii.h"
#include "platform/file_status.h"
#include "platform/literal.h"
#include "platform/paths.h"

namespace ferrowick::validators {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The white space that may surround a number: blank, tab, line feed, vertical tab, form feed,
// carriage return.
bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

std::string quoted(std::string_view text) {
    return platform::literal::text_literal(text);
}

// The suffix of a path's last component `name`: from its last dot to its end, when that dot is
// neither the component's first character nor its last; empty otherwise.
std::string suffix_of(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return "";
    return name.substr(dot);
}

}  // namespace

void check_ipv4_address(std::string_view text) {
    if (text.empty()) throw std::invalid_argument("Address cannot be empty");
    std::size_t groups = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        const std::string_view group = text.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        ++groups;
        if (groups > 4) break;
        if (group.empty()) {
            throw std::invalid_argument("Empty octet not permitted in " + quoted(text));
        }
        for (char c : group) {
            if (!is_digit(c)) {
                throw std::invalid_argument("Only decimal digits permitted in " + quoted(group) +
                                            " in " + quoted(text));
            }
        }
        if (group.size() > 3) {
            throw std::invalid_argument("At most 3 characters permitted in " + quoted(group) +
                                        " in " + quoted(text));
        }
        if (group.size() > 1 && group.front() == '0') {
            throw std::invalid_argument("Leading zeros are not permitted in " + quoted(group) +
                                        " in " + quoted(text));
        }
        const int value = std::stoi(std::string(group));
        if (value > 255) {
            throw std::invalid_argument("Octet " + std::to_string(value) +
                                        " (> 255) not permitted in " + quoted(text));
        }
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (groups != 4) throw std::invalid_argument("Expected 4 octets in " + quoted(text));
}

long long parse_whole_number(std::string_view text) {
    const auto invalid = [text] {
        return std::invalid_argument("invalid literal for a base-10 whole number: " + quoted(text));
    };
    std::size_t pos = 0;
    std::size_t end = text.size();
    while (pos < end && is_space(text[pos])) ++pos;
    while (end > pos && is_space(text[end - 1])) --end;
    bool negative = false;
    if (pos < end && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    if (pos == end) throw invalid();

    constexpr auto limit = std::numeric_limits<long long>::max();
    long long magnitude = 0;
    bool saturated = false;
    bool previous_was_digit = false;
    for (std::size_t i = pos; i < end; ++i) {
        const char c = text[i];
        if (c == '_') {
            // Only between two digits: not first, not doubled, not last.
            if (!previous_was_digit || i + 1 == end || !is_digit(text[i + 1])) throw invalid();
            previous_was_digit = false;
            continue;
        }
        if (!is_digit(c)) throw invalid();
        previous_was_digit = true;
        const int digit = c - '0';
        if (saturated || magnitude > (limit - digit) / 10) {
            saturated = true;
        } else {
            magnitude = magnitude * 10 + digit;
        }
    }
    if (saturated) return negative ? std::numeric_limits<long long>::min() : limit;
    return negative ? -magnitude : magnitude;
}

std::filesystem::path validate_csv_file(const std::string& file_path) {
    using platform::file_status::FileKind;
    const std::filesystem::path path(file_path);
    // The system is asked about the path's normal form: it would refuse "list.csv/" for a file,
    // though the path names the file.
    const std::filesystem::path normal(platform::paths::native_path_text(path));
    const FileKind kind = platform::file_status::file_kind(normal.native());
    if (kind == FileKind::MISSING) {
        throw UserInputError("File path provided does not exist. file_path=" +
                             platform::literal::text_literal(file_path));
    }
    if (kind != FileKind::REGULAR) {
        throw UserInputError("Path provided is not a file. file_path=" +
                             platform::literal::text_literal(file_path));
    }
    const std::string extension(CONFIG.files.CSV_EXTENSION);
    // ASCII lower-casing is enough for comparing with ".csv": no character beyond ASCII
    // lower-cases to an ASCII letter other than k and i, so no other suffix can come out equal.
    if (platform::ascii::lower(suffix_of(normal.filename().string())) != extension) {
        throw InvalidFileFormatError(file_path, extension);
    }
    return path;
}

}  // namespace ferrowick::validators
