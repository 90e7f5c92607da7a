#pragma once
// Gzip-encoded bodies for fakes that serve a content coding: made piece by piece, so that a body
// that expands to a gigabyte never stands whole in memory.

#include <cstddef>
#include <functional>
#include <string>

namespace test_support {

// Hands out the bytes of the body from `offset` on, at most `max` of them and at least one.
using PieceSource = std::function<std::string(std::size_t offset, std::size_t max)>;

// The gzip member of `size` bytes that `piece` hands out in order, at zlib level `level`.
std::string gzip_pieces(std::size_t size, const PieceSource& piece, int level = 6);

}  // namespace test_support
