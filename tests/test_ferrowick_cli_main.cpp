/*
 * Tests for the command-line front end: run_group on the real cli_group and on a small probe
 * group, and start_up. Each run gets the program name "ferrowick", a column count and its own
 * output and error streams, and returns its exit status with both texts. The cases fix the exact
 * help and version texts and where they go, the usage errors with status 2, the help width, how
 * options and arguments are parsed, and how each way a command can end becomes an exit status and
 * a message.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "ferrowick/cli/main.h"
#include "ferrowick/cli/utils.h"
#include "platform/interrupt.h"
#include "support/command_line_texts.h"
#include "support/temp_dir.h"

using namespace ferrowick::cli;

namespace {

using test_support::GROUP_HELP;
using test_support::group_usage_error;
using test_support::location_usage_error;

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

Outcome run(const GroupDefinition& group, const std::vector<std::string>& args, int columns = 80) {
    std::ostringstream out, err;
    // Nothing reaches the real stdout or stderr; both streams are returned for exact comparison.
    const int status = run_group(group, args, RunContext{"ferrowick", columns, out, err});
    return {status, out.str(), err.str()};
}

Outcome run(const std::vector<std::string>& args, int columns = 80) {
    return run(cli_group(), args, columns);
}

// Expected output at 80 columns, the default of run.
const std::string LOCATION_HELP =
    "Usage: ferrowick location [OPTIONS] LOG_TYPE IP NAME\n"
    "\n"
    "  Download a log from a single location by providing parameters directly.\n"
    "\n"
    "  NAME of the location the log is being downloaded from.\n"
    "\n"
    "  IP is an IPv4 address at which the equipment can be accessed to download the\n"
    "  log.\n"
    "\n"
    "  LOG_TYPE selects the type of log to be downloaded. This argument must match\n"
    "  one of the following options:\n"
    "\n"
    "      ixs_data_log, ixs_ring_status_log, ixs_train_data_log,\n"
    "      ixs_train_record_log, ixs_xing_event_log, cwr_data_log\n"
    "\n"
    "Options:\n"
    "  --username TEXT  The username to login to the equipment (if needed)\n"
    "  --password TEXT  The password to login to the equipment (if needed)\n"
    "  --help           Show this message and exit.\n";

// The stored paragraphs 4 to 10 keep four columns more than the others.
const std::string FILE_HELP =
    "Usage: ferrowick file [OPTIONS] FILE_NAME\n"
    "\n"
    "  Downloads one or more logs based on parameters provided through a .CSV file.\n"
    "\n"
    "  FILE_NAME is the name of the .CSV file to be used.\n"
    "\n"
    "  Information for building .CSV file:\n"
    "\n"
    "      CSV file must have headers titled LOG_TYPE, IP, LOC_NAME\n"
    "\n"
    "      CSV file may optionally have headers titled USERNAME, PASSWORD\n"
    "\n"
    "      LOC_NAME of the location the log is being downloaded from.\n"
    "\n"
    "      IP is an IPv4 address at which the equipment can be accessed to download\n"
    "      the log.\n"
    "\n"
    "      LOG_TYPE is the type of log to be downloaded and must match one of the\n"
    "      options.\n"
    "\n"
    "      USERNAME is used to login to the equipment.\n"
    "\n"
    "      PASSWORD is used to login to the equipment.\n"
    "\n"
    "Options:\n"
    "  --help  Show this message and exit.\n";

const std::string CHECK_NEW_HELP =
    "Usage: ferrowick check-new [OPTIONS]\n"
    "\n"
    "  Check if there is a new version of the script available.\n"
    "\n"
    "Options:\n"
    "  --help  Show this message and exit.\n";

}  // namespace

TEST(CommandGroup, HelpVersionAndTheEmptyCommandLine) {
    struct Case {
        std::vector<std::string> args;
        Outcome expected;
    };
    const std::string version = "ferrowick, version 1.0.0\n";
    // An empty command line prints the group help on stderr with status 2. The first of --help or
    // --version wins, and everything after it is ignored, even an unknown option. A command's
    // --help counts anywhere among its arguments.
    const std::vector<Case> cases = {
        {{}, {2, "", GROUP_HELP}},
        {{"--help"}, {0, GROUP_HELP, ""}},
        {{"--help", "--version"}, {0, GROUP_HELP, ""}},
        {{"--version"}, {0, version, ""}},
        {{"--version", "--help"}, {0, version, ""}},
        {{"--version", "location", "--no-such"}, {0, version, ""}},
        {{"location", "--help"}, {0, LOCATION_HELP, ""}},
        {{"location", "x", "--help", "y"}, {0, LOCATION_HELP, ""}},
        {{"file", "--help"}, {0, FILE_HELP, ""}},
        {{"check-new", "--help"}, {0, CHECK_NEW_HELP, ""}},
    };
    for (const auto& c : cases) {
        const Outcome got = run(c.args);
        EXPECT_EQ(got.status, c.expected.status) << ::testing::PrintToString(c.args);
        EXPECT_EQ(got.out, c.expected.out) << ::testing::PrintToString(c.args);
        EXPECT_EQ(got.err, c.expected.err) << ::testing::PrintToString(c.args);
    }
}

TEST(CommandGroup, UsageErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Usage errors show the usage line and error on stderr. "-xyz" reports only its first letter.
    // Command names are case-sensitive. "--" alone leaves no command. A location command missing
    // arguments reports only the first one missing.
    const std::vector<Case> cases = {
        {{"-h"}, group_usage_error("No such option: -h")},
        {{"-xyz"}, group_usage_error("No such option: -x")},
        {{"--verison"}, group_usage_error("No such option: --verison Did you mean --version?")},
        {{"--nothing-alike"}, group_usage_error("No such option: --nothing-alike")},
        {{"--version=yes"}, group_usage_error("Option '--version' does not take a value.")},
        {{"FILE", "x.csv"}, group_usage_error("No such command 'FILE'.")},
        {{"check"}, group_usage_error("No such command 'check'.")},
        // The name stands between the quotes as typed, whatever it holds.
        {{"it's"}, group_usage_error("No such command 'it's'.")},
        {{"--"}, group_usage_error("Missing command.")},
        {{"location"}, location_usage_error("Missing argument 'LOG_TYPE'.")},
        {{"location", "a", "b"}, location_usage_error("Missing argument 'NAME'.")},
        {{"location", "a", "b", "c", "d"},
         location_usage_error("Got unexpected extra argument (d)")},
        {{"location", "a", "b", "c", "d", "e"},
         location_usage_error("Got unexpected extra arguments (d e)")},
        {{"location", "a", "b", "c", "--username"},
         location_usage_error("Option '--username' requires an argument.")},
        {{"location", "--bogus", "--username"}, location_usage_error("No such option: --bogus")},
        {{"location", "--pass", "x"},
         location_usage_error("No such option: --pass Did you mean --password?")},
        {{"check-new", "x"},
         "Usage: ferrowick check-new [OPTIONS]\nTry 'ferrowick check-new --help' for "
         "help.\n\nError: Got unexpected extra argument (x)\n"},
        {{"file"},
         "Usage: ferrowick file [OPTIONS] FILE_NAME\nTry 'ferrowick file --help' for "
         "help.\n\nError: Missing argument 'FILE_NAME'.\n"},
    };
    for (const auto& c : cases) {
        const Outcome got = run(c.args);
        EXPECT_EQ(got.status, 2) << ::testing::PrintToString(c.args);
        EXPECT_EQ(got.out, "") << ::testing::PrintToString(c.args);
        EXPECT_EQ(got.err, c.err) << ::testing::PrintToString(c.args);
    }
}

TEST(CommandGroup, HelpFollowsTheTerminalWidthWithinLimits) {
    // 78 columns at most, 50 at least.
    EXPECT_EQ(run({"--help"}, 200).out, GROUP_HELP);
    const std::string narrow = run({"--help"}, 40).out;
    EXPECT_EQ(narrow, run({"--help"}, 52).out);
    EXPECT_EQ(narrow,
              "Usage: ferrowick [OPTIONS] COMMAND [ARGS]...\n"
              "\n"
              "  FerroWick is a CLI tool used to automate\n"
              "  downloading logs from various signal equipment.\n"
              "\n"
              "Options:\n"
              "  --version  Show the version and exit.\n"
              "  --help     Show this message and exit.\n"
              "\n"
              "Commands:\n"
              "  check-new  Check if there is a new version...\n"
              "  file       Downloads one or more logs based...\n"
              "  location   Download a log from a single...\n");
}

namespace {

// A group whose one command records what it was given, or fails as told.
struct Probe {
    // Filled by the callback in the fixed order first, second, username, password; options not
    // given stay nullopt.
    std::vector<std::pair<std::string, std::optional<std::string>>> seen;
    // A no-op by default; a test replaces it to make the command throw.
    std::function<void()> action = [] {};

    GroupDefinition group() {
        CommandDefinition command{
            .name = "go",
            .help = "Probe.",
            .arguments = {"first", "second"},
            .options = {{"--username", "u"}, {"--password", "p"}},
            .callback =
                [this](const ParsedValues& values) {
                    for (const char* name : {"first", "second", "username", "password"}) {
                        seen.emplace_back(name, values.get(name));
                    }
                    action();
                },
        };
        return GroupDefinition{.help = "Probe group.", .version = "9", .commands = {command}};
    }
};

}  // namespace

TEST(CommandLine, OptionsAnywhereAndValuesTakenAsGiven) {
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> first, second, username, password;
    };
    // Options may come before, between or after positionals. "--username=" gives an empty value,
    // not an absent one, and "=x=y" splits at the first "=". After an option, the next word is its
    // value even if it starts with "-". A repeated option keeps its last value. After "--" every
    // word is positional, and "--" before the command name is consumed.
    const std::vector<Case> cases = {
        {{"go", "a", "b"}, "a", "b", std::nullopt, std::nullopt},
        {{"go", "--username", "u", "a", "--password", "p", "b"}, "a", "b", "u", "p"},
        {{"go", "a", "b", "--username="}, "a", "b", "", std::nullopt},
        {{"go", "--username=x=y", "a", "b"}, "a", "b", "x=y", std::nullopt},
        {{"go", "--password", "-secret", "a", "b"}, "a", "b", std::nullopt, "-secret"},
        {{"go", "--username", "--password", "a", "b"}, "a", "b", "--password", std::nullopt},
        {{"go", "--username", "1", "--username", "2", "a", "b"}, "a", "b", "2", std::nullopt},
        {{"go", "a", "--", "--password"}, "a", "--password", std::nullopt, std::nullopt},
        {{"go", "-", "*"}, "-", "*", std::nullopt, std::nullopt},
        {{"--", "go", "a", "b"}, "a", "b", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        Probe probe;
        const Outcome got = run(probe.group(), c.args);
        // ASSERT, so a failed parse stops the case before its values are compared.
        ASSERT_EQ(got.status, 0) << ::testing::PrintToString(c.args) << got.err;
        const decltype(probe.seen) expected = {{"first", c.first},
                                               {"second", c.second},
                                               {"username", c.username},
                                               {"password", c.password}};
        EXPECT_EQ(probe.seen, expected) << ::testing::PrintToString(c.args);
    }
}

TEST(CommandLine, OutcomesOfTheCommandBecomeTheExitStatus) {
    struct Case {
        std::function<void()> action;
        int status;
        std::string err;
    };
    // FatalExit{1} gives status 1 and prints nothing more. An interrupt prints "Aborted!" after a
    // line break. Any other exception prints its type and message, and status 1 covers all three.
    const std::vector<Case> cases = {
        {[] {}, 0, ""},
        {[] { throw FatalExit{1}; }, 1, ""},
        {[] { throw platform::Interrupted{}; }, 1, "\nAborted!\n"},
        {[] { throw std::logic_error("escaped"); }, 1,
         "The program stopped on an error that nothing handled:\nstd::logic_error: escaped\n"},
    };
    for (const auto& c : cases) {
        Probe probe;
        probe.action = c.action;
        const Outcome got = run(probe.group(), {"go", "a", "b"});
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.out, "");
        EXPECT_EQ(got.err, c.err);
    }

    // An interrupt while the command line was read: the command does not run.
    Probe probe;
    // An interrupt pending after parsing stops the run before the callback, so probe.seen stays
    // empty.
    platform::request_interrupt();
    const Outcome got = run(probe.group(), {"go", "a", "b"});
    // Cleared right after the run so the pending flag does not leak into later tests.
    platform::clear_interrupt();
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, "\nAborted!\n");
    EXPECT_TRUE(probe.seen.empty());
}

TEST(StartUp, DebugLogThatCannotBeOpenedIsReported) {
    test_support::TempDir dir;
    // A directory where the debug log should be makes opening it fail.
    std::filesystem::create_directory(dir / "debug.log");
    std::ostringstream err;
    bool started = true;
    {
        // Scoped so the working directory is restored before the directory is checked and removed.
        test_support::ScopedWorkingDirectory in_dir(dir.path());
        started = start_up(err);
    }
    // start_up reports failure by returning false, with the system_error text, full path and
    // reason written to err.
    EXPECT_FALSE(started);
    EXPECT_NE(err.str().find("std::system_error: Cannot open '" + (dir / "debug.log").string() +
                             "' for appending: Is a directory"),
              std::string::npos)
        << err.str();
}
