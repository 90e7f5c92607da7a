/*
 * Tests three input checks from ferrowick::validators. check_ipv4_address throws
 * std::invalid_argument on anything but four plain decimal parts. parse_whole_number reads lenient
 * integer text into a long long. validate_csv_file returns a normalized relative path or throws a
 * ferrowick error. The CSV tests run inside a temporary folder that the fixture fills with files,
 * a folder, a FIFO and symbolic links and makes the working directory, and each error test also
 * fixes the message text, including how the name is quoted.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <limits>
#include <stdexcept>
#include <string>

#include "ferrowick/exceptions.h"
#include "ferrowick/validators.h"
#include "platform/paths.h"
#include "support/error_text.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

using ferrowick::validators::check_ipv4_address;
using ferrowick::validators::parse_whole_number;
using ferrowick::validators::validate_csv_file;

TEST(Validators, Ipv4Verdicts) {
    // A lone zero is a valid part, and 255 is the top of each part's range.
    for (const char* ok : {"0.0.0.0", "127.0.0.1", "1.22.199.255", "255.255.255.255"}) {
        EXPECT_NO_THROW(check_ipv4_address(ok)) << ok;
    }
    // Rejected: wrong part counts, empty parts, leading zeros, values above 255, signs,
    // surrounding whitespace, digits outside ASCII, letters, a prefix length and hexadecimal.
    for (const char* bad : {"", "1.2.3", "1.2.3.4.", ".1.2.3", "1.2.3.04", "00.1.2.3", "1.2.3.256",
                            "1.2.3.1000", "1.2.3.-1", "1.2.3.+1", "1.2.3.4 ", "1.2.3.4\n",
                            "1.2.3.٤", "a.b.c.d", "1.2.3.4/32", "0x7f.0.0.1"}) {
        EXPECT_THROW(check_ipv4_address(bad), std::invalid_argument) << bad;
    }
}

TEST(Validators, WholeNumbers) {
    EXPECT_EQ(parse_whole_number("0"), 0);
    // Surrounding whitespace, a plus sign and leading zeros are accepted.
    EXPECT_EQ(parse_whole_number(" \t+0080\n"), 80);
    EXPECT_EQ(parse_whole_number("-1"), -1);
    // Single underscores between digits are dropped: 6_5_535 reads as 65535.
    EXPECT_EQ(parse_whole_number("6_5_535"), 65535);
    // Values beyond the long long range clamp to its maximum or minimum instead of throwing.
    EXPECT_EQ(parse_whole_number("123456789012345678901234567890"),
              std::numeric_limits<long long>::max());
    EXPECT_EQ(parse_whole_number("-123456789012345678901234567890"),
              std::numeric_limits<long long>::min());
    // Rejected: text without digits, an underscore at either end or doubled, inner spaces, decimal
    // points, exponents, hexadecimal and digits outside ASCII.
    for (const char* bad :
         {"", " ", "+", "-", "_1", "1_", "1__2", "1 2", "1.0", "1e3", "0x10", "١٢"}) {
        EXPECT_THROW(parse_whole_number(bad), std::invalid_argument) << bad;
    }
}

// The CSV file check runs in a folder of its own, holding:
//   list.csv, LIST.CSV, list.tar.csv, data/list.csv, .csv, name., list.txt, C:\sites\list.txt,
//   a folder dir.csv, a FIFO pipe.csv, a link link.csv to list.csv and a link loop loop.csv.
class CsvFileCheck : public ::testing::Test {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        // Each of these is a regular file with the same header line; the name with backslashes is
        // one plain file name on POSIX, not a path.
        for (const char* name : {"list.csv", "LIST.CSV", "list.tar.csv", ".csv", "name.",
                                 "list.txt", "C:\\sites\\list.txt"})
            test_support::write_file(name, "ip,log_type,loc_name\n");
        fs::create_directories("data");
        test_support::write_file("data/list.csv", "");
        fs::create_directory("dir.csv");
        // mkfifo needs a POSIX system; if it fails the fixture records a fatal failure and the
        // test body does not run.
        ASSERT_EQ(::mkfifo("pipe.csv", 0600), 0);
        fs::create_symlink("list.csv", "link.csv");
        // loop.csv points at itself, so resolving it never ends.
        fs::create_symlink("loop.csv", "loop.csv");
    }

    // The message of the error the check throws for `name`, checked to be of class Error.
    template <class Error>
    std::string error_of(const std::string& name) {
        return test_support::error_text<Error>([&] { validate_csv_file(name); });
    }

    // dir is declared before in_dir, so the working directory changes only once the folder exists,
    // and it is restored before the folder is removed, since members are destroyed in reverse
    // order.
    test_support::TempDir dir;
    test_support::ScopedWorkingDirectory in_dir{dir.path()};
};

TEST_F(CsvFileCheck, AcceptedNamesGiveTheirPathUnresolved) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"list.csv", "list.csv"},
        {"LIST.CSV", "LIST.CSV"},
        {"list.tar.csv", "list.tar.csv"},
        {"./data//list.csv", "data/list.csv"},
        {"link.csv", "link.csv"},
        {"dir.csv/../list.csv", "dir.csv/../list.csv"},
        // A trailing separator and "." components name the same file.
        {"list.csv/", "list.csv"},
        {"list.csv/.", "list.csv"},
        {"./LIST.CSV//./", "LIST.CSV"},
        {"link.csv/", "link.csv"},
        {"dir.csv/../list.csv/", "dir.csv/../list.csv"},
    };
    // The result stays relative and links are not followed; a leading ".", doubled separators, a
    // trailing separator and "." components are dropped, but ".." stays as typed. LIST.CSV and
    // list.tar.csv show that the suffix is matched without regard to case and only on the last
    // extension.
    for (const auto& [name, text] : cases) {
        const auto path = validate_csv_file(name);
        EXPECT_FALSE(path.is_absolute()) << name;
        EXPECT_EQ(platform::paths::native_path_text(path), text) << name;
    }
}

TEST_F(CsvFileCheck, MissingNames) {
    // The 304-character name is reported as missing, like the other names, and not as a different
    // error.
    const std::string too_long(300, 'n');
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"nope.txt", "'nope.txt'"},
        {"C:\\sites\\list.csv", "'C:\\\\sites\\\\list.csv'"},
        {"it's.csv", "\"it's.csv\""},
        {"loop.csv", "'loop.csv'"},
        {"list.csv/x.csv", "'list.csv/x.csv'"},
        // ".." is kept, never collapsed: past a file it leads nowhere.
        {"list.csv/..", "'list.csv/..'"},
        {"list.csv/../list.csv", "'list.csv/../list.csv'"},
        {too_long + ".csv", "'" + too_long + ".csv'"},
        // The system would see only "list.csv" before the NUL.
        {std::string("list.csv\0.txt", 13), "'list.csv\\x00.txt'"},
    };
    // Each name is quoted like a Python literal: single quotes, doubled backslashes, double quotes
    // when the name holds a single quote, and \x00 for a NUL. nope.txt is reported as missing, not
    // as a bad suffix, so existence is checked first.
    for (const auto& [name, literal] : cases) {
        EXPECT_EQ(error_of<ferrowick::UserInputError>(name),
                  "File path provided does not exist. file_path=" + literal);
    }
}

// A FIFO is classified without being opened, so the check cannot block on it.
TEST_F(CsvFileCheck, ObjectsThatAreNoRegularFile) {
    // The folders, the FIFO and the empty name all fail as not a file, even where the name ends in
    // .csv, so the type is checked before the suffix.
    for (const std::string& name :
         {std::string("dir.csv"), std::string("pipe.csv"), std::string(""), std::string("data/"),
          std::string("dir.csv/."), std::string("pipe.csv/")}) {
        const std::string literal = name.empty() ? "''" : "'" + name + "'";
        EXPECT_EQ(error_of<ferrowick::UserInputError>(name),
                  "Path provided is not a file. file_path=" + literal);
    }
}

TEST_F(CsvFileCheck, WrongSuffixShowsTheNameUnchanged) {
    for (const std::string& name :
         {std::string(".csv"), std::string("name."), std::string("list.txt"),
          std::string("C:\\sites\\list.txt"), std::string("list.txt/"), std::string(".csv/."),
          std::string("name./")}) {
        // These names exist as files but fail the suffix: ".csv" counts as having no suffix and
        // "name." as an empty one. Unlike the missing-file message, the name sits in single quotes
        // without escaping, so backslashes stay single.
        EXPECT_EQ(error_of<ferrowick::InvalidFileFormatError>(name),
                  "Invalid file format for '" + name + "'. Expected format: .csv");
    }
}

}  // namespace
