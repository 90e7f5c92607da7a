/*
 * Tests for the help text helpers. short_help keeps the first sentence of the first paragraph and,
 * when that is longer than the limit, keeps whole words plus "...". wrap_text fills lines to a
 * width with indents, clean_doc removes common indentation and surrounding blank lines, help_width
 * turns terminal columns into a help width, and close_matches suggests option names.
 */
#include <gtest/gtest.h>

#include "ferrowick/cli/help_formatter.h"

using namespace ferrowick::cli;

TEST(HelpFormatter, ShortHelp) {
    struct Case {
        std::string help;
        int limit;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"One sentence. And more.", 63, "One sentence."},
        {"\n    Indented first\n    paragraph ends here.\n\n    Second.", 80,
         "Indented first paragraph ends here."},
        {"No sentence end here", 80, "No sentence end here"},
        {"Words beyond the limit end.", 12, "Words..."},
        {"Exactly twelve.", 15, "Exactly twelve."},
        {"Toolongword here.", 5, "..."},
        {"", 10, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(short_help(c.help, c.limit), c.expected) << c.help;
}

TEST(HelpFormatter, WrappingAndWidth) {
    // A word longer than the width is split at the width, with no hyphen.
    EXPECT_EQ(wrap_text("abcdefghij xyz", 4), "abcd\nefgh\nij\nxyz");
    // A word too long for any line, after a line with no room left, starts the next line
    // instead of running one character past the width.
    EXPECT_EQ(wrap_text("aaaaaaaaa bbbbbbbbbbbbbbb", 10), "aaaaaaaaa\nbbbbbbbbbb\nbbbbb");
    // Paragraphs separated by an empty line are kept apart; inside one, line breaks are joined.
    // Width 7 leaves "d e f" one word per line at its 6-column indent.
    EXPECT_EQ(wrap_text("a b\nc\n\n    d e f", 7, "  ", "  ", true),
              "  a b c\n\n      d\n      e\n      f");
    EXPECT_EQ(clean_doc("\n    first\n      deeper\n    \n"), "first\n  deeper");
    // The width is the columns minus 2, bounded to 50..78: 60 gives 58, while 51 (49) and 10 are
    // raised to 50.
    EXPECT_EQ(help_width(200), 78);
    EXPECT_EQ(help_width(60), 58);
    EXPECT_EQ(help_width(51), 50);
    EXPECT_EQ(help_width(10), 50);
}

TEST(HelpFormatter, CloseMatches) {
    const std::vector<std::string> options = {"--username", "--password", "--help"};
    EXPECT_EQ(close_matches("--pass", options), std::vector<std::string>{"--password"});
    EXPECT_EQ(close_matches("--hlep", options), std::vector<std::string>{"--help"});
    EXPECT_TRUE(close_matches("--x", options).empty());
    // With four equally close options, at most three come back, in reverse of the list order.
    EXPECT_EQ(close_matches("--a", {"--ab", "--ac", "--ad", "--ae"}),
              (std::vector<std::string>{"--ae", "--ad", "--ac"}));
}
