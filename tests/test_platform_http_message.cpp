// The text side of messages: headers sent and refused, answer headers looked up, bodies decoded
// by their charset.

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

TEST(HttpRequest, RefusesAHeaderThatWouldSplitTheRequest) {
    RawHttpServer server(answering("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
    // A CR LF inside a header value must be rejected before anything is sent, so the server
    // records no request.
    EXPECT_THROW(http::get(server.url("/"), {{"Cookie", "a\r\nX-Evil: 1"}}), http::HttpError);
    EXPECT_TRUE(server.requests().empty());
}

// A header that cannot be sent is named, and its value (a session's secret, or a line break
// that would forge a record in the debug log) is not repeated.
TEST(HttpRequest, UnsendableHeaderIsNamedWithoutItsValue) {
    RawHttpServer server(answering("HTTP/1.1 204 No Content\r\n\r\n"));
    try {
        // The line break makes the header unsendable. The error text must name the header yet hold
        // neither the token from its value nor any CR or LF.
        http::get(server.url("/"), {{"Cookie", "SessionID=abc123\r\nX-Forged: 1"}});
        ADD_FAILURE() << "sent";
    } catch (const http::HttpError& error) {
        const std::string text = error.what();
        EXPECT_THAT(text, ::testing::HasSubstr("Cookie"));
        EXPECT_EQ(text.find("abc123"), std::string::npos) << text;
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    }
}

TEST(HttpRequest, AnswerHeadersAreFoundWithoutRegardToCaseAndRepeatsJoin) {
    RawHttpServer server(
        answering("HTTP/1.1 404 Not Found\r\nSet-Cookie: a=1\r\nX-Name: caf\xE9\r\n"
                  "set-cookie: b=2\r\nContent-Length: 4\r\n\r\ngone"));

    const auto response = http::get(server.url("/page"), {});

    EXPECT_EQ(response.status(), 404);  // error pages are answers too
    EXPECT_EQ(response.content(), "gone");
    // Lookups ignore case, and the two Set-Cookie lines, which differ in case, join in order with
    // ', '.
    EXPECT_EQ(response.header("SET-COOKIE"), "a=1, b=2");
    EXPECT_EQ(response.header("x-name"), "caf\xC3\xA9");  // header bytes read as ISO-8859-1
    EXPECT_EQ(response.header("Refresh"), std::nullopt);
    // header returns nullopt for a missing name, while header_at throws MissingHeader.
    EXPECT_THROW(response.header_at("Refresh"), http::MissingHeader);
    // headers() keeps every line as received, in order and in its original case: index 2 is the
    // lowercase set-cookie line.
    EXPECT_EQ(response.headers().at(2), (std::pair<std::string, std::string>{"set-cookie", "b=2"}));
    EXPECT_EQ(response.url(), server.url("/page"));
}

TEST(HttpText, DecodesByTheNamedCharset) {
    struct Case {
        std::string_view charset, bytes, text;
    };
    // Invalid UTF-8 becomes U+FFFD, encoded EF BF BD, and an encoded surrogate gives one
    // replacement per byte. An unknown charset falls back to ISO-8859-1.
    const Case cases[] = {
        {"", "caf\xE9", "caf\xC3\xA9"},  // none named: ISO-8859-1
        {"iso-8859-1", "\xFF", "\xC3\xBF"},
        {"utf-8", "caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
        {"UTF-8",
         "a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"utf-8", "\xE2\x82", "\xEF\xBF\xBD"},  // a cut sequence is one replacement
        {"utf-8", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"windows-1252", "\x80", "\xE2\x82\xAC"},
        {"utf-16le", std::string_view("h\0i\0", 4), "hi"},
        {"x-no-such-charset", "\xE9", "\xC3\xA9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(http::decode_text(c.bytes, c.charset), c.text) << c.charset;
    }
}

TEST(HttpText, ResponseTextFollowsContentType) {
    struct Case {
        std::string content_type, charset, text;
    };
    // The same byte A4 decodes three ways: the euro sign under ISO-8859-15, a replacement under
    // UTF-8 (where it cannot start a sequence), and U+00A4 under the ISO-8859-1 default. charset()
    // must come back lowercased and unquoted, with the parameter name matched in any case.
    const Case cases[] = {
        {"text/html; Charset=\"ISO-8859-15\"", "iso-8859-15", "\xE2\x82\xAC"},
        {"text/html;charset=utf-8", "utf-8", "\xEF\xBF\xBD"},
        {"text/html", "", "\xC2\xA4"},
    };
    for (const auto& c : cases) {
        RawHttpServer server(answering("HTTP/1.1 200 OK\r\nContent-Type: " + c.content_type +
                                       "\r\nContent-Length: 1\r\n\r\n\xA4"));
        const auto response = http::get(server.url("/"), {});
        EXPECT_EQ(response.charset(), c.charset) << c.content_type;
        EXPECT_EQ(response.text(), c.text) << c.content_type;
    }
}

}  // namespace
