#pragma once
// The text side of HTTP messages, shared by the transfer and the answer types: header names and
// values, the form body, the announced length. Internal to the HTTP layer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http_client.h"

namespace platform::http::detail {

// Equal without regard to ASCII letter case.
bool iequals(std::string_view a, std::string_view b);
// `text` without leading and trailing blanks, tabs and line breaks.
std::string_view trim(std::string_view text);
// ISO-8859-1 bytes (header bytes, pages that name no charset) as UTF-8.
std::string latin1_to_utf8(std::string_view bytes);
// UTF-8 text as ISO-8859-1 when every character fits, else unchanged.
std::string utf8_to_latin1_if_possible(std::string_view text);
// The fields as an application/x-www-form-urlencoded body.
std::string encode_form(const FormFields& form);
// The value of a Content-Length header, or nothing when it is not a plain number.
std::optional<std::uint64_t> parse_content_length(std::string_view text);

}  // namespace platform::http::detail
