/*
 * Lays out help screens. Text is split into lines and into runs of white space and non-space, then
 * greedily filled to a width with separate first and later indents, optionally paragraph by
 * paragraph. Stored help texts lose their common indentation. A short help is cut to its first
 * sentence, or to a limit with "...". Suggestions are ranked by a block-matching similarity ratio.
 * HelpFormatter appends each piece to one buffer, and its write methods indent by the current
 * depth, which callers raise with indent() and lower with dedent() in pairs. Widths count code
 * points, not bytes.
 */
#include "ferrowick/cli/help_formatter.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "platform/utf8.h"

namespace ferrowick::cli {
namespace {

// Only ASCII white space: every byte of a multi-byte UTF-8 character is 0x80 or above, so
// splitting on these bytes never cuts a character apart.
constexpr std::string_view WHITESPACE = "\t\n\v\f\r ";

bool is_space(char c) {
    return WHITESPACE.find(c) != std::string_view::npos;
}

bool is_blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return is_space(c); });
}

using platform::utf8::length;

// The byte offset of character `n` (the end when the text is shorter).
std::size_t offset_of(std::string_view text, std::size_t n) {
    // Advances one encoded character at a time, so for "héllo" and n = 2 the result is 3 (1 byte
    // for h, 2 for é); the offset never passes the text's end.
    std::size_t offset = 0;
    for (std::size_t seen = 0; seen < n && offset < text.size(); ++seen)
        offset += platform::utf8::sequence_length(text.substr(offset));
    return offset;
}

std::string_view lstrip(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && is_space(text[i])) ++i;
    return text.substr(i);
}

// Empty text gives no lines, and a final newline adds no empty line: "a\n\nb\n" gives "a", "" and
// "b". The empty entries mark paragraph breaks for wrap_text.
std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            if (start < text.size()) lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Runs of white space and runs of everything else, in order.
std::vector<std::string> split_chunks(std::string_view text) {
    // For example "ab  c" gives "ab", "  " and "c"; the runs joined back together restore the text
    // exactly.
    std::vector<std::string> chunks;
    std::size_t i = 0;
    while (i < text.size()) {
        const bool space = is_space(text[i]);
        std::size_t j = i;
        while (j < text.size() && is_space(text[j]) == space) ++j;
        chunks.emplace_back(text.substr(i, j - i));
        i = j;
    }
    return chunks;
}

// Greedy filling: white space at the start of a later line and at the end of any line is
// dropped; a word longer than a whole line is cut.
std::vector<std::string> fill_lines(std::string_view text, int width, std::string_view initial,
                                    std::string_view subsequent) {
    std::vector<std::string> chunks = split_chunks(text);
    // Reversed so the next chunk is always at the back and can be popped without shifting the
    // rest.
    std::reverse(chunks.begin(), chunks.end());
    std::vector<std::string> lines;
    while (!chunks.empty()) {
        std::vector<std::string> line;
        long current = 0;
        const std::string_view indent = lines.empty() ? initial : subsequent;
        // Characters left on the line after the indent; this is negative when the indent alone is
        // wider than the width.
        const long room = static_cast<long>(width) - static_cast<long>(length(indent));
        // Only later lines drop a leading blank run; the first line keeps the text's own leading
        // white space.
        if (!lines.empty() && is_blank(chunks.back())) chunks.pop_back();
        while (!chunks.empty()) {
            const long size = static_cast<long>(length(chunks.back()));
            // A chunk that does not fit ends the line. It is tried again on a fresh line, where it
            // is cut only if it exceeds the whole room.
            if (current + size > room) break;
            line.push_back(std::move(chunks.back()));
            chunks.pop_back();
            current += size;
        }
        // A word longer than a whole line is cut to the room left; on a line that is already
        // full it starts the next line instead (a line without any room still takes one
        // character, so that the filling goes on).
        const long space_left = room < 1 ? 1 : room - current;
        // With width 10 and no indents, "abc defghijklmno" first takes "abc" and " " (4
        // characters). The 12-character word exceeds the room of 10, so its first 6 characters
        // finish the line, giving "abc defghi" and then "jklmno".
        if (!chunks.empty() && static_cast<long>(length(chunks.back())) > room && space_left > 0) {
            std::string& word = chunks.back();
            const std::size_t cut = offset_of(word, static_cast<std::size_t>(space_left));
            line.push_back(word.substr(0, cut));
            word.erase(0, cut);
            if (word.empty()) chunks.pop_back();
        }
        // A trailing blank run is dropped so no line ends in white space; a line left empty is not
        // emitted, though its chunks have still been consumed.
        if (!line.empty() && is_blank(line.back())) line.pop_back();
        if (!line.empty()) {
            std::string out(indent);
            for (const auto& piece : line) out += piece;
            lines.push_back(std::move(out));
        }
    }
    return lines;
}

std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    for (auto& chunk : split_chunks(text)) {
        if (!is_blank(chunk)) words.push_back(std::move(chunk));
    }
    return words;
}

// The similarity of two texts as 2 * M / T, M being the characters in matching blocks found by
// repeatedly taking the longest common block (leftmost first) and recursing on either side.
// Long words (200+ characters) have their most frequent characters left out of block search,
// as the usual matcher does.
double similarity(const std::u32string& a, const std::u32string& b) {
    // Two empty texts are a perfect match, and returning here avoids dividing by zero below.
    if (a.empty() && b.empty()) return 1.0;
    // Each character of b maps to its positions in b in ascending order, which lets the block
    // search skip positions before blo and stop at the first one at or past bhi.
    std::map<char32_t, std::vector<std::size_t>> b2j;
    for (std::size_t j = 0; j < b.size(); ++j) b2j[b[j]].push_back(j);
    if (b.size() >= 200) {
        // For a 300-character b the limit is 4: a character appearing 5 or more times is dropped
        // from the index, so it joins a block only through the extension steps after the search.
        const std::size_t limit = b.size() / 100 + 1;
        for (auto it = b2j.begin(); it != b2j.end();) {
            it = it->second.size() > limit ? b2j.erase(it) : std::next(it);
        }
    }
    auto longest = [&](std::size_t alo, std::size_t ahi, std::size_t blo, std::size_t bhi) {
        std::size_t besti = alo, bestj = blo, bestsize = 0;
        // j2len[j] is the length of the common run ending at a[i - 1] and b[j]; each row is built
        // from the previous one, so only one row is kept.
        std::map<std::size_t, std::size_t> j2len;
        for (std::size_t i = alo; i < ahi; ++i) {
            std::map<std::size_t, std::size_t> next;
            auto found = b2j.find(a[i]);
            if (found != b2j.end()) {
                for (std::size_t j : found->second) {
                    if (j < blo) continue;
                    if (j >= bhi) break;
                    auto prev = j > 0 ? j2len.find(j - 1) : j2len.end();
                    const std::size_t k = (prev == j2len.end() ? 0 : prev->second) + 1;
                    next[j] = k;
                    // Strictly greater keeps the block that starts earliest in a, then in b, among
                    // equally long ones.
                    if (k > bestsize) {
                        besti = i - k + 1;
                        bestj = j - k + 1;
                        bestsize = k;
                    }
                }
            }
            j2len = std::move(next);
        }
        // Grows the block over equal characters on either side, including those the index dropped
        // as too frequent.
        while (besti > alo && bestj > blo && a[besti - 1] == b[bestj - 1]) {
            --besti;
            --bestj;
            ++bestsize;
        }
        while (besti + bestsize < ahi && bestj + bestsize < bhi &&
               a[besti + bestsize] == b[bestj + bestsize]) {
            ++bestsize;
        }
        return std::tuple{besti, bestj, bestsize};
    };
    std::size_t matches = 0;
    // A stack of ranges: each found block splits its ranges into a left and a right part, each
    // searched only when both sides are non-empty. For a = "abcd" and b = "bcda" the first block
    // is "bcd" (k = 3) and no part remains, so the ratio is 2 * 3 / 8 = 0.75.
    std::vector<std::tuple<std::size_t, std::size_t, std::size_t, std::size_t>> queue{
        {0, a.size(), 0, b.size()}};
    while (!queue.empty()) {
        auto [alo, ahi, blo, bhi] = queue.back();
        queue.pop_back();
        auto [i, j, k] = longest(alo, ahi, blo, bhi);
        if (k == 0) continue;
        matches += k;
        if (alo < i && blo < j) queue.emplace_back(alo, i, blo, j);
        if (i + k < ahi && j + k < bhi) queue.emplace_back(i + k, ahi, j + k, bhi);
    }
    return 2.0 * static_cast<double>(matches) / static_cast<double>(a.size() + b.size());
}

}  // namespace

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

// For 120 columns the width is 78, for 60 it is 58, and for 40 it is 50, which is wider than the
// terminal.
int help_width(int terminal_columns) {
    return std::max(std::min(terminal_columns, 80) - 2, 50);
}

// Unlike split_lines, here a final newline leaves an empty last line, and empty text still gives
// one empty line, so lines[0] always exists.
std::string clean_doc(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        lines.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    // The margin is the least leading white space over the non-blank lines after the first; blank
    // lines do not count. "Summary\n    more\n      deeper" has margin 4 and becomes
    // "Summary\nmore\n  deeper".
    std::size_t margin = std::string::npos;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::size_t content = lstrip(lines[i]).size();
        if (content > 0) margin = std::min(margin, lines[i].size() - content);
    }
    lines[0] = std::string(lstrip(lines[0]));
    if (margin != std::string::npos) {
        for (std::size_t i = 1; i < lines.size(); ++i) {
            // A line no longer than the margin can only be white space here; it becomes empty so
            // the trimming below can drop it.
            lines[i] = lines[i].size() > margin ? lines[i].substr(margin) : std::string();
        }
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    // With trailing empty lines gone, leading ones are removed up to the first non-empty line.
    auto first = std::find_if(lines.begin(), lines.end(), [](const auto& l) { return !l.empty(); });
    lines.erase(lines.begin(), first);
    return join(lines, "\n");
}

std::string wrap_text(std::string_view text, int width, std::string_view initial_indent,
                      std::string_view subsequent_indent, bool preserve_paragraphs) {
    // Without paragraphs, newlines are just white space, so the whole text is filled as one run.
    if (!preserve_paragraphs) {
        return join(fill_lines(text, width, initial_indent, subsequent_indent), "\n");
    }
    // Each paragraph: its lines joined by blanks, indented as its first line is.
    std::vector<std::pair<std::size_t, std::string>> paragraphs;
    std::vector<std::string> buffer;
    // The indentation of the current paragraph's first line, in characters; have_indent stays
    // false until a paragraph's first line is seen.
    std::size_t indent = 0;
    bool have_indent = false;
    auto flush = [&] {
        if (buffer.empty()) return;
        paragraphs.emplace_back(have_indent ? indent : 0, join(buffer, " "));
        buffer.clear();
    };
    for (const auto& line : split_lines(text)) {
        // Only a truly empty line ends a paragraph; a line of spaces stays part of it.
        if (line.empty()) {
            flush();
            have_indent = false;
            continue;
        }
        if (!have_indent) {
            const std::string_view stripped = lstrip(line);
            indent = length(line) - length(stripped);
            have_indent = true;
            buffer.emplace_back(stripped);
        } else {
            // Later lines keep their leading white space. Inside a filled line it stays as one
            // chunk, and it is dropped only where it would start a line.
            buffer.push_back(line);
        }
    }
    flush();
    std::vector<std::string> rendered;
    for (const auto& [extra, paragraph] : paragraphs) {
        // The paragraph's own indentation is added to both indents, so an indented paragraph stays
        // indented on every wrapped line.
        const std::string more(extra, ' ');
        rendered.push_back(join(fill_lines(paragraph, width, std::string(initial_indent) + more,
                                           std::string(subsequent_indent) + more),
                                "\n"));
    }
    // Paragraphs are joined with exactly one empty line between them, however many empty lines
    // separated them before.
    return join(rendered, "\n\n");
}

std::string short_help(std::string_view help, int limit) {
    const std::size_t paragraph_end = help.find("\n\n");
    // When there is no blank line (npos), the whole help counts as the first paragraph.
    std::vector<std::string> words = split_words(help.substr(0, paragraph_end));
    const auto sentence_end =
        std::find_if(words.begin(), words.end(), [](const auto& w) { return w.back() == '.'; });
    // Keeps the words up to and including the first one ending in "."; w.back() is safe because
    // words are never empty.
    if (sentence_end != words.end()) words.erase(sentence_end + 1, words.end());
    const long room = limit;
    std::string whole = join(words, " ");
    if (static_cast<long>(length(whole)) <= room) return whole;
    // Tries ever fewer leading words with "..." after them. For "Download all logs." and limit 12,
    // the whole is 18 characters, "Download all..." is 15, and "Download..." is 11, so the last is
    // returned. With no words left, "..." is returned even if it exceeds the limit.
    for (std::size_t count = words.size(); count-- > 0;) {
        std::string shortened =
            join(std::vector<std::string>(words.begin(), words.begin() + count), " ") + "...";
        if (static_cast<long>(length(shortened)) <= room || count == 0) return shortened;
    }
    return "...";
}

std::vector<std::string> close_matches(std::string_view word,
                                       const std::vector<std::string>& possibilities, std::size_t n,
                                       double cutoff) {
    const std::u32string b = platform::utf8::decode(word);
    std::vector<std::pair<double, std::string>> scored;
    for (const auto& possibility : possibilities) {
        // The candidate is a and the typed word is b, so frequent-character pruning applies to the
        // typed word when it has 200 or more characters.
        const double score = similarity(platform::utf8::decode(possibility), b);
        if (score >= cutoff) scored.emplace_back(score, possibility);
    }
    // Pairs compare score first, so the best matches come first; equal scores fall back to the
    // text, in reverse order.
    std::sort(scored.begin(), scored.end(), [](const auto& x, const auto& y) { return x > y; });
    if (scored.size() > n) scored.resize(n);
    std::vector<std::string> out;
    for (auto& [score, text] : scored) out.push_back(std::move(text));
    return out;
}

void HelpFormatter::write_usage(std::string_view prog, std::string_view args,
                                std::string_view prefix) {
    std::string usage_prefix;
    // A prefix shorter than the indentation is right-aligned to it.
    if (static_cast<int>(length(prefix)) < _indent) {
        usage_prefix.assign(static_cast<std::size_t>(_indent) - length(prefix), ' ');
    }
    usage_prefix.append(prefix).append(prog).append(" ");
    const int text_width = _width - _indent;
    // The arguments need at least 20 columns beside the prefix. With width 78, indentation 0 and
    // program "ferrowick", the prefix "Usage: ferrowick " is 17 characters and 78 >= 37, so the
    // arguments follow it and wrap under column 17.
    if (text_width >= static_cast<int>(length(usage_prefix)) + 20) {
        const std::string indent(length(usage_prefix), ' ');
        _buffer += wrap_text(args, text_width, usage_prefix, indent);
    } else {
        // The program name leaves too little room: the arguments go on the next line.
        _buffer += usage_prefix;
        _buffer += '\n';
        // The continuation indent is four beyond the larger of the prefix and the indentation, for
        // example 11 columns for "Usage: " at depth 0.
        const std::string indent(
            static_cast<std::size_t>(std::max(_indent, static_cast<int>(length(prefix))) + 4), ' ');
        _buffer += wrap_text(args, text_width, indent, indent);
    }
    _buffer += '\n';
}

void HelpFormatter::write_paragraph() {
    if (!_buffer.empty()) _buffer += '\n';
}

void HelpFormatter::write_text(std::string_view text) {
    const std::string indent(static_cast<std::size_t>(_indent), ' ');
    // Paragraphs are preserved, and the current indentation starts every line.
    _buffer += wrap_text(text, _width, indent, indent, true);
    _buffer += '\n';
}

void HelpFormatter::write_help_text(std::string_view stored) {
    const std::string text = clean_doc(stored);
    if (text.empty()) return;
    // An empty line comes first, then the text two columns deeper; dedent restores the depth so
    // later sections are unaffected.
    write_paragraph();
    indent();
    write_text(text);
    dedent();
}

void HelpFormatter::write_section(std::string_view heading,
                                  const std::vector<std::pair<std::string, std::string>>& rows) {
    write_paragraph();
    _buffer.append(static_cast<std::size_t>(_indent), ' ').append(heading).append(":\n");
    indent();
    write_dl(rows);
    dedent();
}

void HelpFormatter::write_dl(const std::vector<std::pair<std::string, std::string>>& rows) {
    constexpr std::size_t COLUMN_MAX = 30;
    constexpr std::size_t SPACING = 2;
    std::size_t widest = 0;
    for (const auto& row : rows) widest = std::max(widest, length(row.first));
    // The text column starts after the longest first entry, capped at 30 characters, plus 2
    // spaces. With "-h, --help" (10) and "--verbose" (9), text starts 12 columns past the
    // indentation. A 35-character entry exceeds the cap, so its text moves to the next line at
    // indent + 32.
    const std::size_t first_col = std::min(widest, COLUMN_MAX) + SPACING;
    const std::string indent(static_cast<std::size_t>(_indent), ' ');
    for (const auto& [first, second] : rows) {
        _buffer += indent + first;
        // A row without text is just its first entry.
        if (second.empty()) {
            _buffer += '\n';
            continue;
        }
        if (length(first) <= first_col - SPACING) {
            _buffer.append(first_col - length(first), ' ');
        } else {
            _buffer += '\n';
            _buffer.append(first_col + indent.size(), ' ');
        }
        // The text width is at least 10 columns, however narrow the formatter is.
        const int text_width = std::max(_width - static_cast<int>(first_col) - 2, 10);
        const std::vector<std::string> lines =
            split_lines(wrap_text(second, text_width, "", "", true));
        // Text of white space only wraps to no lines, so the row ends right after the padding.
        if (lines.empty()) {
            _buffer += '\n';
            continue;
        }
        _buffer += lines[0] + '\n';
        for (std::size_t i = 1; i < lines.size(); ++i) {
            _buffer.append(first_col + indent.size(), ' ').append(lines[i]).append("\n");
        }
    }
}

}  // namespace ferrowick::cli
