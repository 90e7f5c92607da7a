/*
 * Tests the event-recorder web client against fake units and raw servers. It covers the client's
 * exception family and how that family stays apart from the logixsweb one, and the address and
 * headers the client sends. It also covers login with its start-page check and token cookie, and
 * the report download that saves the unit's log to a path. Calls go through outcome(), which turns
 * each result into text naming the most specific error, so a test shows which failures become
 * client errors and which pass through unconverted. Login must come first, and later requests send
 * the token from the last good login.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

#include "logixsweb/logixsweb.h"
#include "microaideweb/microaideweb.h"
#include "support/fake_cwr_unit.h"
#include "support/file_size_limit.h"
#include "support/files.h"
#include "support/nested_errors.h"
#include "support/raw_http_server.h"
#include "support/temp_dir.h"

namespace {

using test_support::read_file;
using test_support::write_file;

using namespace microaideweb;
using test_support::FakeCwrUnit;
using test_support::TempDir;
namespace http = platform::http;
namespace fs = std::filesystem;

// The exception tree: five leaves under one base, which is an ordinary runtime error.
template <typename Leaf>
constexpr bool IS_LEAF = std::is_base_of_v<MicroAideInterfaceException, Leaf> &&
                         !std::is_same_v<MicroAideInterfaceException, Leaf>;
// The base is a runtime error, so a handler for std::runtime_error or std::exception also catches
// every client error.
static_assert(std::is_base_of_v<std::runtime_error, MicroAideInterfaceException>);
static_assert(IS_LEAF<ConcurrentLoginsError> && IS_LEAF<DisconnectError> &&
              IS_LEAF<OrderOfOperationsError> && IS_LEAF<UsernamePasswordError> &&
              IS_LEAF<WebpageFormatError>);
// The ElectroLogIXS client has leaves of the same names; the two families share no class.
template <typename Cwr, typename Ixs>
constexpr bool APART = !std::is_base_of_v<Cwr, Ixs> && !std::is_base_of_v<Ixs, Cwr>;
template <typename Cwr>
constexpr bool APART_FROM_IXS = (APART<Cwr, logixsweb::IXSInterfaceException> &&
                                 APART<Cwr, logixsweb::DisconnectError> &&
                                 APART<Cwr, logixsweb::UsernamePasswordError> &&
                                 APART<Cwr, logixsweb::WebpageFormatError> &&
                                 APART<Cwr, logixsweb::WrongLogError>);
static_assert(APART_FROM_IXS<MicroAideInterfaceException> &&
              APART_FROM_IXS<ConcurrentLoginsError> && APART_FROM_IXS<DisconnectError> &&
              APART_FROM_IXS<OrderOfOperationsError> && APART_FROM_IXS<UsernamePasswordError> &&
              APART_FROM_IXS<WebpageFormatError>);
// download_log sends the option's number as the report's details field. It is 0 by default and 4
// for ALL, as the download test checks.
static_assert(static_cast<int>(MicroAideDetailOptions::NO) == 0 &&
              static_cast<int>(MicroAideDetailOptions::VIRTUAL) == 1 &&
              static_cast<int>(MicroAideDetailOptions::DIGITAL) == 2 &&
              static_cast<int>(MicroAideDetailOptions::ANALOG) == 3 &&
              static_cast<int>(MicroAideDetailOptions::ALL) == 4);

// What a call ended with: "ok", or the most specific known error type and its text. The client's
// own family is tested first, so an unconverted error that shows up under its own name is
// proven to be outside that family.
template <typename Call>
std::string outcome(Call&& call) {
    // Handlers for the leaves stand before the base, because a base handler placed first would
    // catch every leaf and hide which one was thrown. The transport, parser and file errors after
    // it are listed so that an unconverted error shows up under its own name.
    try {
        call();
        return "ok";
    } catch (const ConcurrentLoginsError& e) {
        return std::string("ConcurrentLoginsError: ") + e.what();
    } catch (const DisconnectError& e) {
        return std::string("DisconnectError: ") + e.what();
    } catch (const OrderOfOperationsError& e) {
        return std::string("OrderOfOperationsError: ") + e.what();
    } catch (const UsernamePasswordError& e) {
        return std::string("UsernamePasswordError: ") + e.what();
    } catch (const WebpageFormatError& e) {
        return std::string("WebpageFormatError: ") + e.what();
    } catch (const MicroAideInterfaceException& e) {
        return std::string("MicroAideInterfaceException: ") + e.what();
    } catch (const http::MissingHeader&) {
        return "MissingHeader";
    } catch (const http::ReadTimeout&) {
        return "ReadTimeout";
    } catch (const http::BodyTimeout&) {
        return "BodyTimeout";
    } catch (const http::BrokenBody&) {
        return "BrokenBody";
    } catch (const platform::html::MissingAttribute&) {
        return "MissingAttribute";
    } catch (const fs::filesystem_error&) {
        return "filesystem_error";
    } catch (const std::invalid_argument&) {
        return "invalid_argument";
    } catch (const std::exception& e) {
        return std::string("other: ") + e.what();
    }
}

// Gives names only, in directory order. The tests compare the result with lists of at most one
// name, so that order never matters.
std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    return names;
}

struct StartedUnit : FakeCwrUnit {
    // Starting in the constructor makes the unit listen before the fixture's client, declared
    // after it, reads the unit's address.
    StartedUnit() { start(); }
};

class CwrClient : public ::testing::Test {
protected:
    // Returns the Cookie entry the client would send now, or "(none)" when its header set has
    // none.
    std::string cookie_sent() const {
        for (const auto& [name, value] : client._minimum_header())
            if (name == "Cookie") return value;
        return "(none)";
    }

    StartedUnit unit;
    TempDir dir;
    // Built from the unit's address and default password. This member must stay after unit, whose
    // address it reads during construction.
    MicroAideInterface client{unit.address(), std::string(FakeCwrUnit::DEFAULT_PASSWORD)};
};

// Whether a handler for Handler catches a Thrown.
template <typename Handler, typename Thrown>
bool catches() {
    try {
        // Thrown is built from a std::string, the constructor every leaf of both families takes
        // here.
        throw Thrown(std::string("text"));
    } catch (const Handler&) {
        return true;
    } catch (...) {
        return false;
    }
}

TEST(CwrErrors, FamilyCatchesItsOwnLeavesAndNoneOfTheElectroLogIxsFamily) {
    EXPECT_TRUE((catches<MicroAideInterfaceException, ConcurrentLoginsError>()));
    EXPECT_TRUE((catches<MicroAideInterfaceException, DisconnectError>()));
    EXPECT_TRUE((catches<MicroAideInterfaceException, OrderOfOperationsError>()));
    EXPECT_TRUE((catches<MicroAideInterfaceException, UsernamePasswordError>()));
    EXPECT_TRUE((catches<MicroAideInterfaceException, WebpageFormatError>()));

    // Same-named leaves of the other family are different classes. Neither base catches the other
    // family's leaves, and same-named leaves do not catch each other.
    EXPECT_FALSE((catches<MicroAideInterfaceException, logixsweb::DisconnectError>()));
    EXPECT_FALSE((catches<MicroAideInterfaceException, logixsweb::UsernamePasswordError>()));
    EXPECT_FALSE((catches<MicroAideInterfaceException, logixsweb::WebpageFormatError>()));
    EXPECT_FALSE((catches<logixsweb::IXSInterfaceException, DisconnectError>()));
    EXPECT_FALSE((catches<logixsweb::IXSInterfaceException, UsernamePasswordError>()));
    EXPECT_FALSE((catches<logixsweb::IXSInterfaceException, WebpageFormatError>()));
    EXPECT_FALSE((catches<DisconnectError, logixsweb::DisconnectError>()));
    EXPECT_FALSE((catches<logixsweb::WebpageFormatError, WebpageFormatError>()));
}

// ---------------------------------------------------------------------------------------------
// Addresses and header sets

TEST(CwrAddress, AddressIsUsedUnchangedInUrlAndHeaders) {
    struct Case {
        std::string ip;
        std::string url;
    };
    // A port given in the address stays as it is in the Host header and in the URL.
    for (const auto& c : std::vector<Case>{{"10.1.2.3", "http://10.1.2.3/"},
                                           {"10.1.2.3:8080", "http://10.1.2.3:8080/"}}) {
        MicroAideInterface client(c.ip, "pw");
        EXPECT_EQ(client._url(), c.url);
        // Before login the Cookie header carries an empty token.
        const MicroAideInterface::Headers expected = {
            {"Connection", "keep-alive"}, {"Cookie", "token="}, {"Host", c.ip}, {"Origin", c.url}};
        EXPECT_EQ(client._minimum_header(), expected) << c.ip;
    }
}

// A refused connection and a unit that hangs up before its answer's head are both a lost unit.
TEST(CwrAddress, UnreachableUnitGivesDisconnectErrorWithTheCause) {
    // This server reads a request and closes without answering, so the client sees the connection
    // close before any status line.
    test_support::RawHttpServer hang_up(
        [](test_support::RawConnection& connection) { connection.read_request(); });
    struct Unit {
        int port;
        bool (*has_expected_cause)(const std::exception&);
    };
    for (const auto& unit :
         {Unit{test_support::closed_port(), test_support::has_cause<http::ConnectError>},
          Unit{hang_up.port(), test_support::has_cause<http::ConnectionClosed>}}) {
        MicroAideInterface client("127.0.0.1:" + std::to_string(unit.port), "pw");
        const auto page = client._url() + "postqu.html";
        const MicroAideInterface::Payload form = {{"a", 1LL}};
        struct Case {
            std::function<void()> call;
            std::string text;
        };
        // Each kind of request gets its own DisconnectError text: "fetch" for GET and "post" for
        // both POST forms. The transport error is kept as the nested cause.
        const std::vector<Case> cases = {
            {[&] { client._get_page(page); }, "Unable to fetch " + page},
            {[&] { client._post_page(page, form); }, "Unable to post " + page},
            {[&] { client._post_page_streamed(page, form); }, "Unable to post " + page},
        };
        for (const auto& c : cases) {
            try {
                c.call();
                ADD_FAILURE() << "no error for " << c.text;
            } catch (const DisconnectError& e) {
                EXPECT_EQ(std::string(e.what()), c.text);
                EXPECT_TRUE(unit.has_expected_cause(e)) << c.text;
            }
        }
        // Login begins by fetching the start page, so it fails with that page's URL.
        EXPECT_EQ(outcome([&] { client.attempt_login(); }),
                  "DisconnectError: Unable to fetch " + client._url() + "public/index.html");
    }
}

TEST(CwrAddress, ConnectTimeoutGivesDisconnectError) {
    test_support::FullBacklogListener listener;
    // The listener tries to fill its backlog so new connections hang. Where the system still
    // accepts them, no timeout can happen and the test is skipped.
    if (!listener.full()) GTEST_SKIP() << "the system accepted every connection";
    MicroAideInterface client("127.0.0.1:" + std::to_string(listener.port()), "pw");
    try {
        client.attempt_login();
        ADD_FAILURE() << "no error";
    } catch (const DisconnectError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to fetch " + client._url() + "public/index.html");
        EXPECT_TRUE(test_support::has_cause<http::ConnectTimeout>(e));
    }
}

// A body that stops coming is a lost unit for an ordinary answer; one that breaks off is not
// converted.
TEST(CwrAddress, BodyFailuresOfOrdinaryAnswers) {
    class BadPages : public test_support::FakeServer {
    public:
        BadPages() {
            on_get("/stall", [this](const httplib::Request&, httplib::Response& res) {
                // Sends the start of a 100-character body and then stops, which the client meets
                // with its body timeout.
                stall_after(res, std::string(100, 'x'), 10, "text/html");
            });
            on_get("/cut", [this](const httplib::Request&, httplib::Response& res) {
                // Closes partway through the body; this BrokenBody is passed on as it is, unlike
                // the timeout above.
                cut_off_after(res, std::string(100, 'x'), 10, "text/html");
            });
        }
        ~BadPages() override { stop(); }
    } server;
    server.start();
    MicroAideInterface client(server.address(), "pw");
    try {
        client._get_page(client._url() + "stall");
        ADD_FAILURE() << "stalled body accepted";
    } catch (const DisconnectError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to fetch " + client._url() + "stall");
        EXPECT_TRUE(test_support::has_cause<http::BodyTimeout>(e));
    }
    EXPECT_EQ(outcome([&] { client._get_page(client._url() + "cut"); }), "BrokenBody");
}

// ---------------------------------------------------------------------------------------------
// Login

TEST_F(CwrClient, LoginSendsThePasswordAndKeepsTheToken) {
    client.attempt_login();
    EXPECT_FALSE(unit.token().empty());
    EXPECT_EQ(cookie_sent(), "token=" + unit.token());

    // The start page is fetched bare, with none of the session headers.
    const auto start = unit.requests_to("/public/index.html");
    ASSERT_EQ(start.size(), 1u);
    for (const char* name : {"Cookie", "Origin", "Connection"})
        EXPECT_FALSE(start[0].header(name)) << "start page sent with " << name;

    const auto login = unit.requests_to("/public/postlogin.html");
    ASSERT_EQ(login.size(), 1u);
    EXPECT_EQ(login[0].method, "POST");
    EXPECT_FALSE(login[0].header("Cookie"));
    // The login form sends the password and the Submit button's label, in this order.
    const test_support::HeaderList form = {{"password", std::string(FakeCwrUnit::DEFAULT_PASSWORD)},
                                           {"Submit", "Log In"}};
    EXPECT_EQ(login[0].form, form);
}

TEST_F(CwrClient, BannerMustStandInOneTextNode) {
    // A 200000-character model shows that the banner is matched inside one text node of any
    // length, not inside a window of fixed size.
    const std::string long_model(200000, 'A');
    struct Case {
        std::string page;
        bool passes;
    };
    // To pass, the banner must sit in one text node, with the same capitals, on one line, and with
    // a model between its two parts. Bold tags split it into several nodes, and a newline breaks
    // it. The error quotes the whole page text.
    const std::vector<Case> cases = {
        {FakeCwrUnit::start_page(), true},
        {"<p>x</p><div><span><i>MICRO-AIDE CWR-24E Event Recorder</i></span></div>", true},
        {"<p>Unit MICRO-AIDE X Event Recorder, rev 2</p>", true},
        {"<p>MICRO-AIDE " + long_model + " Event Recorder</p>", true},
        {"<p>MICRO-AIDE <b>CWR-24E</b> Event Recorder</p>", false},
        {"<p>MICRO-AIDE Event Recorder</p>", false},
        {"<p>Micro-Aide CWR-24E Event Recorder</p>", false},
        {"<p>MICRO-AIDE CWR\n24E Event Recorder</p>", false},
        {"<p>MICRO-AIDE " + long_model + " Event Recordr</p>", false},
        {"", false},
    };
    for (const auto& c : cases) {
        unit.set_start_page(c.page);
        const auto expected =
            c.passes ? std::string("ok")
                     : "WebpageFormatError: The webpage was not of the expected format. Could not "
                       "find Micro-Aide identifier.\nWeb Page text:\n" +
                           c.page + "\n";
        EXPECT_EQ(outcome([&] { client._is_correct_device(); }), expected) << c.page.substr(0, 80);
    }
}

TEST_F(CwrClient, LoginAnswerCookies) {
    struct Case {
        std::vector<std::string> cookies;
        std::string result;  // "token=<value>" sent afterwards, or the error
    };
    // The cookie text in these errors is in single quotes, or in double quotes when it holds an
    // apostrophe, with tabs and control bytes escaped.
    const std::string bad =
        "WebpageFormatError: \"Set-Cookie\" response not as expected: cookie_resp=";
    // On success the cookie sent is the Set-Cookie text without a final "; path=/" or ";", and
    // several headers are first joined with ", ". A "Token" with a capital or a cookie named login
    // is a refused password. A format error shows the text only up to and including "token=", or
    // all of it when it has no "token=", so a value after "token=" never appears in the message.
    const std::vector<Case> cases = {
        {{"token=abc; path=/"}, "token=abc"},
        {{"token=abc; path=/; HttpOnly;"}, "token=abc; path=/; HttpOnly"},
        {{"token=abc; path=/", "lang=en; path=/"}, "token=abc; path=/, lang=en"},
        {{"token=; path=/"}, "token="},
        // The unit's header bytes read as ISO-8859-1: 0xE9 is a letter, 0x80 a control.
        {{"token=a\xe9\x80; path=/"}, "token=a\u00e9\u0080"},
        {{"Token=abc; path=/"}, "UsernamePasswordError: Login failed. Incorrect password?"},
        {{"login=failed; path=/"}, "UsernamePasswordError: Login failed. Incorrect password?"},
        {{"token=s3cret"}, bad + "'token='"},
        {{"a=1; token=s3cret", "b=2"}, bad + "'a=1; token='"},
        {{"tokenid=5"}, bad + "'tokenid=5'"},
        {{"it's=1; token=s3cret"}, bad + "\"it's=1; token=\""},
        {{"a=\xe9\x80\t; token=s3cret"}, bad + "'a=\u00e9\\x80\\t; token='"},
        {{}, "MissingHeader"},
    };
    for (const auto& c : cases) {
        MicroAideInterface fresh(unit.address(), "any");
        unit.set_login_cookies(c.cookies);
        // Each row uses a fresh client, so no token from an earlier row carries over.
        auto result = outcome([&] { fresh.attempt_login(); });
        // Entry 1 of the header set is the Cookie, after Connection, as in the address test's
        // expected list.
        if (result == "ok") result = fresh._minimum_header()[1].second;
        EXPECT_EQ(result, c.result) << (c.cookies.empty() ? "(none)" : c.cookies[0]);
    }
}

TEST_F(CwrClient, LoginRefusalsKeepThePreviousToken) {
    client.attempt_login();
    const auto token = cookie_sent();
    // Each of the three refusals below must leave the client's earlier token in place, which is
    // checked after all of them.
    unit.set_login_mode(FakeCwrUnit::LoginMode::USER_LIMIT);
    EXPECT_EQ(outcome([&] { client.attempt_login(); }),
              "ConcurrentLoginsError: User limit exceeded on login");
    unit.set_login_mode(FakeCwrUnit::LoginMode::NORMAL);
    MicroAideInterface wrong(unit.address(), "wrong password");
    EXPECT_EQ(outcome([&] { wrong.attempt_login(); }),
              "UsernamePasswordError: Login failed. Incorrect password?");
    unit.set_login_cookies({});
    EXPECT_EQ(outcome([&] { client.attempt_login(); }), "MissingHeader");
    EXPECT_EQ(cookie_sent(), token);
    unit.clear_login_cookies();
    // With the unit's login cookies restored, a download still succeeds on the token from the
    // first login.
    EXPECT_TRUE(client.download_log(dir / "still-logged-in.log"));
}

// Only the report answer's status counts: any start or query page that arrives is read.
TEST_F(CwrClient, PageStatusIsNotExamined) {
    // The start page answers 500 and the query page 404, yet both login and download go through.
    unit.set_page_status(500);
    client.attempt_login();
    unit.set_page_status(404);
    EXPECT_TRUE(client.download_log(dir / "unit.log"));
    unit.set_query_page("<html><body>Not Found</body></html>");
    // A query page without the fday list fails at parsing, not at its status.
    EXPECT_EQ(outcome([&] { client.download_log(dir / "unit.log"); }),
              "WebpageFormatError: Expected Tag. select_box=None");
}

TEST_F(CwrClient, HeaderNamesInLowerCaseAreFound) {
    // The fake unit sends header names in lower case, so both the cookie lookup and the download
    // have to ignore case.
    unit.set_lower_case_headers(true);
    client.attempt_login();
    EXPECT_EQ(cookie_sent(), "token=" + unit.token());
    const auto path = dir / "unit.log";
    EXPECT_TRUE(client.download_log(path));
    EXPECT_EQ(read_file(path), FakeCwrUnit::sample_data_log());
}

TEST_F(CwrClient, SilentUnitGivesTheReadTimeoutUnconverted) {
    unit.set_silent(true);
    // A read timeout passes through unconverted, while connection failures become DisconnectError.
    EXPECT_EQ(outcome([&] { client.attempt_login(); }), "ReadTimeout");
}

// ---------------------------------------------------------------------------------------------
// Download

TEST_F(CwrClient, DownloadBeforeLoginSendsNothing) {
    EXPECT_EQ(outcome([&] { client.download_log(dir / "x.log"); }),
              "OrderOfOperationsError: Cookie token not set. Login has not been succesfully "
              "completed.");
    // Without a token nothing is requested, so the unit's request list stays empty.
    EXPECT_TRUE(unit.requests().empty());

    // A login whose cookie carries an empty token counts as none.
    unit.set_login_cookies({"token=; path=/"});
    // A token cookie with an empty value leaves the client as if it never logged in, so the
    // download fails the same way and creates no file.
    client.attempt_login();
    unit.clear_requests();
    EXPECT_EQ(outcome([&] { client.download_log(dir / "x.log"); }).rfind("OrderOfOperations", 0),
              0u);
    EXPECT_TRUE(unit.requests().empty());
    EXPECT_TRUE(entries(dir.path()).empty());
}

TEST_F(CwrClient, DownloadSendsTheReportFormAndSavesTheLogByteForByte) {
    client.attempt_login();
    const auto path = dir / "unit.log";
    // The earlier file is longer than the log, so a save that did not truncate would leave
    // trailing bytes.
    write_file(path, std::string(100000, 'o'));  // longer than the log: must not leave a tail
    EXPECT_TRUE(client.download_log(path));
    EXPECT_EQ(read_file(path), FakeCwrUnit::sample_data_log());
    // Only the target stays in the directory, with no working file left beside it.
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"unit.log"});

    const auto report = unit.last_report();
    ASSERT_TRUE(report);
    // fday and tday are the smallest and largest fday options on the sample query page. The times
    // span the whole day, and details defaults to 0.
    EXPECT_EQ(report->body,
              "fday=0&tday=6&fhh=0&fmm=0&fss=0&thh=23&tmm=59&tss=59&details=0&order=0&type=0"
              "&inputs=&Submit=Save+Report");
    // Both the query-page fetch and the report post carry the full session header set.
    for (const auto& request : {unit.requests_to("/query.html").at(0), *report}) {
        EXPECT_EQ(request.header("Connection"), "keep-alive");
        EXPECT_EQ(request.header("Cookie"), "token=" + unit.token());
        EXPECT_EQ(request.header("Host"), unit.address());
        EXPECT_EQ(request.header("Origin"), client._url());
    }

    // An empty log still counts as written and leaves an empty file, and ALL sends details=4.
    unit.set_data_log("");
    EXPECT_TRUE(client.download_log(path, MicroAideDetailOptions::ALL));
    EXPECT_EQ(unit.last_report()->field("details"), "4");
    EXPECT_EQ(read_file(path), "");
}

TEST_F(CwrClient, DayRangeComesFromTheFdayList) {
    const auto page = [](const std::string& selects) {
        return "<html><body><form>" + selects + "</form></body></html>";
    };
    struct Case {
        std::string page;
        std::string result;  // "fday-tday" of the report sent, or the error
    };
    // fday and tday get the smallest and largest value among the fday options, and the tday list
    // is ignored. Values follow the signed decimal rules: "07" is 7 and " +2 " is 2, so -1 and 7
    // give "-1-7". Only the first fday list counts, whatever the case of its tag name, and options
    // inside an optgroup are included. An empty list, an option without a value or an unreadable
    // value fails before any report is requested.
    const std::vector<Case> cases = {
        {page(R"(<select name="fday"><option value="3">a<option value="0">b<option value="7">c)"
              R"(</select><select name="tday"><option value="99">z</select>)"),
         "0-7"},
        {page(R"(<select name="fday"><option value="5">only</option></select>)"), "5-5"},
        {page(R"(<select name="fday"><option value="07">7</option><option value=" +2 ">2)"
              R"(</option><option value="-1">-1</option></select>)"),
         "-1-7"},
        {page(R"(<select name="other"><option value="50"></select>)"
              R"(<SELECT NAME="fday"><optgroup label="w"><option value="9">9</option></optgroup>)"
              R"(<option value="4">4</option></SELECT>)"
              R"(<select name="fday"><option value="100">100</option></select>)"),
         "4-9"},
        {page(R"(<select name="tday"><option value="1"></select>)"),
         "WebpageFormatError: Expected Tag. select_box=None"},
        {page(R"(<select name="fday"></select>)"), "invalid_argument"},
        {page(R"(<select name="fday"><option value="1">1<option>2</select>)"), "MissingAttribute"},
        {page(R"(<select name="fday"><option value="7a">7</select>)"), "invalid_argument"},
        {page(R"(<select name="fday"><option value="+-7">7</select>)"), "invalid_argument"},
        {page(R"(<select name="fday"><option value="">7</select>)"), "invalid_argument"},
    };
    client.attempt_login();
    for (const auto& c : cases) {
        unit.set_query_page(c.page);
        unit.clear_requests();
        auto result = outcome([&] { client.download_log(dir / "x.log"); });
        if (result == "ok") {
            const auto report = unit.last_report();
            result = *report->field("fday") + "-" + *report->field("tday");
        } else {
            // No report is posted on any failure.
            EXPECT_FALSE(unit.last_report()) << "report requested for " << c.page;
        }
        EXPECT_EQ(result, c.result) << c.page;
    }
}

TEST_F(CwrClient, OptionLabelsAreTheWholeTextInPageOrder) {
    // Parsed against the unit's URL. The labels keep nested element text and outer blanks, and the
    // options stay in page order.
    const auto soup = MicroAideInterface::_soup_from_page_text(
        R"(<select name="fday"><option value="2"> Mon <b>2</b> </option>)"
        R"(<option value="1">Sun</option></select>)",
        "http://unit/");
    const std::vector<MicroAideInterface::DayOption> expected = {{2, " Mon 2 "}, {1, "Sun"}};
    EXPECT_EQ(MicroAideInterface::_options_from_select(soup, "fday"), expected);
}

TEST_F(CwrClient, AnswersThatWriteNothing) {
    client.attempt_login();
    const auto earlier = dir / "earlier.log";
    write_file(earlier, "earlier log");
    struct Case {
        FakeCwrUnit::ReportMode mode;
        std::string result;
        std::vector<fs::path> paths;
    };
    const std::vector<fs::path> both = {earlier, dir / "new.log"};
    // A 500 answer is a DisconnectError quoting the response. Answers with no attachment or an
    // empty disposition return false without an error. Cut-off and stalled bodies pass their
    // transport errors through. The stalled case is tried only against the existing file, the
    // others also against a new path.
    const std::vector<Case> cases = {
        {FakeCwrUnit::ReportMode::ERROR_500,
         "DisconnectError: Data Log POST request did not receive response 200. "
         "dl_post_resp=<Response [500]>",
         both},
        {FakeCwrUnit::ReportMode::NO_ATTACHMENT, "ok", both},
        {FakeCwrUnit::ReportMode::EMPTY_DISPOSITION, "ok", both},
        {FakeCwrUnit::ReportMode::CUT_OFF_BODY, "BrokenBody", both},
        {FakeCwrUnit::ReportMode::STALLED_BODY, "BodyTimeout", {earlier}},
    };
    for (const auto& c : cases) {
        unit.set_report_mode(c.mode);
        for (const auto& path : c.paths) {
            bool wrote = false;
            // wrote stays false whether the call returns false or throws.
            EXPECT_EQ(outcome([&] { wrote = client.download_log(path); }), c.result);
            EXPECT_FALSE(wrote) << c.result;
            EXPECT_EQ(read_file(earlier), "earlier log");
            EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"earlier.log"});
        }
    }
}

TEST_F(CwrClient, FileSystemErrorsPassUnconverted) {
    client.attempt_login();
    // A save path in a missing directory fails as a file-system error and creates nothing.
    EXPECT_EQ(outcome([&] { client.download_log(dir / "missing" / "x.log"); }), "filesystem_error");
    EXPECT_TRUE(entries(dir.path()).empty());
}

// The save name's own length is the only limit, and a replaced file keeps its permission bits;
// a full disk is a file error that leaves the earlier file.
TEST_F(CwrClient, LongestSaveNameModeKeptAndFullDisk) {
    client.attempt_login();
    // 251 characters plus ".log" make a 255-character name, and the save must work with a name
    // that long.
    const auto save = dir / (std::string(251, 'n') + ".log");
    write_file(save, "earlier");
    // These permission bits are set before the save and must survive the file being replaced.
    const auto mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(save, mode);
    EXPECT_TRUE(client.download_log(save));
    EXPECT_EQ(read_file(save), FakeCwrUnit::sample_data_log());
    EXPECT_EQ(fs::status(save).permissions(), mode);

    write_file(save, "earlier");
    {
        // The limit applies only inside this block and makes the save fail as a full disk would.
        // The old contents must survive, and no other file may remain.
        const test_support::FileSizeLimit limit(4096);
        EXPECT_EQ(outcome([&] { client.download_log(save); }), "filesystem_error");
    }
    EXPECT_EQ(read_file(save), "earlier");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{save.filename().string()});
}

TEST_F(CwrClient, TwoSetCookieHeadersStillGiveAWorkingSession) {
    unit.set_login_mode(FakeCwrUnit::LoginMode::TWO_COOKIES);
    client.attempt_login();
    // The cookie keeps the joined text of both headers, and the unit still accepts it for the
    // download.
    EXPECT_EQ(cookie_sent(), "token=" + unit.token() + "; path=/, lang=en");
    EXPECT_TRUE(client.download_log(dir / "unit.log"));
}

}  // namespace
