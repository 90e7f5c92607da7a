/*
 * Tests IXSLogDownloader and CWRLogDownloader against fake units, together with the file naming
 * rule and LogDownloadFactory. FixedClock derives from a downloader to pin _now to one instant and
 * to expose _generate_save_path, so saved file names are predictable. Each test runs in its own
 * temporary working directory, where downloads are saved. The download tests cover credential
 * defaults taken from TEST_DEFAULTS, which client errors are wrapped into an
 * InterfaceConnectionError with their nested cause and verbose flag, which errors pass through
 * unchanged, and that the clock is read only after a successful login.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "ferrowick/exceptions.h"
#include "ferrowick/log_downloader.h"
#include "platform/http_client.h"
#include "support/fake_cwr_unit.h"
#include "support/fake_ixs_unit.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

using test_support::read_file;

namespace fs = std::filesystem;
using ferrowick::CWRLogDownloader;
using ferrowick::DefaultCredentials;
using ferrowick::InterfaceConnectionError;
using ferrowick::IXSLogDownloader;
using logixsweb::IXSLogOptions;
using logixsweb::IXSLogPageInfo;
using test_support::FakeCwrUnit;
using test_support::FakeIxsUnit;

// 7 March 2025, 14:05:09 local time.
std::chrono::system_clock::time_point fixed_time() {
    // tm_year counts from 1900 and tm_mon from zero; tm_isdst of -1 lets mktime decide daylight
    // saving, so the instant has the same local wall-clock time in any time zone and the stamp in
    // the names below does not depend on where the tests run.
    std::tm local{};
    local.tm_year = 2025 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 7;
    local.tm_hour = 14;
    local.tm_min = 5;
    local.tm_sec = 9;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

// A downloader whose clock stands still, with the naming rule reachable; on_clock_read, when
// set, runs whenever the file name's time is read.
template <class Downloader>
class FixedClock : public Downloader {
public:
    using Downloader::_generate_save_path;
    using Downloader::Downloader;

    // A hook the tests set to observe state, such as the login count, at the moment the name's
    // time is read.
    std::function<void()> on_clock_read;

protected:
    // Runs the hook before returning the fixed time, so the hook sees exactly the state in which
    // the downloader asks for its time.
    std::chrono::system_clock::time_point _now() const override {
        if (on_clock_read) on_clock_read();
        return fixed_time();
    }
};
using FixedIxs = FixedClock<IXSLogDownloader>;
using FixedCwr = FixedClock<CWRLogDownloader>;

// Test-only defaults that differ from any given value, so the tests can tell a default from a
// supplied credential without depending on the build's configuration.
const DefaultCredentials TEST_DEFAULTS{
    .CWR_PASSWORD = "CWRDEFLT", .IXS_USERNAME = "ixsus", .IXS_PASSWORD = "ixspw"};

// Every file name in the working directory.
std::vector<std::string> saved_files() {
    // directory_iterator gives no defined order; the tests only compare single-name lists or check
    // for emptiness.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::current_path())) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// Runs each test inside its own temporary working directory.
class InWorkingDirectory : public ::testing::Test {
protected:
    test_support::TempDir _dir;
    // Built after _dir, from its path, so every file a test saves lands in that test's own
    // temporary directory.
    test_support::ScopedWorkingDirectory _in_dir{_dir.path()};
};

// ---------------------------------------------------------------------------------------------
// Naming

using SaveFileName = InWorkingDirectory;

TEST_F(SaveFileName, OneNamePerLogType) {
    const std::string ip = "192.0.2.10:8080";  // only named, never contacted
    const std::vector<std::pair<IXSLogPageInfo, std::string>> ixs{
        {IXSLogOptions::DATA_LOG, "192.0.2.10 - Data Log - North Yard - 2025.03.07 140509.log"},
        {IXSLogOptions::RING_STATUS_LOG,
         "192.0.2.10 - Ring Status Log - North Yard - 2025.03.07 140509.log"},
        {IXSLogOptions::TRAIN_DATA_LOG,
         "192.0.2.10 - Train Data Log - North Yard - 2025.03.07 140509.log"},
        {IXSLogOptions::TRAIN_RECORD_LOG,
         "192.0.2.10 - Train Record Log - North Yard - 2025.03.07 140509.log"},
        {IXSLogOptions::XING_EVENT_LOG,
         "192.0.2.10 - Crossing System Event Log - North Yard - 2025.03.07 140509.log"},
    };
    // The IXS name is the address without its port, the log's title, the location and the time
    // stamp; the CWR name below has no title part.
    for (const auto& [kind, name] : ixs) {
        FixedIxs downloader(ip, "North Yard", kind);
        EXPECT_EQ(downloader._generate_save_path(kind.descriptor), fs::current_path() / name);
    }
    FixedCwr cwr(ip, "North Yard");
    EXPECT_EQ(cwr._generate_save_path(),
              fs::current_path() / "192.0.2.10 - North Yard - 2025.03.07 140509.log");
}

TEST_F(SaveFileName, LocationNameCannotLeaveTheWorkingDirectory) {
    // Slashes and backslashes in the location become underscores, so the name cannot name another
    // directory; dots and blanks are kept as they are, and ".." is harmless once the separators
    // are gone.
    const std::vector<std::pair<std::string, std::string>> names{
        {"a/b", "10.0.0.1 - a_b - 2025.03.07 140509.log"},
        {"..\\up", "10.0.0.1 - .._up - 2025.03.07 140509.log"},
        {"../../etc/x", "10.0.0.1 - .._.._etc_x - 2025.03.07 140509.log"},
        {"/", "10.0.0.1 - _ - 2025.03.07 140509.log"},
        {" Yard. B ", "10.0.0.1 -  Yard. B  - 2025.03.07 140509.log"},
    };
    for (const auto& [loc_name, file_name] : names) {
        const auto path = FixedCwr("10.0.0.1", loc_name)._generate_save_path();
        EXPECT_EQ(path, fs::current_path() / file_name) << loc_name;
        // Checked separately, so the file's directory is pinned even if the name comparison
        // changes.
        EXPECT_EQ(path.parent_path(), fs::current_path()) << loc_name;
    }
}

TEST(SanitizeIp, DropsThePort) {
    // Everything from the first colon on is dropped, so a trailing colon with no port still gives
    // the bare address.
    EXPECT_EQ(ferrowick::LogDownloaderBase::_sanitize_ip("10.0.0.1:8080"), "10.0.0.1");
    EXPECT_EQ(ferrowick::LogDownloaderBase::_sanitize_ip("10.0.0.1"), "10.0.0.1");
    EXPECT_EQ(ferrowick::LogDownloaderBase::_sanitize_ip("10.0.0.1:"), "10.0.0.1");
}

// ---------------------------------------------------------------------------------------------
// Downloads against fake units

class Downloads : public InWorkingDirectory {
protected:
    // The error a download ends with, checked to be an InterfaceConnectionError whose nested
    // cause is of type Cause.
    template <class Cause>
    InterfaceConnectionError conversion_of(ferrowick::LogDownloaderBase& downloader) {
        try {
            // The caught error is returned for the caller's message and flag checks; every other
            // outcome records a failure.
            downloader.download();
        } catch (const InterfaceConnectionError& e) {
            try {
                // Rethrows the attached cause, if there is one, so its type can be matched against
                // Cause; without a cause execution reaches the next line.
                std::rethrow_if_nested(e);
                ADD_FAILURE() << "no cause attached";
            } catch (const Cause&) {
            } catch (const std::exception& cause) {
                ADD_FAILURE() << "cause is " << typeid(cause).name() << ": " << cause.what();
            }
            return e;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "not converted: " << typeid(e).name() << ": " << e.what();
        }
        ADD_FAILURE() << "download succeeded";
        // A placeholder so the function still returns a value after a failure has been recorded.
        return InterfaceConnectionError("", "", "");
    }
};

TEST_F(Downloads, IxsLogSavedUnderItsNameAddressedWithPort) {
    FakeIxsUnit unit;
    unit.start();
    // The unit's address includes its port; the saved name below must drop it.
    FixedIxs downloader(unit.address(), "North Yard", IXSLogOptions::TRAIN_DATA_LOG,
                        std::string(FakeIxsUnit::DEFAULT_USERNAME),
                        std::string(FakeIxsUnit::DEFAULT_PASSWORD));
    downloader.download();
    EXPECT_EQ(saved_files(),
              std::vector<std::string>{
                  "127.0.0.1 - Train Data Log - North Yard - 2025.03.07 140509.log"});
    EXPECT_EQ(read_file(saved_files().front()), unit.log("IXS_Train_Data.log"));
}

TEST_F(Downloads, IxsCredentialsAndTheirDefaults) {
    struct Row {
        std::optional<std::string> username, password;
        std::string expected_username, expected_password;
    };
    const std::vector<Row> rows{
        {std::nullopt, std::nullopt, "ixsus", "ixspw"},
        {"", "", "ixsus", "ixspw"},
        {"given", std::nullopt, "given", "ixspw"},
        {std::nullopt, "secret", "ixsus", "secret"},
        {" ", " ", " ", " "},  // a blank counts as given
    };
    // A new unit for each row, so requests_to counts only that row's login and the unit accepts
    // only that row's pair.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expected_username + "/" + row.expected_password);
        // The unit accepts only the expected pair: the hash proves which password was used.
        FakeIxsUnit unit(row.expected_username, row.expected_password);
        unit.start();
        FixedIxs downloader(unit.address(), "X", IXSLogOptions::DATA_LOG, row.username,
                            row.password, TEST_DEFAULTS);
        EXPECT_NO_THROW(downloader.download());
        const auto logins = unit.requests_to("/login.cgi");
        ASSERT_EQ(logins.size(), 1u);
        EXPECT_EQ(logins[0].field("username"), row.expected_username);
        EXPECT_EQ(unit.last_rejection(), "");
    }
}

TEST_F(Downloads, CwrCredentialsAndTheirDefaults) {
    const std::vector<std::pair<std::optional<std::string>, std::string>> rows{
        {std::nullopt, "CWRDEFLT"}, {"", "CWRDEFLT"}, {"given", "given"}, {" ", " "}};
    for (const auto& [password, expected] : rows) {
        SCOPED_TRACE(expected);
        FakeCwrUnit unit(expected);
        unit.start();
        FixedCwr downloader(unit.address(), "X", password, TEST_DEFAULTS);
        EXPECT_NO_THROW(downloader.download());
        const auto logins = unit.requests_to("/public/postlogin.html");
        ASSERT_EQ(logins.size(), 1u);
        EXPECT_EQ(logins[0].field("password"), expected);
    }
}

TEST_F(Downloads, CwrLogSavedAndReplacedByADownloadOfTheSameName) {
    FakeCwrUnit unit;
    unit.start();
    // With the clock fixed, both downloads produce the same file name.
    FixedCwr downloader(unit.address(), "North Yard", std::string(FakeCwrUnit::DEFAULT_PASSWORD));
    downloader.download();
    unit.set_data_log("second log\r\n");
    downloader.download();  // same second, same name: the later file replaces the earlier
    EXPECT_EQ(saved_files(),
              std::vector<std::string>{"127.0.0.1 - North Yard - 2025.03.07 140509.log"});
    EXPECT_EQ(read_file(saved_files().front()), "second log\r\n");
    EXPECT_EQ(unit.requests_to("/public/postlogin.html").size(), 1u);  // one login per downloader
    // Two report requests after a single login show that the downloader keeps its session between
    // downloads.
    EXPECT_EQ(unit.requests_to("/postqu.html").size(), 2u);
}

// The file name's time is read once the login has succeeded, and never after a failed one.
TEST_F(Downloads, FileTimeIsReadAfterASuccessfulLoginOnly) {
    {
        SCOPED_TRACE("IXS");
        FakeIxsUnit unit("user", "right");
        unit.start();
        std::vector<std::size_t> logins_at_clock_read;
        // Records the number of logins the unit has seen each time a downloader reads its clock.
        const auto note_logins = [&] {
            logins_at_clock_read.push_back(unit.requests_to("/login.cgi").size());
        };
        FixedIxs rejected(unit.address(), "X", IXSLogOptions::DATA_LOG, "user", "wrong");
        rejected.on_clock_read = note_logins;
        EXPECT_THROW(rejected.download(), InterfaceConnectionError);
        // A rejected login ends the download before any file name is made, so the hook never runs.
        EXPECT_TRUE(logins_at_clock_read.empty());
        FixedIxs accepted(unit.address(), "X", IXSLogOptions::DATA_LOG, "user", "right");
        accepted.on_clock_read = note_logins;
        accepted.download();
        // The accepted downloader reads its clock once, after its own login, when the unit has
        // seen both logins.
        EXPECT_EQ(logins_at_clock_read, std::vector<std::size_t>{2});  // the rejected one and this
    }
    {
        SCOPED_TRACE("CWR");
        FakeCwrUnit unit("right");
        unit.start();
        std::vector<std::size_t> logins_at_clock_read;
        const auto note_logins = [&] {
            logins_at_clock_read.push_back(unit.requests_to("/public/postlogin.html").size());
        };
        FixedCwr rejected(unit.address(), "X", "wrong");
        rejected.on_clock_read = note_logins;
        EXPECT_THROW(rejected.download(), InterfaceConnectionError);
        EXPECT_TRUE(logins_at_clock_read.empty());
        FixedCwr accepted(unit.address(), "X", "right");
        accepted.on_clock_read = note_logins;
        accepted.download();
        EXPECT_EQ(logins_at_clock_read, std::vector<std::size_t>{2});  // the rejected one and this
    }
}

TEST_F(Downloads, IxsClientErrorsBecomeInterfaceConnectionErrors) {
    FakeIxsUnit unit("user", "right");
    unit.start();
    // All blocks use the same unit, and its settings carry over into later blocks; each block
    // builds its own downloader.
    const std::string host = unit.address();
    const std::string prefix = "IXS interface connection to '" + host + "' failed: ";
    {
        SCOPED_TRACE("rejected login");
        FixedIxs downloader(host, "X", IXSLogOptions::DATA_LOG, "user", "wrong");
        const auto e = conversion_of<logixsweb::UsernamePasswordError>(downloader);
        EXPECT_EQ(e.message(), prefix + "The username / password was rejected.");
        EXPECT_FALSE(e.contains_verbose_msg());
        // After the rejected login no log file was requested.
        EXPECT_TRUE(unit.requests_to("/IXS_Data.log").empty());
    }
    {
        SCOPED_TRACE("wrong log");
        unit.set_log_mode(FakeIxsUnit::LogMode::WRONG_LOG);
        FixedIxs downloader(host, "X", IXSLogOptions::DATA_LOG, "user", "right");
        const auto e = conversion_of<logixsweb::WrongLogError>(downloader);
        EXPECT_TRUE(e.message().starts_with(prefix + "Tried to download a Data Log but received:"))
            << e.message();
        EXPECT_FALSE(e.contains_verbose_msg());  // although it holds the first chunk
    }
    {
        SCOPED_TRACE("unexpected page");
        // Text from the unexpected page must appear in the message, and the verbose flag marks
        // that the message holds it.
        unit.set_root_page("<html><body><p>Maintenance mode 4711</p></body></html>");
        FixedIxs downloader(host, "X", IXSLogOptions::DATA_LOG, "user", "right");
        const auto e = conversion_of<logixsweb::WebpageFormatError>(downloader);
        EXPECT_TRUE(
            e.message().starts_with(prefix + "The webpage was not of the expected format."));
        EXPECT_NE(e.message().find("Maintenance mode 4711"), std::string::npos);
        EXPECT_TRUE(e.contains_verbose_msg());
    }
    {
        SCOPED_TRACE("refused connection");
        // closed_port gives a port with no listener, so the connection is refused; this downloader
        // is given no credentials.
        const std::string closed = "127.0.0.1:" + std::to_string(test_support::closed_port());
        FixedIxs downloader(closed, "X", IXSLogOptions::DATA_LOG);
        const auto e = conversion_of<logixsweb::DisconnectError>(downloader);
        EXPECT_TRUE(e.message().starts_with("IXS interface connection to '" + closed +
                                            "' failed: Unable to fetch "));
        EXPECT_FALSE(e.contains_verbose_msg());
    }
    // None of the failed downloads above may leave a file behind.
    EXPECT_TRUE(saved_files().empty());
}

TEST_F(Downloads, CwrClientErrorsBecomeInterfaceConnectionErrors) {
    FakeCwrUnit unit("right");
    unit.start();
    const std::string prefix =
        "MicroAide interface connection to '" + unit.address() + "' failed: ";
    {
        SCOPED_TRACE("rejected login");
        FixedCwr downloader(unit.address(), "X", "wrong");
        const auto e = conversion_of<microaideweb::UsernamePasswordError>(downloader);
        // The rejected password gives a fixed message with no verbose flag, while an unexpected
        // page's text sets the flag.
        EXPECT_EQ(e.message(), prefix + "Login failed. Incorrect password?");
        EXPECT_FALSE(e.contains_verbose_msg());
    }
    {
        SCOPED_TRACE("unexpected page");
        unit.set_start_page("<html><body>Router admin 4711</body></html>");
        FixedCwr downloader(unit.address(), "X", "right");
        const auto e = conversion_of<microaideweb::WebpageFormatError>(downloader);
        EXPECT_NE(e.message().find("Router admin 4711"), std::string::npos);
        EXPECT_TRUE(
            e.message().starts_with(prefix + "The webpage was not of the expected format."));
        EXPECT_TRUE(e.contains_verbose_msg());
    }
    EXPECT_TRUE(saved_files().empty());
}

TEST_F(Downloads, CwrAnswerWithoutAttachmentIsAFailure) {
    FakeCwrUnit unit;
    unit.start();
    // The unit answers the report request, but without a log attachment, which must count as a
    // failure and not as an empty log.
    unit.set_report_mode(FakeCwrUnit::ReportMode::NO_ATTACHMENT);
    FixedCwr downloader(unit.address(), "X", std::string(FakeCwrUnit::DEFAULT_PASSWORD));
    try {
        downloader.download();
        FAIL() << "reported as success";
    } catch (const InterfaceConnectionError& e) {
        EXPECT_EQ(e.message(), "MicroAide interface connection to '" + unit.address() +
                                   "' failed: The unit answered without a log file.");
        EXPECT_FALSE(e.contains_verbose_msg());
    }
    // A missing attachment must save nothing rather than an empty file.
    EXPECT_TRUE(saved_files().empty());
}

// Errors from the HTTP layer that are not the client errors above reach the caller with their own
// type, not wrapped in an InterfaceConnectionError.
TEST_F(Downloads, OtherErrorsPassThroughUnchanged) {
    {
        SCOPED_TRACE("IXS login answer without Refresh");
        FakeIxsUnit unit;
        unit.start();
        unit.set_omit_refresh(true);
        FixedIxs downloader(unit.address(), "X", IXSLogOptions::DATA_LOG,
                            std::string(FakeIxsUnit::DEFAULT_USERNAME),
                            std::string(FakeIxsUnit::DEFAULT_PASSWORD));
        EXPECT_THROW(downloader.download(), platform::http::MissingHeader);
    }
    {
        SCOPED_TRACE("CWR report body cut off");
        FakeCwrUnit unit;
        unit.start();
        unit.set_report_mode(FakeCwrUnit::ReportMode::CUT_OFF_BODY);
        FixedCwr downloader(unit.address(), "X", std::string(FakeCwrUnit::DEFAULT_PASSWORD));
        EXPECT_THROW(downloader.download(), platform::http::BrokenBody);
    }
    {
        SCOPED_TRACE("CWR unit silent");
        FakeCwrUnit unit;
        unit.start();
        unit.set_silent(true);
        FixedCwr downloader(unit.address(), "X", std::string(FakeCwrUnit::DEFAULT_PASSWORD));
        EXPECT_THROW(downloader.download(), platform::http::ReadTimeout);
    }
}

// ---------------------------------------------------------------------------------------------
// Factory

TEST(LogDownloadFactory, PicksTheDownloaderByPrefix) {
    using ferrowick::LogCharacteristicsModel;
    // Covers every key in the table; a username is given but no password, which creating a
    // downloader accepts.
    for (const auto& [key, value] : ferrowick::LOG_TYPES_MAP) {
        SCOPED_TRACE(key);
        const LogCharacteristicsModel request(
            {.log_type = key, .ip = "10.0.0.1:80", .loc_name = "X", .username = "u"});
        const auto downloader = ferrowick::LogDownloadFactory::create_downloader(request);
        EXPECT_EQ(downloader->ip(), "10.0.0.1:80");
        // ip() keeps the port as given, while safe_ip() drops it, as _sanitize_ip does.
        EXPECT_EQ(downloader->safe_ip(), "10.0.0.1");
        EXPECT_EQ(downloader->loc_name(), "X");
        // The downloader type follows the key's "ixs_" prefix; an IXS downloader must carry the
        // page info that the table stores for its key.
        if (key.starts_with("ixs_")) {
            const auto* ixs = dynamic_cast<const IXSLogDownloader*>(downloader.get());
            ASSERT_NE(ixs, nullptr);
            EXPECT_EQ(ixs->log_type(), std::get<IXSLogPageInfo>(value));
        } else {
            EXPECT_NE(dynamic_cast<const CWRLogDownloader*>(downloader.get()), nullptr);
        }
    }
}

}  // namespace
