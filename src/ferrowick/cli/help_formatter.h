#pragma once
// The layout of help screens and usage lines: help texts are cleaned of their stored
// indentation and re-wrapped paragraph by paragraph; option and command lists are two-column
// rows. Widths count characters (UTF-8 code points).

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ferrowick::cli {

// The parts joined with `separator` between them.
std::string join(const std::vector<std::string>& parts, std::string_view separator);

// The width help is wrapped to: the terminal's columns (80 when standard output is not a
// terminal), at most 80, less 2, and never below 50.
int help_width(int terminal_columns);

// A stored help text made presentable: the first line's leading blanks and the common
// indentation of the other lines removed, leading and trailing empty lines dropped.
std::string clean_doc(std::string_view text);

// `text` filled into lines of at most `width` characters, the first starting with
// `initial_indent` and the others with `subsequent_indent`. With `preserve_paragraphs`, each
// paragraph (separated by empty lines) is filled on its own, indented by its first line's
// indentation, and paragraphs are separated by one empty line.
std::string wrap_text(std::string_view text, int width, std::string_view initial_indent = "",
                      std::string_view subsequent_indent = "", bool preserve_paragraphs = false);

// The short help of a command for the command list: the first paragraph's words up to the
// first one ending with "."; when they do not fit within `limit` characters, the longest run
// of leading words that fits with "..." after it.
std::string short_help(std::string_view help, int limit);

// Up to `n` of `possibilities` that resemble `word` by at least `cutoff` (similarity ratio of
// matching characters), best first.
std::vector<std::string> close_matches(std::string_view word,
                                       const std::vector<std::string>& possibilities,
                                       std::size_t n = 3, double cutoff = 0.6);

// Builds a help screen piece by piece.
class HelpFormatter {
public:
    // Wraps to `width` columns.
    explicit HelpFormatter(int width) : _width(width) {}

    // "Usage: {prog} {args}", the arguments wrapped under themselves.
    void write_usage(std::string_view prog, std::string_view args,
                     std::string_view prefix = "Usage: ");
    // An empty line, unless nothing has been written yet.
    void write_paragraph();
    // A cleaned help text, re-wrapped and indented by the current indentation.
    void write_text(std::string_view text);
    // A help text as stored (see clean_doc), after an empty line and indented two columns; nothing
    // when it is empty.
    void write_help_text(std::string_view stored);
    // "{heading}:" followed by rows indented two columns deeper; see write_dl.
    void write_section(std::string_view heading,
                       const std::vector<std::pair<std::string, std::string>>& rows);
    // Two-column rows: the second column starts two spaces after the longest first entry
    // (counted at most 30); a longer entry puts its text on the next line.
    void write_dl(const std::vector<std::pair<std::string, std::string>>& rows);
    // Indents what follows by two more columns.
    void indent() { _indent += 2; }
    // Undoes one indent().
    void dedent() { _indent -= 2; }

    // The width text is wrapped to.
    int width() const { return _width; }
    // Everything written so far.
    const std::string& value() const { return _buffer; }

private:
    int _width;
    int _indent = 0;
    std::string _buffer;
};

}  // namespace ferrowick::cli
