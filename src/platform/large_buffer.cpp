/*
 * Grows strings into fresh memory of at least 2 MiB once they pass 1 MiB, and advises every whole
 * 2 MiB-aligned span of that memory for huge pages before the content is written.
 */
#include "platform/large_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

namespace platform::buffers {
namespace {

constexpr std::size_t LARGE = std::size_t{1} << 20;
constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{2} << 20;

void advise_huge_pages(std::string& buffer) {
    if (buffer.capacity() < LARGE) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
    // The start is rounded up and the end rounded down to 2 MiB boundaries. For example, a 4 MiB
    // buffer that starts at 1 MiB is advised from 2 MiB to 4 MiB.
    const auto first = (begin + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const auto last = (begin + buffer.capacity()) & ~(HUGE_PAGE - 1);
    // Only advice: where the kernel has no huge pages the buffer works as before.
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace

void append_large(std::string& buffer, std::string_view data) {
    const std::size_t needed = buffer.size() + data.size();
    if (needed > buffer.capacity() && needed >= LARGE) {
        std::string bigger;
        // The new capacity is the largest of what is needed, twice the old capacity and 2 MiB.
        bigger.reserve(std::max(needed, std::max(buffer.capacity() * 2, 2 * LARGE)));
        advise_huge_pages(bigger);
        bigger.append(buffer);
        buffer.swap(bigger);
    }
    buffer.append(data);
}

void reserve_large(std::string& buffer, std::size_t size) {
    if (size <= buffer.capacity()) return;
    buffer.reserve(std::min(size, MAX_RESERVE));
    advise_huge_pages(buffer);
}

}  // namespace platform::buffers
