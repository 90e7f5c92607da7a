#pragma once
// The bounds the client puts on what a unit's pages can make it fetch or hold.

#include <cstddef>
#include <string>

namespace logixsweb {

// The most pages of one kind the client reads: more than any unit shows, few enough that a page
// count such as "Page 1/999999999" or a page walk that never ends cannot exhaust memory or time.
inline constexpr std::size_t MAX_PAGES = 1000;

// The page count written as `digits`; a count above MAX_PAGES throws WebpageFormatError that
// names `page_url` and carries `page_text`.
std::size_t checked_page_count(const std::string& digits, const std::string& page_url,
                               const std::string& page_text);

// The WebpageFormatError for a run of pages that goes on past MAX_PAGES.
[[noreturn]] void throw_too_many_pages(const std::string& page_url, const std::string& page_text);

// `text` without the white space at either end.
std::string trim_white_space(const std::string& text);

}  // namespace logixsweb
