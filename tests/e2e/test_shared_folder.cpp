// Runs that share one working folder and its debug log, and runs whose console output goes to a
// pipe that its reader closes early.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "e2e/ferrowick_process.h"
#include "support/fake_cwr_unit.h"
#include "support/fake_ixs_unit.h"

namespace {

using namespace e2e;
using test_support::FakeCwrUnit;
using test_support::FakeIxsUnit;
using test_support::write_file;

constexpr std::uintmax_t ROTATION_SIZE = 2'000'000;

// A run's list: `items` addresses whose log type is no key, so every item writes its long
// "Processing" record and its validation report without contacting any unit.
std::string rejected_items_list(int run, int items, std::size_t name_length) {
    std::string list = "ip,log_type,loc_name\n";
    for (int i = 0; i < items; ++i) {
        const std::string tag = "run " + std::to_string(run) + " item " + std::to_string(i) + " ";
        list += "127.0.0.1:" + std::to_string(1000 + i) + ",no_such_log," + tag +
                std::string(name_length - tag.size(), 'x') + "\n";
    }
    return list;
}

std::vector<fs::path> debug_logs(const test_support::TempDir& dir) {
    std::vector<fs::path> logs;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        if (entry.path().filename().string().starts_with("debug")) logs.push_back(entry.path());
    return logs;
}

// Eight runs write about 5 MB of records larger than 8 KiB into one debug log that starts just
// under its rotation size: every record arrives once and whole, and the log is rotated once
// each time the size is passed, by one run, not by all of them.
TEST(SharedWorkingFolder, ConcurrentRunsShareTheDebugLog) {
    test_support::TempDir dir;
    constexpr int RUNS = 8;
    constexpr int ITEMS = 64;
    constexpr std::size_t NAME_LENGTH = 9000;

    std::string earlier;
    int earlier_records = 0;
    for (; earlier.size() < ROTATION_SIZE - 2000; ++earlier_records)
        earlier += "2026-01-01 00:00:00 | INFO     | earlier record " +
                   std::to_string(earlier_records) + "\r\n";
    write_file(dir / DEBUG_LOG, earlier);
    for (int run = 0; run < RUNS; ++run)
        write_file(dir / ("list" + std::to_string(run) + ".csv"),
                   rejected_items_list(run, ITEMS, NAME_LENGTH));

    std::vector<ProcessResult> results(RUNS);
    std::vector<std::thread> runners;
    for (int run = 0; run < RUNS; ++run)
        runners.emplace_back([&, run] {
            results[run] = run_ferrowick(dir, {"file", "list" + std::to_string(run) + ".csv"});
        });
    for (auto& runner : runners) runner.join();
    for (const auto& result : results) {
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.err, "") << "a run reported a failure";
    }

    std::map<std::string, int> seen;
    std::size_t rotated = 0;
    for (const auto& log : debug_logs(dir)) {
        if (log.filename() != DEBUG_LOG) {
            ++rotated;
            const auto size = fs::file_size(log);
            EXPECT_LE(size, ROTATION_SIZE) << log;
            EXPECT_GE(size, ROTATION_SIZE - 2 * (NAME_LENGTH + 200)) << log;
        }
        for (const auto& record : debug_records(log)) ++seen[record.message];
    }
    EXPECT_EQ(rotated, 3u);
    for (int i = 0; i < earlier_records; ++i)
        EXPECT_EQ(seen["earlier record " + std::to_string(i)], 1) << i;
    EXPECT_EQ(seen["Initiating file-based download(s)."], RUNS);
    for (int run = 0; run < RUNS; ++run) {
        for (int i = 0; i < ITEMS; ++i) {
            const std::string tag =
                "run " + std::to_string(run) + " item " + std::to_string(i) + " ";
            const std::string processing =
                "Processing log download from 127.0.0.1:" + std::to_string(1000 + i) +
                " - no_such_log - " + tag + std::string(NAME_LENGTH - tag.size(), 'x');
            EXPECT_EQ(seen[processing], 1) << tag;
        }
    }
}

// A FIFO named debug.log is refused at start-up at once: no run, not even --version, waits for
// a reader that never comes.
TEST(SharedWorkingFolder, DebugLogThatIsAFifoFailsAtStartUp) {
    test_support::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / DEBUG_LOG).c_str(), 0600), 0);
    const auto result = run_ferrowick(dir, {"--version"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("not a regular file"), std::string::npos) << result.err;
}

// The program's console output goes to `| head -N`: once the reader is gone, lines are dropped
// and the downloads go on.
class ClosedPipe : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto* unit : {&first, &second}) unit->start();
        cwr.start();
    }

    ProcessResult run_piped(const std::vector<std::string>& args, int head_lines) {
        std::string command = std::string("'") + FERROWICK_BINARY + "'";
        for (const auto& arg : args) command += " '" + arg + "'";
        command += " | head -" + std::to_string(head_lines) + " >/dev/null";
        ProcessOptions options;
        options.working_directory = dir.path();
        return test_support::run_process("/bin/sh", {"-c", command}, options);
    }

    FakeIxsUnit first{"user-1", "pw-1"};
    FakeIxsUnit second{"user-2", "pw-2"};
    FakeCwrUnit cwr{"pw-3"};
    test_support::TempDir dir;
};

TEST_F(ClosedPipe, LocationStillSavesItsLog) {
    const auto result = run_piped({"location", "ixs_data_log", first.address(), "North",
                                   "--username", "user-1", "--password", "pw-1"},
                                  0);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(saved_files(dir).size(), 1u);
    const auto records = debug_records(dir / DEBUG_LOG);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().message, "Successfully downloaded log from " + first.address());
}

TEST_F(ClosedPipe, FileStillSavesEveryLog) {
    write_file(dir / "units.csv", "ip,log_type,loc_name,username,password\n" + first.address() +
                                      ",ixs_data_log,A,user-1,pw-1\n" + second.address() +
                                      ",ixs_data_log,B,user-2,pw-2\n" + cwr.address() +
                                      ",cwr_data_log,C,,pw-3\n");
    const auto result = run_piped({"file", "units.csv"}, 1);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(saved_files(dir).size(), 4u);  // three logs and the list
    int successes = 0;
    for (const auto& record : debug_records(dir / DEBUG_LOG))
        successes += record.message.starts_with("Successfully downloaded log from ");
    EXPECT_EQ(successes, 3);
}

}  // namespace
