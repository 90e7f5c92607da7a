/*
 * Tests ReleaseChecker against a local fake release service. Each case publishes a reply body and
 * status, builds a checker from the fake's URL and token, and compares what new_version_msg
 * returns for version 1.0.0. The answer suite also asserts that exactly one GET, carrying the
 * bearer token, goes to the stable channel's messages path. The failure suite expects replies of
 * the wrong shape to throw ReleaseServiceError, and present but unparseable version text to throw
 * InvalidVersion.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ferrowick/cli/release_check.h"
#include "support/fake_release_service.h"

namespace {

using ferrowick::cli::NEW_VERSION_MSG;
using ferrowick::cli::NO_RESPONSE_MSG;
using ferrowick::cli::ReleaseChecker;
using ferrowick::cli::ReleaseServiceError;
using ferrowick::cli::UP_TO_DATE_MSG;
using platform::version::InvalidVersion;
using platform::version::Version;
using test_support::FakeReleaseService;

// Every case compares against 1.0.0, so "1.0" counts as equal, "0.9" and "1.0.0rc1" as older, and
// "1.0.1rc1" as newer.
const Version APP_VERSION = Version::parse("1.0.0");

// The channel's wire name is the same text the answer test expects inside the request path.
TEST(MessageChannels, StableChannelName) {
    EXPECT_EQ(ferrowick::cli::channel_value(ferrowick::cli::MessageChannels::StableReleaseVersion),
              "ferrowick_stable");
}

// One reply and the message it must produce. status defaults to 200, and answer holds one of the
// message constants named above.
struct Published {
    std::string name;
    std::string body;
    std::string_view answer;
    int status = 200;
};

class ReleaseCheckAnswer : public ::testing::TestWithParam<Published> {
protected:
    // The fake is started before each case, so url() and token() are ready when the checker is
    // built.
    void SetUp() override { service.start(); }
    FakeReleaseService service;
};

TEST_P(ReleaseCheckAnswer, FromTheFirstMessageOnly) {
    service.set_answer(GetParam().body, GetParam().status);
    const ReleaseChecker checker({service.url(), service.token()});
    EXPECT_EQ(checker.new_version_msg(APP_VERSION), GetParam().answer);

    const auto requests = service.requests();
    // Exactly one request proves the checker neither retries nor reads further pages, whatever the
    // reply was.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/channels/ferrowick_stable/messages");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + service.token());
}

// Builds a reply body from message texts in the fake's own publishing format, so most cases need
// not spell out JSON.
std::string messages(const std::vector<std::string>& contents) {
    return FakeReleaseService::messages(contents);
}

// Only the first list element decides. An empty list, a null first element or an empty first
// object gives NO_RESPONSE_MSG, as do statuses 500, 404 and 204. Version text is compared after
// dropping a leading v and surrounding blanks, ASCII or not, including blanks written as JSON
// escapes. A first object may carry other entries, and later elements of any type are ignored.
INSTANTIATE_TEST_SUITE_P(
    Published, ReleaseCheckAnswer,
    ::testing::Values(
        Published{"Newer", messages({"1.0.1"}), NEW_VERSION_MSG},
        Published{"Equal", messages({"1.0.0"}), UP_TO_DATE_MSG},
        Published{"EqualWithoutTrailingZero", messages({"1.0"}), UP_TO_DATE_MSG},
        Published{"Older", messages({"0.9"}), UP_TO_DATE_MSG},
        Published{"PreReleaseOfALaterVersion", messages({"1.0.1rc1"}), NEW_VERSION_MSG},
        Published{"PreReleaseOfOurVersion", messages({"1.0.0rc1"}), UP_TO_DATE_MSG},
        Published{"LeadingVAndWhiteSpace", messages({" v1.0.1\n"}), NEW_VERSION_MSG},
        Published{"WhiteSpaceBeyondAscii", messages({"\u00a01.0.1\u3000"}), NEW_VERSION_MSG},
        Published{"JsonEscapedWhiteSpace", R"([{"content": "\u00a0\u20281.0.1\u0085"}])",
                  NEW_VERSION_MSG},
        Published{"LaterMessagesDoNotCount", messages({"1.0.0", "9.0", "not a version"}),
                  UP_TO_DATE_MSG},
        Published{"OtherEntriesAndElementsIgnored",
                  R"([{"content": "2.0", "author": "release bot"}, "junk", 7])", NEW_VERSION_MSG},
        Published{"EmptyList", "[]", NO_RESPONSE_MSG},
        Published{"FirstMessageNull", R"([null, {"content": "2.0"}])", NO_RESPONSE_MSG},
        Published{"FirstMessageEmpty", R"([{}, {"content": "2.0"}])", NO_RESPONSE_MSG},
        Published{"ServerError", messages({"2.0"}), NO_RESPONSE_MSG, 500},
        Published{"NotFound", messages({"2.0"}), NO_RESPONSE_MSG, 404},
        Published{"NoContentStatus", "", NO_RESPONSE_MSG, 204},
        // The largest answer taken: the list padded with blanks to exactly 1 MiB.
        Published{"AnswerOfTheWholeLimit",
                  messages({"1.0.1"}) + std::string((1u << 20) - messages({"1.0.1"}).size(), ' '),
                  NEW_VERSION_MSG}),
    [](const auto& test) { return test.param.name; });

// A reply the checker must refuse, and which of the two exception classes that refusal takes.
struct Unreadable {
    std::string name;
    std::string body;
    bool version_error = false;  // InvalidVersion rather than ReleaseServiceError
};

class ReleaseCheckFailure : public ::testing::TestWithParam<Unreadable> {
protected:
    void SetUp() override { service.start(); }
    FakeReleaseService service;
};

TEST_P(ReleaseCheckFailure, Throws) {
    // The body is served with the default status, so these failures come from the body alone.
    service.set_answer(GetParam().body);
    const ReleaseChecker checker({service.url(), service.token()});
    if (GetParam().version_error) {
        EXPECT_THROW(checker.new_version_msg(APP_VERSION), InvalidVersion);
    } else {
        EXPECT_THROW(checker.new_version_msg(APP_VERSION), ReleaseServiceError);
    }
}

// Shapes matter here: [null] and [{}] answer NO_RESPONSE_MSG above, while [false], a bare text and
// an object without "content" throw ReleaseServiceError, as does a non-text content. Only content
// that is text but no version, prose or empty, throws InvalidVersion. OverTheLimit is the list
// followed by a full 1 MiB of blanks, one list's size beyond the largest accepted answer.
INSTANTIATE_TEST_SUITE_P(
    Unreadable, ReleaseCheckFailure,
    ::testing::Values(Unreadable{"NotJson", "the service is down for maintenance"},
                      Unreadable{"EmptyBody", ""},
                      Unreadable{"TrailingGarbage", messages({"2.0"}) + " ]"},
                      Unreadable{"ObjectNotList", R"({"content": "2.0"})"},
                      Unreadable{"FirstMessageIsText", R"(["2.0"])"},
                      Unreadable{"FirstMessageIsList", R"([["2.0"]])"},
                      Unreadable{"FirstMessageIsFalse", R"([false])"},
                      Unreadable{"NoContentEntry", R"([{"version": "2.0"}])"},
                      Unreadable{"ContentIsANumber", R"([{"content": 2.0}])"},
                      Unreadable{"ContentIsNull", R"([{"content": null}])"},
                      Unreadable{"ProseContent", messages({"Version 2 is out!"}), true},
                      Unreadable{"EmptyContent", messages({""}), true},
                      // Outside input nested deeper than any parser's stack should go.
                      Unreadable{"DeeplyNested",
                                 std::string(200'000, '[') + std::string(200'000, ']')},
                      Unreadable{"OverTheLimit", messages({"1.0.1"}) + std::string(1u << 20, ' ')}),
    [](const auto& test) { return test.param.name; });

}  // namespace
