// Units whose answers are hostile: redirects that would carry a form, a cookie or a log to
// another server, a page far too large, and a small compressed page that expands past any
// reason. Each costs its own item only, and nothing of the rest leaves the unit's origin.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/ferrowick_process.h"
#include "support/fake_cwr_unit.h"
#include "support/fake_ixs_unit.h"
#include "support/gzip.h"
#include "support/raw_http_server.h"

namespace {

using namespace e2e;
using test_support::FakeCwrUnit;
using test_support::FakeIxsUnit;
using test_support::RawConnection;
using test_support::RawHttpServer;

// A unit whose root page is `head` followed by `body`, whatever is asked.
RawHttpServer::Script page_of(std::string head, std::string body) {
    return [head = std::move(head), body = std::move(body)](RawConnection& connection) {
        if (connection.read_request().empty()) return;
        connection.send(head);
        connection.send(body);
    };
}

class HostileUnits : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto* unit : {&page_redirect, &log_redirect}) unit->start();
        login_redirect.start();
        elsewhere.start();
    }

    // Runs `file` over a list of (address, log type, location) rows with the fakes'
    // credentials.
    ProcessResult run_list(const std::vector<std::vector<std::string>>& rows) {
        std::string list = "ip,log_type,loc_name,username,password\n";
        for (const auto& row : rows) {
            const bool cwr = row[1] == "cwr_data_log";
            list += row[0] + "," + row[1] + "," + row[2] + "," + (cwr ? "" : IXS_USER) + "," +
                    (cwr ? CWR_PASSWORD : IXS_PASSWORD) + "\n";
        }
        test_support::write_file(dir / "units.csv", list);
        return run_ferrowick(dir, {"file", "units.csv"});
    }

    static std::string item_warning(const std::string& address, const std::string& log_type) {
        return "WARNING: Error processing " + address + " - " + log_type +
               ", continuing with next item.\n";
    }

    FakeIxsUnit page_redirect{IXS_USER, IXS_PASSWORD};
    FakeIxsUnit log_redirect{IXS_USER, IXS_PASSWORD};
    FakeCwrUnit login_redirect{CWR_PASSWORD};
    test_support::FakeServer elsewhere;  // must never hear from the program
    test_support::TempDir dir;
};

// A page, the CWR login form (with its password) and an ElectroLogIXS log redirected to another
// port: nothing is sent there, nothing is saved, and each item fails on its own.
TEST_F(HostileUnits, RedirectsToAnotherOriginAreNeverFollowed) {
    page_redirect.redirect("/", "http://" + elsewhere.address() + "/", 302);
    login_redirect.redirect("/public/postlogin.html",
                            "http://" + elsewhere.address() + "/public/postlogin.html", 307);
    log_redirect.redirect("/IXS_Data.log", "http://" + elsewhere.address() + "/IXS_Data.log", 302);

    const auto result = run_list({{page_redirect.address(), "ixs_data_log", "Page"},
                                  {login_redirect.address(), "cwr_data_log", "Login"},
                                  {log_redirect.address(), "ixs_data_log", "Log"}});

    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out,
              "Initiating file-based download(s).\n"
              "Processing log download from " +
                  page_redirect.address() + " - ixs_data_log - Page\n" +
                  item_warning(page_redirect.address(), "ixs_data_log") +
                  "Processing log download from " + login_redirect.address() +
                  " - cwr_data_log - Login\n" +
                  item_warning(login_redirect.address(), "cwr_data_log") +
                  "Processing log download from " + log_redirect.address() +
                  " - ixs_data_log - Log\n" + item_warning(log_redirect.address(), "ixs_data_log"));
    EXPECT_TRUE(elsewhere.requests().empty()) << elsewhere.requests().size() << " requests";
    EXPECT_FALSE(log_redirect.requests_to("/IXS_Data.log").empty()) << "the log was not asked for";
    EXPECT_EQ(saved_files(dir), std::vector<std::string>{"units.csv"});

    int refusals = 0;
    for (const auto& record : debug_records(dir / DEBUG_LOG)) {
        if (record.message.starts_with("Unhandled exception in ")) {
            EXPECT_NE(record.message.find("refused to follow a redirect to \"http://" +
                                          elsewhere.address()),
                      std::string::npos)
                << record.message;
            ++refusals;
        }
    }
    EXPECT_EQ(refusals, 3);
}

// A 50 MB page and a 50 KB gzip answer that expands to 64 MiB end their items with a clear
// failure; neither page reaches the debug log, which stays small.
TEST_F(HostileUnits, OversizedPagesEndTheirItemWithoutFillingTheLog) {
    RawHttpServer huge(page_of("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                   std::to_string(50'000'000) + "\r\n\r\n",
                               std::string(50'000'000, 'x')));
    const std::string bomb = test_support::gzip_pieces(
        64u << 20, [](std::size_t, std::size_t max) { return std::string(max, '\0'); }, 9);
    RawHttpServer bombing(
        page_of("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                "Content-Encoding: gzip\r\nContent-Length: " +
                    std::to_string(bomb.size()) + "\r\n\r\n",
                bomb));
    const std::string huge_address = "127.0.0.1:" + std::to_string(huge.port());
    const std::string bomb_address = "127.0.0.1:" + std::to_string(bombing.port());

    const auto result = run_list({{huge_address, "ixs_data_log", "Huge"},
                                  {bomb_address, "ixs_data_log", "Bomb"},
                                  {page_redirect.address(), "ixs_data_log", "Fine"}});

    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_NE(result.out.find(item_warning(huge_address, "ixs_data_log")), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find(item_warning(bomb_address, "ixs_data_log")), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("Successfully downloaded log from " + page_redirect.address()),
              std::string::npos)
        << result.out;
    EXPECT_LT(fs::file_size(dir / DEBUG_LOG), 100'000u);
    int too_large = 0;
    for (const auto& record : debug_records(dir / DEBUG_LOG))
        too_large += record.message.starts_with("Unhandled exception in ") &&
                     record.message.find("answer larger than 4194304 bytes") != std::string::npos;
    EXPECT_EQ(too_large, 2);
}

}  // namespace
