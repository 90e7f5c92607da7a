#pragma once
// Growth of large in-memory byte buffers (a whole downloaded log). Filling a fresh buffer costs
// one page fault per 4 KiB page, and on a virtual machine a 64 MiB buffer filled that way took
// longer than the transfer that filled it (~0.5 s against ~0.05 s with huge pages).

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::buffers {

// Appends `data` to `buffer`. Past 1 MiB the buffer grows by doubling into fresh memory that is
// advised for transparent huge pages before the old content is copied in.
void append_large(std::string& buffer, std::string_view data);
// Reserves room for `size` bytes in `buffer` (at most MAX_RESERVE, since a size may come from
// outside), advised for transparent huge pages when it is large.
void reserve_large(std::string& buffer, std::size_t size);

// The most that reserve_large takes on trust.
inline constexpr std::size_t MAX_RESERVE = std::size_t{256} << 20;

}  // namespace platform::buffers
