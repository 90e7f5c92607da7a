/*
 * Tests IXSInterface::download_log against a FakeIxsUnit HTTP server that serves each log kind and
 * can be set to fail in chosen ways. A download fetches the kind's diagnostics page, then reads
 * the log file in CHUNK-byte pieces. Each step sends one ixs_sig message: DOWNLOAD_STARTED, one
 * DOWNLOAD_PROGRESS per chunk, and DOWNLOAD_FINISHED_SUCCESS when the download ends without an
 * error. The IXSDownload fixture logs in, records every message under a mutex and checks the save
 * folder afterwards, so the tests can show that a failed download sent only started and progress
 * messages and left the earlier file in place. A final test drives stop_polling_status through its
 * _keep_polling and _polling_timer members directly.
 */
#include <gtest/gtest.h>

#include <QObject>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "logixsweb/logixsweb.h"
#include "platform/one_shot_timer.h"
#include "support/fake_ixs_unit.h"
#include "support/file_size_limit.h"
#include "support/files.h"
#include "support/nested_errors.h"
#include "support/raw_http_server.h"
#include "support/temp_dir.h"

namespace {

using test_support::read_file;
using test_support::write_file;

using namespace logixsweb;
using test_support::FakeIxsUnit;
using test_support::HeaderList;
namespace fs = std::filesystem;
namespace http = platform::http;
using S = IXSInterfaceSendSignals;

// Size of the pieces the download reads and reports progress for; expected progress counts are the
// log size divided by CHUNK, rounded up.
constexpr std::size_t CHUNK = 8192;

// One chunk of exactly CHUNK bytes: `head`, filler without recorder entries, then `tail`.
std::string chunk_of(const std::string& head, const std::string& tail = "") {
    std::string chunk = head;
    while (chunk.size() + tail.size() + 12 <= CHUNK) chunk += "status ok\r\n";
    chunk.resize(CHUNK - tail.size(), '.');
    return chunk + tail;
}

class IXSDownload : public ::testing::Test {
protected:
    void SetUp() override {
        // The unit starts and the client logs in with the default credentials before watch
        // connects, so no messages sent during login are recorded.
        unit.start();
        client = std::make_unique<IXSInterface>(unit.address(),
                                                std::string(FakeIxsUnit::DEFAULT_USERNAME),
                                                std::string(FakeIxsUnit::DEFAULT_PASSWORD));
        client->attempt_login();
        watch(*client);
    }

    // Collects the messages of `ixs` from now on.
    void watch(IXSInterface& ixs) {
        // The lambda connection runs on whichever thread emits the signal, so the mutex guards
        // messages against the test thread reading them.
        QObject::connect(&ixs, &IXSInterface::ixs_sig, [this](const IXSMessage& m) {
            std::lock_guard lock(mutex);
            messages.push_back(m);
        });
    }

    // The members of the messages so far, one per message (every download message has one).
    std::vector<S> members() {
        std::lock_guard lock(mutex);
        std::vector<S> out;
        for (const auto& m : messages) {
            // Each message must carry exactly one entry, and its key is taken as the member.
            EXPECT_EQ(m.size(), 1u);
            out.push_back(m.entries().at(0).first);
        }
        return out;
    }
    std::vector<DownloadProgress> progress() {
        std::lock_guard lock(mutex);
        std::vector<DownloadProgress> out;
        for (const auto& m : messages)
            if (m.contains(S::DOWNLOAD_PROGRESS))
                out.push_back(m.get<DownloadProgress>(S::DOWNLOAD_PROGRESS));
        return out;
    }
    // The members a download that ended in an error has sent: started and `chunks` progress.
    static std::vector<S> failed_after(std::size_t chunks) {
        std::vector<S> out{S::DOWNLOAD_STARTED};
        out.insert(out.end(), chunks, S::DOWNLOAD_PROGRESS);
        return out;
    }
    // Nothing but `expected` entries are in the download folder (no temporary file remains).
    void expect_folder(const std::vector<std::string>& expected) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            names.push_back(entry.path().filename().string());
        // Sorting makes the comparison independent of the order the directory lists its entries.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, expected);
    }

    FakeIxsUnit unit;
    std::unique_ptr<IXSInterface> client;
    test_support::TempDir dir;
    std::mutex mutex;
    std::vector<IXSMessage> messages;
};

TEST_F(IXSDownload, EachKindIsSavedByteForByte) {
    // The loop covers every kind, so each round first resets the shared state: recorded messages,
    // the unit's request list and a 100000-byte earlier file.
    for (const auto& [name, kind] : IXSLogOptions::members()) {
        SCOPED_TRACE(name);
        {
            std::lock_guard lock(mutex);
            messages.clear();
        }
        unit.clear_requests();
        const fs::path save = dir / "saved.log";
        write_file(save, std::string(100000, 'o'));  // a longer earlier file is replaced whole
        client->cancel_dl();                         // a cancel before the start has no effect

        EXPECT_TRUE(client->download_log(kind, save));

        const std::string expected = unit.log(kind.log_name);
        EXPECT_EQ(read_file(save), expected);
        // Rounded-up division: a log of 8193 bytes gives two progress messages.
        const std::size_t chunks = (expected.size() + CHUNK - 1) / CHUNK;
        std::vector<S> sent = failed_after(chunks);
        sent.push_back(S::DOWNLOAD_FINISHED_SUCCESS);
        EXPECT_EQ(members(), sent);
        // The started message carries no value (std::monostate), and the final one carries true.
        EXPECT_TRUE(std::holds_alternative<std::monostate>(messages.front().entries()[0].second));
        EXPECT_TRUE(messages.back().get<bool>(S::DOWNLOAD_FINISHED_SUCCESS));

        const std::string page = "diagnostics_" + kind.url + ".html?kind=" + kind.log_kind + "&";
        const auto requests = unit.requests();
        // Exactly two requests: the diagnostics page, then the log file itself.
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].target, "/" + page);
        EXPECT_EQ(requests[1].target, "/" + kind.log_name);
        // Both requests must carry these headers in this order; Accept, Accept-Encoding and
        // User-Agent are left out of the comparison.
        const HeaderList headers = {{"Referer", unit.root_url() + page},
                                    {"Cookie", "SessionID=" + unit.session_id()},
                                    {"Host", unit.address()},
                                    {"Connection", "keep-alive"},
                                    {"Origin", unit.root_url()}};
        for (const auto& request : requests) {
            HeaderList own;
            for (const auto& header : request.headers)
                if (header.first != "Accept" && header.first != "Accept-Encoding" &&
                    header.first != "User-Agent")
                    own.push_back(header);
            EXPECT_EQ(own, headers) << request.target;
        }
        expect_folder({"saved.log"});
    }
}

TEST_F(IXSDownload, EmptyLogGivesAnEmptyFileAndNoProgress) {
    unit.set_log("IXS_Data.log", "");
    // An empty body gives zero chunks, so no progress message comes between start and finish.
    EXPECT_TRUE(client->download_log(IXSLogOptions::DATA_LOG, dir / "empty.log"));
    EXPECT_EQ(read_file(dir / "empty.log"), "");
    EXPECT_EQ(members(), (std::vector<S>{S::DOWNLOAD_STARTED, S::DOWNLOAD_FINISHED_SUCCESS}));
}

TEST_F(IXSDownload, ErrorStatusWithTheDescriptorIsSavedAsTheLog) {
    // In ERROR_STATUS mode the log request gets an error status, yet the body starting with the
    // descriptor is still saved as the log.
    unit.set_log_mode(FakeIxsUnit::LogMode::ERROR_STATUS);
    EXPECT_TRUE(client->download_log(IXSLogOptions::TRAIN_DATA_LOG, dir / "t.log"));
    EXPECT_EQ(read_file(dir / "t.log"), unit.log("IXS_Train_Data.log"));
}

TEST_F(IXSDownload, FirstChunkWithoutTheDescriptorIsTheWrongLog) {
    struct Case {
        std::string what;
        std::string log;  // empty: the fake's WRONG_LOG mode
        std::string display;
    };
    const std::string x_chunk(CHUNK, 'x');
    // display renders the first chunk as a Python bytes literal, with \r, \n and a single quote
    // escaped and a byte outside ASCII as a \x escape. Only the first chunk is shown and searched,
    // and the third case shows that the descriptor match is case-sensitive.
    const std::vector<Case> cases = {
        {"another file", "", R"(b'ElectroLogIXS Event Summary\r\nNo entries recorded.\r\n')"},
        {"descriptor only in the second chunk", x_chunk + "Data Log\r\n", "b'" + x_chunk + "'"},
        {"descriptor in another case", "ElectroLogIXS data log\r\n\t\"it's\"\xb0",
         R"(b'ElectroLogIXS data log\r\n\t"it\'s"\xb0')"},
    };
    const fs::path save = dir / "earlier.log";
    write_file(save, "earlier");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard lock(mutex);
            messages.clear();
        }
        // An empty log selects WRONG_LOG mode, where the unit serves a different log; otherwise
        // NORMAL mode serves c.log as IXS_Data.log.
        if (c.log.empty()) {
            unit.set_log_mode(FakeIxsUnit::LogMode::WRONG_LOG);
        } else {
            unit.set_log_mode(FakeIxsUnit::LogMode::NORMAL);
            unit.set_log("IXS_Data.log", c.log);
        }
        try {
            client->download_log(IXSLogOptions::DATA_LOG, save);
            FAIL() << "no error";
        } catch (const WrongLogError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Tried to download a Data Log but received:\n" + c.display);
        }
        // The error comes before the first progress message, and the earlier file stays untouched.
        EXPECT_EQ(members(), failed_after(0));
        EXPECT_EQ(read_file(save), "earlier");
        expect_folder({"earlier.log"});
    }
}

TEST_F(IXSDownload, ProgressShowsTheLatestRecorderEntry) {
    // Five chunks: the descriptor, two entries, filler only, one entry with an entry split at its
    // end, then the 29 bytes that finish the split entry.
    const std::string log =
        chunk_of("ElectroLogIXS Data Log\r\n") +
        chunk_of(
            "03-07-24 14:05:59 Non-Vital Recorder Entry IN01 ON\r\n"
            "04-07-24 15:00:00 Vital Recorder Entry IN02 OFF\r\n") +
        chunk_of("") +
        chunk_of("05-07-24 09:12:30 Vital Recorder Entry IN03 ON\r\n", "06-07-24 10:00:00 Non-Vi") +
        "tal Recorder Entry IN04 OFF\r\n";
    unit.set_log("IXS_Data.log", log);
    EXPECT_TRUE(client->download_log(IXSLogOptions::DATA_LOG, dir / "p.log"));
    const std::string prefix = "Collecting logs from ";
    // The index counts chunks from 0, and the time keeps the hour with the minutes set to 00.
    // Chunk 1 shows 14:00 from its first entry, not 15:00 from its second. Chunks without a whole
    // dated entry repeat the last time, and the entry split between chunks 3 and 4 is never shown.
    EXPECT_EQ(progress(), (std::vector<DownloadProgress>{
                              {0, prefix + "Unknown date/time"},
                              {1, prefix + "03-07-24 14:00"},
                              {2, prefix + "03-07-24 14:00"},
                              {3, prefix + "05-07-24 09:00"},
                              {4, prefix + "05-07-24 09:00"},
                          }));
    EXPECT_EQ(read_file(dir / "p.log"), log);
}

TEST_F(IXSDownload, CancelFromAnotherThreadWhileTheBodyStreams) {
    std::string log = chunk_of("ElectroLogIXS Data Log\r\n");
    for (int i = 0; i < 5; ++i) log += chunk_of("");
    unit.set_log("IXS_Data.log", log);
    // SLOW mode and the trickle setting keep the body streaming while the cancel arrives.
    unit.set_log_mode(FakeIxsUnit::LogMode::SLOW);
    unit.set_trickle(2048, std::chrono::milliseconds(10));
    // The first progress message has the cancel sent from another thread before the next chunk.
    QObject::connect(client.get(), &IXSInterface::ixs_sig, [this](const IXSMessage& m) {
        // Joining makes the cancel finish before the slot returns, while cancel_dl is still called
        // from a thread other than the one running the download.
        if (m.contains(S::DOWNLOAD_PROGRESS)) std::thread([this] { client->cancel_dl(); }).join();
    });
    const fs::path save = dir / "earlier.log";
    write_file(save, "earlier");

    // A cancelled download returns false rather than throwing, and after one progress message it
    // sends DOWNLOAD_FINISHED_SUCCESS carrying false.
    EXPECT_FALSE(client->download_log(IXSLogOptions::DATA_LOG, save));

    std::vector<S> sent = failed_after(1);
    sent.push_back(S::DOWNLOAD_FINISHED_SUCCESS);
    EXPECT_EQ(members(), sent);
    EXPECT_FALSE(messages.back().get<bool>(S::DOWNLOAD_FINISHED_SUCCESS));
    EXPECT_EQ(read_file(save), "earlier");
    expect_folder({"earlier.log"});
}

TEST_F(IXSDownload, BrokenTransferIsADisconnect) {
    unit.set_log_mode(FakeIxsUnit::LogMode::CUT_OFF);
    // The connection breaks 100 bytes into the third chunk, so exactly two progress messages are
    // sent; the HTTP client's BrokenBody stays as the nested cause of DisconnectError.
    unit.set_fault_offset(2 * CHUNK + 100);
    const fs::path save = dir / "earlier.log";
    write_file(save, "earlier");
    try {
        client->download_log(IXSLogOptions::DATA_LOG, save);
        FAIL() << "no error";
    } catch (const DisconnectError& e) {
        EXPECT_STREQ(e.what(), "Disconnected while downloading log");
        EXPECT_TRUE(test_support::has_cause<http::BrokenBody>(e));
    }
    EXPECT_EQ(members(), failed_after(2));
    EXPECT_EQ(read_file(save), "earlier");
    expect_folder({"earlier.log"});
}

TEST_F(IXSDownload, StalledTransferPassesTheTimeoutUnconverted) {
    unit.set_log_mode(FakeIxsUnit::LogMode::STALLED);
    // The stall starts 10 bytes into the second chunk, so one progress message is sent;
    // BodyTimeout must reach the caller as is, and no file is written.
    unit.set_fault_offset(CHUNK + 10);
    try {
        client->download_log(IXSLogOptions::DATA_LOG, dir / "s.log");
        FAIL() << "no error";
    } catch (const IXSInterfaceException&) {
        FAIL() << "converted into the client's family";
    } catch (const http::BodyTimeout&) {
    }
    EXPECT_EQ(members(), failed_after(1));
    expect_folder({});
}

TEST_F(IXSDownload, UnreachableUnitFailsAtTheDiagnosticsPage) {
    // Nothing listens on this port, so the diagnostics request fails, and the DisconnectError
    // names its full URL, built from kind.url and kind.log_kind as in the first test.
    const int port = test_support::closed_port();
    IXSInterface gone("127.0.0.1:" + std::to_string(port), "u", "p");
    try {
        gone.download_log(IXSLogOptions::DATA_LOG, dir / "g.log");
        FAIL() << "no error";
    } catch (const DisconnectError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Unable to fetch http://127.0.0.1:" + std::to_string(port) +
                      "/diagnostics_data_log.html?kind=reclog&");
    }
}

// Only the diagnostics page converts a failed connection: the log file request lets the HTTP
// client's error pass, also where the unit hangs up before answering. The diagnostics page's
// error status does not stop the download.
TEST_F(IXSDownload, LogFileRequestFailuresPassUnconverted) {
    // The raw server answers the diagnostics page with a 404 and closes every other connection
    // without a reply.
    test_support::RawHttpServer hang_up([](test_support::RawConnection& connection) {
        if (connection.read_request().starts_with("GET /diagnostics_"))
            connection.send(
                "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\n"
                "Not found");
    });
    IXSInterface ixs("127.0.0.1:" + std::to_string(hang_up.port()), "u", "p");
    watch(ixs);
    try {
        ixs.download_log(IXSLogOptions::DATA_LOG, dir / "h.log");
        FAIL() << "no error";
    } catch (const IXSInterfaceException& e) {
        FAIL() << "converted into the client's family: " << e.what();
    } catch (const http::ConnectionClosed&) {
    }
    const auto requests = hang_up.requests();
    // The 404 did not stop the download: the second request is for the log file.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[1].starts_with("GET /IXS_Data.log ")) << requests[1];
    // DOWNLOAD_STARTED was sent before the hang-up, and no progress followed.
    EXPECT_EQ(members(), failed_after(0));
    expect_folder({});
}

TEST_F(IXSDownload, FileSystemErrorsPassUnconvertedAndLeaveNothingBehind) {
    fs::create_directory(dir / "taken");
    // A save path inside a missing folder and a path that is a folder both fail with
    // std::filesystem::filesystem_error.
    for (const fs::path& save : {dir / "missing" / "x.log", dir / "taken"}) {
        SCOPED_TRACE(save.string());
        {
            std::lock_guard lock(mutex);
            messages.clear();
        }
        EXPECT_THROW(client->download_log(IXSLogOptions::DATA_LOG, save), fs::filesystem_error);
        // Every chunk was reported before the error, so the file is written only after the whole
        // log is read; neither the folder nor taken gains an entry.
        EXPECT_EQ(members(), failed_after((unit.log("IXS_Data.log").size() + CHUNK - 1) / CHUNK));
        expect_folder({"taken"});
        EXPECT_TRUE(fs::is_empty(dir / "taken"));
    }
}

// The save name's own length is the only limit, and a replaced file keeps its permission bits.
TEST_F(IXSDownload, LongestSaveNameAndAReplacedFilesMode) {
    // 251 characters plus ".log" make a 255-character file name.
    const fs::path save = dir / (std::string(251, 'n') + ".log");
    write_file(save, "earlier");
    const auto mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    // The bits are narrowed first, so a replaced file that kept those of a newly created file
    // would fail the check below.
    fs::permissions(save, mode);
    EXPECT_TRUE(client->download_log(IXSLogOptions::DATA_LOG, save));
    EXPECT_EQ(read_file(save), unit.log("IXS_Data.log"));
    EXPECT_EQ(fs::status(save).permissions(), mode);
    expect_folder({save.filename().string()});
}

// A full disk is a file error once the whole log has been read; the earlier file stays.
TEST_F(IXSDownload, FullDiskLeavesTheEarlierFile) {
    const fs::path save = dir / "earlier.log";
    write_file(save, "earlier");
    {
        // FileSizeLimit holds only inside this block, so writing the saved log fails and the rest
        // of the test is unaffected.
        const test_support::FileSizeLimit limit(CHUNK);
        EXPECT_THROW(client->download_log(IXSLogOptions::DATA_LOG, save), fs::filesystem_error);
    }
    // All chunks were reported, so the limit was hit only when the file was written.
    EXPECT_EQ(members(), failed_after((unit.log("IXS_Data.log").size() + CHUNK - 1) / CHUNK));
    EXPECT_EQ(read_file(save), "earlier");
    expect_folder({"earlier.log"});
}

}  // namespace

namespace {

TEST(IXSStopPolling, WaitsForTheArmedTimerAndRefusesItsOwnThread) {
    // The address is never contacted; only the polling members are used.
    IXSInterface client("127.0.0.1:1", "u", "p");
    std::atomic<bool> ran{false};
    // The timer fires after 100 ms and its callback sleeps 50 ms before setting ran, so ran is
    // true only if stop_polling_status waited for the callback to end.
    auto timer = std::make_shared<platform::OneShotTimer>(std::chrono::milliseconds(100), [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ran = true;
    });
    client._keep_polling = true;
    client._polling_timer.store(timer);
    timer->start();
    client.stop_polling_status();
    EXPECT_TRUE(ran);
    EXPECT_FALSE(client._keep_polling);
    EXPECT_EQ(client._polling_timer.load(), timer);  // the stop leaves the field alone

    // A receiver on the timer's own thread cannot wait for that thread's end.
    bool refused = false;
    // The callback calls stop_polling_status on the timer's own thread. refused becomes true only
    // if the call throws a std::exception that is not an IXSInterfaceException, and _keep_polling
    // was already cleared when it threw.
    auto own = std::make_shared<platform::OneShotTimer>(std::chrono::milliseconds(1), [&] {
        client._keep_polling = true;
        try {
            client.stop_polling_status();
        } catch (const IXSInterfaceException&) {
        } catch (const std::exception&) {
            refused = !client._keep_polling;
        }
    });
    client._polling_timer.store(own);
    own->start();
    // join waits for the callback, so refused is final before it is checked.
    own->join();
    EXPECT_TRUE(refused);
}

}  // namespace
