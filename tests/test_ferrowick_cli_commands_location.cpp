/*
 * Tests for command_location, the single-location download, run against fake IXS and CWR units or
 * against a port with no listener. The fixture gives each test a fresh temporary directory as its
 * working directory, so downloaded files land there. It installs the debug log in that directory
 * and captures the console into a string stream, so each test can compare what the user sees with
 * what the log holds. The cases cover a request rejected before any connection, a good IXS
 * download, the password a CWR unit receives, failures that end as console messages, and an error
 * that escapes to the fatal boundary.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ferrowick/cli/commands/location.h"
#include "ferrowick/cli/utils.h"
#include "ferrowick/config.h"
#include "platform/console.h"
#include "support/fake_cwr_unit.h"
#include "support/fake_ixs_unit.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using ferrowick::CONFIG;
using ferrowick::cli::commands::command_location;

namespace {

// Runs in a fresh working directory (downloads land there) with the debug log in it and the
// console captured as plain text.
class LocationCommand : public ::testing::Test {
protected:
    void SetUp() override {
        // The 2,000,000 limit is far above what any test here writes, so debug.log is never
        // rotated and saved_logs can treat every other file as a download.
        ferrowick::cli::install_debug_log(_dir / "debug.log", 2'000'000, 3, _log_errors);
    }

    std::string log_text() const {
        // Binary mode keeps the CR LF endings as written, which the searches below depend on.
        std::ifstream in(_dir / "debug.log", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    std::vector<std::string> saved_logs() const {
        std::vector<std::string> names;
        // Lists only the top level of the directory; any name other than debug.log counts as a log
        // the command saved.
        for (const auto& entry : fs::directory_iterator(_dir.path())) {
            if (entry.path().filename() != "debug.log") names.push_back(entry.path().filename());
        }
        return names;
    }

    // Declaration order matters: _dir exists before _in_dir switches into it. On teardown the
    // members go in reverse, so the console is released first, then the old working directory is
    // restored, and only then is the directory removed.
    test_support::TempDir _dir;
    test_support::ScopedWorkingDirectory _in_dir{_dir.path()};
    std::ostringstream _log_errors;
    std::ostringstream _out;
    platform::console::Console _console{_out, false};
    // Keeps _console as the console the command writes to for the fixture's lifetime, which is how
    // _out ends up holding the text the tests compare.
    platform::console::ScopedConsole _use{_console};
};

}  // namespace

// An empty name and the log type "Cwr_data_log", whose case does not match any accepted type, are
// refused without a connection. The function still returns normally, and its validation report
// follows the two opening lines.
TEST_F(LocationCommand, RejectedRequestPrintsTheReportAndEndsNormally) {
    command_location("", "1.2.3.4", "Cwr_data_log", std::nullopt, std::nullopt);
    const std::string out = _out.str();
    // The NAME field is empty, so the line ends right after " - ".
    const std::string lead =
        "Initiating location-based download.\nProcessing log download from 1.2.3.4 - "
        "Cwr_data_log - \n";
    // ASSERT rather than EXPECT, so the report is never cut from output whose start did not match.
    ASSERT_EQ(out.substr(0, lead.size()), lead);
    const std::string report = out.substr(lead.size());
    EXPECT_NE(report.find("LogCharacteristicsModel"), std::string::npos);
    EXPECT_NE(report.find("log_type"), std::string::npos);
    EXPECT_NE(report.find("loc_name"), std::string::npos);
    // No success line may follow a rejected request.
    EXPECT_EQ(report.find("Successfully"), std::string::npos);
    const std::string log = log_text();
    EXPECT_NE(log.find("| INFO     | Processing log download from 1.2.3.4"), std::string::npos);
    EXPECT_NE(log.find("| ERROR    | "), std::string::npos);
}

TEST_F(LocationCommand, IxsDownloadWithGivenCredentials) {
    test_support::FakeIxsUnit unit;
    // The unit must be started before its address is used in the call.
    unit.start();
    command_location("Main St", unit.address(), "ixs_data_log",
                     std::string(test_support::FakeIxsUnit::DEFAULT_USERNAME),
                     std::string(test_support::FakeIxsUnit::DEFAULT_PASSWORD));
    EXPECT_EQ(_out.str(),
              "Initiating location-based download.\n"
              "Processing log download from " +
                  unit.address() +
                  " - ixs_data_log - Main St\n"
                  "Successfully downloaded log from " +
                  unit.address() + "\n");
    // Exactly one file besides debug.log means the download saved a single log in the working
    // directory.
    EXPECT_EQ(saved_logs().size(), 1u);
    EXPECT_NE(log_text().find("| INFO     | Successfully downloaded log from " + unit.address()),
              std::string::npos);
}

TEST_F(LocationCommand, CwrUnitGetsTheCwrDefaultUnlessAPasswordIsGiven) {
    // Without a password (or with an empty one) the downloader's own fallback picks the CWR
    // default, not the ElectroLogIXS one.
    struct Case {
        std::optional<std::string> password;
        std::string posted;
    };
    const std::string cwr_default(CONFIG.credentials.CWR_PASSWORD);
    const std::vector<Case> cases = {
        {std::nullopt, cwr_default}, {"", cwr_default}, {"typed-pw", "typed-pw"}};
    for (const auto& c : cases) {
        // A new unit for each case, so requests_to below sees only this case's login.
        test_support::FakeCwrUnit unit(cwr_default);
        unit.start();
        // The username is always an empty string here; only the password varies between cases.
        command_location("Yard", unit.address(), "cwr_data_log", std::string(""), c.password);
        const auto logins = unit.requests_to("/public/postlogin.html");
        // One login POST per run; more or none would show a retry or a skipped login.
        ASSERT_EQ(logins.size(), 1u);
        EXPECT_EQ(logins[0].field("password"), c.posted);
    }
}

TEST_F(LocationCommand, FailedDownloadsGiveTheirMessage) {
    // Nothing listens on this port, so the connection itself fails.
    const int port = test_support::closed_port();
    const std::string address = "127.0.0.1:" + std::to_string(port);
    // With no username or password given, the IXS command still runs and fails at the connection.
    command_location("N", address, "ixs_data_log", std::nullopt, std::nullopt);
    EXPECT_NE(_out.str().find("\nFailed to download log - IXS interface connection to '" + address +
                              "' failed: "),
              std::string::npos)
        << _out.str();

    // An unexpected page: only the short text on the console, all of it in the log.
    _out.str("");
    test_support::FakeIxsUnit unit;
    unit.set_root_page(test_support::FakeIxsUnit::unexpected_root_page());
    unit.start();
    command_location("N", unit.address(), "ixs_data_log", std::nullopt, std::nullopt);
    EXPECT_EQ(_out.str(),
              "Initiating location-based download.\n"
              "Processing log download from " +
                  unit.address() +
                  " - ixs_data_log - N\n"
                  "Failed to download log from " +
                  unit.address() + " - Unexpected webpage format. Check log for details.\n");
    const std::string log = log_text();
    EXPECT_NE(log.find("| ERROR    | Failed to download log - IXS interface connection to '" +
                       unit.address() + "' failed: "),
              std::string::npos);
    // The log keeps the full error, with the underlying cause on a CR LF separated line.
    EXPECT_NE(log.find("\r\nOriginal error: The webpage was not of the expected format."),
              std::string::npos);
    // The short console wording is never written to the log.
    EXPECT_EQ(log.find("Unexpected webpage format"), std::string::npos);
}

TEST_F(LocationCommand, UnconvertedErrorEndsTheRunThroughTheFatalBoundary) {
    test_support::FakeIxsUnit unit;
    unit.set_silent(true);  // a read time-out of the HTTP layer
    unit.start();
    // A read time-out is not turned into a download failure message; it leaves command_location as
    // FatalExit.
    EXPECT_THROW(command_location("N", unit.address(), "ixs_data_log", std::nullopt, std::nullopt),
                 ferrowick::cli::FatalExit);
    const std::string out = _out.str();
    EXPECT_EQ(out.find("Failed to download log"), std::string::npos);
    EXPECT_NE(out.find("\u274c A fatal error occurred during single location download that caused "
                       "the script to stop. See 'debug.log' for details.\n"),
              std::string::npos);
    EXPECT_NE(log_text().find("| ERROR    | Unhandled exception in single location download: "),
              std::string::npos);
}
