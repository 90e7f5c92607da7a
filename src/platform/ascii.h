#pragma once
// ASCII letter case, for texts whose case is defined on ASCII letters only (element and
// attribute names, header names, version words, file suffixes): other bytes stay as they are.

#include <string>
#include <string_view>

namespace platform::ascii {

// `c` lower-cased when it is an ASCII capital letter, else unchanged.
constexpr char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// `text` with its ASCII capital letters lower-cased.
inline std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lower(c);
    return out;
}

}  // namespace platform::ascii
