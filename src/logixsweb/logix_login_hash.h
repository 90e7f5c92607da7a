#pragma once
// The response that the ElectroLogIXS login form carries in its "hash" field: HMAC-MD5 (RFC 2104
// over RFC 1321) chained over the unit's location id and temporary session id, so that the
// password itself never travels. Pure computation: no input or output, no error of its own.
//
// Texts are UTF-8 and are hashed one byte per character: each code point gives its low 8 bits
// (U+0141 hashes like "A"); a byte that is not part of a valid UTF-8 sequence counts as the
// character of that byte.

#include <cstdint>
#include <string>
#include <vector>

namespace logixsweb {

class LogixLoginHash {
public:
    // A 32-bit word; arithmetic on it is modulo 2^32.
    using Word = std::uint32_t;
    using Words = std::vector<Word>;

    LogixLoginHash() = default;

    // The login hash: HMAC-MD5 under the temporary session id of the upper-case hex text of
    // HMAC-MD5 under the location id of the password.
    std::string get_login_hash(const std::string& temp_session_id_str,
                               const std::string& location_id_str,
                               const std::string& password_str) const;

    // HMAC-MD5 of `data` under `key`, as 32 upper-case hexadecimal digits.
    std::string hex_hmac_md5(const std::string& key, const std::string& data) const;
    // HMAC-MD5 of `data` under `key`, as the four MD5 state words.
    Words core_hmac_md5(const std::string& key, const std::string& data) const;
    // MD5 of the first `length` bits of `x` (little-endian bytes), with the length padded in as
    // 32 bits (RFC 1321's digest below 2^32 bits); pads and extends `x` in place.
    Words core_md5(Words& x, std::uint64_t length) const;
    // The text's bytes packed little-endian, four a word; the last word is zero-filled.
    Words str2binl(const std::string& string) const;
    // Each word's bytes from least to most significant, as upper-case hex digit pairs.
    static std::string binl2hex(const Words& binarray);

    // One MD5 step: b + rotate-left(a + q + x + t, s).
    Word md5_cmn(Word q, Word a, Word b, Word x, int s, Word t) const;
    // The MD5 steps of the four rounds, with F, G, H and I of RFC 1321.
    Word md5_ff(Word a, Word b, Word c, Word d, Word x, int s, Word t) const;
    Word md5_gg(Word a, Word b, Word c, Word d, Word x, int s, Word t) const;
    Word md5_hh(Word a, Word b, Word c, Word d, Word x, int s, Word t) const;
    Word md5_ii(Word a, Word b, Word c, Word d, Word x, int s, Word t) const;

    // (x + y) mod 2^32, added as two 16-bit halves with the carry of the low half.
    static Word safe_add(Word x, Word y);
    // `num` rotated left by `cnt` bits (1 to 31).
    Word bit_rol(Word num, int cnt) const;
    // Logical right shift of the unsigned 32-bit value.
    static Word rshift(Word val, int n);

    // Bits taken from each character.
    const int _chrsz = 8;
};

}  // namespace logixsweb
