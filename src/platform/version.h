#pragma once
// Version numbers in the common scheme of published packages ("1!2.0.1rc3.post1.dev2+local.7")
// and their order. Numbers are kept as digit strings, so a number of any length compares
// correctly.

#include <compare>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform::version {

// A text that is no version number.
class InvalidVersion : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// A parsed version number, in normal form: numbers without leading zeros, the pre-release
// letters "a", "b" or "rc", the local label in lower case with "." between its parts.
class Version {
public:
    enum class PreRelease { A, B, RC };

    // Parses `text`, ignoring the white space around it (every Unicode white-space character,
    // not only ASCII's); throws InvalidVersion when it is no version number.
    static Version parse(std::string_view text);

    // The version in its normal form ("1.0rc1.post2.dev0+ubuntu.1").
    std::string str() const;

    // Ordered by epoch, release, pre-, post- and development release, then local label.
    friend std::strong_ordering operator<=>(const Version& a, const Version& b);
    // Equal in that order (1.0 equals 1.0.0).
    friend bool operator==(const Version& a, const Version& b) {
        return (a <=> b) == std::strong_ordering::equal;
    }

private:
    struct Numbered {
        PreRelease letter;
        std::string number;
    };

    std::string _epoch = "0";
    std::vector<std::string> _release;
    std::optional<Numbered> _pre;
    std::optional<std::string> _post;
    std::optional<std::string> _dev;
    std::vector<std::string> _local;
};

}  // namespace platform::version
