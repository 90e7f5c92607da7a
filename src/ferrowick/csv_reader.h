#pragma once
// The reader of comma-separated text behind the CSV location list: records one at a time from a
// file, in the list's fixed format. Line ends are CR LF, LF or a lone CR; a cell is quoted only
// when its first character is a double quote, and may then hold commas, doubled double quotes
// and line breaks (each reaching the cell as one LF); nothing is trimmed.

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ferrowick::csv {

// The longest cell the reader accepts, in characters.
inline constexpr std::size_t FIELD_LIMIT = 131072;

// A record the reader rejects: faulty quoting, a NUL byte, a cell over FIELD_LIMIT. The text
// names the line.
class CSVReaderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A byte the file's encoding (ASCII) cannot decode.
class CSVDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One record: its cells kept in one buffer, so that a record of many cells costs no allocation
// per cell.
class Record {
public:
    // The number of cells; 0 for an empty line.
    std::size_t size() const noexcept { return _ends.size(); }
    bool empty() const noexcept { return _ends.empty(); }
    // Cell `i` (0-based), valid until the record is read into again.
    std::string_view operator[](std::size_t i) const noexcept;
    // The cells, in order, as texts.
    std::vector<std::string> cells() const;

private:
    friend class RecordReader;
    void clear() noexcept;

    std::string _text;
    std::vector<std::size_t> _ends;  // end of each cell in _text
};

// Reads a file's records in order. Opening the file is the caller's first call (`next`); the
// file is closed when the reader is destroyed.
class RecordReader {
public:
    // Opens `path` for reading; throws std::filesystem::filesystem_error when it cannot.
    explicit RecordReader(const std::filesystem::path& path);

    // Reads the next record into `record`: false at the end of the file. An empty line gives a
    // record of no cells. Throws CSVReaderError for a record it rejects; calls the interrupt
    // check between blocks of the file.
    bool next(Record& record);

private:
    int _get();   // the next byte with line ends translated to '\n', or END
    int _byte();  // the next raw byte, or END
    [[noreturn]] void _fail(long long line, std::string_view what) const;

    static constexpr int END = -1;

    std::filesystem::path _path;
    std::ifstream _file;
    std::vector<char> _buffer;
    std::size_t _pos = 0;
    std::size_t _len = 0;
    bool _eof = false;
    long long _line = 1;  // the line that the next character belongs to
};

// Reads the whole file at `path` once and throws CSVDecodeError at its first byte above 0x7F,
// naming the byte and its position; throws std::filesystem::filesystem_error when the file
// cannot be opened.
void check_ascii(const std::filesystem::path& path);

}  // namespace ferrowick::csv
