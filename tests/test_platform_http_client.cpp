/*
 * Drives the HTTP client against local test servers: scripted raw sockets that send exact bytes,
 * stall, close or reset, and cpp-httplib servers for routed answers. Helpers build bodies (a
 * letter pattern, a gzip member of stored blocks), pull header names out of a captured request and
 * drain a streamed response chunk by chunk. The tests check what the client sends, and how decoded
 * bodies are capped and chunked. They check that each failure throws its own exception type naming
 * the URL, whichever way the request is made. An interrupt raised on another thread must end a
 * stalled transfer, and the flag is cleared only after that thread is joined.
 */
#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <future>
#include <thread>
#include <typeindex>

#include "platform/http_client.h"
#include "platform/interrupt.h"
#include "support/fake_server.h"
#include "support/http_test_servers.h"
#include "support/raw_http_server.h"

namespace {

namespace http = platform::http;
using namespace std::chrono_literals;
using test_support::answering;
using test_support::HttplibServer;
using test_support::RawConnection;
using test_support::RawHttpServer;
using Clock = std::chrono::steady_clock;

// Short waits keep the time-out cases fast; elsewhere the default lengths leave a slow (for
// instance sanitized) test server time to answer.
const http::Timeouts QUICK{300ms, 300ms};

// Fills `size` bytes with lowercase letters from (i*7 + i/251) mod 26. The i/251 term shifts the
// 26-letter cycle of i*7 every 251 bytes, so a slice taken from the wrong offset is unlikely to
// compare equal. For example, i=0 gives 'a', i=1 gives 'h', and i=251 gives (1757+1) mod 26 = 16,
// which is 'q'.
std::string patterned(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return bytes;
}

// A gzip member holding `plain` in stored (uncompressed) deflate blocks.
std::string gzip_of(std::string_view plain) {
    // Computes the CRC-32 carried in the gzip trailer bit by bit with the reflected polynomial.
    // The mask 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
    // polynomial is XORed in only then.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : plain) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    // Appends the low `bytes` bytes of `value`, least significant first, which is how gzip and
    // deflate store their lengths and checksum.
    const auto little_endian = [](std::string& out, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    // The trailer records the input length, so it is taken before the loop consumes `plain`.
    const auto total = static_cast<std::uint32_t>(plain.size());
    // The fixed ten-byte gzip member header; the deflate blocks follow it directly.
    std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    // A do-while, so that empty input still gets one final stored block of length 0. Each stored
    // block holds at most 65535 bytes: 70,000 bytes become a non-final block of 65535 followed by
    // a final one of 4465.
    do {
        const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(plain.size(), 65535));
        out += static_cast<char>(size == plain.size() ? 1 : 0);  // the final block?
        little_endian(out, size, 2);
        // LEN is followed by its one's complement NLEN, which a decoder checks against it.
        little_endian(out, ~size & 0xFFFF, 2);
        out.append(plain.substr(0, size));
        plain.remove_prefix(size);
    } while (!plain.empty());
    // The trailer holds the CRC finalised by inverting it, then the input length modulo 2^32.
    little_endian(out, ~crc, 4);
    little_endian(out, total, 4);
    return out;
}

// Returns the request's header names in order. It skips the request line, then takes the text
// before each ':' until the blank line that ends the head, or until the end of the text if there
// is none. A line without ':' is returned whole.
std::vector<std::string> header_names(const std::string& request) {
    std::vector<std::string> names;
    std::size_t start = request.find("\r\n") + 2;
    for (;;) {
        const auto end = request.find("\r\n", start);
        if (end == start || end == std::string::npos) break;
        const auto line = request.substr(start, end - start);
        names.push_back(line.substr(0, line.find(':')));
        start = end + 2;
    }
    return names;
}

// Reads a streamed body to its end, chunk by chunk.
std::vector<std::string> all_chunks(http::StreamedResponse& response) {
    std::vector<std::string> chunks;
    std::string chunk;
    while (response.next_chunk(chunk)) chunks.push_back(chunk);
    return chunks;
}

// ---------------------------------------------------------------------------------------------
// What goes out and what comes back

TEST(HttpRequest, SendsCallersHeadersInOrderAndTheFormBodyExactly) {
    // The server answers once with a fixed two-byte body and records the raw request, so its exact
    // bytes can be checked.
    RawHttpServer server(answering("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"));
    // The caller's Host must replace the one derived from the URL, and an empty value must still
    // go out as a header line.
    const http::Headers headers{{"Cookie", "SessionID=abc"},
                                {"Host", "10.1.2.3:8080"},
                                {"Connection", "keep-alive"},
                                {"Origin", "http://10.1.2.3:8080/"},
                                {"X-Empty", ""}};
    // Covers a space, an empty value, the unreserved characters kept as they are, punctuation that
    // must be percent-encoded, and a two-byte UTF-8 character encoded byte by byte.
    const http::FormFields form{{"user name", "a b"},
                                {"empty", ""},
                                {"kept", "AZaz09-._~"},
                                {"escaped", "*!'()&=+/:;,?#[]@%\"<>"},
                                {"utf8", "\xC3\xA9"}};

    const auto response = http::post_form(server.url("/login.cgi?x=1"), headers, form);

    EXPECT_EQ(response.content(), "ok");
    const auto request = server.requests().at(0);
    EXPECT_TRUE(request.starts_with("POST /login.cgi?x=1 HTTP/1.1\r\n")) << request;
    std::vector<std::string> ours;
    // Only the caller's five headers are collected, so headers the client adds itself may sit
    // anywhere without failing the order check. An Expect header is rejected wherever it appears,
    // since it would make the body wait for an interim answer from the server.
    for (const auto& name : header_names(request)) {
        if (name == "Cookie" || name == "Host" || name == "Connection" || name == "Origin" ||
            name == "X-Empty") {
            ours.push_back(name);
        }
        EXPECT_NE(name, "Expect");
    }
    EXPECT_THAT(ours, testing::ElementsAre("Cookie", "Host", "Connection", "Origin", "X-Empty"));
    EXPECT_THAT(request, testing::HasSubstr("\r\nHost: 10.1.2.3:8080\r\n"));
    EXPECT_THAT(request, testing::HasSubstr("\r\nX-Empty:"));
    EXPECT_THAT(request, testing::HasSubstr("\r\nContent-Type: application/x-www-form-urlencoded"));
    // A space becomes '+', each other reserved byte becomes %XX in uppercase hex, and the fields
    // keep their order, joined by '&'.
    EXPECT_TRUE(request.ends_with(
        "\r\n\r\nuser+name=a+b&empty=&kept=AZaz09-._~"
        "&escaped=%2A%21%27%28%29%26%3D%2B%2F%3A%3B%2C%3F%23%5B%5D%40%25%22%3C%3E&utf8=%C3%A9"))
        << request;
}

// The limit counts the bytes the caller would hold, so a small compressed answer that expands
// past it fails too.
TEST(HttpRequest, BodyLimitCountsDecodedBytes) {
    // Each block below uses its own server, so one case's answer cannot reach the next.
    constexpr std::size_t LIMIT = 100'000;
    const auto plain_answer = [](const std::string& body) {
        return answering("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                         "\r\n\r\n" + body);
    };
    {
        RawHttpServer server(plain_answer(patterned(LIMIT)));
        // Exactly LIMIT bytes passes, while LIMIT + 1 fails below, so the bound is inclusive.
        EXPECT_EQ(http::get(server.url("/"), {}, {}, {.max_body = LIMIT}).content().size(), LIMIT);
    }
    {
        RawHttpServer server(plain_answer(patterned(LIMIT + 1)));
        EXPECT_THROW(http::get(server.url("/"), {}, {}, {.max_body = LIMIT}), http::BodyTooLarge);
    }
    {
        // Announced without a length: the limit still holds as the bytes arrive.
        RawHttpServer server([](RawConnection& connection) {
            connection.read_request();
            // With Connection: close and no length or chunking, the body ends only when the server
            // closes.
            connection.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + patterned(3 * LIMIT));
        });
        EXPECT_THROW(http::get(server.url("/"), {}, {}, {.max_body = LIMIT}), http::BodyTooLarge);
    }
    {
        // cpp-httplib compresses text for a client that accepts gzip.
        std::atomic<std::size_t> sent{0};
        // The logger stores r.body.size() once the answer is sent. A value under LIMIT / 10 is
        // taken as proof that the answer went out compressed, so the BodyTooLarge below comes from
        // counting decoded bytes.
        HttplibServer server([&sent](httplib::Server& s) {
            s.Get("/", [](const httplib::Request&, httplib::Response& r) {
                r.set_content(std::string(LIMIT + 1, 'z'), "text/plain");
            });
            s.set_logger([&sent](const httplib::Request&, const httplib::Response& r) {
                sent = r.body.size();
            });
        });
        EXPECT_THROW(http::get(server.url("/"), {}, {}, {.max_body = LIMIT}), http::BodyTooLarge);
        EXPECT_LT(sent.load(), LIMIT / 10) << "the answer went out uncompressed";
    }
}

// A page is capped whatever the caller: a unit cannot make the program hold more. A streamed
// body (a log) has no cap: it is read chunk by chunk.
TEST(HttpRequest, PagesAreCappedStreamsAreNot) {
    // One page is exactly PAGE_LIMIT bytes and the other is one byte over; the larger is also
    // served for POST, so the cap is checked for both ways of asking.
    const std::string page = patterned(http::PAGE_LIMIT);
    const std::string over = patterned(http::PAGE_LIMIT + 1);
    HttplibServer server([&](httplib::Server& s) {
        s.Get("/page", [&](const httplib::Request&, httplib::Response& r) {
            r.set_content(page, "application/octet-stream");
        });
        s.Get("/over", [&](const httplib::Request&, httplib::Response& r) {
            r.set_content(over, "application/octet-stream");
        });
        s.Post("/over", [&](const httplib::Request&, httplib::Response& r) {
            r.set_content(over, "application/octet-stream");
        });
    });
    EXPECT_EQ(http::get(server.url("/page"), {}).content().size(), http::PAGE_LIMIT);
    // The message must name the cap in bytes, 4194304.
    try {
        http::get(server.url("/over"), {});
        ADD_FAILURE() << "a page over the cap was read";
    } catch (const http::BodyTooLarge& error) {
        EXPECT_THAT(error.what(), ::testing::HasSubstr("answer larger than 4194304 bytes"));
    }
    EXPECT_THROW(http::post_form(server.url("/over"), {}, {{"a", "1"}}), http::BodyTooLarge);
    // The same over-cap body read through get_streamed must arrive whole.
    EXPECT_EQ(http::get_streamed(server.url("/over"), {})->read_all(), over);
}

// The tests speak plain http on loopback; a deployment's services are reached over https.
TEST(HttpRequest, LibcurlSpeaksHttpsWithTls) {
    // Asks the linked libcurl what it was built with: the SSL feature bit, a TLS backend whose
    // name contains OpenSSL, and https in its protocol list.
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    ASSERT_NE(info, nullptr);
    EXPECT_NE(info->features & CURL_VERSION_SSL, 0);
    ASSERT_NE(info->ssl_version, nullptr);
    EXPECT_THAT(std::string(info->ssl_version), ::testing::HasSubstr("OpenSSL"));
    bool https = false;
    // Walks the protocol list up to its terminating null pointer.
    for (const char* const* protocol = info->protocols; *protocol != nullptr; ++protocol)
        https = https || std::string_view(*protocol) == "https";
    EXPECT_TRUE(https);
}

TEST(HttpRequest, WholeLargeBodyArrivesIntact) {
    // 3,000,001 bytes: an odd size below PAGE_LIMIT, large enough to arrive over many reads.
    const std::string body = patterned(3'000'001);
    HttplibServer server([&body](httplib::Server& s) {
        s.Get("/log", [&body](const httplib::Request&, httplib::Response& r) {
            r.set_content(body, "application/octet-stream");
        });
    });
    EXPECT_EQ(http::get(server.url("/log"), {}).content(), body);
}

TEST(HttpRequest, UndoesGzipContentCodingBeforeChunking) {
    const std::string plain = patterned(20'000);
    // Stored blocks keep the gzip body about as large as the plain one, so the chunk sizes below
    // must come from decoded bytes.
    const std::string gzipped = gzip_of(plain);
    RawHttpServer server(answering("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                                   std::to_string(gzipped.size()) + "\r\n\r\n" + gzipped));

    EXPECT_EQ(http::get(server.url("/"), {}).content(), plain);

    const auto streamed = http::get_streamed(server.url("/"), {});
    const auto chunks = all_chunks(*streamed);
    // Expects two full chunks plus the 20,000 - 2 * STREAM_CHUNK_SIZE bytes left; with a chunk
    // size of 8192 that is 8192, 8192 and 3616.
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0] + chunks[1] + chunks[2], plain);
    EXPECT_EQ(chunks[2].size(), 20'000u - 2 * http::STREAM_CHUNK_SIZE);
}

// ---------------------------------------------------------------------------------------------
// Failures, each of its own kind, whether the body is read whole or streamed

struct FailureCase {
    // `name` labels failure messages, `script` drives the server, and `expected` is the exact
    // dynamic type the client must throw.
    const char* name;
    RawHttpServer::Script script;
    std::type_index expected;
};

// Every way of asking, each reading the body to its end.
const std::pair<const char*, std::function<void(const std::string&)>> REQUESTS[] = {
    {"GET", [](const std::string& url) { http::get(url, {}, QUICK); }},
    {"POST",
     [](const std::string& url) {
         http::post_form(url, {}, {{"day", "1"}}, QUICK);
     }},
    {"streamed GET",
     [](const std::string& url) {
         const auto response = http::get_streamed(url, {}, QUICK);
         all_chunks(*response);
     }},
    {"streamed POST",
     [](const std::string& url) {
         const auto response = http::post_form_streamed(url, {}, {{"day", "1"}}, QUICK);
         all_chunks(*response);
     }},
};

// Each way of asking `url` fails with exactly the `expected` type, naming the address.
void expect_failure(const std::string& url, std::type_index expected, const std::string& name) {
    // Runs all four ways against the same url in turn, so the server's script serves at least four
    // requests.
    for (const auto& [way, request] : REQUESTS) {
        try {
            request(url);
            // Reached only if the request returned normally.
            ADD_FAILURE() << name << ", " << way << ": no failure";
        } catch (const http::HttpError& e) {
            // typeid of the caught reference gives the dynamic type, so a subclass of the expected
            // type fails too; this separates the base HttpError case from its subclasses. An
            // exception not derived from HttpError is not caught and fails the test.
            EXPECT_EQ(std::type_index(typeid(e)), expected)
                << name << ", " << way << ": " << e.what();
            EXPECT_THAT(e.what(), testing::HasSubstr(url)) << name << ", " << way;
        }
    }
}

TEST(HttpFailure, EachKindIsItsOwnType) {
    // Announces 100,000 bytes while at most 10,000 follow, so a body can begin but never complete.
    const std::string head_100 = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Copies the answer and the follow-up into the returned script, so each case's server keeps
    // them after these temporaries end. The script reads the request, sends the answer, then runs
    // the follow-up.
    const auto answer_then = [](std::string answer, std::function<void(RawConnection&)> then) {
        return [answer, then](RawConnection& c) {
            c.read_request();
            c.send(answer);
            then(c);
        };
    };
    // Five seconds of silence, well past QUICK's 300 ms, so the client's time-out fires first.
    const auto stall = [](RawConnection& c) { c.stall(5s); };
    // Adds nothing after the answer; the cases using it expect the client to see the peer close.
    const auto close = [](RawConnection&) {};
    const auto reset = [](RawConnection& c) { c.reset(); };
    const std::string some_body = patterned(10'000);

    // Pairs of cases show where a failure falls. Silence or a close before the head is complete
    // must give ReadTimeout or ConnectionClosed, and the same after the body has begun must give
    // BodyTimeout or BrokenBody. 'zz' is not a hex chunk size. The 302 to /again gets the same
    // answer each time, so the redirects never end.
    const FailureCase cases[] = {
        {"silent", answer_then("", stall), typeid(http::ReadTimeout)},
        {"head cut short, then silent", answer_then("HTTP/1.1 200 OK\r\nContent-Le", stall),
         typeid(http::ReadTimeout)},
        {"body stalls", answer_then(head_100 + some_body, stall), typeid(http::BodyTimeout)},
        {"closed without answer", answer_then("", close), typeid(http::ConnectionClosed)},
        {"reset without answer", answer_then("", reset), typeid(http::ConnectionClosed)},
        {"closed within the head", answer_then("HTTP/1.1 200 OK\r\nContent-Le", close),
         typeid(http::ConnectionClosed)},
        {"not HTTP at all", answer_then("SSH-2.0-OpenSSH_9.2\r\n", close), typeid(http::HttpError)},
        {"body shorter than announced", answer_then(head_100 + some_body, close),
         typeid(http::BrokenBody)},
        {"reset within the body", answer_then(head_100 + some_body, reset),
         typeid(http::BrokenBody)},
        {"bad chunked framing", answer_then(chunked + "5\r\nhello\r\nzz\r\nworld\r\n", close),
         typeid(http::BrokenBody)},
        {"chunked body cut short", answer_then(chunked + "5\r\nhello\r\n", close),
         typeid(http::BrokenBody)},
        {"undecodable gzip",
         answer_then("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 12\r\n\r\n"
                     "not gzipped!",
                     close),
         typeid(http::ContentDecodingError)},
        {"redirect loop",
         answer_then("HTTP/1.1 302 Found\r\nLocation: /again\r\nContent-Length: 0\r\n\r\n", close),
         typeid(http::TooManyRedirects)},
    };
    // A fresh server for each case, so no case's connections or stalls reach another.
    for (const auto& c : cases) {
        RawHttpServer server(c.script);
        expect_failure(server.url("/log.txt"), c.expected, c.name);
    }
}

TEST(HttpFailure, AddressesThatCannotBeUsed) {
    // A port with no listener, so the connection is refused rather than timed out.
    const auto refused = "http://127.0.0.1:" + std::to_string(test_support::closed_port()) + "/";
    expect_failure(refused, typeid(http::ConnectError), "refused");

    // Covers a port that is not a number, one above 65535, an unsupported scheme, no scheme, and
    // no host; each must fail as InvalidUrl with the url in its message.
    for (const std::string url : {"http://127.0.0.1:80ab/", "http://127.0.0.1:99999/",
                                  "ftp://127.0.0.1/", "127.0.0.1/no-scheme", "http://"}) {
        expect_failure(url, typeid(http::InvalidUrl), url);
    }
}

TEST(HttpFailure, FullBacklogGivesConnectTimeout) {
    test_support::FullBacklogListener listener;
    // Skipped rather than failed when every loopback connection completes, since then the connect
    // cannot time out.
    if (!listener.full()) GTEST_SKIP() << "this system completes every loopback connection";
    expect_failure("http://127.0.0.1:" + std::to_string(listener.port()) + "/",
                   typeid(http::ConnectTimeout), "full backlog");
}

// Only silence ends a request: a head that trickles in, even within one header line, goes on.
TEST(HttpFailure, HeadArrivingInPiecesIsNoTimeOut) {
    RawHttpServer server([](RawConnection& c) {
        c.read_request();
        // The head stops inside a header value, then eight pieces follow 100 ms apart. That is
        // about 800 ms in all, past the 500 ms limits, yet no single gap reaches them.
        c.send("HTTP/1.1 200 OK\r\nX-Slow: ");
        for (int i = 0; i < 8; ++i) {
            std::this_thread::sleep_for(100ms);
            c.send("piece");
        }
        c.send("\r\nContent-Length: 2\r\n\r\nok");
    });
    const auto response = http::get(server.url("/"), {}, {500ms, 500ms});
    // The eight pieces must join into one header value.
    EXPECT_EQ(response.header("X-Slow"), "piecepiecepiecepiecepiecepiecepiecepiece");
    EXPECT_EQ(response.content(), "ok");
}

// The idle time-out is ours, 2 s by default, measured from the last data: libcurl's low-speed
// limit would average over a window and end a stalled body only seconds later.
TEST(HttpFailure, StalledBodyEndsAfterTwoSilentSeconds) {
    RawHttpServer server([](RawConnection& c) {
        c.read_request();
        // Sends only 100 of the announced 1000 bytes, then stays silent for 10 s, far longer than
        // the idle time-out.
        c.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + patterned(100));
        c.stall(10s);
    });
    const auto start = Clock::now();
    EXPECT_THROW(http::get(server.url("/"), {}), http::BodyTimeout);
    const auto waited = Clock::now() - start;
    // Bounds around the 2 s default: the request must not end before about 1.9 s, and must end
    // well before the server's 10 s stall is over.
    EXPECT_GE(waited, 1900ms);
    EXPECT_LT(waited, 3500ms);
}

// A script that sends `start`, then one byte every 100 ms (far within the idle time-out) for as
// long as the client stays.
RawHttpServer::Script trickling_after(std::string start) {
    // The loop ends when send returns false or stall returns true, the result the streaming test
    // reads as the peer having closed. Otherwise it ends after 600 bytes, about a minute.
    return [start = std::move(start)](RawConnection& c) {
        c.read_request();
        if (!c.send(start)) return;
        for (int i = 0; i < 600 && c.send("x"); ++i) {
            if (c.stall(100ms)) return;
        }
    };
}

// An answer that keeps coming never meets the idle time-out; the whole request's deadline ends
// it, in whichever phase it is.
TEST(HttpFailure, TrickledAnswerEndsAtTheDeadline) {
    // Only the whole-request deadline of 1 s is set; the other time-outs keep their defaults.
    const http::Timeouts timeouts{.total = 1s};
    {
        // Head phase: the status line and a header name arrive, then the value trickles in and the
        // head never ends.
        RawHttpServer server(trickling_after("HTTP/1.1 200 OK\r\nX-Slow: "));
        EXPECT_THROW(http::get(server.url("/"), {}, timeouts), http::TotalTimeout) << "head";
    }
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
    {
        RawHttpServer server(trickling_after(head));
        EXPECT_THROW(http::get(server.url("/"), {}, timeouts), http::TotalTimeout) << "body";
    }
    {
        RawHttpServer server(trickling_after(head));
        // Opening the stream succeeds because the head arrives at once, so the deadline falls
        // while chunks are read.
        const auto response = http::get_streamed(server.url("/"), {}, timeouts);
        EXPECT_THROW(all_chunks(*response), http::TotalTimeout) << "stream";
    }
    // Within the deadline the answer is the answer.
    RawHttpServer quick(answering("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"));
    EXPECT_EQ(http::get(quick.url("/"), {}, {.total = 10s}).content(), "ok");
}

// ---------------------------------------------------------------------------------------------
// Streamed bodies

TEST(HttpStream, ChunksAreFullWhateverPiecesTheNetworkDelivers) {
    const std::string body = patterned(50'001);
    // Odd pieces, each in its own chunk of the chunked coding, spaced so that the whole body
    // takes longer than the idle time-out: only silence ends a transfer.
    RawHttpServer server([&body](RawConnection& c) {
        c.read_request();
        c.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
        std::size_t at = 0;
        // The piece sizes fall on both sides of 8192. The pieces before the last cover 33,684
        // bytes, so substr clamps the last to the 16,317 left. The eight sends, 60 ms apart, take
        // about 480 ms in all, past both limits.
        for (const std::size_t piece : {1, 7, 5000, 12289, 3, 8191, 8193, 99999}) {
            const auto part = std::string_view(body).substr(at, piece);
            at += part.size();
            char size[16];
            // Writes the chunk-size line of the chunked coding, in hex.
            std::snprintf(size, sizeof size, "%zx\r\n", part.size());
            c.send(size + std::string(part) + "\r\n");
            std::this_thread::sleep_for(60ms);
        }
        c.send("0\r\n\r\n");
    });
    const http::Timeouts timeouts{300ms, 250ms};

    const auto response = http::get_streamed(server.url("/"), {}, timeouts);
    const auto chunks = all_chunks(*response);

    std::string joined;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        // Every chunk but the last must hold STREAM_CHUNK_SIZE bytes. Since 50,001 = 6 * 8192 +
        // 849, the last holds 849.
        EXPECT_EQ(chunks[i].size(), i + 1 < chunks.size() ? http::STREAM_CHUNK_SIZE : 50'001 % 8192)
            << "chunk " << i;
        joined += chunks[i];
    }
    EXPECT_EQ(joined, body);
    std::string chunk;
    // next_chunk must keep returning false once the body has ended.
    EXPECT_FALSE(response->next_chunk(chunk));
}

TEST(HttpStream, ReadAllTakesTheRestOfAPostedAnswer) {
    const std::string body = patterned(20'000);
    RawHttpServer server(
        answering("HTTP/1.1 200 OK\r\nContent-Length: 20000\r\nContent-Disposition: attachment"
                  "\r\n\r\n" +
                  body));

    const auto response =
        http::post_form_streamed(server.url("/postqu.html"), {}, {{"day", "all"}});

    // Looked up in lowercase, although it was sent as Content-Disposition.
    EXPECT_EQ(response->head().header("content-disposition"), "attachment");
    std::string chunk;
    ASSERT_TRUE(response->next_chunk(chunk));
    // read_all must return what remains after the chunk already taken, so together they rebuild
    // the body.
    EXPECT_EQ(chunk + response->read_all(), body);
    EXPECT_FALSE(response->next_chunk(chunk));
    // The streamed POST must still send its form as the body.
    EXPECT_TRUE(server.requests().at(0).ends_with("\r\n\r\nday=all"));
}

// A reader that takes one chunk and waits must not make the client swallow the whole body; and
// closing the answer ends the connection.
TEST(HttpStream, BodyWaitsOnTheConnectionUntilReadAndCloseAbortsIt) {
    std::atomic<std::size_t> sent{0};
    std::atomic<bool> blocked{false}, peer_closed{false};
    // Blocks of 1 MiB; 1024 of them would make up the whole announced gigabyte.
    const std::string block = patterned(1 << 20);
    RawHttpServer server([&](RawConnection& c) {
        c.read_request();
        // Announces 2^30 bytes, so the body cannot end before the client stops reading.
        c.send("HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\n");
        for (int i = 0; i < 1024; ++i) {
            // send_until_blocked returns how much went out within 300 ms. A short count means the
            // socket buffers are full because the client is not reading, and that ends the loop.
            const auto n = c.send_until_blocked(block, 300ms);
            sent += n;
            if (n < block.size()) break;
        }
        blocked = true;
        // Records whether the client closed the connection during the 5 s wait.
        peer_closed = c.stall(5s);
    });

    auto response = http::get_streamed(server.url("/"), {}, {300ms, 5000ms});
    std::string chunk;
    ASSERT_TRUE(response->next_chunk(chunk));
    EXPECT_EQ(chunk, block.substr(0, http::STREAM_CHUNK_SIZE));
    // One deadline serves both waits below.
    const auto deadline = Clock::now() + 10s;
    while (!blocked && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(blocked);
    // What the kernel's socket buffers hold, far from the announced gigabyte.
    EXPECT_LT(sent.load(), std::size_t{64} << 20);

    // Closing an unfinished body must end the connection. Afterwards no chunk comes, read_all
    // returns nothing, and the stalled server sees the close.
    response->close();
    EXPECT_FALSE(response->next_chunk(chunk));
    EXPECT_EQ(response->read_all(), "");
    while (!peer_closed && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(peer_closed);
}

// ---------------------------------------------------------------------------------------------
// Interrupt

TEST(HttpInterrupt, EndsAStalledTransferPromptly) {
    // Set by the server once 'partial' is sent, so the interrupter knows the transfer has stalled.
    std::promise<void> stalled;
    RawHttpServer server([&stalled](RawConnection& c) {
        c.read_request();
        c.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\npartial");
        stalled.set_value();
        c.stall(10s);
    });
    // Raised only once the transfer has stalled: one raised earlier would prove nothing. Should
    // the server never get there, the request fails on its own, and so does the expectation.
    std::thread interrupter([began = stalled.get_future()] {
        // The future is moved into the thread, which waits at most 10 s for the stall.
        if (began.wait_for(10s) == std::future_status::ready) platform::request_interrupt();
    });
    const auto start = Clock::now();
    // Expects Interrupted rather than a time-out, checked below to arrive within 1.5 s of the
    // start.
    EXPECT_THROW(http::get(server.url("/"), {}, {1s, 10s}), platform::Interrupted);
    const auto waited = Clock::now() - start;
    // Joined before clearing, so the interrupt cannot be raised after clear_interrupt and carry
    // into later tests.
    interrupter.join();
    platform::clear_interrupt();
    EXPECT_LT(waited, 1500ms);
}

}  // namespace
