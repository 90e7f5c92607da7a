/*
 * Tests LogixLoginHash: hex_hmac_md5 against known HMAC-MD5 vectors and against OpenSSL at lengths
 * around the 64-byte block edges, get_login_hash against a reference chain over random Unicode
 * text, the rule that a character counts by its low byte, malformed UTF-8 counted byte by byte,
 * and the word helpers. Inputs are UTF-8 text whose characters the hash reduces to one byte each,
 * so byte-valued vectors are first turned into text by chars_of_bytes.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "logixsweb/logix_login_hash.h"
#include "support/fake_ixs_unit.h"

namespace {

using logixsweb::LogixLoginHash;
using test_support::expected_login_hash;
using test_support::openssl_hex_hmac_md5;

// UTF-8 text whose code points are the given bytes (one character per byte).
std::string chars_of_bytes(const std::string& bytes) {
    // Bytes of 0x80 and above become two-byte sequences, for example 0xDD becomes C3 9D, whose
    // code point is 0xDD again.
    std::string out;
    for (unsigned char b : bytes) {
        if (b < 0x80) {
            out += static_cast<char>(b);
        } else {
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

// Covers code points up to U+FFFF in at most three bytes; for example, U+20AC becomes E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

struct Rfc2202Case {
    std::string key;
    std::string data;
    std::string digest;
};

TEST(LogixLoginHash, Rfc2202TestCasesThroughHexHmacMd5) {
    std::string key4;
    // The fourth key is the bytes 1 through 25.
    for (int i = 1; i <= 25; ++i) key4 += static_cast<char>(i);
    const Rfc2202Case cases[] = {
        {std::string(16, '\x0b'), "Hi There", "9294727A3638BB1C13F48EF8158BFC9D"},
        {"Jefe", "what do ya want for nothing?", "750C783E6AB0B503EAA86E310A5DB738"},
        {std::string(16, '\xaa'), std::string(50, '\xdd'), "56BE34521D144C88DBB8C733F0E8B3F6"},
        {key4, std::string(50, '\xcd'), "697EAF0ACA3A3AEA3A75164746FFAA79"},
        {std::string(16, '\x0c'), "Test With Truncation", "56461EF2342EDC00F9BAB995690EFD4C"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "6B1AB7FE4BD7BF8F0B62E6CE61B9D0CD"},
        {std::string(80, '\xaa'),
         "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "6F630FAD67CDA0EE1FB1F562DB3AA53E"},
    };
    const LogixLoginHash hash;
    for (const auto& c : cases)
        EXPECT_EQ(hash.hex_hmac_md5(chars_of_bytes(c.key), chars_of_bytes(c.data)), c.digest)
            << "key of " << c.key.size() << " bytes";
}

// Key and message lengths around the block edges: a 64-byte key is used as it is, a 65-byte one
// hashed first; a 55- or 56-byte message needs one or two MD5 blocks behind the pad.
TEST(LogixLoginHash, BlockEdgesMatchOpenSsl) {
    // A fixed seed makes any failing length pair reproducible.
    std::mt19937 random(7);
    auto ascii = [&](std::size_t n) {
        std::string s;
        // Printable ASCII from 0x21 to 0x7E, one byte per character, so the lengths are byte
        // lengths.
        for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(0x21 + random() % 94);
        return s;
    };
    const LogixLoginHash hash;
    for (std::size_t key_len : {0, 1, 63, 64, 65, 80, 130}) {
        for (std::size_t data_len : {0, 1, 55, 56, 63, 64, 119, 120, 200}) {
            const auto key = ascii(key_len);
            const auto data = ascii(data_len);
            EXPECT_EQ(hash.hex_hmac_md5(key, data), openssl_hex_hmac_md5(key, data))
                << key_len << "-byte key, " << data_len << "-byte data";
        }
    }
}

TEST(LogixLoginHash, LoginHashMatchesOpenSslChainOverRandomTexts) {
    std::mt19937 random(2024);
    auto text = [&] {
        std::string s;
        // Each text has 0 to 89 characters, each one to three UTF-8 bytes long.
        const std::size_t n = random() % 90;
        for (std::size_t i = 0; i < n; ++i) {
            char32_t cp;
            switch (random() % 3) {
                case 0:
                    cp = 0x20 + random() % 0x5F;
                    break;  // ASCII
                case 1:
                    cp = 0x80 + random() % 0x780;
                    break;  // two-byte UTF-8
                default:
                    cp = 0x800 + random() % (0x10000 - 0x800);  // three-byte UTF-8
            }
            // Surrogates are shifted down by 0x1000 into 0xC800–0xCFFF, so every generated text
            // stays valid UTF-8.
            if (cp >= 0xD800 && cp <= 0xDFFF) cp -= 0x1000;  // no surrogates in UTF-8
            append_utf8(s, cp);
        }
        return s;
    };
    const LogixLoginHash hash;
    for (int i = 0; i < 300; ++i) {
        const auto temp_session_id = text();
        const auto location_id = text();
        const auto password = text();
        const auto result = hash.get_login_hash(temp_session_id, location_id, password);
        ASSERT_EQ(result, expected_login_hash(temp_session_id, location_id, password))
            << "case " << i;
        // An MD5 digest is 16 bytes, which gives 32 upper-case hex digits.
        ASSERT_EQ(result.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        ASSERT_EQ(result.size(), 32u);
    }
}

TEST(LogixLoginHash, CharactersCountByTheirLowByte) {
    const LogixLoginHash hash;
    // U+0141 has the low byte 0x41, "A".
    EXPECT_EQ(hash.get_login_hash("S1", "L1", "pa\xC5\x81ss"),
              hash.get_login_hash("S1", "L1", "paAss"));
    // U+20AC keeps 0xAC; U+00AC is the same character byte.
    EXPECT_EQ(hash.hex_hmac_md5("k", "\xE2\x82\xAC"), hash.hex_hmac_md5("k", "\xC2\xAC"));
}

// Bytes that form no character of a UTF-8 text each count as the character of that byte.
TEST(LogixLoginHash, MalformedUtf8CountsByteForByte) {
    // Each case is invalid UTF-8. OpenSSL hashes the raw bytes, so equality shows each byte
    // counted as itself.
    const std::string cases[] = {
        "\xE0\x80\x80",      // overlong form of U+0000
        "\xED\xA0\x80",      // surrogate U+D800
        "\xF4\x90\x80\x80",  // beyond U+10FFFF
        "\xC3(",             // lead byte without its continuation
        "ab\xE2\x82",        // cut off at the end
    };
    const LogixLoginHash hash;
    for (const auto& bytes : cases)
        EXPECT_EQ(hash.hex_hmac_md5("k", bytes), openssl_hex_hmac_md5("k", bytes))
            << testing::PrintToString(bytes);
}

TEST(LogixLoginHash, InnerDigestEntersAsUpperCaseHex) {
    const LogixLoginHash hash;
    // The inner HMAC of the password keyed by the location id enters the outer HMAC, keyed by the
    // temporary id, as upper-case hex text. Lower-casing it changes the result.
    std::string inner = openssl_hex_hmac_md5("LOC", "secret");
    EXPECT_EQ(hash.get_login_hash("TMP", "LOC", "secret"), openssl_hex_hmac_md5("TMP", inner));
    for (auto& c : inner) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_NE(hash.get_login_hash("TMP", "LOC", "secret"), openssl_hex_hmac_md5("TMP", inner));
}

TEST(LogixLoginHash, WordHelpers) {
    const LogixLoginHash hash;
    EXPECT_TRUE(hash.str2binl("").empty());
    // Four characters pack into each word, low byte first: "abcd" gives 0x64636261, and "e" is
    // left alone in the low byte of a second word.
    EXPECT_EQ(hash.str2binl("abcde"), (LogixLoginHash::Words{0x64636261u, 0x65u}));
    // Each word is written low byte first, so 0x64636261 gives "61626364".
    EXPECT_EQ(LogixLoginHash::binl2hex({0x64636261u, 0x0000FF65u}),
              "61626364"
              "65FF0000");
    // Addition wraps modulo 2^32: 0xFFFFFFFF + 2 gives 1.
    EXPECT_EQ(LogixLoginHash::safe_add(0xFFFFFFFFu, 2u), 1u);
    // A rotation moves the top bit round to bit 0, so 0x80000001 becomes 3.
    EXPECT_EQ(hash.bit_rol(0x80000001u, 1), 3u);
    // The shift fills with zeros, not the sign bit, so 0x80000000 shifted by 31 gives 1.
    EXPECT_EQ(LogixLoginHash::rshift(0x80000000u, 31), 1u);
}

}  // namespace
