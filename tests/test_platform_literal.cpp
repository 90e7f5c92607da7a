#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/literal.h"

namespace {

using platform::literal::bytes_literal;
using platform::literal::text_literal;

// One input and the exact literal it must render to, prefix and quotes included.
struct Case {
    std::string input;
    std::string expected;
};

TEST(BytesLiteral, DisplayTextOfAChunk) {
    const std::vector<Case> cases = {
        {"A\r\n", R"(b'A\r\n')"},
        {"", "b''"},
        {"plain text ~", "b'plain text ~'"},
        {"it's", R"(b"it's")"},
        {"say \"hi\"", R"(b'say "hi"')"},
        {"it's \"hi\"", R"(b'it\'s "hi"')"},
        {"a\\b", R"(b'a\\b')"},
        {"\t", R"(b'\t')"},
        {std::string("\x00\x01\x1f\x7f", 4), R"(b'\x00\x01\x1f\x7f')"},
        {"\x80\xa0\xc3\xa9\xff", R"(b'\x80\xa0\xc3\xa9\xff')"},
    };
    // Streaming the expected text makes a failure name the case that broke.
    for (const auto& c : cases) EXPECT_EQ(bytes_literal(c.input), c.expected) << c.expected;
    // The escapes are literal characters, not control bytes: b, two quotes, A, then backslash-r
    // and backslash-n give 8.
    EXPECT_EQ(bytes_literal("A\r\n").size(), 8u);
}

// Plain runs are skipped a word at a time: every byte value, at every offset within those words,
// must still come out as it does on its own.
TEST(BytesLiteral, EveryByteAtEveryOffsetOfALongerText) {
    // Twenty plain characters with no quote or backslash, so the inserted byte lands at each of 21
    // positions: before, inside and after the run.
    const std::string plain = "0123456789abcdefghij";
    for (int value = 0; value < 256; ++value) {
        const char byte = static_cast<char>(value);
        // The byte's lone rendering is the reference: index 1 is the quote it chose and the text
        // between the quotes is its escape. For value 39 (') alone gives b"'", so the longer text
        // must also switch to double quotes.
        const std::string alone = bytes_literal(std::string(1, byte));
        const char quote = alone[1];
        const std::string escaped = alone.substr(2, alone.size() - 3);
        // The bound is inclusive so the byte is also appended after the last plain character.
        for (std::size_t at = 0; at <= plain.size(); ++at) {
            std::string input = plain;
            input.insert(at, 1, byte);
            const std::string expected =
                std::string("b") + quote + plain.substr(0, at) + escaped + plain.substr(at) + quote;
            // ASSERT stops at the first mismatch instead of reporting up to 256 × 21 failures.
            ASSERT_EQ(bytes_literal(input), expected) << "byte " << value << " at " << at;
        }
    }
}

TEST(TextLiteral, QuotesAndAsciiEscapes) {
    const std::vector<Case> cases = {
        {"  ", "'  '"},
        {"\t", R"('\t')"},
        {"", "''"},
        {"it's", R"("it's")"},
        {"'", R"("'")"},
        {"it's \"hi\"", R"('it\'s "hi"')"},
        {"\"", R"('"')"},
        {"a\\b", R"('a\\b')"},
        {"\n\r", R"('\n\r')"},
        {std::string("\x00\x1b\x7f", 3), R"('\x00\x1b\x7f')"},
        {" !~", "' !~'"},
    };
    // Tabs, newlines and the ASCII controls escape as in bytes_literal, but there is no b prefix.
    for (const auto& c : cases) EXPECT_EQ(text_literal(c.input), c.expected) << c.expected;
}

TEST(TextLiteral, CharactersBeyondAscii) {
    const std::vector<Case> cases = {
        {"caf\u00e9", "'caf\u00e9'"},           // printable: unchanged
        {"\u4e2d\u6587", "'\u4e2d\u6587'"},     // CJK
        {"\U0001F600", "'\U0001F600'"},         // emoji beyond the BMP
        {"\u0085", R"('\x85')"},                // C1 control
        {"\u00a0", R"('\xa0')"},                // no-break space
        {"\u00ad", R"('\xad')"},                // soft hyphen
        {"\u200b", R"('\u200b')"},              // zero-width space
        {"\u2028", R"('\u2028')"},              // line separator
        {"\u3000", R"('\u3000')"},              // ideographic space
        {"\ufeff", R"('\ufeff')"},              // byte order mark
        {"\ue000", R"('\ue000')"},              // private use
        {"\xef\xbf\xbe", R"('\ufffe')"},        // noncharacter
        {"\U000F0000", R"('\U000f0000')"},      // plane 15 private use
        {"\U0010FFFF", R"('\U0010ffff')"},      // last code point
        {"\U000E0001", R"('\U000e0001')"},      // language tag
        {"a\u00a0b\u00e9", "'a\\xa0b\u00e9'"},  // mixed
    };
    for (const auto& c : cases) EXPECT_EQ(text_literal(c.input), c.expected) << c.expected;
}

TEST(TextLiteral, InvalidUtf8BytesShowAsEscapedSurrogates) {
    const std::vector<Case> cases = {
        {"\xff", R"('\udcff')"},
        {"a\xe2\x82!", R"('a\udce2\udc82!')"},                  // truncated sequence
        {"\xc0\xaf", R"('\udcc0\udcaf')"},                      // overlong form
        {"\xed\xa0\x80", R"('\udced\udca0\udc80')"},            // encoded surrogate
        {"\xf4\x90\x80\x80", R"('\udcf4\udc90\udc80\udc80')"},  // beyond U+10FFFF
        {"\x80\xc3\xa9", "'\\udc80\u00e9'"},                    // stray continuation byte
    };
    for (const auto& c : cases) EXPECT_EQ(text_literal(c.input), c.expected) << c.expected;
}

}  // namespace
