// The debug log as the built program meets it on disk: a link to a file that does not exist yet,
// a lock that another process holds, and a disk that fills up in the middle of a record.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/ferrowick_process.h"
#include "support/fake_server.h"
#include "support/file_locks.h"

namespace {

using namespace e2e;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class DebugLogFile : public ::testing::Test {
protected:
    // A run that hangs instead of starting is killed long before the suite's time-out.
    static ProcessOptions options() {
        ProcessOptions options;
        options.timeout = 5s;
        return options;
    }

    // A download from a closed port: three records, and the run ends with status 0.
    const std::vector<std::string> location = {
        "location",   "ixs_data_log", "127.0.0.1:" + std::to_string(test_support::closed_port()),
        "Main St",    "--username",   IXS_USER,
        "--password", IXS_PASSWORD};
    const std::vector<std::string> location_records = {
        "Initiating location-based download.",
        "Processing log download from " + location[2] + " - ixs_data_log - Main St",
        "Failed to download log - IXS interface connection to '" + location[2] +
            "' failed: Unable to fetch http://" + location[2] + "/"};
    test_support::TempDir dir;
};

std::vector<std::string> messages(const std::vector<Record>& records) {
    std::vector<std::string> texts;
    for (const auto& record : records) texts.push_back(record.message);
    return texts;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// A debug.log that links to a file not there yet: the run creates the file and goes on.
TEST_F(DebugLogFile, LinkToAMissingFileCreatesItsTarget) {
    struct Case {
        std::vector<std::string> args;
        std::string out_start;
        std::vector<std::string> records;
    };
    const std::vector<Case> cases = {
        {{"--help"}, "Usage: ferrowick [OPTIONS] COMMAND [ARGS]...", {}},
        {location, "Initiating location-based download.\n", location_records},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        fs::remove(dir / DEBUG_LOG);
        fs::remove(dir / "records.txt");
        fs::create_symlink("records.txt", dir / DEBUG_LOG);

        const auto result = run_ferrowick(dir, c.args, options());
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_TRUE(result.out.starts_with(c.out_start)) << result.out;
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(fs::is_symlink(dir / DEBUG_LOG));
        ASSERT_TRUE(fs::is_regular_file(dir / "records.txt"));
        EXPECT_EQ(messages(debug_records(dir / "records.txt")), c.records);
    }
}

// A link into a folder that does not exist cannot be followed: the run fails at start-up, at
// once, and creates nothing.
TEST_F(DebugLogFile, LinkIntoAMissingFolderFailsAtStartUp) {
    fs::create_symlink("gone/records.txt", dir / DEBUG_LOG);
    const auto started = Clock::now();
    const auto result = run_ferrowick(dir, location, options());
    const auto took = Clock::now() - started;

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("debug.log"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("No such file or directory"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(dir / "gone"));
    EXPECT_LT(took, 1s);
}

// Another process holds the debug log's lock (as `flock debug.log sleep 60` would): the user's
// interrupt ends the run's wait for it, and the run writes and prints nothing of its own.
struct Interruption {
    const char* name;
    int signal;
};

void PrintTo(const Interruption& c, std::ostream* os) {
    *os << c.name;
}

class LockedDebugLog : public DebugLogFile, public ::testing::WithParamInterface<Interruption> {};

// Runs the download while this process holds the debug log's lock, and sends `signal` once the
// run has opened its log: from there on it is at or inside the wait for the lock. Returns the
// result and the time from the signal to the run's end.
std::pair<ProcessResult, Clock::duration> interrupt_run_on_held_lock(
    const test_support::TempDir& dir, const std::vector<std::string>& args, ProcessOptions options,
    int signal) {
    test_support::HeldFlock held(dir / DEBUG_LOG);
    Clock::time_point sent;
    options.interrupt_signal = signal;
    options.interrupt_when = [&](const std::string&) {
        if (!test_support::opened_by_another_process(dir / DEBUG_LOG)) return false;
        sent = Clock::now();
        return true;
    };
    auto result = run_ferrowick(dir, args, options);
    return {std::move(result), Clock::now() - sent};
}

// The interrupted run ended at once, with nothing of its own written or printed.
void expect_aborted_in_the_wait(const test_support::TempDir& dir,
                                const std::pair<ProcessResult, Clock::duration>& run) {
    const auto& [result, took] = run;
    ASSERT_TRUE(result.interrupted);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "\nAborted!\n");
    EXPECT_LT(took, 500ms);
    EXPECT_EQ(read_file(dir / DEBUG_LOG), "");
}

TEST_P(LockedDebugLog, InterruptEndsTheWaitForTheLock) {
    expect_aborted_in_the_wait(
        dir, interrupt_run_on_held_lock(dir, location, options(), GetParam().signal));
}

INSTANTIATE_TEST_SUITE_P(Signals, LockedDebugLog,
                         ::testing::Values(Interruption{"CtrlC", SIGINT},
                                           Interruption{"Sigterm", SIGTERM},
                                           Interruption{"Sighup", SIGHUP}),
                         [](const auto& p) { return std::string(p.param.name); });

// The wait for a lock that another process holds needs no signal of the program's own: started
// with every real-time signal blocked, the run still ends on SIGTERM; started where no signal may
// be queued, it writes every record once the lock is let go, and loses none.
TEST_F(DebugLogFile, LockWaitNeedsNoSignalOfItsOwn) {
    std::vector<int> real_time;
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) real_time.push_back(signal);
    struct Case {
        const char* name;
        std::vector<int> blocked_signals;
        std::optional<std::uint64_t> pending_signals_limit;
        bool interrupted;  // by SIGTERM; otherwise the lock is let go while the run waits
    };
    const Case cases[] = {
        {"every real-time signal blocked", real_time, std::nullopt, true},
        {"no signal may be queued", {}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::TempDir run_dir;
        auto started = options();
        started.blocked_signals = c.blocked_signals;
        started.pending_signals_limit = c.pending_signals_limit;
        if (c.interrupted) {
            expect_aborted_in_the_wait(
                run_dir, interrupt_run_on_held_lock(run_dir, location, started, SIGTERM));
            continue;
        }
        std::optional<test_support::HeldFlock> held(std::in_place, run_dir / DEBUG_LOG);
        std::optional<Clock::time_point> opened;
        // Let go a while after the run opened its log, so that its first record meets the held
        // lock; the run itself needs no event to see the release.
        started.interrupt_when = [&](const std::string&) {
            if (!opened && test_support::opened_by_another_process(run_dir / DEBUG_LOG))
                opened = Clock::now();
            if (opened && Clock::now() - *opened > 200ms) held.reset();
            return false;
        };
        const auto result = run_ferrowick(run_dir, location, started);
        EXPECT_TRUE(opened.has_value());
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(messages(debug_records(run_dir / DEBUG_LOG)), location_records);
    }
}

// The disk fills up in the middle of a record (a file-size limit stands in for it: the write
// that crosses it is cut short and the next one fails, as ENOSPC does). Each lost record is
// reported and leaves no part of it behind, so the log keeps only whole lines and the next
// run's first record starts a line of its own.
TEST_F(DebugLogFile, FullDiskKeepsOnlyWholeRecords) {
    const std::string earlier = "2026-01-01 00:00:00 | INFO     | earlier run\r\n";
    // Where each record of the run ends: every run writes records of the same lengths.
    std::vector<std::size_t> ends = {0};
    {
        test_support::TempDir reference;
        ASSERT_EQ(run_ferrowick(reference, location, options()).exit_status, 0);
        const std::string text = read_file(reference / DEBUG_LOG);
        for (auto at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
            ends.push_back(at + 2);
        ASSERT_EQ(ends.size(), location_records.size() + 1) << text;
    }

    for (std::size_t whole = 0; whole < location_records.size(); ++whole) {
        SCOPED_TRACE("the disk fills up inside record " + std::to_string(whole + 1));
        test_support::TempDir run_dir;
        test_support::write_file(run_dir / DEBUG_LOG, earlier);
        auto full_disk = options();
        full_disk.file_size_limit = earlier.size() + (ends[whole] + ends[whole + 1]) / 2;
        const auto result = run_ferrowick(run_dir, location, full_disk);
        EXPECT_EQ(result.exit_status, 0);
        // Every record from the one cut short on is lost, and each is reported.
        EXPECT_EQ(occurrences(result.err, "Record was: "), location_records.size() - whole)
            << result.err;
        EXPECT_NE(result.err.find(location_records[whole]), std::string::npos) << result.err;
        const std::string text = read_file(run_dir / DEBUG_LOG);
        EXPECT_EQ(text.size(), earlier.size() + ends[whole]) << text;
        EXPECT_TRUE(text.ends_with("\r\n")) << text;

        EXPECT_EQ(run_ferrowick(run_dir, location, options()).exit_status, 0);
        std::vector<std::string> expected = {"earlier run"};
        expected.insert(expected.end(), location_records.begin(),
                        location_records.begin() + static_cast<std::ptrdiff_t>(whole));
        expected.insert(expected.end(), location_records.begin(), location_records.end());
        EXPECT_EQ(messages(debug_records(run_dir / DEBUG_LOG)), expected);
    }
}

}  // namespace
