// Redirects: followed within the request's own origin, refused beyond it, or not followed at
// all when the caller asks so.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <string>

#include "platform/http_client.h"
#include "support/http_test_servers.h"
#include "support/raw_http_server.h"

namespace {

namespace http = platform::http;
using test_support::answering;
using test_support::HttplibServer;
using test_support::RawHttpServer;

// `url` with its host "127.0.0.1" replaced by `host`.
std::string replace_host(std::string url, const std::string& host) {
    return url.replace(url.find("127.0.0.1"), 9, host);
}

TEST(HttpRequest, FollowsRedirectsAndKeepsOnlyTheFinalAnswersHeaders) {
    HttplibServer server([](httplib::Server& s) {
        // The GET chain runs 302 to /middle, then 301 to /end. The X-Hop headers and the 'moved'
        // body of the hops in between must not appear in the result.
        s.Get("/start", [](const httplib::Request&, httplib::Response& r) {
            r.status = 302;
            r.set_header("Location", "/middle");
            r.set_header("X-Hop", "start");
        });
        // A POST to /start gets 303. /end has only a GET route, so 'arrived' shows the form
        // request was followed with a GET.
        s.Post("/start", [](const httplib::Request&, httplib::Response& r) {
            r.status = 303;
            r.set_header("Location", "/end");
        });
        s.Get("/middle", [](const httplib::Request&, httplib::Response& r) {
            r.status = 301;
            r.set_header("Location", "/end");
            r.set_header("X-Hop", "middle");
            r.set_content("moved", "text/plain");
        });
        s.Get("/end", [](const httplib::Request&, httplib::Response& r) {
            r.set_header("X-Final", "yes");
            r.set_content("arrived", "text/plain");
        });
    });

    const auto response = http::get(server.url("/start"), {});
    EXPECT_EQ(response.status(), 200);
    EXPECT_EQ(response.url(), server.url("/end"));
    EXPECT_EQ(response.content(), "arrived");
    EXPECT_EQ(response.header("X-Final"), "yes");
    EXPECT_EQ(response.header("X-Hop"), std::nullopt);

    // The streamed way must follow the same chain before exposing the head.
    const auto streamed = http::get_streamed(server.url("/start"), {});
    EXPECT_EQ(streamed->head().url(), server.url("/end"));
    EXPECT_EQ(streamed->head().header("X-Hop"), std::nullopt);
    EXPECT_EQ(streamed->read_all(), "arrived");

    EXPECT_EQ(http::post_form(server.url("/start"), {}, {{"a", "1"}}).content(), "arrived");
}

TEST(HttpRequest, WithoutRedirectsTheRedirectIsTheAnswer) {
    std::atomic<int> followed{0};
    HttplibServer server([&followed](httplib::Server& s) {
        s.Get("/start", [](const httplib::Request&, httplib::Response& r) {
            r.status = 302;
            r.set_header("Location", "/end");
            r.set_content("see /end", "text/plain");
        });
        // Counts requests that reach /end, which must stay at 0.
        s.Get("/end", [&followed](const httplib::Request&, httplib::Response& r) {
            ++followed;
            r.set_content("arrived", "text/plain");
        });
    });

    // With follow_redirects false the 302 itself is returned: its status, Location, body and the
    // original url.
    const auto response = http::get(server.url("/start"), {}, {}, {.follow_redirects = false});
    EXPECT_EQ(response.status(), 302);
    EXPECT_EQ(response.url(), server.url("/start"));
    EXPECT_EQ(response.header("Location"), "/end");
    EXPECT_EQ(response.content(), "see /end");
    EXPECT_EQ(followed, 0);
}

// A redirect is followed only within the request's own origin: no request, and so no form or
// cookie, ever reaches another server, whatever the method or the redirect's status.
TEST(HttpRequest, RedirectsStayWithinTheOrigin) {
    std::atomic<int> elsewhere_requests{0};
    HttplibServer elsewhere([&](httplib::Server& s) {
        // A pre-routing handler counts and answers every request to this server whatever its path,
        // so any leak shows in elsewhere_requests.
        s.set_pre_routing_handler([&](const httplib::Request&, httplib::Response& r) {
            ++elsewhere_requests;
            r.set_content("stolen", "text/plain");
            return httplib::Server::HandlerResponse::Handled;
        });
    });
    const std::string away = elsewhere.url("/collect");
    // Filled in only once the server has a port. The handlers capture it by reference and read it
    // only when a request arrives.
    std::string own_end;
    HttplibServer server([&](httplib::Server& s) {
        for (const int status : {301, 302, 303, 307, 308}) {
            const std::string path = "/away" + std::to_string(status);
            // For each status, GET and POST both redirect to the other server's absolute url,
            // which has another port and so another origin.
            const auto redirect = [&, status](const httplib::Request&, httplib::Response& r) {
                r.status = status;
                r.set_header("Location", away);
            };
            s.Get(path, redirect);
            s.Post(path, redirect);
        }
        // The same host by another name is another origin.
        s.Get("/renamed", [&](const httplib::Request&, httplib::Response& r) {
            r.status = 302;
            r.set_header("Location", replace_host(own_end, "localhost"));
        });
        s.Get("/absolute", [&](const httplib::Request&, httplib::Response& r) {
            r.status = 302;
            // An absolute Location naming this server's own origin, which must be followed.
            r.set_header("Location", own_end);
        });
        s.Get("/end", [](const httplib::Request&, httplib::Response& r) {
            r.set_content("arrived", "text/plain");
        });
    });
    own_end = server.url("/end");

    for (const int status : {301, 302, 303, 307, 308}) {
        const std::string url = server.url("/away" + std::to_string(status));
        try {
            http::get(url, {});
            ADD_FAILURE() << status << " followed";
        } catch (const http::RedirectRefused& error) {
            EXPECT_THAT(error.what(), ::testing::HasSubstr(away)) << status;
        }
        // The POST carries a cookie and a password, neither of which may reach the other server.
        EXPECT_THROW(http::post_form(url, {{"Cookie", "token=secret"}}, {{"password", "pw"}}),
                     http::RedirectRefused)
            << status;
        EXPECT_THROW(http::get_streamed(url, {}), http::RedirectRefused) << status;
    }
    EXPECT_THROW(http::get(server.url("/renamed"), {}), http::RedirectRefused);
    // Checked after every case: the other server never received a request.
    EXPECT_EQ(elsewhere_requests.load(), 0);
    EXPECT_EQ(http::get(server.url("/absolute"), {}).content(), "arrived");
}

}  // namespace
