/*
 * Checks that decode turns each well-formed UTF-8 sequence into one code point and each byte
 * outside one into 0xDC00 plus that byte, and that length counts the same units. Overlong forms,
 * encoded surrogates and values past U+10FFFF count as bytes outside a sequence.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/utf8.h"

namespace {

namespace utf8 = platform::utf8;

TEST(Utf8, WellFormedSequencesAreCharactersAndStrayBytesStandAlone) {
    struct Case {
        std::string text;
        std::u32string characters;
    };
    const std::vector<Case> cases = {
        {"", U""},
        {"Az~", U"Az~"},
        {"\xC3\xA9", U"\u00E9"},
        {"\xE2\x82\xAC", U"\u20AC"},
        {"\xF0\x9F\x98\x80", U"\U0001F600"},
        {"\xC0\xAF", {0xDCC0, 0xDCAF}},                          // overlong slash
        {"\xED\xA0\x80", {0xDCED, 0xDCA0, 0xDC80}},              // encoded surrogate
        {"\xF4\x90\x80\x80", {0xDCF4, 0xDC90, 0xDC80, 0xDC80}},  // past U+10FFFF
        {"\xE2\x82", {0xDCE2, 0xDC82}},                          // cut short
        {"a\x80"
         "b",
         {U'a', 0xDC80, U'b'}},  // lone continuation byte
        {"\xA7", {0xDCA7}},      // a Latin-1 byte
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8::decode(c.text), c.characters) << c.text;
        // length must agree with decode, so a stray byte counts as one unit.
        EXPECT_EQ(utf8::length(c.text), c.characters.size()) << c.text;
    }
    // sequence_length measures only the leading sequence: 0 for empty text.
    EXPECT_EQ(utf8::sequence_length(""), 0u);
    EXPECT_EQ(utf8::sequence_length("\xE2\x82\xAC!"), 3u);
    // A cut-short sequence yields 1, its first byte alone, which is why "\xE2\x82" decodes to two
    // units.
    EXPECT_EQ(utf8::sequence_length("\xE2\x82!"), 1u);
}

}  // namespace
