/*
 * Tests the argument expansion helpers against fixed environment and home-folder lookups and
 * against real files in a temporary folder. Tilde expansion and variable expansion are first
 * checked as a two-stage chain, with the tilde stage's output fed to the variable stage. Name
 * matching is then checked on its own, then glob over a small folder tree. Last comes
 * expand_arguments, which takes a Context bundling both lookups and the base folder and applies
 * the stages to each argument.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "platform/arg_expansion.h"
#include "support/temp_dir.h"

namespace ae = platform::arg_expansion;

namespace {

// Known names give fixed values and others give nullopt, so an unset variable (left as written)
// differs from one set to empty text. The A-B entry lets the $A-B case show that a bare $ name may
// include a dash.
std::optional<std::string> fake_env(const std::string& name) {
    static const std::map<std::string, std::string> vars = {
        {"USER_PW", "s3cret"}, {"DIR", "/data"}, {"EMPTY", ""}, {"A-B", "dash"}};
    auto found = vars.find(name);
    if (found == vars.end()) return std::nullopt;
    return found->second;
}

// The empty name means the current user, and its home ends in a slash. The cases "~" giving
// /home/me and "~/logs/a.csv" giving /home/me/logs/a.csv show that the slash is neither kept alone
// nor doubled.
std::optional<std::string> fake_home(const std::string& user) {
    if (user.empty()) return std::string("/home/me/");
    if (user == "ann") return std::string("/home/ann");
    return std::nullopt;
}

// Parent folders are created first because ofstream does not create them; one byte is written so
// the file exists.
void touch(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

}  // namespace

TEST(ArgExpansion, UserAndVariables) {
    struct Case {
        std::string arg, expected;
    };
    // "%%" and "$$" give a single literal sign, an unset reference stays as written, and a
    // set-but-empty one vanishes, as in "%EMPTY%|" giving "|".
    const std::vector<Case> cases = {
        {"~", "/home/me"},          {"~/logs/a.csv", "/home/me/logs/a.csv"},
        {"~ann/x", "/home/ann/x"},  {"~nobody/x", "~nobody/x"},  // unknown user: unchanged
        {"a~/x", "a~/x"},                                        // only a leading tilde
        {"%USER_PW%", "s3cret"},    {"pre%USER_PW%post", "pres3cretpost"},
        {"%UNSET%", "%UNSET%"},     {"100%", "100%"},
        {"50%% off", "50% off"},    {"$USER_PW", "s3cret"},
        {"${USER_PW}x", "s3cretx"}, {"$USER_PW.x", "s3cret.x"},
        {"$A-B", "dash"},           {"$UNSET and ${UNSET}", "$UNSET and ${UNSET}"},
        {"${open", "${open"},       {"$", "$"},
        {"$$USER_PW", "$USER_PW"},  {"%EMPTY%|", "|"},
        {"$DIR/~", "/data/~"},
    };
    for (const auto& c : cases) {
        // User expansion runs before variable expansion, matching the order expand_arguments is
        // expected to use.
        EXPECT_EQ(ae::expand_variables(ae::expand_user(c.arg, fake_home), fake_env), c.expected)
            << c.arg;
    }
}

TEST(ArgExpansion, NameMatching) {
    struct Case {
        std::string name, pattern;
        bool matches;
    };
    // Matching is case-sensitive and "?" takes one whole character, even a non-ASCII one. "[!ab]"
    // negates, and a trailing "-" or a leading "]" inside brackets is literal. A reversed range
    // matches nothing, an unclosed "[" is literal, and "*" matches the empty name.
    const std::vector<Case> cases = {
        {"a.csv", "*.csv", true},  {"a.CSV", "*.csv", false}, {"a.csv.bak", "*.csv", false},
        {"ab", "a?", true},        {"a", "a?", false},        {"café", "caf?", true},
        {"b1", "[ab]1", true},     {"c1", "[ab]1", false},    {"c1", "[!ab]1", true},
        {"m", "[a-z]", true},      {"-", "[a-]", true},       {"]", "[]]", true},
        {"x", "[z-a]", false},     {"[x", "[x", true},        {"axxbxxc", "a*b*c", true},
        {"abc", "a*b*c*d", false}, {"", "*", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ae::match_name(c.name, c.pattern), c.matches) << c.name << " ~ " << c.pattern;
    }
}

TEST(ArgExpansion, GlobMatchesExistingPathsSortedAndKeepsTheFolderAsWritten) {
    test_support::TempDir dir;
    touch(dir / "b.csv");
    touch(dir / "a.csv");
    touch(dir / ".hidden.csv");
    touch(dir / "notes.txt");
    touch(dir / "sub/c.csv");
    touch(dir / "sub/deep/d.csv");
    touch(dir / "sub/.secret/e.csv");

    struct Case {
        std::string pattern;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"*.csv", {"a.csv", "b.csv"}},
        {".*.csv", {".hidden.csv"}},
        {"[a]*", {"a.csv"}},
        {"s*/*.csv", {"sub/c.csv"}},
        {"./sub/*", {"./sub/c.csv", "./sub/deep"}},
        {"**/*.csv", {"a.csv", "b.csv", "sub/c.csv", "sub/deep/d.csv"}},
        {"sub/**", {"sub/", "sub/c.csv", "sub/deep", "sub/deep/d.csv"}},
        {"*/", {"sub/"}},
        {"*.xlsx", {}},
        {"notes.txt", {"notes.txt"}},
        {"missing.txt", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ae::glob(c.pattern, dir.path()), c.expected) << c.pattern;
    }
    // With no base folder given, an absolute pattern yields absolute paths.
    const std::string absolute = (dir / "*.csv").string();
    EXPECT_EQ(ae::glob(absolute),
              (std::vector<std::string>{(dir / "a.csv").string(), (dir / "b.csv").string()}));
}

TEST(ArgExpansion, EveryArgumentExpandedInTurn) {
    test_support::TempDir dir;
    touch(dir / "one.csv");
    touch(dir / "two.csv");
    const ae::Context context{fake_env, fake_home, dir.path()};

    EXPECT_EQ(ae::expand_arguments({"file", "*.csv"}, context),
              (std::vector<std::string>{"file", "one.csv", "two.csv"}));
    // A glob with no match, a lone "[" and "p*ss" all stay as written rather than being dropped.
    EXPECT_EQ(ae::expand_arguments({"--password", "%USER_PW%", "*.txt", "[", "p*ss"}, context),
              (std::vector<std::string>{"--password", "s3cret", "*.txt", "[", "p*ss"}));
    // Variables expand before globbing: "o%EMPTY%ne.csv" becomes "one.csv", which names an
    // existing file.
    EXPECT_EQ(ae::expand_arguments({"o%EMPTY%ne.csv"}, context),
              (std::vector<std::string>{"one.csv"}));
}
