// The `file` command run as a process against the fake units: one list that meets every outcome
// an item can have, the lists and paths it rejects before any unit is contacted, a short row
// that stops the run, and Ctrl-C in the middle of a list.

#include <gtest/gtest.h>
#include <re2/re2.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/ferrowick_process.h"
#include "support/fake_cwr_unit.h"
#include "support/fake_ixs_unit.h"

namespace {

using namespace e2e;
using test_support::FakeCwrUnit;
using test_support::FakeIxsUnit;
using test_support::write_file;

const std::string WRONG_PASSWORD = "not-the-password";

const std::string INITIATING = "Initiating file-based download(s).\n";

class FileCommand : public ::testing::Test {
protected:
    void SetUp() override { ixs.start(); }

    // Runs `file` with the name as typed.
    ProcessResult file(const std::string& name, ProcessOptions options = {}) {
        return run_ferrowick(dir, {"file", name}, options);
    }

    FakeIxsUnit ixs{IXS_USER, IXS_PASSWORD};
    test_support::TempDir dir;
};

// ---- One list, every outcome ----------------------------------------------------------------

class MixedList : public FileCommand {
protected:
    void SetUp() override {
        FileCommand::SetUp();
        cwr.start();
        for (auto* unit : {&wrong, &silent, &odd}) unit->start();
        silent.set_silent(true);
        odd.set_root_page(FakeIxsUnit::unexpected_root_page());
    }

    // "{ixs}", "{cwr}", "{closed}", "{wrong}", "{silent}" and "{odd}" stand for the units'
    // addresses in the tests' texts.
    std::string fill(std::string text) const {
        for (const auto& [name, address] :
             {std::pair<std::string, std::string>{"{ixs}", ixs.address()},
              {"{cwr}", cwr.address()},
              {"{closed}", closed},
              {"{wrong}", wrong.address()},
              {"{silent}", silent.address()},
              {"{odd}", odd.address()}})
            text = replace_all(std::move(text), name, address);
        return text;
    }

    FakeCwrUnit cwr{CWR_PASSWORD};
    FakeIxsUnit wrong{IXS_USER, IXS_PASSWORD};   // given a wrong password by the list
    FakeIxsUnit silent{IXS_USER, IXS_PASSWORD};  // never answers: a read time-out
    FakeIxsUnit odd{IXS_USER, IXS_PASSWORD};     // a root page without the login inputs
    std::string closed = "127.0.0.1:" + std::to_string(test_support::closed_port());
};

// Items run address by address, in the order of each address's first row, and a failing item
// never stops the next one. The later rows of an address only add log types: the first row's
// location name stands.
TEST_F(MixedList, RunsEveryItemAndReportsEachOutcome) {
    write_file(dir / "units.csv",
               fill("ip,log_type,loc_name,username,password\r\n"
                    "{ixs},ixs_data_log,North Yard,signal-tech,ixs-secret-7\r\n"
                    "{cwr},cwr_data_log,South Yard,,cwr-secret-3\r\n"
                    "{closed},ixs_data_log,Closed Box,signal-tech,ixs-secret-7\r\n"
                    "{wrong},ixs_data_log,Wrong Password,signal-tech,not-the-password\r\n"
                    "{silent},ixs_data_log,Silent Box,signal-tech,ixs-secret-7\r\n"
                    "{odd},ixs_data_log,\"Odd, Page\",signal-tech,ixs-secret-7\r\n"
                    "{ixs},ixs_data_log,Elsewhere,,not-the-password\r\n"
                    "{cwr},cwr_event_log,Depot,,not-the-password\r\n"));

    const std::string before = now_stamp();
    const auto result = file("units.csv");
    const std::string after = now_stamp();

    const std::string report =
        "1 validation error for LogCharacteristicsModel\n"
        "log_type\n"
        "  cwr_event_log is not a valid log type. Options: {'ixs_data_log', "
        "'ixs_ring_status_log', 'ixs_train_data_log', 'ixs_train_record_log', "
        "'ixs_xing_event_log', 'cwr_data_log'}";
    const std::string duplicate_warning =
        "Duplicate log_type 'ixs_data_log' for IP address '{ixs}'. The first occurrence will be "
        "used.";
    const std::string name_warning =
        "Two loc_names were provided for the same IP address '{cwr}'. The first loc_name, 'South "
        "Yard', will be used, and the second, 'Depot', will be discarded.";
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out,
              fill(INITIATING + duplicate_warning + "\n" + name_warning + "\n" +
                   "Processing log download from {ixs} - ixs_data_log - North Yard\n"
                   "Successfully downloaded log from {ixs}\n"
                   "Processing log download from {cwr} - cwr_data_log - South Yard\n"
                   "Successfully downloaded log from {cwr}\n"
                   "Processing log download from {cwr} - cwr_event_log - South Yard\n" +
                   report + "\n" +
                   "Processing log download from {closed} - ixs_data_log - Closed Box\n"
                   "Failed to download log - IXS interface connection to '{closed}' failed: "
                   "Unable to fetch http://{closed}/\n"
                   "Processing log download from {wrong} - ixs_data_log - Wrong Password\n"
                   "Failed to download log - IXS interface connection to '{wrong}' failed: The "
                   "username / password was rejected.\n"
                   "Processing log download from {silent} - ixs_data_log - Silent Box\n"
                   "WARNING: Error processing {silent} - ixs_data_log, continuing with next "
                   "item.\n"
                   "Processing log download from {odd} - ixs_data_log - Odd, Page\n"
                   "Failed to download log from {odd} - Unexpected webpage format. Check log for "
                   "details.\n"));
    EXPECT_EQ(result.err, "");

    // Each saved log is named from its own row's location name, at the time of the run.
    auto files = saved_files(dir);
    files.erase(std::remove(files.begin(), files.end(), "units.csv"), files.end());
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 2u);
    const std::pair<std::string, std::string> expected[] = {
        {"127.0.0.1 - Data Log - North Yard - ", ixs.log("IXS_Data.log")},
        {"127.0.0.1 - South Yard - ", FakeCwrUnit::sample_data_log()}};
    for (std::size_t i = 0; i < 2; ++i) {
        std::string stamp;
        EXPECT_TRUE(RE2::FullMatch(
            files[i], RE2::QuoteMeta(expected[i].first) + R"((\d{4}\.\d{2}\.\d{2} \d{6})\.log)",
            &stamp))
            << files[i];
        EXPECT_LE(before, stamp);
        EXPECT_LE(stamp, after);
        EXPECT_EQ(read_file(dir / files[i]), expected[i].second) << files[i];
    }

    // The debug log holds every console line but the item boundary's warning, which stands as
    // the error and its trace; the unexpected page's full text is there and not on the console.
    struct Expected {
        const char* level;
        std::string text;
        bool whole = true;  // else the record's beginning
    };
    const std::vector<Expected> expected_records = {
        {"INFO", "Initiating file-based download(s)."},
        {"WARNING", duplicate_warning},
        {"WARNING", name_warning},
        {"INFO", "Processing log download from {ixs} - ixs_data_log - North Yard"},
        {"INFO", "Successfully downloaded log from {ixs}"},
        {"INFO", "Processing log download from {cwr} - cwr_data_log - South Yard"},
        {"INFO", "Successfully downloaded log from {cwr}"},
        {"INFO", "Processing log download from {cwr} - cwr_event_log - South Yard"},
        {"ERROR", report},
        {"INFO", "Processing log download from {closed} - ixs_data_log - Closed Box"},
        {"ERROR",
         "Failed to download log - IXS interface connection to '{closed}' failed: Unable to "
         "fetch http://{closed}/"},
        {"INFO", "Processing log download from {wrong} - ixs_data_log - Wrong Password"},
        {"ERROR",
         "Failed to download log - IXS interface connection to '{wrong}' failed: The username / "
         "password was rejected."},
        {"INFO", "Processing log download from {silent} - ixs_data_log - Silent Box"},
        {"ERROR", "Unhandled exception in {silent} - ixs_data_log: ", false},
        {"ERROR", "Traceback: ", false},
        {"INFO", "Processing log download from {odd} - ixs_data_log - Odd, Page"},
        {"ERROR",
         "Failed to download log - IXS interface connection to '{odd}' failed: The webpage was "
         "not of the expected format. Could not find locationID or tempSessionID tags.\nWeb Page "
         "text:\n",
         false},
    };
    const auto records = debug_records(dir / DEBUG_LOG);
    ASSERT_EQ(records.size(), expected_records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& want = expected_records[i];
        EXPECT_EQ(records[i].level, want.level) << "record " << i;
        if (want.whole) {
            EXPECT_EQ(records[i].message, fill(want.text)) << "record " << i;
        } else {
            EXPECT_TRUE(records[i].message.starts_with(fill(want.text))) << "record " << i << ":\n"
                                                                         << records[i].message;
        }
    }
    EXPECT_NE(records.back().message.find("The unit is starting up."), std::string::npos);
    // The unit's message, page text and all, once more as the cause.
    EXPECT_NE(records.back().message.find(
                  "\nOriginal error: The webpage was not of the expected format. Could not find "
                  "locationID or tempSessionID tags.\nWeb Page text:\n"),
              std::string::npos)
        << records.back().message;

    // No password of the list shows on either stream or in the debug log.
    const std::string log = read_file(dir / DEBUG_LOG);
    for (const auto& password : {IXS_PASSWORD, CWR_PASSWORD, WRONG_PASSWORD}) {
        EXPECT_EQ(result.out.find(password), std::string::npos) << password;
        EXPECT_EQ(log.find(password), std::string::npos) << password;
    }
}

// ---- Lists and paths rejected before any unit is contacted --------------------------------

enum class Make { REGULAR, NOTHING, FIFO, LINK_LOOP };

struct RejectedList {
    const char* name;
    const char* typed;  // the argument as the user types it
    Make make;
    const char* path;              // what is made, in the test's folder
    std::string content;           // of a REGULAR file; "{ixs}" stands for the unit's address
    std::vector<std::string> out;  // the lines after "Initiating file-based download(s)."
};

void PrintTo(const RejectedList& c, std::ostream* os) {
    *os << c.name;
}

class RejectedFile : public FileCommand, public ::testing::WithParamInterface<RejectedList> {};

TEST_P(RejectedFile, PrintsWhyAndEndsWithoutContactingAnyUnit) {
    const auto& c = GetParam();
    const fs::path made = dir / c.path;
    switch (c.make) {
        case Make::REGULAR:
            fs::create_directories(made.parent_path());
            write_file(made, replace_all(c.content, "{ixs}", ixs.address()));
            break;
        case Make::NOTHING:
            break;
        case Make::FIFO:
            // Opening a FIFO for reading would wait for a writer: the check must not open it.
            ASSERT_EQ(::mkfifo(made.c_str(), 0600), 0) << std::strerror(errno);
            break;
        case Make::LINK_LOOP:
            fs::create_symlink(c.path, made);
            break;
    }

    const auto result = file(c.typed);

    std::string expected_out = INITIATING;
    for (const auto& line : c.out) expected_out += line + "\n";
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, expected_out);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(ixs.requests().empty());

    // Each console line is one record: the closing "No valid entries" line at "INFO", the
    // reason at "ERROR".
    const auto records = debug_records(dir / DEBUG_LOG);
    ASSERT_EQ(records.size(), 1 + c.out.size());
    EXPECT_EQ(records[0].level, "INFO");
    for (std::size_t i = 0; i < c.out.size(); ++i) {
        EXPECT_EQ(records[i + 1].message, c.out[i]);
        const bool info = c.out[i].starts_with("No valid entries in ");
        EXPECT_EQ(records[i + 1].level, info ? "INFO" : "ERROR") << c.out[i];
    }
}

const std::string GOOD_ROW = "{ixs},ixs_data_log,North Yard\n";
// A row at an address of fixed length, so that the byte positions after it are fixed.
const std::string ROW_ELSEWHERE = "127.0.0.1:9,ixs_data_log,North Yard\n";

INSTANTIATE_TEST_SUITE_P(
    Files, RejectedFile,
    ::testing::Values(
        // The command's help names the columns in capitals; the header must not.
        RejectedList{"HeaderInCapitals",
                     "list.csv",
                     Make::REGULAR,
                     "list.csv",
                     "IP,LOG_TYPE,LOC_NAME\n" + GOOD_ROW,
                     {"CSV validation error in 'list.csv': Missing required fields: ip, loc_name, "
                      "log_type - Add the missing columns to your CSV file.",
                      "No valid entries in 'list.csv'"}},
        RejectedList{"HeaderOnly",
                     "list.csv",
                     Make::REGULAR,
                     "list.csv",
                     "ip,log_type,loc_name\n\n\n",
                     {"CSV validation error in 'list.csv': CSV file is empty or contains only "
                      "headers - Please add data rows to the CSV file.",
                      "No valid entries in 'list.csv'"}},
        RejectedList{"EmptyFile",
                     "list.csv",
                     Make::REGULAR,
                     "list.csv",
                     "",
                     {"CSV validation error in 'list.csv': CSV file has no header row",
                      "No valid entries in 'list.csv'"}},
        // The repeated log type's warning was gathered before the undecodable byte: it is
        // not printed.
        RejectedList{"ByteBeyondAscii",
                     "list.csv",
                     Make::REGULAR,
                     "list.csv",
                     "ip,log_type,loc_name\n" + ROW_ELSEWHERE + ROW_ELSEWHERE +
                         "127.0.0.1:9,ixs_data_log,Z\xc3\xbcrich\n",
                     {"CSV validation error in 'list.csv': Unable to read file with ascii "
                      "encoding: 'ascii' codec can't decode byte 0xc3 in position 119: ordinal "
                      "not in range(128) - Try saving the file with UTF-8 encoding.",
                      "No valid entries in 'list.csv'"}},
        // One empty address rejects the whole list, the valid rows before it included.
        RejectedList{"EmptyAddress",
                     "list.csv",
                     Make::REGULAR,
                     "list.csv",
                     "ip,log_type,loc_name\n" + GOOD_ROW + ",ixs_data_log,North Yard\n",
                     {"Invalid value for field 'ip': '' - Empty IP address in row 3. Row data: "
                      "{ip='', log_type='ixs_data_log', loc_name='North Yard'} - Please correct "
                      "the invalid value.",
                      "No valid entries in 'list.csv'"}},
        RejectedList{"MissingFile",
                     "list.csv",
                     Make::NOTHING,
                     "list.csv",
                     "",
                     {"File path provided does not exist. file_path='list.csv'"}},
        RejectedList{"WrongExtension",
                     "list.txt",
                     Make::REGULAR,
                     "list.txt",
                     "ip,log_type,loc_name\n" + GOOD_ROW,
                     {"Invalid file format for 'list.txt'. Expected format: .csv"}},
        // The extension passes in capitals; the closing line quotes the name as typed.
        RejectedList{"ExtensionInCapitals",
                     "Sites.CSV",
                     Make::REGULAR,
                     "Sites.CSV",
                     "ip,log_type,loc_name\n",
                     {"CSV validation error in 'Sites.CSV': CSV file is empty or contains only "
                      "headers - Please add data rows to the CSV file.",
                      "No valid entries in 'Sites.CSV'"}},
        // A list in another folder is read from there. The reader's message names the path in
        // its normal form; the closing line, the name as typed.
        RejectedList{"ListInAnotherFolder",
                     "./data//Sites.csv",
                     Make::REGULAR,
                     "data/Sites.csv",
                     "ip,log_type,loc_name\n",
                     {"CSV validation error in 'data/Sites.csv': CSV file is empty or contains "
                      "only headers - Please add data rows to the CSV file.",
                      "No valid entries in './data//Sites.csv'"}},
        RejectedList{"LinkLoop",
                     "x.csv",
                     Make::LINK_LOOP,
                     "x.csv",
                     "",
                     {"File path provided does not exist. file_path='x.csv'"}},
        RejectedList{"Fifo",
                     "x.csv",
                     Make::FIFO,
                     "x.csv",
                     "",
                     {"Path provided is not a file. file_path='x.csv'"}}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- The list's name as typed -----------------------------------------------------------

// A trailing separator or a "." component names the same file: the list is read from there
// and its item downloaded.
struct TypedName {
    const char* name;
    const char* typed;
};

void PrintTo(const TypedName& c, std::ostream* os) {
    *os << c.name;
}

class ListNamedWithTrailingParts : public FileCommand,
                                   public ::testing::WithParamInterface<TypedName> {};

TEST_P(ListNamedWithTrailingParts, IsReadAndItsItemDownloaded) {
    write_file(dir / "list.csv", "ip,log_type,loc_name,username,password\n" + ixs.address() +
                                     ",ixs_data_log,North Yard,signal-tech,ixs-secret-7\n");

    const auto result = file(GetParam().typed);

    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, INITIATING + "Processing log download from " + ixs.address() +
                              " - ixs_data_log - North Yard\nSuccessfully downloaded log from " +
                              ixs.address() + "\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(saved_files(dir).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Names, ListNamedWithTrailingParts,
                         ::testing::Values(TypedName{"TrailingSeparator", "list.csv/"},
                                           TypedName{"TrailingDot", "list.csv/."},
                                           TypedName{"DotsAndDoubledSeparators", "./list.csv//./"}),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- A short row stops the run ---------------------------------------------------------

// A new address's row that ends before its location cell is no fault of the list that the
// command reports: the set-up's fatal boundary ends the run before any item.
TEST_F(FileCommand, ShortRowWithoutLocationStopsTheRunThroughTheFatalBoundary) {
    // The empty line takes no row number: the short row is row 4.
    write_file(dir / "list.csv",
               replace_all("ip,log_type,loc_name\n" + GOOD_ROW +
                               "{ixs},ixs_ring_status_log,North Yard\n\n127.0.0.1:1,ixs_data_log\n",
                           "{ixs}", ixs.address()));

    const auto result = file("list.csv");

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, INITIATING + fatal_message("file processing setup"));
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(ixs.requests().empty());

    const auto records = debug_records(dir / DEBUG_LOG);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].level, "INFO");
    EXPECT_EQ(records[0].message, "Initiating file-based download(s).");
    EXPECT_EQ(records[1].level, "ERROR");
    const std::string& unhandled = records[1].message;
    EXPECT_TRUE(unhandled.starts_with("Unhandled exception in file processing setup: "))
        << unhandled;
    EXPECT_TRUE(RE2::PartialMatch(unhandled, R"(\b4\b)")) << "no row number: " << unhandled;
    EXPECT_NE(unhandled.find("'loc_name'"), std::string::npos) << unhandled;
    EXPECT_EQ(records[2].level, "ERROR");
    EXPECT_TRUE(records[2].message.starts_with("Traceback: ")) << records[2].message;
}

// ---- Ctrl-C ---------------------------------------------------------------------------------

// Ctrl-C while the first item's log is on its way ends the whole list: no boundary takes it
// for an item's failure, and the second item is never attempted.
TEST_F(FileCommand, CtrlCDuringAStalledDownloadAbortsTheList) {
    FakeIxsUnit second{IXS_USER, IXS_PASSWORD};
    second.start();
    ixs.set_log_mode(FakeIxsUnit::LogMode::STALLED);
    write_file(dir / "list.csv", "ip,log_type,loc_name,username,password\n" + ixs.address() +
                                     ",ixs_data_log,First,signal-tech,ixs-secret-7\n" +
                                     second.address() +
                                     ",ixs_data_log,Second,signal-tech,ixs-secret-7\n");
    ProcessOptions options;
    // The request for the log file has reached the unit, which then stalls after its first
    // bytes: the program is inside the download, however fast or slow the machine.
    options.interrupt_when = [this](const std::string&) {
        return !ixs.requests_to("/IXS_Data.log").empty();
    };

    const auto result = file("list.csv", options);

    ASSERT_TRUE(result.interrupted);
    EXPECT_EQ(result.exit_status, 1);
    const std::string first_item =
        "Processing log download from " + ixs.address() + " - ixs_data_log - First";
    EXPECT_EQ(result.out, INITIATING + first_item + "\n");
    EXPECT_EQ(result.err, "\nAborted!\n");
    EXPECT_TRUE(second.requests().empty());
    EXPECT_EQ(saved_files(dir), std::vector<std::string>{"list.csv"});

    const auto records = debug_records(dir / DEBUG_LOG);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].level, "INFO");
    EXPECT_EQ(records[1].message, first_item);
}

}  // namespace
