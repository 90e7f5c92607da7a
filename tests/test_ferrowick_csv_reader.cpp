#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "ferrowick/csv_reader.h"
#include "platform/literal.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

using ferrowick::csv::CSVReaderError;
using ferrowick::csv::FIELD_LIMIT;
using ferrowick::csv::Record;
using ferrowick::csv::RecordReader;
using platform::literal::text_literal;
using Table = std::vector<std::vector<std::string>>;

// The reader fills its buffer 64 KiB at a time; a line end may straddle two fills.
constexpr std::size_t BLOCK = 64 * 1024;

class CsvReader : public ::testing::Test {
protected:
    // Writes `bytes` as a list file and reads every record of it. Each file has a new name: ext4
    // flushes a file that is truncated and written again when it is closed, which made thousands
    // of rewrites of one file take seconds.
    Table read(const std::string& bytes) {
        const std::filesystem::path path = _dir / ("list-" + std::to_string(++_files) + ".csv");
        test_support::write_file(path, bytes);
        Table records;
        {
            RecordReader reader(path);
            Record record;
            while (reader.next(record)) records.push_back(record.cells());
        }
        std::filesystem::remove(path);
        return records;
    }

    // The text of the reader's error for `bytes`, or "" when the file is accepted.
    std::string error_of(const std::string& bytes) {
        try {
            read(bytes);
        } catch (const CSVReaderError& error) {
            return error.what();
        }
        return "";
    }

private:
    test_support::TempDir _dir;
    int _files = 0;
};

// --- Round trip of fully quoted tables -------------------------------------------------------

// What a writer that quotes every cell puts in the file.
std::string fully_quoted(const std::string& cell) {
    std::string text = "\"";
    for (const char c : cell) {
        if (c == '"') text += '"';
        text += c;
    }
    return text + '"';
}

// A line break inside a quoted cell reaches the cell as one LF, whatever its form in the file.
std::string as_read(const std::string& cell) {
    std::string text;
    for (std::size_t i = 0; i < cell.size(); ++i) {
        if (cell[i] == '\r') {
            if (i + 1 < cell.size() && cell[i + 1] == '\n') ++i;
            text += '\n';
        } else {
            text += cell[i];
        }
    }
    return text;
}

// A deterministic source of choices: mt19937's sequence is fixed by the standard, and the modulo
// (unlike the standard distributions) gives the same tables with every library.
class Choices {
public:
    explicit Choices(std::uint32_t seed) : _engine(seed) {}
    std::size_t below(std::size_t n) { return _engine() % n; }
    template <typename T>
    const T& pick(const std::vector<T>& items) {
        return items[below(items.size())];
    }

private:
    std::mt19937 _engine;
};

TEST_F(CsvReader, FullyQuotedTablesReadBackCellForCell) {
    const std::vector<std::string> pieces = {",",  "\"", "\"\"", "\r",  "\n",  "\r\n", " ",
                                             "\t", "a",  "Zz",   "x y", ",\"", "\"\r"};
    const std::vector<std::string> line_ends = {"\r\n", "\n", "\r"};
    Choices choose(20240611);
    for (int table_number = 0; table_number < 3000; ++table_number) {
        Table cells(1 + choose.below(6));
        for (auto& row : cells) {
            row.resize(1 + choose.below(5));
            for (auto& cell : row) {
                const std::size_t count = choose.below(7);  // 0: an empty cell
                for (std::size_t i = 0; i < count; ++i) cell += choose.pick(pieces);
            }
        }
        // One table in eight starts with a cell long enough to carry the rest of it across the
        // reader's first buffer fill, at a varying offset.
        if (choose.below(8) == 0) cells[0][0].insert(0, BLOCK - 1 - choose.below(24), 'p');

        std::string file;
        Table expected;
        for (std::size_t r = 0; r < cells.size(); ++r) {
            if (r > 0) file += choose.pick(line_ends);
            expected.emplace_back();
            for (std::size_t c = 0; c < cells[r].size(); ++c) {
                if (c > 0) file += ',';
                file += fully_quoted(cells[r][c]);
                expected.back().push_back(as_read(cells[r][c]));
            }
        }
        if (choose.below(2) == 0) file += choose.pick(line_ends);

        ASSERT_EQ(read(file), expected)
            << "table " << table_number << ": " << text_literal(file.substr(0, 300));
    }
}

// --- What the round trip cannot reach --------------------------------------------------------

TEST_F(CsvReader, ReadsCellsAsWritten) {
    const std::string filler(BLOCK - 1, 'f');
    const struct {
        const char* what;
        std::string file;
        Table expected;
    } cases[] = {
        {"empty file", "", {}},
        {"blanks are kept", " a , b ,\tc\t", {{" a ", " b ", "\tc\t"}}},
        {"a line of blanks is a record", "  \n", {{"  "}}},
        {"a quote inside an unquoted cell is ordinary",
         "a\"b,c\",d\"\"",
         {{"a\"b", "c\"", "d\"\""}}},
        {"a blank before a quote makes it ordinary", " \"x,y\"", {{" \"x", "y\""}}},
        {"an empty line is a record of no cells", "a\n\r\n\rb\n", {{"a"}, {}, {}, {"b"}}},
        {"the last line needs no line end", "a,b\r\nc", {{"a", "b"}, {"c"}}},
        {"a trailing comma ends an empty cell", "a,\n,\n\"\",", {{"a", ""}, {"", ""}, {"", ""}}},
        {"a quoted cell then the end of the file", "\"a\"\"\"", {{"a\""}}},
        {"CR LF across a buffer fill", filler + "\r\nb", {{filler}, {"b"}}},
        {"lone CR before a buffer fill", filler + "\rb\n", {{filler}, {"b"}}},
        {"lone CR that ends the file on a fill", filler + "\r", {{filler}}},
        {"CR LF across a fill in a quoted cell",
         "\"" + filler.substr(1) + "\r\nq\",r",
         {{filler.substr(1) + "\nq", "r"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(read(c.file), c.expected) << c.what;
}

TEST_F(CsvReader, RejectedInputNamesItsLine) {
    const std::string filler(BLOCK - 1, 'f');
    const struct {
        const char* what;
        std::string file;
        std::string line;
    } cases[] = {
        {"quoted cell never closed (its opening line)", "a\n\"b\nc,d\n", "line 2: "},
        {"quoted cell closed by the end of a line only", "a,\"b\n", "line 1: "},
        {"character after a closing quote", "a\nb,\"c\"d\n", "line 2: "},
        {"blank after a closing quote", "\"c\" ,d", "line 1: "},
        {"character after a quote that closes a later line", "\"a\r\nb\"c", "line 2: "},
        {"NUL in an unquoted cell", std::string("a\nb\0c\n", 6), "line 2: "},
        {"NUL in a quoted cell", std::string("\"a\n\0\"", 5), "line 2: "},
        {"NUL alone on a line", std::string("a\r\0", 3), "line 2: "},
        {"cell over the limit", "a\n" + std::string(FIELD_LIMIT + 1, 'x'), "line 2: "},
        {"line after a CR LF across a buffer fill", filler + "\r\n\"x\"y", "line 2: "},
    };
    for (const auto& c : cases) {
        EXPECT_THAT(error_of(c.file), ::testing::StartsWith(c.line)) << c.what;
    }
}

// A doubled quote and a CR LF inside quotes count as one character each, as the cell holds them.
TEST_F(CsvReader, CellLimitCountsTheCellsCharacters) {
    for (const std::size_t length : {FIELD_LIMIT, FIELD_LIMIT + 1}) {
        const std::string plain(length, 'x');
        const std::string with_quote_and_break = std::string(length - 2, 'x') + "\"\r\n";
        for (const std::string& file : {plain + ",b", fully_quoted(with_quote_and_break) + ",b"}) {
            SCOPED_TRACE(text_literal(file.substr(0, 3)) + " cell of " + std::to_string(length));
            if (length == FIELD_LIMIT) {
                const Table records = read(file);
                ASSERT_EQ(records.size(), 1u);
                EXPECT_EQ(records[0][0].size(), length);
            } else {
                EXPECT_THAT(error_of(file), ::testing::StartsWith("line 1: "));
            }
        }
    }
}

}  // namespace
