#pragma once
// The search for the latest recorder entry in a chunk of a downloaded log. The date pattern is
// matched against the chunk's display text (platform::literal::bytes_literal), as the progress
// messages have always shown it; building that text for every chunk of a large log cost more
// than the transfer, so it is built only for a chunk where an escape sequence can take part in
// a match.

#include <optional>
#include <string>
#include <string_view>

namespace logixsweb {

// The date and hour of the leftmost match of IXSInterface::DT_PATTERN in the display text of
// `chunk`, as group 1 + " " + group 2 + ":00"; nothing when there is no match.
std::optional<std::string> recorder_entry_time(std::string_view chunk);

}  // namespace logixsweb
