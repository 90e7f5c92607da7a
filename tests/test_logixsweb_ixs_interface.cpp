/*
 * Exercises IXSInterface against a fake IXS unit: the direct and confirmed login flows, the
 * headers and form fields each request carries, how the session id is set and emptied, which HTTP
 * and HTML failures become DisconnectError or WebpageFormatError and which pass through unchanged,
 * and delivery of ixs_sig across threads. MessageLog records every emitted message. The
 * IXSInterfaceLogin fixture starts the unit in SetUp and builds a new client on each
 * connect_client call. client_headers reduces a recorded request to five header names, so that
 * headers the HTTP layer adds under other names do not affect the comparisons.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "logixsweb/logixsweb.h"
#include "support/fake_ixs_unit.h"
#include "support/nested_errors.h"
#include "support/raw_http_server.h"

namespace {

using namespace logixsweb;
using test_support::FakeIxsUnit;
using test_support::HeaderList;
using test_support::RecordedRequest;
namespace http = platform::http;

// Every message the client sends, collected through a direct connection.
struct MessageLog {
    explicit MessageLog(IXSInterface& client) {
        // A functor connected without a context object runs on the emitting thread, so the mutex
        // guards against messages emitted from threads other than the test's.
        QObject::connect(&client, &IXSInterface::ixs_sig, [this](const IXSMessage& message) {
            std::lock_guard lock(mutex);
            messages.push_back(message);
        });
    }
    std::vector<IXSMessage> all() {
        std::lock_guard lock(mutex);
        // Returns a copy, so a caller can inspect it without holding the lock while more messages
        // arrive.
        return messages;
    }
    std::mutex mutex;
    std::vector<IXSMessage> messages;
};

// The headers `request` carried under the client's own names, in wire order.
HeaderList client_headers(const RecordedRequest& request) {
    // Wire order is kept, so an equality check on the result also checks the order in which the
    // client wrote these headers.
    HeaderList out;
    for (const auto& [name, value] : request.headers)
        if (name == "Cookie" || name == "Host" || name == "Connection" || name == "Origin" ||
            name == "Referer")
            out.emplace_back(name, value);
    return out;
}

class IXSInterfaceLogin : public ::testing::Test {
protected:
    void SetUp() override { unit.start(); }

    // The header list expected after a login with session id `sid`, in the same order as
    // `_minimum_header`: Cookie, Host, Connection, Origin.
    HeaderList minimum_header(const std::string& sid) const {
        return {{"Cookie", "SessionID=" + sid},
                {"Host", unit.address()},
                {"Connection", "keep-alive"},
                {"Origin", unit.root_url()}};
    }

    FakeIxsUnit unit;

    IXSInterface& connect_client(
        const std::string& username = std::string(FakeIxsUnit::DEFAULT_USERNAME),
        const std::string& password = std::string(FakeIxsUnit::DEFAULT_PASSWORD)) {
        // Resetting `live` destroys the previous client, so each loop iteration or repeated call
        // gets a fresh client. The returned reference is valid only until the next call.
        live = std::make_unique<IXSInterface>(unit.address(), username, password);
        return *live;
    }
    std::unique_ptr<IXSInterface> live;
};

TEST(IXSInterfaceAddress, RootAddressAndMinimumHeader) {
    // Before any login the cookie carries an empty id. The root URL keeps the port and ends with a
    // slash.
    const IXSInterface with_port("127.0.0.1:8080", "u", "p");
    EXPECT_EQ(with_port._url(), "http://127.0.0.1:8080/");
    EXPECT_EQ(with_port._minimum_header(), (http::Headers{{"Cookie", "SessionID="},
                                                          {"Host", "127.0.0.1:8080"},
                                                          {"Connection", "keep-alive"},
                                                          {"Origin", "http://127.0.0.1:8080/"}}));
    // Without a port, Host (index 1) is the bare address, and Origin (index 3) is still the root
    // URL with a trailing slash.
    const IXSInterface bare("127.0.0.1", "u", "p");
    EXPECT_EQ(bare._minimum_header()[1].second, "127.0.0.1");
    EXPECT_EQ(bare._minimum_header()[3].second, "http://127.0.0.1/");
}

TEST_F(IXSInterfaceLogin, DirectAndConfirmedLoginsSendWhatTheUnitExpects) {
    for (const bool confirm : {false, true}) {
        SCOPED_TRACE(confirm ? "confirmation flow" : "direct flow");
        // Requests are cleared on each pass, so the request counts below cover one flow only.
        unit.clear_requests();
        unit.set_require_confirmation(confirm);
        auto& ixs = connect_client();
        // The log is attached before the login, so it must see exactly one message with one entry,
        // LOGIN_SUCCESS.
        MessageLog log(ixs);

        ixs.attempt_login();

        // The temporary id the unit put on its root page becomes the client's session cookie after
        // a successful login.
        const std::string sid = unit.last_temp_session_id();
        EXPECT_TRUE(unit.has_session(sid)) << unit.last_rejection();
        EXPECT_EQ(ixs._minimum_header(), minimum_header(sid));
        const auto messages = log.all();
        ASSERT_EQ(messages.size(), 1u);
        ASSERT_EQ(messages[0].size(), 1u);
        EXPECT_TRUE(messages[0].get<bool>(IXSInterfaceSendSignals::LOGIN_SUCCESS));

        const auto requests = unit.requests();
        // The direct flow is GET / then POST /login.cgi. The confirmation flow adds POST
        // /confirmLogin.cgi.
        ASSERT_EQ(requests.size(), confirm ? 3u : 2u);
        EXPECT_EQ(requests[0].method + " " + requests[0].target, "GET /");
        // The root page is fetched with no cookie, only the HTTP layer's Host.
        EXPECT_EQ(client_headers(requests[0]), (HeaderList{{"Host", unit.address()}}));

        const auto& login = requests[1];
        EXPECT_EQ(login.method + " " + login.target, "POST /login.cgi");
        EXPECT_EQ(client_headers(login), minimum_header(sid));
        // The password field goes out empty; the password enters only through the hash built from
        // the temporary id, the location id and the password.
        EXPECT_EQ(login.form, (HeaderList{{"query_name", "logon"},
                                          {"username", std::string(FakeIxsUnit::DEFAULT_USERNAME)},
                                          {"password", ""},
                                          {"locationID", std::string(FakeIxsUnit::LOCATION_ID)},
                                          {"tempSessionID", sid},
                                          {"hash", test_support::expected_login_hash(
                                                       sid, FakeIxsUnit::LOCATION_ID,
                                                       FakeIxsUnit::DEFAULT_PASSWORD)}}));
        // Checks the raw body as well, so the empty field really is written as `password=` between
        // other fields.
        EXPECT_NE(login.body.find("&password=&"), std::string::npos) << login.body;
        if (confirm) {
            EXPECT_EQ(requests[2].method + " " + requests[2].target, "POST /confirmLogin.cgi");
            EXPECT_EQ(client_headers(requests[2]), minimum_header(sid));
            EXPECT_EQ(requests[2].form,
                      (HeaderList{{"query_name", "confirmLogon"}, {"login", "Continue"}}));
        }
    }
}

TEST_F(IXSInterfaceLogin, LoggingInAgainStartsFromAFreshRootPageWithoutCookie) {
    auto& ixs = connect_client();
    ixs.attempt_login();
    const std::string first = unit.session_id();
    unit.clear_requests();
    ixs.attempt_login();
    EXPECT_NE(unit.session_id(), first);
    // The second login's root fetch again carries only Host, so the first session's cookie is not
    // reused.
    EXPECT_EQ(client_headers(unit.requests().at(0)), (HeaderList{{"Host", unit.address()}}));
    EXPECT_EQ(ixs._minimum_header(), minimum_header(unit.session_id()));
}

TEST_F(IXSInterfaceLogin, RejectedLoginEmptiesTheSessionId) {
    auto& ixs = connect_client(std::string(FakeIxsUnit::DEFAULT_USERNAME), "wrong password");
    MessageLog log(ixs);
    try {
        ixs.attempt_login();
        FAIL() << "login accepted";
    } catch (const UsernamePasswordError& e) {
        EXPECT_STREQ(e.what(), "The username / password was rejected.");
    }
    // The unit's own reason shows the rejection came from the hash, not from a malformed request.
    EXPECT_EQ(unit.last_rejection(), "wrong hash");
    EXPECT_EQ(ixs._minimum_header()[0].second, "SessionID=");
    // A rejected login emits no message at all; the failure is reported only by the exception.
    EXPECT_TRUE(log.all().empty());
    // The rejected login still carried the temporary session id.
    EXPECT_EQ(unit.requests_to("/login.cgi").at(0).header("Cookie"),
              "SessionID=" + unit.last_temp_session_id());
}

// Only the exact Refresh texts count; a confirmation is posted at most once.
TEST_F(IXSInterfaceLogin, RefreshValuesOtherThanTheExactTextsAreRejections) {
    // The second number counts the POSTs expected before the rejection: 1 means the client stopped
    // after login.cgi, 2 that it also posted one confirmation.
    const std::vector<std::pair<std::string, std::size_t>> table = {
        {"0; URL=/general_information.html", 1},
        {"0;url=/general_information.html", 1},
        {"0;URL=/confirmLogon.html", 2},
    };
    for (const auto& [refresh, posts] : table) {
        SCOPED_TRACE(refresh);
        unit.clear_requests();
        unit.set_refresh_override(refresh);
        auto& ixs = connect_client();
        EXPECT_THROW(ixs.attempt_login(), UsernamePasswordError);
        // The root GET plus the counted POSTs; a larger number would mean the client kept posting.
        EXPECT_EQ(unit.requests().size(), 1 + posts);
        EXPECT_EQ(ixs._minimum_header()[0].second, "SessionID=");
    }
}

// Requests built on another thread while logins run carry the old or the new session id whole.
TEST_F(IXSInterfaceLogin, SessionIdIsReadWholeWhileLoginsRun) {
    auto& ixs = connect_client();
    std::set<std::string> allowed{"SessionID="};
    std::set<std::string> seen;
    std::atomic<bool> done{false};
    // `seen` is written only by the reader until `join`, so it needs no lock.
    std::thread reader([&] {
        while (!done) seen.insert(ixs._minimum_header()[0].second);
    });
    for (int i = 0; i < 6; ++i) {
        // Every other login is rejected, which empties the session id again.
        unit.set_refresh_override(i % 2 ? std::optional<std::string>("0;URL=/login_failed.html")
                                        : std::nullopt);
        try {
            ixs.attempt_login();
        } catch (const UsernamePasswordError&) {
        }
        // Each attempt's temporary id is allowed, since even a rejected login carried it as the
        // cookie.
        allowed.insert("SessionID=" + unit.last_temp_session_id());
    }
    done = true;
    reader.join();
    // A cookie outside `allowed` would be a torn read mixing two ids.
    for (const auto& cookie : seen) EXPECT_TRUE(allowed.count(cookie)) << cookie;
}

TEST_F(IXSInterfaceLogin, MissingRefreshPassesUnconvertedAndKeepsTheSessionId) {
    // With no Refresh header, the HTTP layer's MissingHeader reaches the caller, and the temporary
    // id stays set because no rejection was decided.
    unit.set_omit_refresh(true);
    auto& ixs = connect_client();
    EXPECT_THROW(ixs.attempt_login(), http::MissingHeader);
    EXPECT_EQ(ixs._minimum_header()[0].second, "SessionID=" + unit.last_temp_session_id());
}

TEST_F(IXSInterfaceLogin, RootPagesWithoutTheInputs) {
    // One page lacks tempSessionID; the other spells locationid in lower case, which does not
    // match.
    const std::string only_location =
        "<html><body><input id=\"locationID\" value=\"1\"></body></html>";
    const std::string wrong_case =
        "<html><body><input id=\"locationid\" value=\"1\">"
        "<input id=\"tempSessionID\" value=\"2\"></body></html>";
    for (const auto& page : {FakeIxsUnit::unexpected_root_page(), only_location, wrong_case}) {
        unit.set_root_page(page);
        auto& ixs = connect_client();
        try {
            ixs.attempt_login();
            FAIL() << "login went on";
        } catch (const WebpageFormatError& e) {
            // The error message embeds the whole page text after a fixed prefix.
            EXPECT_EQ(std::string(e.what()),
                      "The webpage was not of the expected format. Could not find locationID "
                      "or tempSessionID tags.\nWeb Page text:\n" +
                          page + "\n");
        }
        // A format failure stops the flow before any login post.
        EXPECT_TRUE(unit.requests_to("/login.cgi").empty());
    }
    // An input without "value" is a failure outside the client's family.
    unit.set_root_page(
        "<html><body><input id=\"locationID\"><input id=\"tempSessionID\" "
        "value=\"2\"></body></html>");
    auto& ixs = connect_client();
    try {
        ixs.attempt_login();
        FAIL() << "login went on";
    } catch (const IXSInterfaceException&) {
        FAIL() << "converted into the client's family";
    } catch (const platform::html::MissingAttribute&) {
    }
}

// The failures of the HTTP layer that a loopback unit can produce, and what leaves the client.
TEST_F(IXSInterfaceLogin, UnreachableUnitsBecomeDisconnectError) {
    // Nothing listens on this port, so connecting is refused and the ConnectError must appear as a
    // nested cause.
    const int port = test_support::closed_port();
    IXSInterface refused("127.0.0.1:" + std::to_string(port), "u", "p");
    const std::string root = "http://127.0.0.1:" + std::to_string(port) + "/";
    try {
        refused.attempt_login();
        FAIL() << "no error";
    } catch (const DisconnectError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to fetch " + root);
        EXPECT_TRUE(test_support::has_cause<http::ConnectError>(e));
    }
    try {
        // Posts are reported as "Unable to post to" plus the URL, while fetches say "Unable to
        // fetch".
        refused._post_page(root + "login.cgi", {{"a", "b"}});
        FAIL() << "no error";
    } catch (const DisconnectError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to post to " + root + "login.cgi");
        EXPECT_TRUE(test_support::has_cause<http::ConnectError>(e));
    }

    // A unit that reads the request and hangs up before answering.
    test_support::RawHttpServer hang_up(
        [](test_support::RawConnection& connection) { connection.read_request(); });
    // The server reads the request and hangs up, which the HTTP layer reports as ConnectionClosed.
    IXSInterface closing("127.0.0.1:" + std::to_string(hang_up.port()), "u", "p");
    try {
        closing.attempt_login();
        FAIL() << "no error";
    } catch (const DisconnectError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to fetch " + hang_up.url("/"));
        EXPECT_TRUE(test_support::has_cause<http::ConnectionClosed>(e));
    }
}

TEST_F(IXSInterfaceLogin, ConnectTimeoutBecomesDisconnectError) {
    test_support::FullBacklogListener listener;
    // The test depends on the listener's backlog filling so that connects time out; otherwise it
    // is skipped.
    if (!listener.full()) GTEST_SKIP() << "the system accepted every connection";
    IXSInterface ixs("127.0.0.1:" + std::to_string(listener.port()), "u", "p");
    try {
        ixs.attempt_login();
        FAIL() << "no error";
    } catch (const DisconnectError& e) {
        EXPECT_TRUE(test_support::has_cause<http::ConnectTimeout>(e));
    }
}

TEST_F(IXSInterfaceLogin, BodyTimeoutOfAPageBecomesDisconnectError) {
    auto& ixs = connect_client();
    ixs.attempt_login();
    // STALLED is set only after login, so only the log download stalls in its body.
    unit.set_log_mode(FakeIxsUnit::LogMode::STALLED);
    const std::string url = unit.root_url() + "IXS_Data.log";
    try {
        ixs._get_page(url);
        FAIL() << "no error";
    } catch (const DisconnectError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to fetch " + url);
        EXPECT_TRUE(test_support::has_cause<http::BodyTimeout>(e));
    }
}

// BrokenBody, InvalidUrl and ReadTimeout are not converted, unlike ConnectError, ConnectionClosed,
// ConnectTimeout and BodyTimeout above.
TEST_F(IXSInterfaceLogin, OtherHttpFailuresPassUnconverted) {
    auto& ixs = connect_client();
    ixs.attempt_login();
    unit.set_log_mode(FakeIxsUnit::LogMode::CUT_OFF);
    EXPECT_THROW(ixs._get_page(unit.root_url() + "IXS_Data.log"), http::BrokenBody);

    IXSInterface bad_port("127.0.0.1:notaport", "u", "p");
    EXPECT_THROW(bad_port.attempt_login(), http::InvalidUrl);

    // A silent unit answers nothing, so the client's first read times out.
    unit.set_silent(true);
    auto& silent = connect_client();
    try {
        silent.attempt_login();
        FAIL() << "no error";
    } catch (const IXSInterfaceException&) {
        FAIL() << "converted into the client's family";
    } catch (const http::ReadTimeout&) {
    }
}

TEST_F(IXSInterfaceLogin, GetPageSendsTheChosenHeaders) {
    auto& ixs = connect_client();
    ixs.attempt_login();
    const std::string sid = unit.session_id();
    const std::string page = unit.root_url() + "diagnostics_data_log.html";
    unit.clear_requests();
    // The default sends the minimum header; `false` sends none of the client's own; an explicit
    // list is sent in place of them.
    ixs._get_page(page);
    ixs._get_page(page, false);
    ixs._get_page(page, http::Headers{{"Referer", "r"}, {"Cookie", "c"}});
    const auto requests = unit.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(client_headers(requests[0]), minimum_header(sid));
    EXPECT_EQ(client_headers(requests[1]), (HeaderList{{"Host", unit.address()}}));
    // Only the HTTP layer's own Host joins the given list.
    EXPECT_EQ(client_headers(requests[2]),
              (HeaderList{{"Host", unit.address()}, {"Referer", "r"}, {"Cookie", "c"}}));
}

TEST(IXSInterfaceSignal, QueuedConnectionDeliversTheMessage) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    // Queued delivery needs an application object whose event loop is run below; argc and argv are
    // declared first so they outlive it.
    QCoreApplication app(argc, argv);

    IXSInterface client("127.0.0.1:1", "u", "p");
    QObject receiver;
    std::vector<IXSMessage> received;
    QObject::connect(
        &client, &IXSInterface::ixs_sig, &receiver,
        [&](const IXSMessage& message) { received.push_back(message); }, Qt::QueuedConnection);

    std::thread sender([&] {
        // Emitted on another thread, the message is queued to `receiver`'s thread, which is the
        // test thread.
        client._emit_sig(IXSMessage(IXSInterfaceSendSignals::DOWNLOAD_PROGRESS,
                                    DownloadProgress{3, "Collecting logs from 03-07-24 14:00"}));
    });
    sender.join();
    EXPECT_TRUE(received.empty());  // not before the receiver's event loop runs
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Events are processed in slices of at most 50 ms until the message arrives or 5 s pass.
    while (received.empty() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].get<DownloadProgress>(IXSInterfaceSendSignals::DOWNLOAD_PROGRESS),
              (DownloadProgress{3, "Collecting logs from 03-07-24 14:00"}));
}

}  // namespace
