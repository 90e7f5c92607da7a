#include <gtest/gtest.h>
#include <re2/re2.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "logixsweb/logixsweb.h"
#include "logixsweb/recorder_entry_search.h"
#include "platform/literal.h"

namespace {

using logixsweb::recorder_entry_time;

// The search as the log download defines it: the whole display text of the chunk, built and
// searched for the leftmost match.
std::optional<std::string> plain_display_text_search(std::string_view chunk) {
    static const RE2 pattern{re2::StringPiece(logixsweb::IXSInterface::DT_PATTERN.data(),
                                              logixsweb::IXSInterface::DT_PATTERN.size())};
    std::string date, hour;
    if (!RE2::PartialMatch(platform::literal::bytes_literal(chunk), pattern, &date, &hour))
        return std::nullopt;
    return date + " " + hour + ":00";
}

TEST(RecorderEntrySearch, ChunksWithAndWithoutEscapesNearTheDate) {
    struct Case {
        std::string chunk;
        std::optional<std::string> time;
    };
    const std::vector<Case> cases = {
        {"", std::nullopt},
        {"03-07-24 14:05:59 Non-Vital Recorder Entry", "03-07-24 14:00"},
        {"x\r\n03-07-24 14:05:59 Vital Recorder Entry\r\n01-01-24 09:00:00 Vital Recorder Entry",
         "03-07-24 14:00"},
        {"03-07-24 14:05:59 vital recorder entry", std::nullopt},
        // Escape digits complete a date that the raw bytes lack: \x05 shows "05", \x99 "99".
        {std::string("\x05") + "3-07-24 14:05:59 Vital Recorder Entry", "53-07-24 14:00"},
        {"\x99-07-24 14:05:59 Vital Recorder Entry", "99-07-24 14:00"},
        // ... and come before a match in the raw bytes further on.
        {"\x17"
         "3-07-24 01:05:59 Vital Recorder Entry 11-11-24 22:05:59 Vital Recorder Entry",
         "73-07-24 01:00"},
        // A tab shows as \t and a letter digit (\x0a is the line feed, \x8d "8d") ends no date.
        {"\t3-07-24 14:05:59 Vital Recorder Entry", std::nullopt},
        {"\x8d"
         "3-07-24 14:05:59 Vital Recorder Entry",
         std::nullopt},
        {"\\03-07-24 14:05:59 Vital Recorder Entry", "03-07-24 14:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::literal::bytes_literal(c.chunk));
        EXPECT_EQ(recorder_entry_time(c.chunk), c.time);
        EXPECT_EQ(plain_display_text_search(c.chunk), c.time);
    }
}

// Random chunks with dates planted next to escapes, quotes, backslashes and bytes over 0x7F
// give the same result as the plain search on the whole display text.
TEST(RecorderEntrySearch, EqualsThePlainDisplayTextSearchOnRandomChunks) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };

    // Pieces a chunk is made of: whole and partial entries (their front cut off, so that the
    // digits of an escape before them may complete the date), and the bytes around them.
    const std::vector<std::string> entries = {
        "03-07-24 14:05:59 Non-Vital Recorder Entry", "12-31-99 23:59:59 Vital Recorder Entry",
        "--------- 00:00:00 Vital Recorder Entry",    "2024-3-7 14:05:59 Vital Recorder Entry",
        "03-07-24 14:05:59 Non-Vital Recorder Entr",  "03-07-24 1:05:59 Vital Recorder Entry",
    };
    const std::string specials = std::string("'\"\\\t\n\r \x7f", 9);
    const auto random_byte = [&]() -> char {
        switch (pick(6)) {
            case 0:
                return static_cast<char>('0' + pick(10));
            case 1:
                return "-: "[pick(3)];
            case 2:
                return specials[pick(specials.size())];
            case 3:
                return static_cast<char>(pick(0x20));  // controls
            case 4:
                return static_cast<char>(0x80 + pick(0x80));  // beyond ASCII
            default:
                return static_cast<char>(0x20 + pick(0x5F));  // printable
        }
    };

    int differing_from_raw = 0;  // chunks whose match needs the escapes' digits
    for (int round = 0; round < 20000; ++round) {
        std::string chunk;
        const std::size_t pieces = 1 + pick(12);
        for (std::size_t p = 0; p < pieces; ++p) {
            if (pick(3) == 0) {
                const std::string& entry = entries[pick(entries.size())];
                chunk += entry.substr(pick(3));
            } else {
                for (std::size_t n = 1 + pick(4); n > 0; --n) chunk += random_byte();
            }
        }
        if (round % 100 == 0) chunk.append(8192 - std::min<std::size_t>(chunk.size(), 8192), 'z');
        const auto expected = plain_display_text_search(chunk);
        ASSERT_EQ(recorder_entry_time(chunk), expected) << platform::literal::bytes_literal(chunk);

        std::string date, hour;
        static const RE2 raw(re2::StringPiece(logixsweb::IXSInterface::DT_PATTERN.data(),
                                              logixsweb::IXSInterface::DT_PATTERN.size()),
                             RE2::Latin1);
        const bool raw_found = RE2::PartialMatch(chunk, raw, &date, &hour);
        if (expected && (!raw_found || date + " " + hour + ":00" != *expected))
            ++differing_from_raw;
    }
    // The random chunks do reach the cases where the display text's escapes make the result.
    EXPECT_GT(differing_from_raw, 0);
}

}  // namespace
