/*
 * Writes the program's messages to one output stream, adding ANSI style codes only when that
 * output is a terminal. current() returns the console set by the newest live ScopedConsole, or
 * else a standard-output console built on first use. Each guard saves the previous pointer and
 * puts it back when it ends, so nested guards must end in reverse order of creation.
 */
#include "platform/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <iostream>

namespace platform::console {
namespace {

std::string_view codes_of(Style style) {
    switch (style) {
        case Style::PLAIN:
            return "";
        case Style::RED_BOLD:
            return "\x1b[31m\x1b[1m";
        case Style::BRIGHT_RED_BOLD:
            return "\x1b[91m\x1b[1m";
        case Style::YELLOW:
            return "\x1b[33m";
        case Style::GREEN:
            return "\x1b[32m";
        case Style::CYAN_DIM:
            return "\x1b[36m\x1b[2m";
    }
    // Reached only for a value outside the enumerators, which is then written plain.
    return "";
}

constexpr std::string_view RESET = "\x1b[0m";

// Set only by ScopedConsole; null selects the standard-output console.
Console* g_current = nullptr;

}  // namespace

std::string styled(std::string_view text, Style style) {
    std::string_view codes = codes_of(style);
    // PLAIN has no codes, so no reset code is appended either.
    if (codes.empty()) return std::string(text);
    std::string out;
    out.reserve(codes.size() + text.size() + RESET.size());
    out.append(codes).append(text).append(RESET);
    return out;
}

void Console::write_line(std::string_view text, Style style) {
    if (_is_terminal) {
        _out << styled(text, style);
    } else {
        _out << text;
    }
    _out << '\n';
    _out.flush();
    // A line that cannot be written (its reader gone, say) is dropped; the next one is tried
    // on its own.
    _out.clear();
}

Console& current() {
    if (g_current != nullptr) return *g_current;
    // Decided once: whether standard output is a terminal does not change during a run.
    static Console standard_output(std::cout, stdout_is_terminal());
    return standard_output;
}

ScopedConsole::ScopedConsole(Console& console) : _previous(g_current) {
    g_current = &console;
}
ScopedConsole::~ScopedConsole() {
    g_current = _previous;
}

bool stdout_is_terminal() {
    return ::isatty(STDOUT_FILENO) == 1;
}

std::optional<int> stdout_terminal_width() {
    if (!stdout_is_terminal()) return std::nullopt;
    winsize size{};
    // A reported width of zero columns is treated as unknown, like a failed query.
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
    return static_cast<int>(size.ws_col);
}

}  // namespace platform::console
