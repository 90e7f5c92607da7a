// The program's command line as a whole, run as a process: help, version, usage errors, the
// empty command line and a debug log that cannot be opened.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "e2e/ferrowick_process.h"
#include "support/command_line_texts.h"

namespace {

using namespace e2e;

using test_support::GROUP_HELP;
using test_support::group_usage_error;
using test_support::location_usage_error;

struct CommandLineCase {
    const char* name;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
};

void PrintTo(const CommandLineCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandLine : public ::testing::TestWithParam<CommandLineCase> {};

// None of these runs reaches a command: the debug log is created but gets no record, and the
// framework's texts go to their stream only.
TEST_P(CommandLine, WritesItsTextToTheRightStreamWithItsStatus) {
    const auto& c = GetParam();
    test_support::TempDir dir;
    const auto result = run_ferrowick(dir, c.args);

    EXPECT_EQ(result.exit_status, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    ASSERT_TRUE(fs::is_regular_file(dir / DEBUG_LOG));
    EXPECT_EQ(fs::file_size(dir / DEBUG_LOG), 0u);
    EXPECT_TRUE(saved_files(dir).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Runs, CommandLine,
    ::testing::Values(
        CommandLineCase{"Help", {"--help"}, GROUP_HELP, "", 0},
        CommandLineCase{"Version", {"--version"}, "ferrowick, version 1.0.0\n", "", 0},
        CommandLineCase{"VersionBeforeACommand",
                        {"--version", "location", "ixs_data_log", "127.0.0.1:1", "X"},
                        "ferrowick, version 1.0.0\n",
                        "",
                        0},
        CommandLineCase{"HelpBeforeVersion", {"--help", "--version"}, GROUP_HELP, "", 0},
        CommandLineCase{"EmptyCommandLine", {}, "", GROUP_HELP, 2},
        CommandLineCase{"NoShortHelp", {"-h"}, "", group_usage_error("No such option: -h"), 2},
        CommandLineCase{"CommandNameWithOtherCase",
                        {"FILE", "x.csv"},
                        "",
                        group_usage_error("No such command 'FILE'."),
                        2},
        CommandLineCase{"MissingArguments",
                        {"location", "ixs_data_log"},
                        "",
                        location_usage_error("Missing argument 'IP'."),
                        2},
        CommandLineCase{"UnknownOption",
                        {"location", "--user", "u", "ixs_data_log", "127.0.0.1:1", "X"},
                        "",
                        location_usage_error("No such option: --user Did you mean --username?"),
                        2}),
    [](const auto& p) { return std::string(p.param.name); });

class DebugLogFolder : public ::testing::TestWithParam<std::vector<std::string>> {};

// The debug log is opened before the command line is read; when it cannot be, nothing else
// happens: no help, no version, no download.
TEST_P(DebugLogFolder, StopsEveryRunWithAReportOnStandardError) {
    test_support::TempDir dir;
    fs::create_directory(dir / DEBUG_LOG);
    const auto result = run_ferrowick(dir, GetParam());

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err, "");
    EXPECT_TRUE(fs::is_directory(dir / DEBUG_LOG));
    EXPECT_TRUE(fs::is_empty(dir / DEBUG_LOG));
    EXPECT_TRUE(saved_files(dir).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Runs, DebugLogFolder,
    ::testing::Values(std::vector<std::string>{"--help"}, std::vector<std::string>{"--version"},
                      std::vector<std::string>{},
                      std::vector<std::string>{"location", "ixs_data_log", "127.0.0.1:1", "X"}));

// Started without standard output, the program must not hand that descriptor to the debug log:
// its console lines would land in the file between the records.
TEST(MissingStandardOutput, ConsoleTextDoesNotReachTheDebugLog) {
    test_support::TempDir dir;
    ProcessOptions options;
    options.without_stdout = true;
    const auto result = run_ferrowick(dir, {"location", "nope", "127.0.0.1", "X"}, options);

    EXPECT_EQ(result.exit_status, 0) << result.err;
    const auto records = debug_records(dir / DEBUG_LOG);
    ASSERT_EQ(records.size(), 3u) << read_file(dir / DEBUG_LOG);
    EXPECT_EQ(records[0].message, "Initiating location-based download.");
    EXPECT_EQ(records[2].level, "ERROR");
}

}  // namespace
