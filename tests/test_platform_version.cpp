/*
 * Tests Version::parse, which accepts an optional epoch "N!", dotted release numbers, pre-release,
 * post-release and development parts, and a local label after "+". Its str() prints the normal
 * form. Parametrized suites list spellings with the normal form each must print, and pairs whose
 * order must hold in both directions. Plain tests list texts that must throw InvalidVersion, pin
 * the error message, and fix which surrounding characters count as white space. Numbers may exceed
 * 64 bits and still compare by value.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/version.h"

namespace {

using platform::version::InvalidVersion;
using platform::version::Version;

// One accepted spelling and the text str() must print for it.
struct Spelling {
    std::string text;
    std::string normal;  // the version's normal form
};

class VersionSpelling : public ::testing::TestWithParam<Spelling> {};

TEST_P(VersionSpelling, ParsesToItsNormalForm) {
    // Streaming the input text makes a failure name the spelling that broke.
    EXPECT_EQ(Version::parse(GetParam().text).str(), GetParam().normal) << GetParam().text;
}

// Worked cases: "0!1.0" prints "1.0" because epoch 0 is dropped; "007.010" prints "7.10" because
// leading zeros go; "1.0a" prints "1.0a0" because a missing number is 0; "c", "pre" and "preview"
// all print as "rc"; and "-4" right after a release is "post4".
INSTANTIATE_TEST_SUITE_P(
    Scheme, VersionSpelling,
    ::testing::Values(
        Spelling{"1.0.0", "1.0.0"}, Spelling{"0", "0"}, Spelling{"v1.0", "1.0"},
        Spelling{"V2", "2"}, Spelling{" \t1.0.1\r\n", "1.0.1"}, Spelling{"1!2.0", "1!2.0"},
        Spelling{"0!1.0", "1.0"}, Spelling{"007.010", "7.10"},
        // pre-releases, their other names, separators and a missing number
        Spelling{"1.0a1", "1.0a1"}, Spelling{"1.0-alpha.1", "1.0a1"}, Spelling{"1.0a", "1.0a0"},
        Spelling{"1.0B2", "1.0b2"}, Spelling{"1.0_beta_2", "1.0b2"}, Spelling{"1.0c3", "1.0rc3"},
        Spelling{"1.0pre3", "1.0rc3"}, Spelling{"1.0.Preview3", "1.0rc3"},
        Spelling{"1.0RC", "1.0rc0"},
        // post-releases in all three forms
        Spelling{"1.0post1", "1.0.post1"}, Spelling{"1.0.post", "1.0.post0"},
        Spelling{"1.0-rev2", "1.0.post2"}, Spelling{"1.0_r_3", "1.0.post3"},
        Spelling{"1.0-4", "1.0.post4"}, Spelling{"1.0rc1-4", "1.0rc1.post4"},
        // development releases
        Spelling{"1.0dev", "1.0.dev0"}, Spelling{"1.0.DEV-5", "1.0.dev5"},
        Spelling{"1.0a1.post2.dev3", "1.0a1.post2.dev3"},
        // local labels: lower case, one separator, numbers without leading zeros
        Spelling{"1.0+Ubuntu-1_007", "1.0+ubuntu.1.7"}, Spelling{"v1!1.0RC1+X", "1!1.0rc1+x"},
        // numbers beyond every fixed-width integer
        Spelling{"123456789012345678901234567890.0001", "123456789012345678901234567890.1"}));

TEST(Version, RejectsTextsOutsideTheScheme) {
    // Each text breaks the scheme in its own way. Examples include a trailing "." or "-", an empty
    // label part, two pre-release parts, two post-release parts, a leading minus and a comma
    // separator.
    const std::vector<std::string> texts = {"",
                                            "   ",
                                            "v",
                                            "prose about a release",
                                            "1.",
                                            ".1",
                                            "1..0",
                                            "1.0-",
                                            "1.0+",
                                            "1.0+a..b",
                                            "1.0+a b",
                                            "1!",
                                            "!1.0",
                                            "1.0a1a2",
                                            "1.0 1.1",
                                            "vv1.0",
                                            "1.0.0-beta x",
                                            "-1.0",
                                            "1.0.post1.post2",
                                            "1.0.dev1.dev2",
                                            "\xd9\xa3",
                                            std::string("1.0\0", 4),
                                            "1,0"};
    for (const auto& text : texts) {
        EXPECT_THROW(Version::parse(text), InvalidVersion) << '"' << text << '"';
    }
}

// White space around the text is ignored as Unicode counts it, not only ASCII's.
TEST(Version, IgnoresEveryWhiteSpaceCharacterAroundTheText) {
    // These 29 characters must all be stripped, including ASCII 0x1c to 0x1f and Unicode spaces
    // above U+007F.
    const std::vector<std::string> spaces = {
        "\t",     "\n",     "\v",     "\f",     "\r",     " ",      "\x1c",   "\x1d",
        "\x1e",   "\x1f",   "\u0085", "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002",
        "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200a",
        "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"};
    // Every white-space character joined, used below on both sides at once and then alone.
    std::string all;
    for (const auto& space : spaces) {
        all += space;
        // PrintToString shows the character escaped, so an invisible one can be read in the
        // failure message.
        const auto shown = testing::PrintToString(space);
        EXPECT_EQ(Version::parse(space + "1.0.1").str(), "1.0.1") << shown;
        EXPECT_EQ(Version::parse("1.0.1" + space).str(), "1.0.1") << shown;
        // White space also goes around a text with a "v" prefix and a local label.
        EXPECT_EQ(Version::parse(space + "v1.0.1+local" + space).str(), "1.0.1+local") << shown;
    }
    EXPECT_EQ(Version::parse(all + "1.0rc1" + all).str(), "1.0rc1");
    // Once the white space is stripped nothing is left, so this fails like an empty text.
    EXPECT_THROW(Version::parse(all), InvalidVersion);
}

// Only white space goes: characters that merely look like it, white space inside the text and
// bytes that are no UTF-8 character stay and make the text no version.
TEST(Version, KeepsWhatIsNoWhiteSpaceAroundTheText) {
    const std::vector<std::string> texts = {
        // format and other invisible characters
        "\u200b1.0.1", "1.0.1\u200b", "\ufeff1.0.1", "1.0.1\ufeff", "\u180e1.0.1", "\u20601.0.1",
        // white space inside the text
        "1.0\u00a0.1", "1.0.1\u3000+local", "v\u20001.0",
        // the lone Latin-1 bytes of U+00A0 and U+0085, a cut-off U+3000, an overlong space
        std::string("\xa0") + "1.0.1", "1.0.1\x85", "1.0.1\xe3\x80",
        std::string("\xc0\xa0") + "1.0.1"};
    for (const auto& text : texts) {
        EXPECT_THROW(Version::parse(text), InvalidVersion) << testing::PrintToString(text);
    }
}

TEST(Version, NamesTheRejectedTextInItsMessage) {
    try {
        Version::parse("not a version");
        FAIL() << "no error";
    } catch (const InvalidVersion& error) {
        // The message quotes the text exactly as given, inside single quotes.
        EXPECT_STREQ(error.what(), "Invalid version: 'not a version'");
    }
}

// Two texts and whether they must compare equal rather than lower then higher.
struct Comparison {
    std::string lower;
    std::string higher;  // equal to `lower` when `equal` is set
    bool equal = false;
};

class VersionOrder : public ::testing::TestWithParam<Comparison> {};

// Each pair is checked in both directions so that < and > cannot disagree.
TEST_P(VersionOrder, ComparesBothWays) {
    const auto a = Version::parse(GetParam().lower);
    const auto b = Version::parse(GetParam().higher);
    if (GetParam().equal) {
        // Equal versions must also be neither greater than the other.
        EXPECT_TRUE(a == b && !(a > b) && !(b > a))
            << GetParam().lower << " = " << GetParam().higher;
    } else {
        EXPECT_TRUE(a < b && b > a && a != b) << GetParam().lower << " < " << GetParam().higher;
    }
}

// Builds an equal pair; the spellings may differ, as in "1.0.0" and "1.0".
Comparison same(std::string a, std::string b) {
    return {std::move(a), std::move(b), true};
}

INSTANTIATE_TEST_SUITE_P(
    Order, VersionOrder,
    ::testing::Values(
        // the program's own version against what the service may publish
        same("1.0.0", "1.0"), same("1.0.0", " v1.0.0\n"), Comparison{"1.0.0", "1.0.1"},
        Comparison{"0.9", "1.0.0"}, Comparison{"1.0.0", "1.0.1rc1"},
        Comparison{"1.0.0rc1", "1.0.0"}, Comparison{"1.9", "1.10"}, same("1", "1.0.0.0"),
        Comparison{"1.0.0", "1.0.0.1"},
        // epochs outrank the release
        Comparison{"2.0", "1!0.1"}, same("0!1.0", "1.0"), Comparison{"1!1.0", "2!0.1"},
        // the variants of one release, in order
        Comparison{"1.0.dev0", "1.0.dev1"}, Comparison{"1.0.dev9", "1.0.dev10"},
        Comparison{"1.0.dev10", "1.0a0.dev0"}, Comparison{"1.0a1.dev1", "1.0a1"},
        Comparison{"1.0a0", "1.0a1.dev1"}, Comparison{"1.0a1", "1.0a2"},
        Comparison{"1.0a9", "1.0b0"}, Comparison{"1.0b9", "1.0rc0"}, Comparison{"1.0rc9", "1.0"},
        Comparison{"1.0", "1.0.post0.dev0"}, Comparison{"1.0.post1.dev5", "1.0.post1"},
        Comparison{"1.0.post1", "1.0.post2"}, Comparison{"1.0.post99", "1.0.1.dev0"},
        Comparison{"1.0rc1", "1.0rc1.post1"}, Comparison{"1.0rc1.post1", "1.0"},
        // other spellings compare as their normal forms
        same("1.0a", "1.0a0"), same("1.0alpha1", "1.0a1"), same("1.0beta", "1.0b0"),
        same("1.0c1", "1.0rc1"), same("1.0pre1", "1.0rc1"), same("1.0preview1", "1.0RC1"),
        same("1.0-1", "1.0.post1"), same("1.0r1", "1.0post1"), same("1.0rev", "1.0.post0"),
        same("1.0-dev", "1.0.dev0"),
        // local labels: after the same version without one, words before numbers
        Comparison{"1.0", "1.0+local"}, Comparison{"1.0+local", "1.0.post0"},
        Comparison{"1.0+abc", "1.0+abd"}, Comparison{"1.0+zzz", "1.0+0"},
        Comparison{"1.0+9", "1.0+10"}, Comparison{"1.0+a", "1.0+a.0"},
        Comparison{"1.0+a.z", "1.0+a.1"}, same("1.0+ABC", "1.0+abc"), same("1.0+a-b", "1.0+a_b"),
        same("1.0+007", "1.0+7"),
        // numbers past 64 bits, compared as digit strings
        Comparison{"18446744073709551616", "99999999999999999999999"},
        Comparison{"99999999999999999999", "100000000000000000000"},
        Comparison{"1.0.123456789012345678901234567889", "1.0.123456789012345678901234567890"},
        same("1.0.00000000000000000000000000001", "1.0.1"),
        Comparison{"1!1", "99999999999999999999999!0"},
        Comparison{"1.0rc18446744073709551616", "1.0rc18446744073709551617"},
        Comparison{"1.0.post18446744073709551615", "1.0.post18446744073709551616"},
        Comparison{"1.0.dev99999999999999999999", "1.0.dev100000000000000000000"},
        Comparison{"1.0+18446744073709551616", "1.0+18446744073709551617"}));

}  // namespace
