#include "platform/literal.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "platform/utf8.h"

namespace platform::literal {

namespace {

constexpr char HEX[] = "0123456789abcdef";

struct Range {
    char32_t first;
    char32_t last;
};

// Code points beyond ASCII that are not printable: every character of the categories Cc, Cf,
// Cs, Co, Zl, Zp and Zs (Unicode 14) and, of the unassigned ones (Cn), the noncharacters, the
// specials block's gap, the empty planes 4 to 13 and the unassigned stretches of plane 14. The
// several hundred small unassigned gaps between assigned characters are left out on purpose: they
// would multiply the table for characters that no unit or file sends, and such a character then
// shows unchanged instead of escaped. No printable character is escaped. Sorted, disjoint.
constexpr Range NON_PRINTABLE[] = {
    {0x0080, 0x00A0},   {0x00AD, 0x00AD},    {0x0600, 0x0605},   {0x061C, 0x061C},
    {0x06DD, 0x06DD},   {0x070F, 0x070F},    {0x0890, 0x0891},   {0x08E2, 0x08E2},
    {0x1680, 0x1680},   {0x180E, 0x180E},    {0x2000, 0x200F},   {0x2028, 0x202F},
    {0x205F, 0x2064},   {0x2066, 0x206F},    {0x3000, 0x3000},   {0xD800, 0xF8FF},
    {0xFDD0, 0xFDEF},   {0xFEFF, 0xFEFF},    {0xFFF0, 0xFFFB},   {0xFFFE, 0xFFFF},
    {0x110BD, 0x110BD}, {0x110CD, 0x110CD},  {0x13430, 0x13438}, {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0x1FFFE, 0x1FFFF},  {0x2FFFE, 0x2FFFF}, {0x3FFFE, 0x3FFFF},
    {0x40000, 0xE00FF}, {0xE01F0, 0x10FFFF},
};

bool printable_beyond_ascii(char32_t c) {
    auto it = std::upper_bound(std::begin(NON_PRINTABLE), std::end(NON_PRINTABLE), c,
                               [](char32_t value, const Range& r) { return value < r.first; });
    if (it == std::begin(NON_PRINTABLE)) return true;
    --it;
    return c > it->last;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void append_hex_escape(std::string& out, char letter, char32_t c, int digits) {
    out += '\\';
    out += letter;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += HEX[(c >> shift) & 0xF];
}

std::string literal_of(const std::u32string& text) {
    const bool has_apostrophe = std::find(text.begin(), text.end(), U'\'') != text.end();
    const bool has_double = std::find(text.begin(), text.end(), U'"') != text.end();
    const char quote = has_apostrophe && !has_double ? '"' : '\'';
    std::string out;
    out.reserve(text.size() + 2);
    out += quote;
    for (char32_t c : text) {
        if (c == U'\\') {
            out += "\\\\";
        } else if (c == static_cast<char32_t>(quote)) {
            out += '\\';
            out += quote;
        } else if (c == U'\t') {
            out += "\\t";
        } else if (c == U'\n') {
            out += "\\n";
        } else if (c == U'\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            append_hex_escape(out, 'x', c, 2);
        } else if (c < 0x7F || printable_beyond_ascii(c)) {
            append_utf8(out, c);
        } else if (c <= 0xFF) {
            append_hex_escape(out, 'x', c, 2);
        } else if (c <= 0xFFFF) {
            append_hex_escape(out, 'u', c, 4);
        } else {
            append_hex_escape(out, 'U', c, 8);
        }
    }
    out += quote;
    return out;
}

// Skips whole 8-byte words in which every byte is printable ASCII other than the backslash and
// `quote`, testing the eight bytes at once; stops at the first word that holds any other byte.
const char* skip_plain_words(const char* p, const char* end, unsigned char quote) {
    constexpr std::uint64_t ONES = 0x0101010101010101ULL;
    constexpr std::uint64_t HIGHS = 0x8080808080808080ULL;
    const auto has_zero_byte = [](std::uint64_t v) { return (v - ONES) & ~v & HIGHS; };
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        const std::uint64_t control = (word - ONES * 0x20) & ~word & HIGHS;  // below 0x20
        const std::uint64_t beyond_ascii = word & HIGHS;                     // 0x80 and up
        const std::uint64_t escaped = has_zero_byte(word ^ (ONES * 0x7F)) |  // DEL
                                      has_zero_byte(word ^ (ONES * '\\')) |
                                      has_zero_byte(word ^ (ONES * quote));
        const std::uint64_t special = control | beyond_ascii | escaped;
        if (special != 0) break;
        p += 8;
    }
    return p;
}

}  // namespace

std::string bytes_literal(std::string_view bytes) {
    const bool has_apostrophe = bytes.find('\'') != std::string_view::npos;
    const bool has_double = bytes.find('"') != std::string_view::npos;
    const char quote = has_apostrophe && !has_double ? '"' : '\'';
    const auto quote_byte = static_cast<unsigned char>(quote);
    // Whole log chunks pass through here, so runs of plain bytes are copied with one append.
    static constexpr auto PLAIN = [] {
        std::array<bool, 256> plain{};
        for (int b = 0x20; b < 0x7F; ++b) plain[b] = b != '\\';
        return plain;
    }();
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8 + 3);
    out += 'b';
    out += quote;
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p != end) {
        const char* run = p;
        p = skip_plain_words(p, end, quote_byte);
        while (p != end && PLAIN[static_cast<unsigned char>(*p)] &&
               static_cast<unsigned char>(*p) != quote_byte)
            ++p;
        out.append(run, static_cast<std::size_t>(p - run));
        if (p == end) break;
        const auto b = static_cast<unsigned char>(*p++);
        if (b == '\\') {
            out += "\\\\";
        } else if (b == quote_byte) {
            out += '\\';
            out += quote;
        } else if (b == '\t') {
            out += "\\t";
        } else if (b == '\n') {
            out += "\\n";
        } else if (b == '\r') {
            out += "\\r";
        } else {
            append_hex_escape(out, 'x', b, 2);
        }
    }
    out += quote;
    return out;
}

std::string text_literal(std::string_view utf8) {
    return literal_of(utf8::decode(utf8));
}

}  // namespace platform::literal
