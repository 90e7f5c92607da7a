/*
 * Tests the release-service client in two layers. may_carry_token decides from a URL alone whether
 * the bearer token may be sent, and query_channel sends one GET to a channel's messages path on
 * the fake service. The fake records every request, so the tests can show that refused
 * configurations send nothing, while failing ones send at most one request and return no messages.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ferrowick/cli/release_service.h"
#include "support/fake_release_service.h"

namespace {

using ferrowick::cli::may_carry_token;
using ferrowick::cli::query_channel;
using ferrowick::cli::ReleaseService;
using test_support::FakeReleaseService;

TEST(ReleaseService, CredentialTravelsOnlyOverHttpsOrToALoopbackIpLiteral) {
    for (const std::string& url : std::vector<std::string>{
             "https://releases.example.org", "https://releases.example.org/api/",
             "HTTPS://example.org", "http://127.0.0.1:8080", "http://127.0.0.1",
             "HTTP://127.0.0.1/", "http://127.1.2.3:9/", "http://127.255.255.255/",
             "http://[::1]:8080/", "http://user@127.0.0.1:8080/"}) {
        EXPECT_TRUE(may_carry_token(url)) << url;
    }
    // Rejected: a host name even for loopback, or an address that appears only in the user part, a
    // host suffix or the query. Also rejected are IPv6 addresses other than ::1, including an
    // IPv4-mapped address outside 127/8, other schemes, a port above 65535, and a NUL before the
    // @. The explicit length 30 keeps that NUL inside the string.
    for (const std::string& url : std::vector<std::string>{
             "", "127.0.0.1:8080", "http://localhost:8080/", "http://localhost.example.org/",
             "http://127.0.0.1@example.org/", "http://127.0.0.1.example.org/",
             "http://example.org/?host=127.0.0.1", "http://128.0.0.1/", "http://10.0.0.1/",
             "http://[::2]/", "http://[::ffff:128.0.0.1]/", "ftp://127.0.0.1/",
             "file:///etc/passwd", "http://127.0.0.1:99999/",
             std::string("http://127.0.0.1\0@example.org/", 30)}) {
        EXPECT_FALSE(may_carry_token(url)) << url;
    }
}

class ReleaseQuery : public ::testing::Test {
protected:
    void SetUp() override {
        service.start();
        service.publish({"2.0"});
    }
    FakeReleaseService service;
};

TEST_F(ReleaseQuery, AnswersWithTheChannelsMessages) {
    // The trailing slash on the base URL does not double the separator in the request target.
    const auto reply = query_channel({service.url() + "/", service.token()}, "ferrowick_stable");
    ASSERT_TRUE(reply.messages);
    ASSERT_EQ(reply.messages->size(), 1);
    EXPECT_EQ(service.requests().at(0).target, "/channels/ferrowick_stable/messages");
}

// Without a service, or where the credential may not go, nothing is sent at all.
TEST_F(ReleaseQuery, NoQueryWithoutAServiceThatMayHaveTheCredential) {
    const std::string port = std::to_string(service.port());
    // Each entry fails before any connection is made: no URL, no token, a token holding CR LF, a
    // loopback name, or a name as the host behind a user part that looks like an address.
    for (const ReleaseService& unusable :
         {ReleaseService{"", service.token()}, ReleaseService{service.url(), ""},
          ReleaseService{service.url(), service.token() + "\r\nX-Injected: 1"},
          ReleaseService{"http://localhost:" + port, service.token()},
          ReleaseService{"http://127.0.0.1@localhost:" + port, service.token()}}) {
        EXPECT_FALSE(query_channel(unusable, "ferrowick_stable").messages) << unusable.url;
    }
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(ReleaseQuery, WrongCredentialGivesNoAnswer) {
    // The fake refuses the unknown token: one request goes out, and the refusal gives an empty
    // reply, not an exception.
    EXPECT_FALSE(query_channel({service.url(), "another-token"}, "ferrowick_stable").messages);
    EXPECT_EQ(service.requests().size(), 1u);
}

TEST_F(ReleaseQuery, NoConnectionOrSilenceGivesNoAnswer) {
    // Nothing listens on this port, so the connection is refused.
    const ReleaseService refused{"http://127.0.0.1:" + std::to_string(test_support::closed_port()),
                                 service.token()};
    EXPECT_FALSE(query_channel(refused, "ferrowick_stable").messages);

    // A silent fake gives no reply, and the query still returns without messages.
    service.set_silent(true);
    EXPECT_FALSE(query_channel({service.url(), service.token()}, "ferrowick_stable").messages);
}

}  // namespace
