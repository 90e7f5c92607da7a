#include "logixsweb/recorder_entry_search.h"

#include <re2/re2.h>

#include <array>

#include "logixsweb/ixs_interface.h"
#include "platform/literal.h"

namespace logixsweb {
namespace {

const RE2& display_text_pattern() {
    static const RE2 pattern{
        re2::StringPiece(IXSInterface::DT_PATTERN.data(), IXSInterface::DT_PATTERN.size())};
    return pattern;
}

// The same pattern over raw bytes: a byte beyond ASCII is one character that matches nothing.
const RE2& raw_pattern() {
    static const RE2 pattern{
        re2::StringPiece(IXSInterface::DT_PATTERN.data(), IXSInterface::DT_PATTERN.size()), [] {
            RE2::Options options;
            options.set_encoding(RE2::Options::EncodingLatin1);
            return options;
        }()};
    return pattern;
}

// Bytes that the display text shows as a backslash, "x" and two hexadecimal digits.
constexpr auto HEX_ESCAPED = [] {
    std::array<bool, 256> escaped{};
    for (int b = 0; b < 256; ++b)
        escaped[b] = (b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b >= 0x7F;
    return escaped;
}();

bool in_date(unsigned char b) {
    return (b >= '0' && b <= '9') || b == '-';
}

// Every character a match can hold (digits, "-", ":", blank, letters) shows as itself, and a
// backslash can be in none, so of an escape sequence only hexadecimal digits after its "\x"
// can open a match; the date that begins there needs a digit as the sequence's last character
// and a digit or "-" as the next byte's.
bool escape_can_open_a_match(std::string_view bytes, std::size_t before) {
    const std::size_t end = std::min(before, bytes.size() - 1);
    for (std::size_t i = 0; i < end; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (HEX_ESCAPED[b] && (b & 0xF) <= 9 && in_date(static_cast<unsigned char>(bytes[i + 1])))
            return true;
    }
    return false;
}

std::optional<std::string> time_of(const re2::StringPiece& date, const re2::StringPiece& hour) {
    std::string time(date.data(), date.size());
    time += ' ';
    time.append(hour.data(), hour.size());
    time += ":00";
    return time;
}

}  // namespace

std::optional<std::string> recorder_entry_time(std::string_view chunk) {
    if (chunk.empty()) return std::nullopt;
    // A match in the raw bytes shows unchanged in the display text; only a match that opens
    // inside an escape sequence before it could come first there.
    const re2::StringPiece text(chunk.data(), chunk.size());
    std::array<re2::StringPiece, 3> groups;
    const bool found = raw_pattern().Match(text, 0, text.size(), RE2::UNANCHORED, groups.data(), 3);
    const std::size_t start =
        found ? static_cast<std::size_t>(groups[0].data() - chunk.data()) : chunk.size();
    if (!escape_can_open_a_match(chunk, start)) {
        if (!found) return std::nullopt;
        return time_of(groups[1], groups[2]);
    }
    const std::string chunk_str = platform::literal::bytes_literal(chunk);
    std::string date, hour;
    if (!RE2::PartialMatch(chunk_str, display_text_pattern(), &date, &hour)) return std::nullopt;
    return time_of(date, hour);
}

}  // namespace logixsweb
