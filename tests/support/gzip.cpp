/*
 * Compresses a body into one gzip member, pulling it from the piece source 4 MiB at a time, so the
 * input piece and output buffer stay bounded while only the compressed result grows.
 */
#include "support/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace test_support {

std::string gzip_pieces(std::size_t size, const PieceSource& piece, int level) {
    constexpr std::size_t PIECE = 4 << 20;
    z_stream z{};
    // 15 + 16: the largest window, with a gzip header and trailer.
    if (deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    std::string gzip;
    std::vector<unsigned char> out(PIECE);
    for (std::size_t offset = 0;;) {
        // Once offset reaches size, an empty piece is passed, so a zero-size body still gets
        // Z_FINISH and a complete member.
        std::string in = offset < size ? piece(offset, std::min(PIECE, size - offset)) : "";
        offset += in.size();
        const int flush = offset >= size ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = reinterpret_cast<unsigned char*>(in.data());
        z.avail_in = static_cast<uInt>(in.size());
        int result = Z_OK;
        // Deflate is called again as long as it filled the whole output buffer, since it may then
        // hold more output.
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            result = deflate(&z, flush);
            gzip.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
        } while (z.avail_out == 0);
        if (result == Z_STREAM_END) break;
    }
    deflateEnd(&z);
    return gzip;
}

}  // namespace test_support
