/*
 * Tests CSVProcessor, which reads a site list into entries keyed by IP address and collects
 * warnings about repeated rows. Each entry holds its log types, location name and optional
 * credentials. Each case writes text to one fixed file in a temporary folder and calls process().
 * Accepted lists are checked by their entries and warning texts, rejected ones by exception class
 * and message. Rejections cover a missing header or columns, empty addresses, records the reader
 * cannot parse, undecodable bytes and short rows.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ferrowick/csv_processor.h"
#include "ferrowick/csv_reader.h"
#include "ferrowick/exceptions.h"
#include "support/error_text.h"
#include "support/files.h"
#include "support/nested_errors.h"
#include "support/temp_dir.h"

namespace {

using ferrowick::CSVEntries;
using ferrowick::CSVProcessor;
using ferrowick::CSVRowData;
using std::nullopt;

const std::string HEADER = "ip,log_type,loc_name,username,password\n";

// Builds an entry's value in field order: log types, location name, then username and password,
// which stay absent unless given.
CSVRowData data(std::vector<std::string> log_types, std::string loc_name,
                std::optional<std::string> username = nullopt,
                std::optional<std::string> password = nullopt) {
    return {std::move(log_types), std::move(loc_name), std::move(username), std::move(password)};
}

class CSVProcessorTest : public ::testing::Test {
protected:
    // Writes `text` as the list and reads it.
    CSVEntries read(const std::string& text) {
        test_support::write_file(path, text);
        // The same processor reads each written text, so a case reads warnings right after its own
        // process() call.
        return processor.process();
    }

    // The message of the error that reading `text` throws, checked to be of class Error.
    template <class Error>
    std::string error_of(const std::string& text) {
        // error_text runs the read and expects it to throw Error, returning the message.
        return test_support::error_text<Error>([&] { read(text); });
    }

    test_support::TempDir dir;
    // Members initialise in declaration order: the folder, then the path inside it, then the
    // processor and the prefix, which both need the path.
    std::filesystem::path path = dir / "sites.csv";
    CSVProcessor processor{path};
    // Every validation message starts with this prefix naming the file.
    std::string where = "CSV validation error in '" + path.string() + "': ";
};

// ---- Accepted lists --------------------------------------------------------------------------

struct Accepted {
    const char* name;
    std::string text;
    CSVEntries entries;
    std::vector<std::string> warnings = {};
};

// gtest finds this overload by argument lookup and prints only the case name when a case fails.
void PrintTo(const Accepted& c, std::ostream* os) {
    *os << c.name;
}

class AcceptedList : public CSVProcessorTest, public ::testing::WithParamInterface<Accepted> {};

TEST_P(AcceptedList, GivesTheRecordsAndWarnings) {
    const auto& c = GetParam();
    EXPECT_EQ(read(c.text), c.entries);
    // Warnings are compared as texts, in the order they were raised.
    EXPECT_EQ(processor.warnings().texts(), c.warnings);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, AcceptedList,
    ::testing::Values(
        Accepted{"OtherColumnsInAnyOrderAndNoCredentialColumns",
                 "loc_name,notes,log_type,ip\nNorth Yard,spare,ixs_data_log,10.0.0.5\n",
                 {{"10.0.0.5", data({"ixs_data_log"}, "North Yard")}}},
        Accepted{"RepeatedColumnTakesItsLastCell",
                 "ip,log_type,loc_name,ip\n10.0.0.1,ixs_data_log,A,10.0.0.2\n",
                 {{"10.0.0.2", data({"ixs_data_log"}, "A")}}},
        Accepted{"CellsTrimmedButNotTheAddress",
                 HEADER + "10.0.0.5, ixs_data_log , North Yard ,\t u \x1f, p \n" +
                     " 10.0.0.5,ixs_data_log,North Yard,,\n",
                 {{"10.0.0.5", data({"ixs_data_log"}, "North Yard", "u", "p")},
                  {" 10.0.0.5", data({"ixs_data_log"}, "North Yard")}}},
        // An empty credential is absent; one of blanks is the empty text.
        Accepted{"EmptyAndBlankCredentials",
                 HEADER + "10.0.0.5,ixs_data_log,A,,   \n",
                 {{"10.0.0.5", data({"ixs_data_log"}, "A", nullopt, "")}}},
        Accepted{"EmptyLogTypeKept", HEADER + "10.0.0.5, ,A\n", {{"10.0.0.5", data({""}, "A")}}},
        Accepted{"AddressesInFirstRowOrderLogTypesInRowOrder",
                 HEADER + "A,t1,a\nB,t2,b\nA,t3,a\nC,t4,c\nB,t5,b\n",
                 {{"A", data({"t1", "t3"}, "a")},
                  {"B", data({"t2", "t5"}, "b")},
                  {"C", data({"t4"}, "c")}}},
        Accepted{"RepeatedLogTypeWarnsAndDropsTheRow",
                 HEADER + "A,x,North\nA,y,North\nA,x,South\n",
                 {{"A", data({"x", "y"}, "North")}},
                 {"Duplicate log_type 'x' for IP address 'A'. The first occurrence will be used."}},
        // Each later row with a new log type and another name warns again, identically.
        Accepted{"SecondLocationNameWarnsEachTime",
                 HEADER + "A,x,North Yard\nA,y,South Yard\nA,z,South Yard\n",
                 {{"A", data({"x", "y", "z"}, "North Yard")}},
                 {"Two loc_names were provided for the same IP address 'A'. The first loc_name, "
                  "'North Yard', will be used, and the second, 'South Yard', will be discarded.",
                  "Two loc_names were provided for the same IP address 'A'. The first loc_name, "
                  "'North Yard', will be used, and the second, 'South Yard', will be discarded."}},
        // A later row never brings credentials, and a repeated row needs no location cell.
        Accepted{"LaterRowsChangeNeitherNameNorCredentials",
                 HEADER + "A,x,North\nA,y,North,u,p\nA,x\n",
                 {{"A", data({"x", "y"}, "North")}},
                 {"Duplicate log_type 'x' for IP address 'A'. The first occurrence will be used."}},
        Accepted{
            "QuotingCommasDoubledQuotesAndLineBreaks",
            "ip,log_type,loc_name\r\n10.0.0.5,ixs_data_log,\"North, \"\"Upper\"\" \"\"Yard\"\"\"\r"
            "10.0.0.6,cwr_data_log,\"Two\r\nlines\rhere\"\n"
            "10.0.0.7,a\"b,x \"y\"",
            {{"10.0.0.5", data({"ixs_data_log"}, "North, \"Upper\" \"Yard\"")},
             {"10.0.0.6", data({"cwr_data_log"}, "Two\nlines\nhere")},
             {"10.0.0.7", data({"a\"b"}, "x \"y\"")}}},
        Accepted{"EmptyLinesSkippedAnywhere",
                 "ip,log_type,loc_name\n\n\r\n10.0.0.5,x,A\r\r\n",
                 {{"10.0.0.5", data({"x"}, "A")}}},
        Accepted{"LongRowsIgnoreTheirOverflow",
                 "ip,log_type,loc_name\n10.0.0.5,x,A,extra,\"more\"\n",
                 {{"10.0.0.5", data({"x"}, "A")}}}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- Rejected lists --------------------------------------------------------------------------

TEST_F(CSVProcessorTest, NoHeaderRow) {
    // The header must be on the first line: an empty first line is not skipped, unlike empty lines
    // elsewhere.
    for (const std::string text : {"", "\n", "\nip,log_type,loc_name\n10.0.0.5,x,A\n"}) {
        EXPECT_EQ(error_of<ferrowick::CSVValidationError>(text),
                  where + "CSV file has no header row")
            << text;
    }
}

TEST_F(CSVProcessorTest, MissingColumnsAreNamed) {
    // Names compare case-sensitively. The missing ones are listed alphabetically, not in file
    // order.
    EXPECT_EQ(error_of<ferrowick::MissingRequiredFieldsError>("IP,LOG_TYPE,LOC_NAME\n1,2,3\n"),
              where + "Missing required fields: ip, loc_name, log_type");
    // Blanks count: " log_type" is not "log_type".
    EXPECT_EQ(error_of<ferrowick::MissingRequiredFieldsError>("ip, log_type, loc_name\n"),
              where + "Missing required fields: loc_name, log_type");
}

TEST_F(CSVProcessorTest, NoDataRows) {
    // A header without a line end, or one followed only by empty lines, counts as having no data
    // rows.
    for (const std::string text : {"ip,log_type,loc_name", "ip,log_type,loc_name\r\n\r\n\n"}) {
        EXPECT_EQ(error_of<ferrowick::EmptyCSVError>(text),
                  where + "CSV file is empty or contains only headers");
    }
}

struct EmptyAddress {
    const char* name;
    std::string text;
    std::string message;
};

void PrintTo(const EmptyAddress& c, std::ostream* os) {
    *os << c.name;
}

class EmptyAddressRow : public CSVProcessorTest,
                        public ::testing::WithParamInterface<EmptyAddress> {};

TEST_P(EmptyAddressRow, RejectsTheWholeList) {
    // The message names the field, shows its value and gives the record number with the header as
    // row 1. It also lists the row's cells in header order.
    EXPECT_EQ(error_of<ferrowick::InvalidFieldValueError>(GetParam().text), GetParam().message);
}

// A 100-character cell is shown whole. In the cases below, one more character cuts it back to
// these 100 followed by "...".
const std::string CELL_100(100, 'n');

// In ShortRowWithoutItsAddress the missing ip shows as None, unquoted first, and comes last in the
// row data because ip is the last header. In LongCellsAndOverflow the tab shows escaped only
// first. loc_name's 101 characters are cut to 100 plus "...". Cells past the header are listed
// under None, where a text holding an apostrophe takes double quotes and the trailing empty cell
// shows as ''.
INSTANTIATE_TEST_SUITE_P(
    Rows, EmptyAddressRow,
    ::testing::Values(
        EmptyAddress{"EmptyCellAfterAGoodRow",
                     "ip,log_type,loc_name\n10.0.0.5,x,A\n,ixs_data_log,North Yard\n",
                     "Invalid value for field 'ip': '' - Empty IP address in row 3. Row data: "
                     "{ip='', log_type='ixs_data_log', loc_name='North Yard'}"},
        // Empty lines take no number; a record over two lines takes one.
        EmptyAddress{"NumberedByRecords",
                     "ip,log_type,loc_name\n\n10.0.0.5,x,\"Two\nlines\"\n\n   ,y,B\n",
                     "Invalid value for field 'ip': '   ' - Empty IP address in row 3. Row data: "
                     "{ip='   ', log_type='y', loc_name='B'}"},
        EmptyAddress{"ShortRowWithoutItsAddress", "log_type,loc_name,ip\nixs_data_log,North Yard\n",
                     "Invalid value for field 'ip': None - Empty IP address in row 2. Row data: "
                     "{log_type='ixs_data_log', loc_name='North Yard', ip='None'}"},
        // Cells show untrimmed and unescaped, cut after 100 characters; the overflow list shows
        // in literal form.
        EmptyAddress{
            "LongCellsAndOverflow",
            "ip,log_type,loc_name\n\t,\"a'b\"," + CELL_100 + "x," + CELL_100 + ",\"it's\",\n",
            "Invalid value for field 'ip': '\\t' - Empty IP address in row 2. Row data: "
            "{ip='\t', log_type='a'b', loc_name='" +
                CELL_100 + "...', None='['" + CELL_100 + "', \"it's\", '']'}"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(CSVProcessorTest, OverflowListOfMoreThanAHundredCellsIsCut) {
    std::string row = " ,x,A";
    // The extra cells are named c0 to c100, 101 in all. The list shows the first 100, through c99,
    // then "]...", so c100 never appears.
    for (int i = 0; i < 101; ++i) row += ",c" + std::to_string(i);
    const std::string message =
        error_of<ferrowick::InvalidFieldValueError>("ip,log_type,loc_name\n" + row + "\n");
    EXPECT_NE(message.find("'c99']...'}"), std::string::npos) << message;
    EXPECT_EQ(message.find("c100"), std::string::npos) << message;
}

// The fault of a row wins over nothing but a byte the encoding cannot decode: that one is found
// wherever it stands, and no warning of the rows before it survives.
TEST_F(CSVProcessorTest, UndecodableByteWinsOverEveryRowFault) {
    // Each text also holds a repeated row, a row with an empty address and an unclosed quote, yet
    // the encoding error is what comes out.
    const std::string rows = "ip,log_type,loc_name\nA,x,N\nA,x,N\n,x,N\n\"open";
    // Both sequences contain bytes above 0x7F, which the ascii encoding cannot decode. Each is
    // placed once at the file's start and once at its end.
    for (const std::string& bad : {std::string("\xEF\xBB\xBF"), std::string("Caf\xC3\xA9")}) {
        const std::string bom_first = bad + rows;
        const std::string accent_last = rows + bad;
        for (const auto& text : {bom_first, accent_last}) {
            const std::string message = error_of<ferrowick::CSVEncodingError>(text);
            EXPECT_TRUE(message.starts_with(where + "Unable to read file with ascii encoding: "
                                                    "'ascii' codec can't decode byte 0x"))
                << message;
        }
    }
    try {
        // The header is 20 characters plus its line end, and "A,x,Caf" adds 7 more. The first
        // undecodable byte, 0xc3, therefore sits at 0-based position 28.
        read("ip,log_type,loc_name\nA,x,Caf\xC3\xA9\n");
        FAIL() << "accepted";
    } catch (const ferrowick::CSVEncodingError& error) {
        EXPECT_NE(std::string(error.what()).find("byte 0xc3 in position 28"), std::string::npos)
            << error.what();
        // The reader's decode error stays nested as the cause.
        EXPECT_TRUE(test_support::has_cause<ferrowick::csv::CSVDecodeError>(error));
    }
}

TEST_F(CSVProcessorTest, RecordsTheReaderRejects) {
    const std::string head = "ip,log_type,loc_name\n";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {head + "10.0.0.5,x,\"never closed\nA,y,B\n", "line 2: unexpected end of data"},
        {head + "10.0.0.5,x,\"closed\"then\n", "line 2: ',' or a line end expected"},
        {head + "10.0.0.5,x,A\n10.0.0.6,y,B" + std::string(1, '\0') + "\n", "line 3: NUL byte"},
        {head + "10.0.0.5,x," + std::string(ferrowick::csv::FIELD_LIMIT + 1, 'n') + "\n",
         "line 2: field larger than field limit (131072)"},
    };
    for (const auto& [text, reason] : cases) {
        try {
            read(text);
            ADD_FAILURE() << "accepted: " << reason;
        } catch (const ferrowick::MalformedCSVError& error) {
            EXPECT_TRUE(
                std::string(error.what()).starts_with(where + "CSV parsing error: " + reason))
                << error.what();
            // The reader's own error stays nested, so the full reason can still be traced.
            EXPECT_TRUE(test_support::has_cause<ferrowick::csv::CSVReaderError>(error));
        }
    }
}

// A short row that lacks a cell the reader must trim is no input error the command reports: it
// ends the run, and its text says which row and which column.
TEST_F(CSVProcessorTest, ShortRowWithoutACellItNeeds) {
    // The third case differs from an accepted one. There "A,x" repeats a log type and is dropped
    // unread, but "A,y" adds a type, so its location cell is needed for the name comparison.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ip,loc_name,log_type\nA,North\n", "Row 2 ends before its 'log_type' cell"},
        {"ip,log_type,loc_name\nA,x,N\nB,y\n", "Row 3 ends before its 'loc_name' cell"},
        {"ip,log_type,loc_name\nA,x,N\nA,y\n", "Row 3 ends before its 'loc_name' cell"},
    };
    for (const auto& [text, start] : cases) {
        try {
            read(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const ferrowick::MissingCellError& error) {
            // Only the start is compared, the row number and the missing column's name.
            EXPECT_TRUE(std::string(error.what()).starts_with(start)) << error.what();
        }
    }
}

TEST_F(CSVProcessorTest, UnreadableFileIsTheFileSystemsError) {
    CSVProcessor missing(dir / "missing.csv");
    // A missing file raises the file system's own error, not one of the CSV error classes.
    EXPECT_THROW(missing.process(), std::filesystem::filesystem_error);
}

// Messages name the file by the text form of its path, ".." components kept.
TEST(CSVProcessorPath, MessagesShowThePathsTextForm) {
    test_support::TempDir dir;
    std::filesystem::create_directory(dir / "sub");
    test_support::write_file(dir / "list.csv", "");
    // The doubled separator and "." vanish from the message while ".." stays, so the path is
    // normalised lexically and not resolved against the folder.
    CSVProcessor processor(dir.path().string() + "//sub/./../list.csv");
    try {
        processor.process();
        FAIL() << "accepted";
    } catch (const ferrowick::CSVValidationError& error) {
        EXPECT_EQ(std::string(error.what()), "CSV validation error in '" + dir.path().string() +
                                                 "/sub/../list.csv': CSV file has no header row");
    }
}

}  // namespace
