/*
 * Computes the login form's hash: get_login_hash chains two hex_hmac_md5 calls, each of which
 * turns key and data into one byte per character, packs those bytes little-endian into 32-bit
 * words, builds the HMAC pad blocks and runs core_md5 over padded word lists. binl2hex turns the
 * final four state words into hex text. The four round helpers share md5_cmn, and safe_add,
 * bit_rol and rshift keep the arithmetic modulo 2^32. The only state is the constant _chrsz, so
 * one object can be reused for any number of hashes.
 */
#include "logixsweb/logix_login_hash.h"

#include <array>
#include <cstddef>

#include "platform/utf8.h"

namespace logixsweb {
namespace {

// One byte per character: the low eight bits of each character of the UTF-8 text (a stray byte
// is the character of that byte).
std::string character_bytes(const std::string& utf8) {
    std::string out;
    // Each code point takes at least one UTF-8 byte, so the output is never longer than the input
    // and this reservation is enough.
    out.reserve(utf8.size());
    for (const char32_t c : platform::utf8::decode(utf8))
        out.push_back(static_cast<char>(c & 0xFF));
    return out;
}

// i is the bit position of a byte in the stream, so byte k lands at bit (k*chrsz) mod 32 of word
// k*chrsz/32. With chrsz 8 and five bytes, bin starts with one word and i runs 0 to 32; i = 32
// appends the second word for the fifth byte. No bytes give an empty list.
LogixLoginHash::Words words_of_bytes(const std::string& bytes, int chrsz) {
    // floor(n/4) words first, one more once the last, partial word is written.
    LogixLoginHash::Words bin(bytes.size() / 4, 0);
    // Only the low chrsz bits of each byte are kept; with 8 the mask is 0xFF and keeps the whole
    // byte.
    const unsigned mask = (1u << chrsz) - 1;
    for (std::size_t i = 0; i < bytes.size() * static_cast<std::size_t>(chrsz);
         i += static_cast<std::size_t>(chrsz)) {
        const std::size_t word = i >> 5;
        if (word >= bin.size()) bin.push_back(0);
        const auto byte = static_cast<unsigned char>(bytes[i / static_cast<std::size_t>(chrsz)]);
        bin[word] |= (byte & mask) << (i % 32);
    }
    return bin;
}

}  // namespace

std::string LogixLoginHash::get_login_hash(const std::string& temp_session_id_str,
                                           const std::string& location_id_str,
                                           const std::string& password_str) const {
    // The inner HMAC's 32-digit upper-case hex text, not its raw words, is the data of the outer
    // HMAC.
    const std::string inner = hex_hmac_md5(location_id_str, password_str);
    return hex_hmac_md5(temp_session_id_str, inner);
}

std::string LogixLoginHash::hex_hmac_md5(const std::string& key, const std::string& data) const {
    return binl2hex(core_hmac_md5(key, data));
}

LogixLoginHash::Words LogixLoginHash::core_hmac_md5(const std::string& key,
                                                    const std::string& data) const {
    const std::string key_bytes = character_bytes(key);
    const std::string data_bytes = character_bytes(data);
    Words bkey = words_of_bytes(key_bytes, _chrsz);
    // A key longer than 16 words (64 bytes) is replaced by its 4-word MD5; a key of exactly 64
    // bytes is used as it stands.
    if (bkey.size() > 16)
        bkey = core_md5(bkey, static_cast<std::uint64_t>(key_bytes.size()) *
                                  static_cast<std::uint64_t>(_chrsz));
    // Short keys and hashed keys are zero-filled to one 16-word block, so the pads below always
    // have 16 words.
    bkey.resize(16, 0);

    // XOR with the RFC 2104 inner and outer pad bytes, repeated in all four bytes of each word.
    Words ipad(16), opad(16);
    for (std::size_t i = 0; i < 16; ++i) {
        ipad[i] = bkey[i] ^ 0x36363636u;
        opad[i] = bkey[i] ^ 0x5C5C5C5Cu;
    }
    // The inner message is the pad block followed by the data, so its bit length is 512 plus 8 per
    // data byte; five data bytes give 552.
    Words inner = ipad;
    const Words data_words = words_of_bytes(data_bytes, _chrsz);
    inner.insert(inner.end(), data_words.begin(), data_words.end());
    const Words hash = core_md5(inner, 512 + static_cast<std::uint64_t>(data_bytes.size()) *
                                                 static_cast<std::uint64_t>(_chrsz));
    // The outer message is the 16 pad words plus the 4-word inner digest: 20 words, 640 bits.
    Words outer = opad;
    outer.insert(outer.end(), hash.begin(), hash.end());
    return core_md5(outer, 512 + 128);
}

LogixLoginHash::Words LogixLoginHash::core_md5(Words& x, std::uint64_t length) const {
    // Padding on the word list: the bit after the message, zeros, and the bit length in the
    // next-to-last word of the final 16-word block. The last word stays zero: the unit's hash
    // keeps only a 32-bit length, which equals RFC 1321's 64-bit one below 2^32 bits (512 MiB).
    const std::size_t last_word = static_cast<std::size_t>(length >> 5);
    // The length word is word 14 of the last block. For 0 bits it is word 14 of a 16-word list.
    // For 448 bits (56 bytes), (448 + 64) >> 9 is 1, giving word 30, because the first block has
    // no room left for the marker and the length.
    const std::size_t length_word = static_cast<std::size_t>(((length + 64) >> 9) << 4) + 14;
    // Growing to length_word + 2 makes the list a whole number of 16-word blocks, with zeros after
    // the message.
    if (x.size() < length_word + 2) x.resize(length_word + 2, 0);
    // The marker bit sits just after the last message bit. With 552 bits it is bit 8 of word 17,
    // the byte after the fifth data byte.
    x[last_word] |= 0x80u << (length % 32);
    x[length_word] = static_cast<Word>(length);

    // The MD5 starting state of RFC 1321.
    Word a = 0x67452301u;
    Word b = 0xEFCDAB89u;
    Word c = 0x98BADCFEu;
    Word d = 0x10325476u;

    // Each pass compresses one 16-word block into the four-word state.
    for (std::size_t i = 0; i + 16 <= x.size(); i += 16) {
        // Saved so that they can be added back into the state once the block's 64 steps are done.
        const Word olda = a, oldb = b, oldc = c, oldd = d;
        const Word* m = &x[i];

        // Round one takes message words 0 to 15 in order, with shifts 7, 12, 17 and 22. Each step
        // replaces one state word, cycling through a, d, c and b.
        a = md5_ff(a, b, c, d, m[0], 7, 0xD76AA478u);
        d = md5_ff(d, a, b, c, m[1], 12, 0xE8C7B756u);
        c = md5_ff(c, d, a, b, m[2], 17, 0x242070DBu);
        b = md5_ff(b, c, d, a, m[3], 22, 0xC1BDCEEEu);
        a = md5_ff(a, b, c, d, m[4], 7, 0xF57C0FAFu);
        d = md5_ff(d, a, b, c, m[5], 12, 0x4787C62Au);
        c = md5_ff(c, d, a, b, m[6], 17, 0xA8304613u);
        b = md5_ff(b, c, d, a, m[7], 22, 0xFD469501u);
        a = md5_ff(a, b, c, d, m[8], 7, 0x698098D8u);
        d = md5_ff(d, a, b, c, m[9], 12, 0x8B44F7AFu);
        c = md5_ff(c, d, a, b, m[10], 17, 0xFFFF5BB1u);
        b = md5_ff(b, c, d, a, m[11], 22, 0x895CD7BEu);
        a = md5_ff(a, b, c, d, m[12], 7, 0x6B901122u);
        d = md5_ff(d, a, b, c, m[13], 12, 0xFD987193u);
        c = md5_ff(c, d, a, b, m[14], 17, 0xA679438Eu);
        b = md5_ff(b, c, d, a, m[15], 22, 0x49B40821u);

        // Round two takes word (1 + 5k) mod 16 at step k, with shifts 5, 9, 14 and 20.
        a = md5_gg(a, b, c, d, m[1], 5, 0xF61E2562u);
        d = md5_gg(d, a, b, c, m[6], 9, 0xC040B340u);
        c = md5_gg(c, d, a, b, m[11], 14, 0x265E5A51u);
        b = md5_gg(b, c, d, a, m[0], 20, 0xE9B6C7AAu);
        a = md5_gg(a, b, c, d, m[5], 5, 0xD62F105Du);
        d = md5_gg(d, a, b, c, m[10], 9, 0x02441453u);
        c = md5_gg(c, d, a, b, m[15], 14, 0xD8A1E681u);
        b = md5_gg(b, c, d, a, m[4], 20, 0xE7D3FBC8u);
        a = md5_gg(a, b, c, d, m[9], 5, 0x21E1CDE6u);
        d = md5_gg(d, a, b, c, m[14], 9, 0xC33707D6u);
        c = md5_gg(c, d, a, b, m[3], 14, 0xF4D50D87u);
        b = md5_gg(b, c, d, a, m[8], 20, 0x455A14EDu);
        a = md5_gg(a, b, c, d, m[13], 5, 0xA9E3E905u);
        d = md5_gg(d, a, b, c, m[2], 9, 0xFCEFA3F8u);
        c = md5_gg(c, d, a, b, m[7], 14, 0x676F02D9u);
        b = md5_gg(b, c, d, a, m[12], 20, 0x8D2A4C8Au);

        // Round three takes word (5 + 3k) mod 16 at step k, with shifts 4, 11, 16 and 23.
        a = md5_hh(a, b, c, d, m[5], 4, 0xFFFA3942u);
        d = md5_hh(d, a, b, c, m[8], 11, 0x8771F681u);
        c = md5_hh(c, d, a, b, m[11], 16, 0x6D9D6122u);
        b = md5_hh(b, c, d, a, m[14], 23, 0xFDE5380Cu);
        a = md5_hh(a, b, c, d, m[1], 4, 0xA4BEEA44u);
        d = md5_hh(d, a, b, c, m[4], 11, 0x4BDECFA9u);
        c = md5_hh(c, d, a, b, m[7], 16, 0xF6BB4B60u);
        b = md5_hh(b, c, d, a, m[10], 23, 0xBEBFBC70u);
        a = md5_hh(a, b, c, d, m[13], 4, 0x289B7EC6u);
        d = md5_hh(d, a, b, c, m[0], 11, 0xEAA127FAu);
        c = md5_hh(c, d, a, b, m[3], 16, 0xD4EF3085u);
        b = md5_hh(b, c, d, a, m[6], 23, 0x04881D05u);
        a = md5_hh(a, b, c, d, m[9], 4, 0xD9D4D039u);
        d = md5_hh(d, a, b, c, m[12], 11, 0xE6DB99E5u);
        c = md5_hh(c, d, a, b, m[15], 16, 0x1FA27CF8u);
        b = md5_hh(b, c, d, a, m[2], 23, 0xC4AC5665u);

        // Round four takes word 7k mod 16 at step k, with shifts 6, 10, 15 and 21.
        a = md5_ii(a, b, c, d, m[0], 6, 0xF4292244u);
        d = md5_ii(d, a, b, c, m[7], 10, 0x432AFF97u);
        c = md5_ii(c, d, a, b, m[14], 15, 0xAB9423A7u);
        b = md5_ii(b, c, d, a, m[5], 21, 0xFC93A039u);
        a = md5_ii(a, b, c, d, m[12], 6, 0x655B59C3u);
        d = md5_ii(d, a, b, c, m[3], 10, 0x8F0CCC92u);
        c = md5_ii(c, d, a, b, m[10], 15, 0xFFEFF47Du);
        b = md5_ii(b, c, d, a, m[1], 21, 0x85845DD1u);
        a = md5_ii(a, b, c, d, m[8], 6, 0x6FA87E4Fu);
        d = md5_ii(d, a, b, c, m[15], 10, 0xFE2CE6E0u);
        c = md5_ii(c, d, a, b, m[6], 15, 0xA3014314u);
        b = md5_ii(b, c, d, a, m[13], 21, 0x4E0811A1u);
        a = md5_ii(a, b, c, d, m[4], 6, 0xF7537E82u);
        d = md5_ii(d, a, b, c, m[11], 10, 0xBD3AF235u);
        c = md5_ii(c, d, a, b, m[2], 15, 0x2AD7D2BBu);
        b = md5_ii(b, c, d, a, m[9], 21, 0xEB86D391u);

        a = safe_add(a, olda);
        b = safe_add(b, oldb);
        c = safe_add(c, oldc);
        d = safe_add(d, oldd);
    }
    // The digest is the final state with a first; binl2hex prints the bytes of each word lowest
    // first.
    return {a, b, c, d};
}

// Uses the same byte conversion and packing that core_hmac_md5 applies to keys and data.
LogixLoginHash::Words LogixLoginHash::str2binl(const std::string& string) const {
    return words_of_bytes(character_bytes(string), _chrsz);
}

std::string LogixLoginHash::binl2hex(const Words& binarray) {
    static constexpr char HEX_TAB[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(binarray.size() * 8);
    for (std::size_t i = 0; i < binarray.size() * 4; ++i) {
        // Output byte i is byte i mod 4 of word i/4, lowest first, printed high nibble before low;
        // the word 0x12345678 prints as 78563412.
        const Word byte = rshift(binarray[i >> 2], static_cast<int>((i % 4) * 8)) & 0xFFu;
        out.push_back(HEX_TAB[(byte >> 4) & 0xFu]);
        out.push_back(HEX_TAB[byte & 0xFu]);
    }
    return out;
}

LogixLoginHash::Word LogixLoginHash::md5_cmn(Word q, Word a, Word b, Word x, int s, Word t) const {
    // q is the round function's value and a the state word being replaced; every addition wraps
    // modulo 2^32 through safe_add.
    return safe_add(bit_rol(safe_add(safe_add(a, q), safe_add(x, t)), s), b);
}

LogixLoginHash::Word LogixLoginHash::md5_ff(Word a, Word b, Word c, Word d, Word x, int s,
                                            Word t) const {
    return md5_cmn((b & c) | (~b & d), a, b, x, s, t);
}

LogixLoginHash::Word LogixLoginHash::md5_gg(Word a, Word b, Word c, Word d, Word x, int s,
                                            Word t) const {
    return md5_cmn((b & d) | (c & ~d), a, b, x, s, t);
}

LogixLoginHash::Word LogixLoginHash::md5_hh(Word a, Word b, Word c, Word d, Word x, int s,
                                            Word t) const {
    return md5_cmn(b ^ c ^ d, a, b, x, s, t);
}

LogixLoginHash::Word LogixLoginHash::md5_ii(Word a, Word b, Word c, Word d, Word x, int s,
                                            Word t) const {
    return md5_cmn(c ^ (b | ~d), a, b, x, s, t);
}

LogixLoginHash::Word LogixLoginHash::safe_add(Word x, Word y) {
    // Example: 0xFFFFFFFF + 1 gives lsw 0x10000 and msw 0x10000. Shifting msw left by 16 drops its
    // carry out of the word, so the sum is 0.
    const Word lsw = (x & 0xFFFFu) + (y & 0xFFFFu);
    const Word msw = (x >> 16) + (y >> 16) + (lsw >> 16);
    return (msw << 16) | (lsw & 0xFFFFu);
}

LogixLoginHash::Word LogixLoginHash::bit_rol(Word num, int cnt) const {
    // Through rshift, a cnt of 0 gives num itself, because the right shift by 32 becomes 0.
    return (num << cnt) | rshift(num, 32 - cnt);
}

LogixLoginHash::Word LogixLoginHash::rshift(Word val, int n) {
    // A shift by the full 32-bit width or more is undefined in C++, so such shifts yield 0 here.
    return n >= 32 ? 0 : val >> n;
}

}  // namespace logixsweb
