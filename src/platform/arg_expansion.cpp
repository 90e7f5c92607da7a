/*
 * Expands command-line arguments the way a shell would before the program sees them.
 * expand_arguments runs each argument through expand_user ("~" and "~name"), then expand_variables
 * (%NAME%, ${NAME}, $NAME), then glob. The sorted, de-duplicated matches replace the argument;
 * when nothing matches, the expanded text stays. Home, variable and working-folder lookups come
 * from a Context, which system_context fills from the process environment and, on POSIX, the user
 * database. Globbing splits a pattern into its folder and last component, globs wildcard folders
 * first, and matches each component with tokens built by compile and checked by match_tokens.
 */
#include "platform/arg_expansion.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <system_error>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

#include "platform/utf8.h"

namespace platform::arg_expansion {
namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
// On Windows both slashes separate components, and join inserts a backslash.
constexpr std::string_view SEPARATORS = "/\\";
constexpr char SEPARATOR = '\\';
#else
constexpr std::string_view SEPARATORS = "/";
constexpr char SEPARATOR = '/';
#endif

bool is_separator(char c) {
    return SEPARATORS.find(c) != std::string_view::npos;
}

std::optional<std::string> get_env(const std::string& name) {
    // An empty name is answered without asking the environment, so "${}" stays as written.
    if (name.empty()) return std::nullopt;
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> user_home(const std::string& user) {
#ifdef _WIN32
    // USERPROFILE comes first, else HOMEDRIVE + HOMEPATH with a missing drive taken as empty;
    // without HOMEPATH there is no home.
    std::optional<std::string> home = get_env("USERPROFILE");
    if (!home) {
        auto drive = get_env("HOMEDRIVE");
        auto path = get_env("HOMEPATH");
        if (!path) return std::nullopt;
        home = drive.value_or("") + *path;
    }
    if (user.empty()) return home;
    // Windows keeps no user database to ask; other users' folders are the current one's
    // siblings.
    fs::path own(*home);
    // With home "C:\Users\me", "~me" keeps that home and "~other" gives "C:\Users\other", whether
    // or not such a folder exists.
    if (own.filename().string() == user) return home;
    return (own.parent_path() / user).string();
#else
    if (user.empty()) {
        // HOME wins over the password database, even when the two differ.
        if (auto home = get_env("HOME")) return home;
        if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir) {
            return std::string(entry->pw_dir);
        }
        return std::nullopt;
    }
    const passwd* entry = ::getpwnam(user.c_str());
    // A user unknown to getpwnam gives no home, and expand_user then leaves the argument as typed.
    if (entry == nullptr || entry->pw_dir == nullptr) return std::nullopt;
    return std::string(entry->pw_dir);
#endif
}

// These are the characters of a bare $NAME; "-" is among them, so "$A-B" looks up "A-B".
bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// On Windows only ASCII A to Z fold to lower case, so matching ignores case for those letters
// alone; elsewhere matching is exact.
char32_t fold(char32_t c) {
#ifdef _WIN32
    if (c >= 'A' && c <= 'Z') return c - 'A' + 'a';
#endif
    return c;
}

// One element of a compiled pattern; literal is read only for LITERAL, and negated and ranges only
// for SET.
struct Token {
    enum Kind { LITERAL, ANY, STAR, SET };

    explicit Token(Kind k, char32_t c = 0) : kind(k), literal(c) {}

    Kind kind;
    char32_t literal;
    bool negated = false;
    std::vector<std::pair<char32_t, char32_t>> ranges;  // inclusive; an empty range never matches

    bool matches(char32_t c) const {
        switch (kind) {
            case LITERAL:
                return fold(c) == fold(literal);
            case ANY:
                return true;
            // match_tokens handles STAR itself before calling matches, so this case is not reached
            // from there.
            case STAR:
                return true;
            case SET: {
                bool in = std::any_of(ranges.begin(), ranges.end(), [c](const auto& r) {
                    // Both the character and its folded form are tried, so on Windows "[a-z]" also
                    // takes "Q".
                    return (r.first <= c && c <= r.second) ||
                           (r.first <= fold(c) && fold(c) <= r.second);
                });
                return in != negated;
            }
        }
        return false;
    }
};

std::vector<Token> compile(const std::u32string& pattern) {
    std::vector<Token> tokens;
    const std::size_t n = pattern.size();
    std::size_t i = 0;
    while (i < n) {
        const char32_t c = pattern[i++];
        if (c == U'*') {
            // A run of stars collapses into one: "a**b" compiles to a, STAR, b.
            if (tokens.empty() || tokens.back().kind != Token::STAR)
                tokens.emplace_back(Token::STAR);
        } else if (c == U'?') {
            tokens.emplace_back(Token::ANY);
        } else if (c == U'[') {
            std::size_t j = i;
            if (j < n && pattern[j] == U'!') ++j;
            // A "]" right after "[" or "[!" is a member, not the end: "[]a]" holds "]" and "a".
            if (j < n && pattern[j] == U']') ++j;
            while (j < n && pattern[j] != U']') ++j;
            // With no closing "]", the "[" becomes a literal and scanning resumes after it, so
            // "[ab" matches its three characters as written.
            if (j >= n) {
                tokens.emplace_back(Token::LITERAL, U'[');
                continue;
            }
            Token set(Token::SET);
            std::size_t k = i;
            if (pattern[k] == U'!') {
                set.negated = true;
                ++k;
            }
            // The first character is never a range's dash; "a-" at the end is two literals.
            while (k < j) {
                // k + 2 < j needs a last character before the closing "]": "[a-c]" is the range
                // a..c, while "[a-]" is "a" and "-".
                if (k + 2 < j && pattern[k + 1] == U'-') {
                    set.ranges.emplace_back(pattern[k], pattern[k + 2]);
                    k += 3;
                } else {
                    set.ranges.emplace_back(pattern[k], pattern[k]);
                    ++k;
                }
            }
            tokens.push_back(std::move(set));
            i = j + 1;
        } else {
            tokens.emplace_back(Token::LITERAL, c);
        }
    }
    return tokens;
}

bool match_tokens(const std::u32string& name, const std::vector<Token>& tokens) {
    // Greedy match with one back-tracking point: the latest star.
    std::size_t n = 0, t = 0;
    std::size_t star = std::string::npos, star_n = 0;
    // Trace of "abcbd" against a*bd: "a" matches and the star is noted at name position 1. "b"
    // matches, then "d" fails on "c". Each back-track lets the star take one more character, until
    // "b" and "d" match the last two characters and the match succeeds.
    while (n < name.size()) {
        if (t < tokens.size() && tokens[t].kind == Token::STAR) {
            star = t++;
            star_n = n;
        } else if (t < tokens.size() && tokens[t].matches(name[n])) {
            ++t;
            ++n;
        } else if (star != std::string::npos) {
            t = star + 1;
            n = ++star_n;
        } else {
            return false;
        }
    }
    while (t < tokens.size() && tokens[t].kind == Token::STAR) ++t;
    return t == tokens.size();
}

bool is_hidden(const std::string& name) {
    return !name.empty() && name.front() == '.';
}

std::string join(const std::string& dir, const std::string& name) {
    // An empty folder gives the bare name, and a folder that already ends in a separator gets no
    // second one.
    if (dir.empty()) return name;
    if (is_separator(dir.back())) return dir + name;
    return dir + SEPARATOR + name;
}

// The folder part without trailing separators (unless it is only separators)
// and the last component.
std::pair<std::string, std::string> split(const std::string& path) {
    // Trace: "a/b//c" is cut after the last separator into "a/b//" and "c", and then the trailing
    // separators go, giving ("a/b", "c"). "/x" keeps "/" as its folder, "abc" has folder "", and
    // "dir/" gives ("dir", "").
    std::size_t cut = 0;
    for (std::size_t i = path.size(); i > 0; --i) {
        if (is_separator(path[i - 1])) {
            cut = i;
            break;
        }
    }
    std::string head = path.substr(0, cut);
    std::string tail = path.substr(cut);
    if (!head.empty() &&
        !std::all_of(head.begin(), head.end(), [](char c) { return is_separator(c); })) {
        while (is_separator(head.back())) head.pop_back();
    }
    return {head, tail};
}

// Walks the file system for one pattern; relative parts are resolved against _working_dir, but
// results are returned in the pattern's own form.
class Globber {
public:
    explicit Globber(fs::path working_dir) : _working_dir(std::move(working_dir)) {}

    std::vector<std::string> glob(const std::string& pattern, bool dironly) {
        auto [dirname, basename] = split(pattern);
        std::vector<std::string> out;
        // A pattern without wildcards is kept only if it exists; one ending in a separator must
        // name a folder.
        if (!has_magic(pattern)) {
            if (basename.empty() ? is_dir(dirname) : exists(pattern)) out.push_back(pattern);
            return out;
        }
        if (dirname.empty()) {
            return basename == "**" ? glob_recursive("", dironly) : glob_one("", basename, dironly);
        }
        std::vector<std::string> dirs;
        // Wildcards in the folder part are globbed first, with dironly set, and each matching
        // folder is then searched; the inequality check keeps the call from recurring on the same
        // text.
        if (dirname != pattern && has_magic(dirname)) {
            dirs = glob(dirname, true);
        } else {
            dirs.push_back(dirname);
        }
        for (const auto& dir : dirs) {
            std::vector<std::string> names;
            if (!has_magic(basename)) {
                if (basename.empty() ? is_dir(dir) : exists(join(dir, basename))) {
                    names.push_back(basename);
                }
            } else if (basename == "**") {
                names = glob_recursive(dir, dironly);
            } else {
                names = glob_one(dir, basename, dironly);
            }
            for (const auto& name : names) out.push_back(join(dir, name));
        }
        return out;
    }

private:
    fs::path resolve(const std::string& path) const {
        // An empty folder part means the working folder, or the process's current folder when none
        // was given.
        if (path.empty()) return _working_dir.empty() ? fs::path(".") : _working_dir;
        fs::path p(path);
        return p.is_absolute() || _working_dir.empty() ? p : _working_dir / p;
    }

    bool exists(const std::string& path) const {
        std::error_code ec;
        // symlink_status does not follow links, so a link whose target is gone still counts; an
        // error reads as absent.
        return fs::exists(fs::symlink_status(resolve(path), ec));
    }

    bool is_dir(const std::string& path) const {
        std::error_code ec;
        // Follows links, so a link to a folder counts as a folder.
        return fs::is_directory(resolve(path), ec);
    }

    // The entries of a folder (only folders when `dironly`); none when it cannot be read.
    std::vector<std::string> list(const std::string& dir, bool dironly) const {
        std::vector<std::string> names;
        std::error_code ec;
        fs::directory_iterator it(resolve(dir), ec);
        // A missing or unreadable folder yields no names.
        if (ec) return names;
        for (const auto& entry : it) {
            std::error_code type_ec;
            // is_directory follows links; an entry whose type cannot be read is treated as not a
            // folder.
            if (dironly && !entry.is_directory(type_ec)) continue;
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    std::vector<std::string> glob_one(const std::string& dir, const std::string& pattern,
                                      bool dironly) const {
        std::vector<Token> tokens = compile(utf8::decode(pattern));
        std::vector<std::string> out;
        for (auto& name : list(dir, dironly)) {
            // Dot-names match only a pattern that also begins with a dot: "*" skips ".git", and
            // ".*" matches it.
            if (is_hidden(name) && !is_hidden(pattern)) continue;
            if (match_tokens(utf8::decode(name), tokens)) out.push_back(std::move(name));
        }
        return out;
    }

    // "**": the folder itself (as "") and everything below it, hidden names excepted.
    std::vector<std::string> glob_recursive(const std::string& dir, bool dironly) const {
        std::vector<std::string> out;
        // The empty entry stands for the folder itself; with dir "" it is always present.
        if (dir.empty() || is_dir(dir)) out.emplace_back();
        walk(dir, "", dironly, out);
        return out;
    }

    void walk(const std::string& dir, const std::string& prefix, bool dironly,
              std::vector<std::string>& out) const {
        for (const auto& name : list(dir, dironly)) {
            // Hidden names are neither listed nor entered.
            if (is_hidden(name)) continue;
            const std::string relative = join(prefix, name);
            out.push_back(relative);
            const std::string path = join(dir, name);
            std::error_code ec;
            // A link to a folder is listed but not entered, so that a link loop cannot recur
            // without end.
            if (fs::is_directory(fs::symlink_status(resolve(path), ec))) {
                walk(path, relative, dironly, out);
            }
        }
    }

    fs::path _working_dir;
};

}  // namespace

Context system_context() {
    // Variables come from the process and homes from user_home; the working folder is empty, so
    // paths resolve against the current folder.
    return Context{get_env, user_home, {}};
}

std::string expand_user(const std::string& arg, const HomeLookup& home) {
    // Only a leading "~" is expanded; "a~b" stays as it is.
    if (arg.empty() || arg.front() != '~') return arg;
    std::size_t end = 1;
    while (end < arg.size() && !is_separator(arg[end])) ++end;
    // The text between "~" and the first separator names the user; "~" alone asks for the current
    // user's home.
    std::optional<std::string> folder = home(arg.substr(1, end - 1));
    if (!folder) return arg;
    std::string base = *folder;
    while (base.size() > 1 && is_separator(base.back())) base.pop_back();
    if (base.size() == 1 && is_separator(base.back()) && end < arg.size()) base.clear();
    return base + arg.substr(end);
}

std::string expand_variables(const std::string& arg, const EnvironmentLookup& environment) {
    // One left-to-right pass: substituted values are not scanned again, and a name with no value
    // is written back in its original form, so "%NOPE%" stays "%NOPE%".
    std::string out;
    const std::size_t n = arg.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = arg[i];
        if (c == '%') {
            if (i + 1 < n && arg[i + 1] == '%') {
                out += '%';
                i += 2;
                continue;
            }
            const std::size_t close = arg.find('%', i + 1);
            if (close == std::string::npos) {
                // An unclosed "%" copies the rest of the text unchanged; the same holds for an
                // unclosed "${" below.
                out.append(arg, i);
                break;
            }
            const std::string name = arg.substr(i + 1, close - i - 1);
            std::optional<std::string> value = environment(name);
            out += value ? *value : "%" + name + "%";
            i = close + 1;
        } else if (c == '$') {
            if (i + 1 < n && arg[i + 1] == '$') {
                out += '$';
                i += 2;
            } else if (i + 1 < n && arg[i + 1] == '{') {
                const std::size_t close = arg.find('}', i + 2);
                if (close == std::string::npos) {
                    out.append(arg, i);
                    break;
                }
                const std::string name = arg.substr(i + 2, close - i - 2);
                std::optional<std::string> value = environment(name);
                out += value ? *value : "${" + name + "}";
                i = close + 1;
            } else {
                std::size_t end = i + 1;
                while (end < n && is_name_char(arg[end])) ++end;
                const std::string name = arg.substr(i + 1, end - i - 1);
                // A "$" that no name character follows keeps the "$": "$/x" stays "$/x".
                std::optional<std::string> value = name.empty() ? std::nullopt : environment(name);
                out += value ? *value : "$" + name;
                i = end;
            }
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

bool has_magic(const std::string& text) {
    // Any "[" counts, even one that compile later treats as a literal.
    return text.find_first_of("*?[") != std::string::npos;
}

bool match_name(const std::string& name, const std::string& pattern) {
    // Matches the whole name; unlike glob, it gives hidden names no special rule.
    return match_tokens(utf8::decode(name), compile(utf8::decode(pattern)));
}

std::vector<std::string> glob(const std::string& pattern, const fs::path& working_dir) {
    std::vector<std::string> matches = Globber(working_dir).glob(pattern, false);
    // Results are sorted by byte value, and repeats are removed.
    std::sort(matches.begin(), matches.end());
    matches.erase(std::unique(matches.begin(), matches.end()), matches.end());
    return matches;
}

std::vector<std::string> expand_arguments(const std::vector<std::string>& args,
                                          const Context& context) {
    std::vector<std::string> out;
    for (const auto& arg : args) {
        // Home comes first, then variables: a variable whose value holds wildcards is globbed, but
        // a "~" produced by a variable is not expanded.
        std::string expanded =
            expand_variables(expand_user(arg, context.home), context.environment);
        std::vector<std::string> matches = glob(expanded, context.working_dir);
        // With no match, the expanded text stays as one argument, so "*.xyz" with no such files
        // reaches the program as "*.xyz".
        if (matches.empty()) {
            out.push_back(std::move(expanded));
        } else {
            out.insert(out.end(), matches.begin(), matches.end());
        }
    }
    return out;
}

}  // namespace platform::arg_expansion
