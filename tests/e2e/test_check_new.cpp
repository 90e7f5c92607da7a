// The `check-new` command run as a process against the fake release service: the two lines on
// standard output, the exit status and the debug log's records. No run may show the service's
// credential or address anywhere.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "e2e/ferrowick_process.h"
#include "support/fake_release_service.h"
#include "support/raw_http_server.h"

namespace {

using namespace e2e;
using test_support::FakeReleaseService;
using test_support::RawConnection;
using test_support::RawHttpServer;
using namespace std::chrono_literals;

const std::string OPENING = "New version check initiated.";
const std::string NO_ANSWER = "Could not determine if a new version is available.";
const std::string NEWER = "There is a new version available.";
const std::string UP_TO_DATE = "Application is currently up-to-date.";

class CheckNew : public ::testing::Test {
protected:
    void SetUp() override { service.start(); }

    // Runs `check-new` with the release service at `url` (none when empty).
    ProcessResult check_new(const std::string& url, ProcessOptions options = {}) {
        if (!url.empty()) {
            options.environment = {{"FERROWICK_TEST_RELEASE_URL", url},
                                   {"FERROWICK_TEST_RELEASE_TOKEN", service.token()}};
        }
        auto result = run_ferrowick(dir, {"check-new"}, options, FERROWICK_RELEASE_STAND_IN);
        const std::string log = read_file(dir / DEBUG_LOG);
        for (const std::string& secret : {service.token(), service.address()}) {
            EXPECT_EQ(result.out.find(secret), std::string::npos) << result.out;
            EXPECT_EQ(result.err.find(secret), std::string::npos) << result.err;
            EXPECT_EQ(log.find(secret), std::string::npos) << log;
        }
        return result;
    }

    // A run that ended with `answer` at INFO, on the console and in the debug log.
    void expect_answer(const ProcessResult& result, const std::string& answer) {
        EXPECT_EQ(result.exit_status, 0) << result.err;
        EXPECT_EQ(result.out, OPENING + "\n" + answer + "\n");
        EXPECT_EQ(result.err, "");
        const auto records = debug_records(dir / DEBUG_LOG);
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].level, "INFO");
        EXPECT_EQ(records[0].message, OPENING);
        EXPECT_EQ(records[1].level, "INFO");
        EXPECT_EQ(records[1].message, answer);
    }

    FakeReleaseService service;
    test_support::TempDir dir;
};

struct Published {
    std::string name;
    std::vector<std::string> contents;  // newest first
    std::string answer;
};

class CheckNewAnswers : public CheckNew, public ::testing::WithParamInterface<Published> {};

TEST_P(CheckNewAnswers, FromTheNewestMessage) {
    service.publish(GetParam().contents);
    expect_answer(check_new(service.url()), GetParam().answer);
    EXPECT_EQ(service.requests().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, CheckNewAnswers,
    ::testing::Values(Published{"Newer", {"1.0.1"}, NEWER},
                      Published{"Equal", {"1.0.0"}, UP_TO_DATE},
                      Published{"Older", {"0.9"}, UP_TO_DATE},
                      Published{"OnlyTheFirstMessageCounts", {"1.0.0", "2.0.0"}, UP_TO_DATE},
                      Published{"EmptyList", {}, NO_ANSWER}),
    [](const auto& test) { return test.param.name; });

TEST_F(CheckNew, ProseInsteadOfAVersionIsFatal) {
    service.publish({"A new release is out, download it now!"});
    const auto result = check_new(service.url());

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, OPENING + "\n" + fatal_message("version check"));
    EXPECT_EQ(result.err, "");
    const auto records = debug_records(dir / DEBUG_LOG);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].message, OPENING);
    EXPECT_EQ(records[1].level, "ERROR");
    EXPECT_NE(records[1].message.find("A new release is out"), std::string::npos)
        << records[1].message;
    EXPECT_EQ(records[2].level, "ERROR");
}

TEST_F(CheckNew, ServerErrorGivesNoAnswer) {
    service.set_answer(FakeReleaseService::messages({"2.0"}), 500);
    expect_answer(check_new(service.url()), NO_ANSWER);
}

TEST_F(CheckNew, RefusedConnectionGivesNoAnswer) {
    expect_answer(check_new("http://127.0.0.1:" + std::to_string(test_support::closed_port())),
                  NO_ANSWER);
}

// A service that takes the connection and ends it before the first byte of an answer gave no
// answer, as a refused connection gives none; an answer cut short after its head came and cannot
// be read, which stops the run.
TEST_F(CheckNew, ConnectionEndedBeforeAnAnswerGivesNoAnswer) {
    struct Case {
        const char* name;
        RawHttpServer::Script script;
    };
    const Case cases[] = {
        {"closed before the request is read", [](RawConnection&) {}},
        {"closed after the request", [](RawConnection& c) { c.read_request(); }},
        {"reset after the request",
         [](RawConnection& c) {
             c.read_request();
             c.reset();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / DEBUG_LOG);
        RawHttpServer ending(c.script);
        expect_answer(check_new(ending.url("")), NO_ANSWER);
    }
}

TEST_F(CheckNew, AnswerCutShortAfterItsHeadIsFatal) {
    RawHttpServer cut_short([](RawConnection& c) {
        c.read_request();
        c.send(
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n"
            "[{\"con");
    });
    const auto result = check_new(cut_short.url(""));

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, OPENING + "\n" + fatal_message("version check"));
    EXPECT_EQ(result.err, "");
    const auto records = debug_records(dir / DEBUG_LOG);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].level, "ERROR");
    EXPECT_NE(records[1].message.find("could not be read (platform::http::BrokenBody)"),
              std::string::npos)
        << records[1].message;
}

// A release service that sends its answer one byte every half second, far within the idle
// time-out; at that pace this answer would take minutes.
RawHttpServer::Script trickling_answer() {
    return [](RawConnection& c) {
        const std::string answer = FakeReleaseService::messages({"2.0"}) + std::string(1000, ' ');
        c.read_request();
        if (!c.send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                    std::to_string(answer.size()) + "\r\n\r\n"))
            return;
        for (const char byte : answer) {
            if (!c.send(std::string(1, byte)) || c.stall(500ms)) return;
        }
    };
}

// The query's own deadline ends the trickle, and the run goes on as without an answer.
TEST_F(CheckNew, ServiceTricklingItsAnswerGivesNoAnswer) {
    RawHttpServer trickling(trickling_answer());
    ProcessOptions options;
    // Still running by then, the program is killed, and the test fails.
    options.timeout = 30s;
    expect_answer(check_new(trickling.url(""), options), NO_ANSWER);
    EXPECT_EQ(trickling.requests().size(), 1u);
}

// Before its deadline the query still ends on Ctrl-C.
TEST_F(CheckNew, CtrlCWhileTheServiceTricklesAborts) {
    RawHttpServer trickling(trickling_answer());
    ProcessOptions options;
    options.interrupt_when = [&trickling](const std::string&) {
        return !trickling.requests().empty();
    };
    const auto result = check_new(trickling.url(""), options);

    ASSERT_TRUE(result.interrupted);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, OPENING + "\n");
    EXPECT_EQ(result.err, "\nAborted!\n");
}

// Without a service, or with one the credential may not travel to, the program asks nobody.
TEST_F(CheckNew, BuildWithoutAServiceAsksNobody) {
    service.publish({"2.0"});
    expect_answer(check_new(""), NO_ANSWER);
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(CheckNew, ServiceNamedByHostNameIsNotAsked) {
    service.publish({"2.0"});
    expect_answer(check_new("http://localhost:" + std::to_string(service.port())), NO_ANSWER);
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(CheckNew, CtrlCWhileTheServiceStallsAborts) {
    service.set_silent(true);
    ProcessOptions options;
    // The query has reached the service, which stays silent: the program is waiting for it.
    options.interrupt_when = [this](const std::string&) { return !service.requests().empty(); };
    const auto result = check_new(service.url(), options);

    ASSERT_TRUE(result.interrupted);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, OPENING + "\n");
    EXPECT_EQ(result.err, "\nAborted!\n");
    const auto records = debug_records(dir / DEBUG_LOG);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, OPENING);
}

}  // namespace
