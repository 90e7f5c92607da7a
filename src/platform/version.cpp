#include "platform/version.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>

#include "platform/ascii.h"
#include "platform/literal.h"
#include "platform/utf8.h"

namespace platform::version {
namespace {

// White space as Unicode counts it: ASCII's, the information separators U+001C..U+001F, and
// the line breaks and spaces beyond ASCII. A published version may come from any text editor.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

// `text` without the white space around it. A byte that belongs to no UTF-8 character is
// never white space, so it stays and makes the text no version.
std::string_view without_surrounding_space(std::string_view text) {
    const std::u32string chars = utf8::decode(text);
    const auto first = std::find_if_not(chars.begin(), chars.end(), is_white_space) - chars.begin();
    const auto last =
        std::find_if_not(chars.rbegin(), chars.rend(), is_white_space).base() - chars.begin();
    if (first >= last) return {};
    // From characters back to bytes: decode() takes one character per sequence_length().
    std::size_t begin = 0;
    std::size_t at = 0;
    for (std::ptrdiff_t i = 0; i < last; ++i) {
        if (i == first) begin = at;
        at += utf8::sequence_length(text.substr(at));
    }
    return text.substr(begin, at - begin);
}

// The scheme's grammar; the caller strips the surrounding white space first.
const RE2& version_pattern() {
    static const RE2 pattern(
        "(?i)v?"
        "(?:([0-9]+)!)?"                                               // epoch
        "([0-9]+(?:\\.[0-9]+)*)"                                       // release
        "(?:[-_.]?(alpha|a|beta|b|preview|pre|c|rc)[-_.]?([0-9]+)?)?"  // pre-release
        "(?:-([0-9]+)|[-_.]?(post|rev|r)[-_.]?([0-9]+)?)?"             // post-release
        "(?:[-_.]?(dev)[-_.]?([0-9]+)?)?"                              // development
        "(?:\\+([a-z0-9]+(?:[-_.][a-z0-9]+)*))?");                     // local label
    return pattern;
}

bool all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A number's digits without leading zeros ("0" for zero); an absent number counts as 0.
std::string number(std::string_view digits) {
    const auto first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? "0" : std::string(digits.substr(first));
}

// Two normal-form digit strings by their value: the longer is larger, else the first
// differing digit decides.
std::strong_ordering compare_numbers(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
}

Version::PreRelease pre_release(const std::string& word) {
    if (word == "a" || word == "alpha") return Version::PreRelease::A;
    if (word == "b" || word == "beta") return Version::PreRelease::B;
    return Version::PreRelease::RC;  // "rc", "c", "pre", "preview"
}

// The release without trailing zeros, so that 1.0 and 1.0.0 compare equal.
std::vector<std::string> significant(const std::vector<std::string>& release) {
    auto end = release.end();
    while (end != release.begin() && *(end - 1) == "0") --end;
    return {release.begin(), end};
}

template <class T, class Compare>
std::strong_ordering compare_sequences(const std::vector<T>& a, const std::vector<T>& b,
                                       Compare compare) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (const auto order = compare(a[i], b[i]); order != 0) return order;
    }
    return a.size() <=> b.size();
}

// A local label's part: letters sort before numbers, numbers by value, words by their text.
std::strong_ordering compare_local_parts(const std::string& a, const std::string& b) {
    const bool a_number = all_digits(a);
    const bool b_number = all_digits(b);
    if (a_number != b_number) return a_number <=> b_number;
    return a_number ? compare_numbers(a, b) : a.compare(b) <=> 0;
}

}  // namespace

Version Version::parse(std::string_view text) {
    const std::string_view core = without_surrounding_space(text);
    std::array<re2::StringPiece, 10> pieces;
    std::array<RE2::Arg, pieces.size()> args;
    std::array<const RE2::Arg*, pieces.size()> arg_pointers;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        args[i] = &pieces[i];
        arg_pointers[i] = &args[i];
    }
    if (!RE2::FullMatchN(re2::StringPiece(core.data(), core.size()), version_pattern(),
                         arg_pointers.data(), static_cast<int>(arg_pointers.size()))) {
        throw InvalidVersion("Invalid version: " + literal::text_literal(text));
    }
    std::array<std::string_view, pieces.size()> groups;
    for (std::size_t i = 0; i < pieces.size(); ++i)
        groups[i] = {pieces[i].data(), pieces[i].size()};
    const auto [epoch, release, pre_word, pre_number, post_implicit, post_word, post_number,
                dev_word, dev_number, local] = groups;

    Version version;
    if (!epoch.empty()) version._epoch = number(epoch);
    for (std::size_t at = 0; at <= release.size();) {
        const auto dot = std::min(release.find('.', at), release.size());
        version._release.push_back(number(release.substr(at, dot - at)));
        at = dot + 1;
    }
    if (!pre_word.empty()) {
        version._pre = Numbered{pre_release(ascii::lower(pre_word)), number(pre_number)};
    }
    if (!post_implicit.empty()) {
        version._post = number(post_implicit);
    } else if (!post_word.empty()) {
        version._post = number(post_number);
    }
    if (!dev_word.empty()) version._dev = number(dev_number);
    for (std::size_t at = 0; at < local.size();) {
        const auto separator = std::min(local.find_first_of("-_.", at), local.size());
        const auto part = ascii::lower(local.substr(at, separator - at));
        version._local.push_back(all_digits(part) ? number(part) : part);
        at = separator + 1;
    }
    return version;
}

std::string Version::str() const {
    std::string out;
    if (_epoch != "0") out += _epoch + "!";
    for (std::size_t i = 0; i < _release.size(); ++i) {
        if (i > 0) out += '.';
        out += _release[i];
    }
    if (_pre) {
        static constexpr std::array<std::string_view, 3> LETTERS = {"a", "b", "rc"};
        out += LETTERS[static_cast<std::size_t>(_pre->letter)];
        out += _pre->number;
    }
    if (_post) out += ".post" + *_post;
    if (_dev) out += ".dev" + *_dev;
    for (std::size_t i = 0; i < _local.size(); ++i) {
        out += i == 0 ? '+' : '.';
        out += _local[i];
    }
    return out;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
    if (const auto order = compare_numbers(a._epoch, b._epoch); order != 0) return order;
    if (const auto order =
            compare_sequences(significant(a._release), significant(b._release), compare_numbers);
        order != 0) {
        return order;
    }
    // Where a version stands among the variants of its release: a development release of the
    // release itself first, then the pre-releases, then the release and its post-releases.
    const auto pre_rank = [](const Version& v) {
        if (!v._pre && !v._post && v._dev) return 0;
        return v._pre ? 1 : 2;
    };
    if (const auto order = pre_rank(a) <=> pre_rank(b); order != 0) return order;
    if (a._pre && b._pre) {
        if (const auto order = a._pre->letter <=> b._pre->letter; order != 0) return order;
        if (const auto order = compare_numbers(a._pre->number, b._pre->number); order != 0) {
            return order;
        }
    }
    if (const auto order = a._post.has_value() <=> b._post.has_value(); order != 0) return order;
    if (a._post) {
        if (const auto order = compare_numbers(*a._post, *b._post); order != 0) return order;
    }
    // Without a development release a version comes after its development releases.
    if (const auto order = b._dev.has_value() <=> a._dev.has_value(); order != 0) return order;
    if (a._dev) {
        if (const auto order = compare_numbers(*a._dev, *b._dev); order != 0) return order;
    }
    return compare_sequences(a._local, b._local, compare_local_parts);
}

}  // namespace platform::version
