#pragma once
// Reading UTF-8 text leniently: a well-formed sequence is one character, and a byte that belongs
// to no well-formed sequence (overlong forms, surrogates and code points past U+10FFFF included)
// is one character of its own, so that no byte is ever lost or merged into another.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::utf8 {

// U+FFFD REPLACEMENT CHARACTER, encoded.
inline constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

// The number of bytes of the character that `text` begins with (0 for empty text).
std::size_t sequence_length(std::string_view text);

// The characters of `text`: the code point of each well-formed sequence, and U+DC00 + byte for
// a stray byte (as Python's "surrogateescape" reads it), whose low eight bits are that byte.
std::u32string decode(std::string_view text);

// The number of characters of `text`, counted as decode() counts them.
std::size_t length(std::string_view text);

}  // namespace platform::utf8
