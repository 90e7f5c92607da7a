/*
 * Runs DownloadService::download_single_log end to end against fake IXS and CWR units served on
 * the local machine. Each test works inside its own temporary working directory, so the one log a
 * download saves can be found by listing that directory. The tests check which credentials reach
 * each unit's login page, the saved file's name prefix and its content, and that a rejected login
 * reaches the caller as an InterfaceConnectionError with nothing written to disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ferrowick/config.h"
#include "ferrowick/download_service.h"
#include "ferrowick/exceptions.h"
#include "support/fake_cwr_unit.h"
#include "support/fake_ixs_unit.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

using test_support::read_file;

namespace fs = std::filesystem;
using ferrowick::CONFIG;
using ferrowick::DownloadService;
using ferrowick::LogCharacteristicsModel;
using test_support::FakeCwrUnit;
using test_support::FakeIxsUnit;

// The one file in the working directory.
fs::path only_file() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(fs::current_path())) files.push_back(entry);
    EXPECT_EQ(files.size(), 1u);
    // EXPECT_EQ records a failure but does not stop the test, so the empty check keeps front() off
    // an empty vector; the empty path then makes the caller's later checks fail as well.
    return files.empty() ? fs::path() : files.front();
}

class DownloadServiceTest : public ::testing::Test {
protected:
    // Declared before _in_dir so the directory exists when _in_dir is built from its path; members
    // are destroyed in reverse order, so _in_dir ends before _dir does.
    test_support::TempDir _dir;
    test_support::ScopedWorkingDirectory _in_dir{_dir.path()};
};

// Without credentials the build's defaults log in (whatever this build's values are).
TEST_F(DownloadServiceTest, IxsRequestWithoutCredentialsUsesTheBuildDefaults) {
    // The fake accepts only the pair it is built with, so a successful login proves the build's
    // defaults were sent.
    FakeIxsUnit unit(std::string(CONFIG.credentials.IXS_USERNAME),
                     std::string(CONFIG.credentials.IXS_PASSWORD));
    unit.start();
    // The request names no username or password, so download_single_log has to supply both itself.
    DownloadService::download_single_log(LogCharacteristicsModel(
        {.log_type = "ixs_ring_status_log", .ip = unit.address(), .loc_name = "North Yard"}));

    const auto logins = unit.requests_to("/login.cgi");
    ASSERT_EQ(logins.size(), 1u);
    // Compared without printing: a failure must not show the build's credentials.
    EXPECT_TRUE(logins[0].field("username") == std::string(CONFIG.credentials.IXS_USERNAME));
    // An empty last_rejection means the unit turned down no login attempt.
    EXPECT_EQ(unit.last_rejection(), "");
    const auto file = only_file();
    // The name starts with the unit's address with its port dropped, then the log's title and the
    // location; the time stamp after it is not checked here.
    EXPECT_TRUE(
        file.filename().string().starts_with("127.0.0.1 - Ring Status Log - North Yard - "));
    EXPECT_EQ(read_file(file), unit.log("IXS_Ring_Status.log"));
}

// A username is given and the password is empty: the CWR login must send no username at all and
// must replace the empty password with the build default.
TEST_F(DownloadServiceTest, CwrRequestDropsTheUserNameAndDefaultsAnEmptyPassword) {
    FakeCwrUnit unit(std::string(CONFIG.credentials.CWR_PASSWORD));
    unit.start();
    DownloadService::download_single_log(LogCharacteristicsModel({.log_type = "cwr_data_log",
                                                                  .ip = unit.address(),
                                                                  .loc_name = "North Yard",
                                                                  .username = "someone",
                                                                  .password = ""}));

    const auto logins = unit.requests_to("/public/postlogin.html");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_TRUE(logins[0].field("password") == std::string(CONFIG.credentials.CWR_PASSWORD));
    // field() returns an optional, so has_value() being false means the form carried no username
    // field, not merely an empty one.
    EXPECT_FALSE(logins[0].field("username").has_value());
    const auto file = only_file();
    EXPECT_TRUE(file.filename().string().starts_with("127.0.0.1 - North Yard - "));
    EXPECT_EQ(read_file(file), FakeCwrUnit::sample_data_log());
}

TEST_F(DownloadServiceTest, FailuresReachTheCaller) {
    FakeIxsUnit unit("user", "right");
    unit.start();
    EXPECT_THROW(
        DownloadService::download_single_log(LogCharacteristicsModel({.log_type = "ixs_data_log",
                                                                      .ip = unit.address(),
                                                                      .loc_name = "X",
                                                                      .username = "user",
                                                                      .password = "wrong"})),
        ferrowick::InterfaceConnectionError);
    // The failed login must not leave a partial or empty log file behind.
    EXPECT_TRUE(fs::is_empty(fs::current_path()));
}

}  // namespace
