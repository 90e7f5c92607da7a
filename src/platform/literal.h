#pragma once
// Literal forms of byte strings and texts as the system's messages show them: a reader can see
// every byte or character that is there, including white space and control characters.

#include <string>
#include <string_view>

namespace platform::literal {

// The display text of a byte string: b'...' with \\, \t, \n, \r, \xNN escapes; the quote is the
// apostrophe unless the bytes hold an apostrophe and no double quote.
std::string bytes_literal(std::string_view bytes);

// The literal form of a UTF-8 text: '...' (or "..." when it holds an apostrophe and no double
// quote), with \\, \t, \n, \r, \xNN for other controls and DEL, the enclosing quote escaped,
// printable characters beyond ASCII unchanged and the others as \xNN, \uNNNN or \UNNNNNNNN.
// A byte that is not part of valid UTF-8 shows as the lone surrogate U+DC00 + byte (\udcNN),
// so malformed input stays visible and distinct from the characters it resembles.
std::string text_literal(std::string_view utf8);

}  // namespace platform::literal
