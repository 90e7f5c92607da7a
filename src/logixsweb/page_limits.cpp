/*
 * Bounds the page counts a unit's pages report at MAX_PAGES, throwing WebpageFormatError with the
 * page's URL and text past it, and trims white space from texts before they are parsed.
 */
#include "logixsweb/page_limits.h"

#include <algorithm>
#include <cctype>

#include "logixsweb/types.h"

namespace logixsweb {

std::size_t checked_page_count(const std::string& digits, const std::string& page_url,
                               const std::string& page_text) {
    // Leading zeros do not make a number large; any other digit beyond four does.
    const std::size_t first = std::min(digits.find_first_not_of('0'), digits.size());
    const std::string significant = digits.substr(first);
    // More than four significant digits throws before stoul runs, so stoul only sees numbers it
    // can hold; "01000" gives 1000 and passes, "1001" throws, and all zeros leave nothing, which
    // reads as 0.
    if (significant.size() > 4 || (significant.empty() ? 0 : std::stoul(significant)) > MAX_PAGES)
        throw_too_many_pages(page_url, page_text);
    return significant.empty() ? 0 : std::stoul(significant);
}

void throw_too_many_pages(const std::string& page_url, const std::string& page_text) {
    throw WebpageFormatError("The webpage was not of the expected format. More than " +
                             std::to_string(MAX_PAGES) + " pages.\nPage URL:\n" + page_url +
                             "\nWeb Page text:\n" + page_text);
}

std::string trim_white_space(const std::string& text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
    while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1]))) --last;
    return text.substr(first, last - first);
}

}  // namespace logixsweb
