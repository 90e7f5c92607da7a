/*
 * Tests for the client's receive_signal slot. The slot takes a shared request map from action
 * members to optional paths and runs the actions present in member order. It removes each entry
 * once that action has run, whether it worked or failed. A failure is reported as one ERROR_SIGNAL
 * message that holds the exception and a trace, and the entries after it stay in the map. The
 * fixture gives a logged-in client against a fake unit, records its messages and owns a temporary
 * folder for save paths.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/ixs_client.h"
#include "support/temp_dir.h"

namespace {

using namespace logixsweb;
using test_support::FakeIxsUnit;
using R = IXSInterfaceReceiveSignals;
using S = IXSInterfaceSendSignals;
namespace fs = std::filesystem;

class IXSSlot : public ::testing::Test, protected test_support::LoggedInIxsClient {
protected:
    // The methods and paths of the requests the unit received, in order.
    std::vector<std::string> requests() const {
        std::vector<std::string> out;
        for (const auto& request : unit.requests())
            out.push_back(request.method + " " + request.path);
        return out;
    }
    // The one ERROR_SIGNAL the client sent.
    std::exception_ptr only_error() const {
        const auto errors = log->with(S::ERROR_SIGNAL);
        EXPECT_EQ(errors.size(), 1u);
        if (errors.empty()) return nullptr;
        // The report pairs the thrown exception with a text trace, and the trace must not be
        // empty.
        const auto& [error, trace] = errors[0].get<ErrorReport>(S::ERROR_SIGNAL);
        EXPECT_FALSE(trace.empty());
        return error;
    }
    test_support::TempDir dir;
};

TEST_F(IXSSlot, EmptyOrMissingRequestDoesNothing) {
    client->receive_signal(std::make_shared<IXSRequest>());
    // An empty map and a null handle are both ignored, with no message and no request.
    client->receive_signal(nullptr);
    EXPECT_TRUE(log->all().empty());
    EXPECT_TRUE(unit.requests().empty());
}

// Filled in reverse, with a path under every member: the actions still run in member order,
// and only DOWNLOAD_DATA_LOG's path is used.
TEST_F(IXSSlot, AllSixRunInMemberOrderAndEmptyTheSendersMap) {
    const fs::path save = dir.path() / "data.log";
    auto request = std::make_shared<IXSRequest>();
    // The map is filled in reverse, yet the actions below run in member order and not in insertion
    // order.
    for (const R member : {R::START_POLLING_STATUS, R::RETRY_CONNECTION, R::POPULATE_PROG_INFO,
                           R::GET_CRC_CHK_COMBO, R::ATTEMPT_LOGIN})
        (*request)[member] = dir.path() / "unused.log";
    (*request)[R::DOWNLOAD_DATA_LOG] = save;

    client->receive_signal(request);
    // Stops the polling begun by the START_POLLING_STATUS entry, so the test can finish.
    client->stop_polling_status();

    EXPECT_TRUE(request->empty());
    EXPECT_TRUE(log->with(S::ERROR_SIGNAL).empty());
    EXPECT_EQ(test_support::read_file(save), unit.log("IXS_Data.log"));
    // Paths given to the other actions are never written.
    EXPECT_FALSE(fs::exists(dir.path() / "unused.log"));

    // The first message of each action, in the order the actions ran.
    std::vector<S> firsts;
    // Skips progress messages and collapses repeated messages, keeping only the first message of
    // each action.
    for (const S member : log->members())
        if (member != S::DOWNLOAD_PROGRESS && (firsts.empty() || firsts.back() != member))
            firsts.push_back(member);
    const std::vector<S> expected = {
        S::LOGIN_SUCCESS,      S::DOWNLOAD_STARTED, S::DOWNLOAD_FINISHED_SUCCESS,
        S::CRC_CHK_COMBO,      S::TIMER_SETTINGS,   S::LINKED_LOCS_TABLE,
        S::PROG_INFO_COMPLETE, S::LOGIN_SUCCESS,    S::CURRENT_STATUSES};
    ASSERT_GE(firsts.size(), expected.size());
    EXPECT_EQ(std::vector<S>(firsts.begin(), firsts.begin() + expected.size()), expected);

    const auto seen = requests();
    const auto at = [&](const std::string& sent) {
        return std::find(seen.begin(), seen.end(), sent) - seen.begin();
    };
    EXPECT_LT(at("POST /login.cgi"), at("GET /IXS_Data.log"));
    EXPECT_LT(at("GET /IXS_Data.log"), at("GET /general_vital_program.html"));
    EXPECT_LT(at("GET /general_vital_program.html"), at("GET /configuration_vital_comm.html"));
    // There are two logins: one from ATTEMPT_LOGIN and one from RETRY_CONNECTION.
    EXPECT_EQ(unit.requests_to("/login.cgi").size(), 2u);
}

TEST_F(IXSSlot, RejectedLoginLeavesTheDownloadEntry) {
    unit.set_refresh_override(std::string(FakeIxsUnit::REFRESH_REJECTED));
    auto request = std::make_shared<IXSRequest>(
        IXSRequest{{R::ATTEMPT_LOGIN, {}}, {R::DOWNLOAD_DATA_LOG, dir.path() / "data.log"}});
    client->receive_signal(request);
    EXPECT_THROW(std::rethrow_exception(only_error()), UsernamePasswordError);
    EXPECT_EQ(log->members(), (std::vector<S>{S::ERROR_SIGNAL}));
    // Only the failed login entry is removed; the download entry stays and never runs.
    EXPECT_EQ(*request, (IXSRequest{{R::DOWNLOAD_DATA_LOG, dir.path() / "data.log"}}));
    EXPECT_TRUE(unit.requests_to("/IXS_Data.log").empty());
    // After the rejected login the session cookie is empty.
    EXPECT_EQ(client->_minimum_header()[0].second, "SessionID=");
}

TEST_F(IXSSlot, UnreachableRetryLeavesThePollingStart) {
    // Nothing listens on the closed port, so the retry fails to connect.
    IXSInterface unreachable("127.0.0.1:" + std::to_string(test_support::closed_port()), "u", "p");
    test_support::IxsMessageLog messages(unreachable);
    auto request = std::make_shared<IXSRequest>(
        IXSRequest{{R::RETRY_CONNECTION, {}}, {R::START_POLLING_STATUS, {}}});
    unreachable.receive_signal(request);
    const auto errors = messages.with(S::ERROR_SIGNAL);
    ASSERT_EQ(messages.all().size(), 1u);
    const auto& [error, trace] = errors.at(0).get<ErrorReport>(S::ERROR_SIGNAL);
    EXPECT_THROW(std::rethrow_exception(error), DisconnectError);
    // The trace follows the cause chain, one error a line.
    EXPECT_EQ(trace.rfind("logixsweb::DisconnectError: Unable to fetch http://127.0.0.1:", 0), 0u);
    EXPECT_NE(trace.find("\ncaused by platform::http::"), std::string::npos) << trace;
    EXPECT_EQ(*request, (IXSRequest{{R::START_POLLING_STATUS, {}}}));
    EXPECT_TRUE(unreachable._keep_polling);
}

// A file-system error is reported like any other, and the later entries stay.
TEST_F(IXSSlot, SaveFailureIsReportedNotThrown) {
    // The parent folder does not exist, so saving the log fails.
    const fs::path save = dir.path() / "no such folder" / "data.log";
    auto request = std::make_shared<IXSRequest>(
        IXSRequest{{R::DOWNLOAD_DATA_LOG, save}, {R::GET_CRC_CHK_COMBO, {}}});
    EXPECT_NO_THROW(client->receive_signal(request));
    EXPECT_THROW(std::rethrow_exception(only_error()), fs::filesystem_error);
    EXPECT_EQ(*request, (IXSRequest{{R::GET_CRC_CHK_COMBO, {}}}));
    // The failure stops the run: the CRC action after it never fetches its page.
    EXPECT_TRUE(unit.requests_to("/general_vital_program.html").empty());
}

// A download request that names no file is refused before the unit is asked for anything: no
// log is fetched and no file appears in the working folder, not even while the request runs.
TEST_F(IXSSlot, DownloadWithoutAPathIsRefusedBeforeAnyRequest) {
    // The working folder is switched to the temporary one, so a file written to a relative or
    // empty path would show up there.
    const test_support::ScopedWorkingDirectory working(dir.path());
    std::vector<fs::path> files_seen;
    const QObject watch;
    // On every message the folder is listed, to catch a file that exists only while the request is
    // running.
    QObject::connect(client.get(), &IXSInterface::ixs_sig, &watch, [&](const IXSMessage&) {
        for (const auto& entry : fs::directory_iterator(dir.path()))
            files_seen.push_back(entry.path());
    });
    // Both a missing value and an empty path count as naming no file.
    for (const IXSRequestValue& no_path : {IXSRequestValue{}, IXSRequestValue{fs::path()}}) {
        SCOPED_TRACE(no_path.index());
        log->clear();
        auto request = std::make_shared<IXSRequest>(
            IXSRequest{{R::DOWNLOAD_DATA_LOG, no_path}, {R::GET_CRC_CHK_COMBO, {}}});
        client->receive_signal(request);
        EXPECT_EQ(log->members(), (std::vector<S>{S::ERROR_SIGNAL}));
        try {
            std::rethrow_exception(only_error());
        } catch (const fs::filesystem_error& e) {
            EXPECT_STREQ(e.what(),
                         "filesystem error: cannot save the log file: No such file or "
                         "directory []");
        } catch (...) {
            ADD_FAILURE() << "not a file-system error";
        }
        EXPECT_EQ(*request, (IXSRequest{{R::GET_CRC_CHK_COMBO, {}}}));
    }
    // No request of any kind reaches the unit.
    EXPECT_EQ(requests(), std::vector<std::string>{});
    EXPECT_EQ(files_seen, std::vector<fs::path>{});
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Through Qt's queued delivery the slot still works on the sender's own map.
TEST_F(IXSSlot, QueuedRequestEmptiesTheSendersMap) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    // Queued invocation needs an application object with an event loop to deliver the call.
    QCoreApplication app(argc, argv);
    auto request = std::make_shared<IXSRequest>(IXSRequest{{R::GET_CRC_CHK_COMBO, {}}});
    ASSERT_TRUE(QMetaObject::invokeMethod(client.get(), "receive_signal", Qt::QueuedConnection,
                                          Q_ARG(logixsweb::IXSRequestHandle, request)));
    // The queued call has not run yet, so the map is untouched until events are processed.
    EXPECT_FALSE(request->empty());  // not before the event loop runs
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Events are processed in slices of up to 50 ms, with a cap of 30 seconds, until the slot has
    // emptied the map.
    while (!request->empty() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(request->empty());
    EXPECT_EQ(log->members(), (std::vector<S>{S::CRC_CHK_COMBO}));
}

}  // namespace
