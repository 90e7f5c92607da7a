/*
 * Splits UTF-8 text into characters: sequence_length measures the character at the front, and
 * decode and length both step through the text by that measure, so they agree on where each
 * character begins.
 */
#include "platform/utf8.h"

namespace platform::utf8 {

std::size_t sequence_length(std::string_view text) {
    if (text.empty()) return 0;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 1;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    if (lead >= 0xE0 && lead <= 0xEF) length = 3;
    if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    // A lead byte of 0x80..0xC1 or 0xF5..0xFF, or a sequence cut off by the end of the text,
    // counts as one stray byte.
    if (length == 1 || length > text.size()) return 1;
    // The second byte's bounds exclude overlong forms, surrogates and code points past U+10FFFF.
    const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    // Only the second byte needs these narrowed bounds; every later byte need only be a
    // continuation byte.
    if (byte(1) < low || byte(1) > high) return 1;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 1;
    }
    return length;
}

std::u32string decode(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const std::size_t n = sequence_length(text);
        const auto lead = static_cast<unsigned char>(text[0]);
        if (n == 1) {
            out.push_back(lead < 0x80 ? char32_t{lead} : char32_t{0xDC00} + lead);
        } else {
            // The lead keeps its low 7 - n bits: for n = 3, 0x7F >> 3 is 0x0F, four payload bits.
            char32_t c = lead & (0x7F >> n);
            for (std::size_t i = 1; i < n; ++i) c = (c << 6) | (text[i] & 0x3F);
            out.push_back(c);
        }
        text.remove_prefix(n);
    }
    return out;
}

std::size_t length(std::string_view text) {
    std::size_t count = 0;
    for (; !text.empty(); text.remove_prefix(sequence_length(text))) ++count;
    return count;
}

}  // namespace platform::utf8
