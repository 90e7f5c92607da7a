/*
 * Converts between bytes and text for HTTP messages: it decodes bodies to UTF-8, reads headers and
 * the Content-Type charset, encodes form bodies and parses Content-Length. Response::text() passes
 * charset() to decode_text. decode_text repairs UTF-8, maps the ISO-8859-1 and ASCII names byte by
 * byte, and sends any other name through iconv. A name iconv does not know falls back to
 * ISO-8859-1, so decoding never fails.
 */
#include "platform/http_message.h"

#include <fmt/format.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <memory>
#include <type_traits>

#include "platform/ascii.h"
#include "platform/utf8.h"

namespace platform::http {
namespace {

using utf8::REPLACEMENT_CHARACTER;

// Valid UTF-8 passes unchanged; each maximal ill-formed subsequence becomes one U+FFFD.
std::string repair_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        if (b0 < 0x80) {
            out += bytes[i++];
            continue;
        }
        std::size_t length = 0;
        // The narrowed second-byte bounds keep the standard UTF-8 rules: E0 needs A0..BF (no
        // overlong forms), ED stops at 9F (no surrogates), F0 needs 90..BF (no overlong forms) and
        // F4 stops at 8F (nothing beyond U+10FFFF).
        unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            length = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            length = 3;
            if (b0 == 0xE0) low = 0xA0;
            if (b0 == 0xED) high = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            length = 4;
            if (b0 == 0xF0) low = 0x90;
            if (b0 == 0xF4) high = 0x8F;
        } else {
            // Reached by C0, C1, F5..FF and any continuation byte 80..BF that has no lead byte;
            // each becomes its own U+FFFD.
            out += REPLACEMENT_CHARACTER;
            ++i;
            continue;
        }
        std::size_t valid = 1;
        while (valid < length && i + valid < bytes.size()) {
            const auto b = static_cast<unsigned char>(bytes[i + valid]);
            const unsigned char lo = valid == 1 ? low : 0x80;
            const unsigned char hi = valid == 1 ? high : 0xBF;
            if (b < lo || b > hi) break;
            ++valid;
        }
        // For example, E2 82 41 stops with valid == 2 and gives one U+FFFD. i then moves by 2, so
        // 41 is read again as ASCII. A sequence cut short by the end of the input also becomes one
        // U+FFFD.
        if (valid == length) {
            out.append(bytes.substr(i, length));
        } else {
            out += REPLACEMENT_CHARACTER;
        }
        i += valid;
    }
    return out;
}

// Returns nothing only when iconv_open does not accept the charset name. Conversion errors become
// U+FFFD instead.
std::optional<std::string> iconv_to_utf8(std::string_view bytes, const std::string& charset) {
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    // Closed also when a growing output throws.
    const std::unique_ptr<std::remove_pointer_t<iconv_t>, int (*)(iconv_t)> closer(cd, iconv_close);
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    char buffer[4096];
    for (;;) {
        char* out_ptr = buffer;
        std::size_t out_left = sizeof buffer;
        // A null input flushes the converter's shift state once all input is through.
        const std::size_t result = in_left > 0 ? iconv(cd, &in, &in_left, &out_ptr, &out_left)
                                               : iconv(cd, nullptr, nullptr, &out_ptr, &out_left);
        // errno is saved at once, before the append below runs, so the test further down sees
        // iconv's own error.
        const int error = errno;
        out.append(buffer, static_cast<std::size_t>(out_ptr - buffer));
        if (result != static_cast<std::size_t>(-1)) {
            // The loop ends only when all input is consumed and the final flush call has written
            // nothing more.
            if (in_left == 0 && out_ptr == buffer) break;
            continue;
        }
        // E2BIG only means the local buffer was full. Its bytes are already appended, so the loop
        // continues with an empty buffer.
        if (error == E2BIG) continue;
        out += REPLACEMENT_CHARACTER;
        // A bad byte costs one U+FFFD. It is skipped, the shift state is reset, and conversion
        // goes on with the next byte.
        if (error == EILSEQ && in_left > 0) {
            ++in;
            --in_left;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            continue;
        }
        break;  // EINVAL: the input ends inside a character
    }
    return out;
}

}  // namespace

namespace detail {

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii::lower(x) == ascii::lower(y);
           });
}

std::string_view trim(std::string_view text) {
    constexpr std::string_view SPACE = " \t\r\n";
    const auto first = text.find_first_not_of(SPACE);
    // Input made only of blanks, tabs and line breaks gives an empty view.
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(SPACE);
    return text.substr(first, last - first + 1);
}

// Every byte maps to the code point of the same value. For example, 0xE9 becomes C3 A9:
// 0xC0|(0xE9>>6) and 0x80|(0xE9&0x3F).
std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

// Header values travel as ISO-8859-1; text that has a character beyond it is sent as it is.
std::string utf8_to_latin1_if_possible(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out += text[i];
        } else if ((b == 0xC2 || b == 0xC3) && i + 1 < text.size() &&
                   (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
            // Lead bytes C2 and C3 cover U+0080..U+00FF. For example, C3 A9 gives (3<<6)|0x29 =
            // 0xE9.
            out += static_cast<char>(((b & 0x03) << 6) |
                                     (static_cast<unsigned char>(text[i + 1]) & 0x3F));
            ++i;
        } else {
            // Any other byte, including a C2 or C3 with no continuation byte after it, returns the
            // whole input unchanged, never a part-converted mix.
            return std::string(text);
        }
    }
    return out;
}

// Only letters, digits and -._~ pass unchanged. A space becomes '+', and every other byte, '+' and
// '&' included, becomes upper-case %XX. For example, {"a b", "x&y"} gives "a+b=x%26y".
std::string encode_form(const FormFields& form) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    const auto append_escaped = [](std::string& out, std::string_view text) {
        for (const char c : text) {
            const auto b = static_cast<unsigned char>(c);
            if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                c == '-' || c == '.' || c == '_' || c == '~') {
                out += c;
            } else if (c == ' ') {
                out += '+';
            } else {
                out += '%';
                out += HEX[b >> 4];
                out += HEX[b & 0x0F];
            }
        }
    };
    std::string body;
    for (const auto& [name, value] : form) {
        // The '&' goes only between pairs, so an empty form gives an empty body.
        if (!body.empty()) body += '&';
        append_escaped(body, name);
        body += '=';
        append_escaped(body, value);
    }
    return body;
}

// The whole trimmed text must be digits. " 12 " gives 12, while "12abc", "+5", "-1", an empty
// value and anything above 2^64-1 give nothing, because from_chars does not take a sign for an
// unsigned type.
std::optional<std::uint64_t> parse_content_length(std::string_view text) {
    text = trim(text);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace detail

using namespace detail;

ResponseHead::ResponseHead(long status, Headers headers, std::string final_url)
    : _status(status), _headers(std::move(headers)), _final_url(std::move(final_url)) {}

// Gives nothing only when no header matches. A header that is present with an empty value gives an
// empty string.
std::optional<std::string> ResponseHead::header(std::string_view name) const {
    std::optional<std::string> joined;
    for (const auto& [key, value] : _headers) {
        if (!iequals(key, name)) continue;
        if (joined) {
            *joined += ", ";
            *joined += value;
        } else {
            joined = value;
        }
    }
    return joined;
}

std::string ResponseHead::header_at(std::string_view name) const {
    auto value = header(name);
    if (!value) {
        throw MissingHeader(
            fmt::format("The answer from {} has no \"{}\" header", _final_url, name));
    }
    return std::move(*value);
}

// The media type before the first ';' is skipped, and the first parameter named charset wins. For
// example, text/html; Charset="ISO-8859-1" gives iso-8859-1. Parameters with no '=' are passed
// over.
std::string ResponseHead::charset() const {
    const auto content_type = header("Content-Type");
    if (!content_type) return {};
    std::string_view rest = *content_type;
    auto separator = rest.find(';');
    while (separator != std::string_view::npos) {
        rest = rest.substr(separator + 1);
        // The next separator is found before this parameter is cut, so the last parameter runs to
        // the end of the value.
        separator = rest.find(';');
        const auto parameter = trim(rest.substr(0, separator));
        const auto equals = parameter.find('=');
        if (equals == std::string_view::npos) continue;
        if (!iequals(trim(parameter.substr(0, equals)), "charset")) continue;
        auto value = trim(parameter.substr(equals + 1));
        // Any number of quote marks, of either kind, are stripped from each end.
        while (!value.empty() && (value.front() == '"' || value.front() == '\'')) {
            value.remove_prefix(1);
        }
        while (!value.empty() && (value.back() == '"' || value.back() == '\'')) {
            value.remove_suffix(1);
        }
        return ascii::lower(trim(value));
    }
    return {};
}

Response::Response(ResponseHead head, std::string body)
    : ResponseHead(std::move(head)), _body(std::move(body)) {}

std::string Response::text() const {
    return decode_text(_body, charset());
}

// us-ascii and ascii are read as ISO-8859-1, so their bytes above 0x7F still decode instead of
// turning into U+FFFD.
std::string decode_text(std::string_view bytes, std::string_view charset) {
    const std::string name = ascii::lower(trim(charset));
    if (name == "utf-8" || name == "utf8") return repair_utf8(bytes);
    if (name.empty() || name == "iso-8859-1" || name == "iso8859-1" || name == "latin-1" ||
        name == "latin1" || name == "us-ascii" || name == "ascii") {
        return latin1_to_utf8(bytes);
    }
    if (auto decoded = iconv_to_utf8(bytes, name)) return std::move(*decoded);
    // Reached only when iconv does not accept the name.
    return latin1_to_utf8(bytes);
}

}  // namespace platform::http
