#pragma once
// The program's console: standard output with the few text styles the messages use. Styles are
// ANSI select-graphic-rendition codes, written only when the output is a terminal, so a
// redirected output (a file, a pipe) holds plain text.

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace platform::console {

// The styles of the program's messages; each is written as its codes before the text and the
// reset code after it.
enum class Style {
    PLAIN,            // no codes
    RED_BOLD,         // 31, 1
    BRIGHT_RED_BOLD,  // 91, 1
    YELLOW,           // 33
    GREEN,            // 32
    CYAN_DIM,         // 36, 2
};

// `text` wrapped in the codes of `style` and the reset code (unchanged for PLAIN).
std::string styled(std::string_view text, Style style);

// One output stream and whether it shows styles.
class Console {
public:
    // Writes to `out`; styles are written only when `is_terminal` is true.
    Console(std::ostream& out, bool is_terminal) : _out(out), _is_terminal(is_terminal) {}

    // Writes `text` in `style` (plain when not a terminal), a line break, and flushes.
    void write_line(std::string_view text, Style style = Style::PLAIN);
    // True when styles are written.
    bool is_terminal() const { return _is_terminal; }

private:
    std::ostream& _out;
    bool _is_terminal;
};

// The console the program's messages go to: standard output, unless a test replaced it.
Console& current();

// Replaces current() for the lifetime of the guard (tests capture the messages this way).
class ScopedConsole {
public:
    // Makes `console` the current console until the guard ends.
    explicit ScopedConsole(Console& console);
    ~ScopedConsole();
    ScopedConsole(const ScopedConsole&) = delete;
    ScopedConsole& operator=(const ScopedConsole&) = delete;

private:
    Console* _previous;
};

// True when standard output is a terminal.
bool stdout_is_terminal();

// The width in columns of the terminal that standard output shows in, or nothing when standard
// output is not a terminal or its size is unknown.
std::optional<int> stdout_terminal_width();

}  // namespace platform::console
