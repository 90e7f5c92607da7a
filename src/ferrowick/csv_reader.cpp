/*
 * Turns a file into CSV records by pulling 64 KiB blocks into a buffer, translating CR LF and lone
 * CR to LF one byte at a time, and feeding a four-state machine that appends cell characters to
 * one shared text buffer and records where each cell ends. The buffer position, block length,
 * end-of-file flag and line counter live in the reader between calls to next, so records come out
 * strictly in file order from one pass. check_ascii scans the same file separately, block by
 * block, without parsing it.
 */
#include "ferrowick/csv_reader.h"

#include <fmt/format.h>

#include <cerrno>
#include <system_error>

#include "platform/interrupt.h"

namespace ferrowick::csv {

namespace {

// Both the reader's buffer and check_ascii's scan read blocks of this size; a read that returns
// fewer bytes is taken as the end of the file.
constexpr std::size_t BLOCK_SIZE = 64 * 1024;

std::ifstream open_for_reading(const std::filesystem::path& path) {
    // errno is cleared first so a value left by an earlier call is never reported; when the stream
    // sets none, the error falls back to EIO.
    errno = 0;
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) {
        const int error = errno != 0 ? errno : EIO;
        throw std::filesystem::filesystem_error("cannot open file for reading", path,
                                                std::error_code(error, std::generic_category()));
    }
    return file;
}

// Reads up to `size` bytes; throws when the read itself fails (not at the end of the file).
std::size_t read_block(std::ifstream& file, const std::filesystem::path& path, char* data,
                       std::size_t size) {
    // Checked once per block, so reading a large file can be interrupted between blocks but not
    // inside one.
    platform::throw_if_interrupted();
    errno = 0;
    file.read(data, static_cast<std::streamsize>(size));
    // Only bad() counts as failure: a short read at the end of the file sets eof and fail but not
    // bad, so it returns the short count instead of throwing.
    if (file.bad()) {
        throw std::filesystem::filesystem_error(
            "cannot read file", path,
            std::error_code(errno != 0 ? errno : EIO, std::generic_category()));
    }
    return static_cast<std::size_t>(file.gcount());
}

}  // namespace

std::string_view Record::operator[](std::size_t i) const noexcept {
    // Cell i runs from the previous cell's end (0 for the first) to its own; cells "ab", "" and
    // "c" give _text "abc" and _ends {2, 2, 3}, so cell 1 is substr(2, 0), empty. There is no
    // bounds check: i must be below size().
    const std::size_t begin = i == 0 ? 0 : _ends[i - 1];
    return std::string_view(_text).substr(begin, _ends[i] - begin);
}

std::vector<std::string> Record::cells() const {
    std::vector<std::string> result;
    result.reserve(size());
    for (std::size_t i = 0; i < size(); ++i) result.emplace_back((*this)[i]);
    return result;
}

void Record::clear() noexcept {
    _text.clear();
    _ends.clear();
}

RecordReader::RecordReader(const std::filesystem::path& path)
    : _path(path), _file(open_for_reading(path)), _buffer(BLOCK_SIZE) {}

int RecordReader::_byte() {
    // Refills only when the buffer is used up; once a short block has set _eof no further read is
    // made, and a block of zero bytes yields END at once.
    if (_pos == _len) {
        if (_eof) return END;
        _len = read_block(_file, _path, _buffer.data(), _buffer.size());
        _pos = 0;
        if (_len < _buffer.size()) _eof = true;
        if (_len == 0) return END;
    }
    return static_cast<unsigned char>(_buffer[_pos++]);
}

int RecordReader::_get() {
    int c = _byte();
    if (c == '\r') {
        // CR LF is one line end; so is a lone CR.
        if (_pos < _len || !_eof) {
            const int next = _byte();
            if (next != '\n' && next != END) --_pos;
        }
        c = '\n';
    }
    // Line ends inside quoted cells are counted too, so the numbers in error messages are file
    // lines, not record numbers.
    if (c == '\n') ++_line;
    return c;
}

void RecordReader::_fail(long long line, std::string_view what) const {
    throw CSVReaderError(fmt::format("line {}: {}", line, what));
}

bool RecordReader::next(Record& record) {
    record.clear();
    enum class State { CELL_START, PLAIN, QUOTED, QUOTE_IN_QUOTED };
    State state = State::CELL_START;
    std::size_t cell_length = 0;
    long long quote_line = 0;
    // Taken before _get, which bumps _line on a line end, so a line end is blamed on the line it
    // closes.
    long long line = _line;  // the line of the character in hand

    const auto end_cell = [&] {
        record._ends.push_back(record._text.size());
        cell_length = 0;
        state = State::CELL_START;
    };
    const auto add = [&](char c) {
        // Counts characters after unquoting, so a doubled quote inside a quoted cell counts as
        // one.
        if (++cell_length > FIELD_LIMIT) {
            _fail(line, fmt::format("field larger than field limit ({})", FIELD_LIMIT));
        }
        record._text.push_back(c);
    };

    for (bool first = true;; first = false) {
        line = _line;
        const int c = _get();
        if (c == END) {
            // END before any character means there is no record; END after at least one closes the
            // last cell, so a final line without a line end still gives a record, and "a," at the
            // end gives two cells.
            if (first) return false;
            if (state == State::QUOTED) {
                _fail(quote_line, "unexpected end of data: the quoted cell is never closed");
            }
            end_cell();
            return true;
        }
        // Checked before the state switch, so a NUL is rejected everywhere, inside quoted cells
        // too.
        if (c == '\0') _fail(line, "NUL byte in the file");
        const char ch = static_cast<char>(c);
        switch (state) {
            case State::CELL_START:
                if (ch == '\n') {
                    // An empty line is a record of no cells; after a comma, the empty last cell.
                    if (!record.empty()) end_cell();
                    return true;
                }
                if (ch == ',') {
                    end_cell();
                } else if (ch == '"') {
                    state = State::QUOTED;
                    quote_line = line;
                } else {
                    add(ch);
                    state = State::PLAIN;
                }
                break;
            case State::PLAIN:
                if (ch == '\n') {
                    end_cell();
                    return true;
                }
                if (ch == ',') {
                    end_cell();
                } else {
                    add(ch);
                }
                break;
            case State::QUOTED:
                if (ch == '"') {
                    state = State::QUOTE_IN_QUOTED;
                } else {
                    add(ch);
                }
                break;
            case State::QUOTE_IN_QUOTED:
                // After a quote inside a quoted cell, a second quote is an escaped quote and a
                // comma or line end closes the cell; anything else, as in "ab"c, is rejected.
                if (ch == '"') {
                    add('"');
                    state = State::QUOTED;
                } else if (ch == ',') {
                    end_cell();
                } else if (ch == '\n') {
                    end_cell();
                    return true;
                } else {
                    _fail(line, "',' or a line end expected after the closing '\"' of a cell");
                }
                break;
        }
    }
}

// Opens its own stream, independent of any RecordReader on the same path.
void check_ascii(const std::filesystem::path& path) {
    std::ifstream file = open_for_reading(path);
    std::vector<char> buffer(BLOCK_SIZE);
    std::size_t offset = 0;
    while (const std::size_t len = read_block(file, path, buffer.data(), buffer.size())) {
        for (std::size_t i = 0; i < len; ++i) {
            const auto byte = static_cast<unsigned char>(buffer[i]);
            if (byte > 0x7F) {
                throw CSVDecodeError(fmt::format(
                    "'ascii' codec can't decode byte 0x{:02x} in position {}: ordinal not in "
                    "range(128)",
                    byte, offset + i));
            }
        }
        // The offset carries across blocks, so the reported position is the byte's index in the
        // whole file: byte 5 of the second block reports 65541.
        offset += len;
        if (len < buffer.size()) break;
    }
}

}  // namespace ferrowick::csv
