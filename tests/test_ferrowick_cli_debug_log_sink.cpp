/*
 * Tests for DebugLogSink, the spdlog sink behind the debug log. Each test binds a logger to a
 * single sink on a file in a fresh temporary directory. A record is written as a timestamp, the
 * level name padded to eight characters and the message, each part separated by " | ", with CR LF
 * line breaks. Before a record would push the bytes on disk plus the record's characters past the
 * limit, the full log is renamed after its creation time, and only the newest earlier logs up to
 * the keep count are left. Failed writes and renames go to an error stream instead of throwing;
 * only a log that cannot be opened throws.
 */
#include <gtest/gtest.h>
#include <re2/re2.h>
#include <spdlog/logger.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>

#include "ferrowick/cli/debug_log_sink.h"
#include "platform/file_times.h"
#include "platform/local_time.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using ferrowick::cli::DebugLogSink;

namespace {

std::string read(const fs::path& path) {
    // Binary mode, so CR LF comes back exactly as the sink wrote it.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Takes its argument by value so the expected name lists can be written in any order.
std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// The files of `dir`, by name.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    // Takes only the file name, so results do not depend on where the temporary directory is.
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Earlier logs: "debug.<creation time>[.n].log".
std::vector<std::string> rotated_in(const fs::path& dir) {
    std::vector<std::string> rotated;
    for (const auto& name : names_in(dir)) {
        // Matches only names the sink gives on rotation: the creation time down to microseconds,
        // with an optional counter. Hand-made earlier logs such as "debug.old.log" do not match,
        // so this counts only rotation output.
        if (RE2::FullMatch(name, R"(debug\.\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d_\d{6}(\.\d+)?\.log)")) {
            rotated.push_back(name);
        }
    }
    return rotated;
}

void age(const fs::path& path, std::chrono::minutes by) {
    // Moves the modification time back by `by`, which sets the age order that retention goes by.
    fs::last_write_time(path, fs::file_time_type::clock::now() - by);
}

// A logger writing only to a sink on `file`.
struct Log {
    Log(const fs::path& file, std::uintmax_t limit, std::size_t keep = 3)
        : sink(std::make_shared<DebugLogSink>(file, limit, keep, errors)), logger("test", sink) {
        // Without the debug level the logger would drop the debug record before it reached the
        // sink.
        logger.set_level(spdlog::level::debug);
    }
    void info(const std::string& message) {
        // Passing a string_view logs the text unformatted, so braces in messages reach the sink
        // unchanged.
        logger.log(spdlog::level::info, spdlog::string_view_t(message));
    }

    std::ostringstream errors;
    std::shared_ptr<DebugLogSink> sink;
    spdlog::logger logger;
};

// The length in characters of a record of `message` (layout and final line break).
constexpr std::size_t RECORD_OVERHEAD = 19 + 3 + 8 + 3 + 1;

}  // namespace

TEST(DebugLogSink, RecordLayoutWithCrLfAndTheConfiguredLevelNames) {
    test_support::TempDir dir;
    Log log(dir / "debug.log", 2'000'000);
    // Each spdlog level appears under its configured name: warn as WARNING, err as ERROR, critical
    // as CRITICAL.
    log.logger.log(spdlog::level::debug, spdlog::string_view_t("d"));
    log.info("braces {} and <b>tags</b> stay");
    // A lone LF inside a message becomes CR LF, and an existing CR LF is not doubled.
    log.logger.log(spdlog::level::warn, spdlog::string_view_t("first\nsecond\r\nthird"));
    log.logger.log(spdlog::level::err, spdlog::string_view_t("e"));
    log.logger.log(spdlog::level::critical, spdlog::string_view_t("c"));

    const std::string text = read(dir / "debug.log");
    const std::string stamp = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)";
    EXPECT_TRUE(RE2::FullMatch(text, stamp + R"( \| DEBUG    \| d\r\n)" + stamp +
                                         R"( \| INFO     \| braces \{\} and <b>tags</b> stay\r\n)" +
                                         stamp + R"( \| WARNING  \| first\r\nsecond\r\nthird\r\n)" +
                                         stamp + R"( \| ERROR    \| e\r\n)" + stamp +
                                         R"( \| CRITICAL \| c\r\n)"))
        << text;
    // A normal run reports nothing to the error stream.
    EXPECT_EQ(log.errors.str(), "");
}

TEST(DebugLogSink, AppendsToAnExistingLog) {
    test_support::TempDir dir;
    write(dir / "debug.log", "earlier run\r\n");
    {
        Log log(dir / "debug.log", 2'000'000);
        log.info("now");
    }
    const std::string text = read(dir / "debug.log");
    // rfind with position 0 tests that the earlier run's text is still at the very start, so
    // opening did not truncate the file.
    EXPECT_EQ(text.rfind("earlier run\r\n", 0), 0u);
    EXPECT_NE(text.find("| INFO     | now\r\n"), std::string::npos);
}

TEST(DebugLogSink, RotatesWhenBytesOnDiskPlusCharactersOfTheRecordExceedTheLimit) {
    test_support::TempDir dir;
    const std::string first = "first";
    // On disk the first record takes its characters plus one CR.
    const std::size_t on_disk = RECORD_OVERHEAD + first.size() + 1;
    // "é" is two bytes but one character: a record of these fills the limit exactly.
    const std::size_t room = 200 - on_disk - RECORD_OVERHEAD;
    // Worked through: "first" costs 34 + 5 + 1 = 40 bytes on disk. room = 200 - 40 - 34 = 126, so
    // the second record counts 160 characters and 40 + 160 is exactly 200, which does not exceed
    // the limit. It takes 34 + 252 + 1 = 287 bytes on disk, so "next" (38 characters) then goes
    // past the limit and rotates.
    std::string accents;
    for (std::size_t i = 0; i < room; ++i) accents += "\xc3\xa9";

    Log log(dir / "debug.log", 200);
    log.info(first);
    log.info(accents);
    EXPECT_TRUE(rotated_in(dir.path()).empty()) << "a record that reaches the limit fits";

    log.info("next");
    const auto rotated = rotated_in(dir.path());
    ASSERT_EQ(rotated.size(), 1u);
    const std::string earlier = read(dir / rotated[0]);
    EXPECT_NE(earlier.find("| first\r\n"), std::string::npos);
    EXPECT_NE(earlier.find(accents), std::string::npos);
    const std::string current = read(dir / "debug.log");
    EXPECT_NE(current.find("| INFO     | next\r\n"), std::string::npos);
    // After rotation the current log starts empty, with nothing carried over.
    EXPECT_EQ(current.find("first"), std::string::npos);
}

TEST(DebugLogSink, RecordLongerThanTheLimitRotatesEvenAnEmptyLog) {
    test_support::TempDir dir;
    Log log(dir / "debug.log", 50);
    // 34 + 60 = 94 characters exceed the limit of 50 even on an empty file. The empty log is still
    // rotated out, and the record goes into the new debug.log whole rather than being refused.
    log.info(std::string(60, 'x'));

    const auto rotated = rotated_in(dir.path());
    ASSERT_EQ(rotated.size(), 1u);
    // The rotated file is the empty log from before the record.
    EXPECT_EQ(fs::file_size(dir / rotated[0]), 0u);
    EXPECT_NE(read(dir / "debug.log").find(std::string(60, 'x')), std::string::npos);
}

TEST(DebugLogSink, RetentionKeepsTheNewestEarlierLogsAndOrdersTiesByPath) {
    test_support::TempDir dir;
    // Earlier logs under every name form the retention counts; unrelated files stay.
    write(dir / "debug.old.log", "");
    write(dir / "debug.log.1", "");
    write(dir / "debug.x.log.gz", "");
    write(dir / "debug.a.log", "");
    write(dir / "other.log", "");
    write(dir / "debugXlog", "");
    age(dir / "debug.old.log", std::chrono::minutes(60));
    age(dir / "debug.log.1", std::chrono::minutes(120));
    age(dir / "debug.x.log.gz", std::chrono::minutes(180));
    age(dir / "debug.a.log", std::chrono::minutes(240));
    age(dir / "other.log", std::chrono::minutes(600));
    age(dir / "debugXlog", std::chrono::minutes(600));

    {
        // The default keep of 3 applies. A 40-character record is 74 characters, more than 60, so
        // the empty log is rotated. That makes five earlier logs, and the two oldest,
        // debug.x.log.gz (180 min) and debug.a.log (240 min), are deleted.
        Log log(dir / "debug.log", 60);
        log.info(std::string(40, 'a'));  // rotates the empty log out: five earlier logs now
    }
    auto names = names_in(dir.path());
    auto rotated = rotated_in(dir.path());
    ASSERT_EQ(rotated.size(), 1u);
    EXPECT_EQ(names, sorted({"debug.log", "debug.log.1", "debug.old.log", rotated[0], "debugXlog",
                             "other.log"}));

    // Equal modification times: the earlier full path stays.
    test_support::TempDir ties;
    // Each file's time is set to debug.c.log's, so all three tie. The rotated log is newer, so one
    // of the three must go.
    for (const char* name : {"debug.c.log", "debug.b.log", "debug.a.log"}) {
        write(ties / name, "");
        fs::last_write_time(ties / name, fs::last_write_time(ties / "debug.c.log"));
    }
    {
        Log log(ties / "debug.log", 60);
        log.info(std::string(40, 'a'));
    }
    rotated = rotated_in(ties.path());
    ASSERT_EQ(rotated.size(), 1u);
    // Among the tied files, debug.c.log has the latest path and is the one deleted.
    EXPECT_EQ(names_in(ties.path()),
              sorted({"debug.a.log", "debug.b.log", "debug.log", rotated[0]}));
}

TEST(DebugLogSink, TakenNameGetsACounterFromTwo) {
    test_support::TempDir dir;
    write(dir / "debug.log", "left by an earlier run\r\n");
    // The earlier log is named after the file's own creation time.
    const std::string stamp = platform::local_time::format(
        platform::file_times::creation_time(dir / "debug.log"), "%Y-%m-%d_%H-%M-%S_%f");
    write(dir / ("debug." + stamp + ".log"), "");
    write(dir / ("debug." + stamp + ".2.log"), "");

    // The existing 24-byte log plus a 58-character record exceed 30, so the first record rotates.
    Log log(dir / "debug.log", 30);
    log.info("this record does not fit");

    // The plain name and counter 2 are both taken, so the earlier log becomes ".3" with its
    // content intact, and neither existing file is overwritten.
    EXPECT_EQ(read(dir / ("debug." + stamp + ".3.log")), "left by an earlier run\r\n");
    EXPECT_TRUE(fs::exists(dir / ("debug." + stamp + ".log")));
    EXPECT_TRUE(fs::exists(dir / ("debug." + stamp + ".2.log")));
}

TEST(DebugLogSink, UnwritableRecordIsReportedAndTheRunGoesOn) {
    test_support::TempDir dir;
    Log log(dir / "debug.log", 2'000'000);
    {
        // A file-size limit refuses every write as a full disk would.
        const test_support::FileSizeLimit limit(0);
        EXPECT_NO_THROW(log.info("lost record"));
        EXPECT_NO_THROW(log.info("second"));
    }
    const std::string report = log.errors.str();
    // Each report names the file, the failing record in full and the system's error text, once for
    // every failed record.
    EXPECT_NE(report.find("debug.log"), std::string::npos);
    EXPECT_NE(report.find("Record was: "), std::string::npos);
    EXPECT_NE(report.find("| INFO     | lost record"), std::string::npos);
    EXPECT_NE(report.find("File too large"), std::string::npos);
    EXPECT_NE(report.find("| INFO     | second"), std::string::npos);
    log.info("third");
    // A refused record is not written later; only records logged after the limit is lifted reach
    // the file.
    EXPECT_EQ(read(dir / "debug.log").find("lost record"), std::string::npos);
    EXPECT_NE(read(dir / "debug.log").find("| INFO     | third\r\n"), std::string::npos);
}

TEST(DebugLogSink, FailedRotationIsRetriedWithTheNextRecord) {
    test_support::TempDir dir;
    const fs::path folder = dir / "logs";
    fs::create_directory(folder);
    Log log(folder / "debug.log", 60);
    log.info("kept");

    // Deleting the folder removes the log as well, so the sink can neither rename the full log nor
    // write the 74-character record. The failure is reported, not thrown.
    fs::remove_all(folder);  // the rename of the full log cannot succeed now
    log.info(std::string(40, 'x'));
    EXPECT_NE(log.errors.str().find("Record was: "), std::string::npos);

    fs::create_directory(folder);
    // Once the folder exists again, the next record brings a fresh debug.log.
    log.info("after");
    EXPECT_NE(read(folder / "debug.log").find("| INFO     | after\r\n"), std::string::npos);
}

TEST(DebugLogSink, OpeningFailsWhenTheLogCannotBeCreated) {
    test_support::TempDir dir;
    // A directory in the log's place cannot be opened for appending.
    fs::create_directory(dir / "debug.log");
    std::ostringstream errors;
    EXPECT_THROW(DebugLogSink(dir / "debug.log", 100, 3, errors), std::system_error);
    // A missing parent directory is not created.
    EXPECT_THROW(DebugLogSink(dir / "missing" / "debug.log", 100, 3, errors), std::system_error);
    // Neither a device nor a FIFO without a reader is waited on.
    fs::create_symlink("/dev/null", dir / "device.log");
    // Reached through a symlink, a character device is refused instead of accepted as a log file.
    EXPECT_THROW(DebugLogSink(dir / "device.log", 100, 3, errors), std::system_error);
    // A FIFO with no reader would block a plain open for writing; the sink throws instead.
    ASSERT_EQ(::mkfifo((dir / "fifo.log").c_str(), 0600), 0);
    EXPECT_THROW(DebugLogSink(dir / "fifo.log", 100, 3, errors), std::system_error);
}

TEST(DebugLogSink, LevelNamesAndSizes) {
    using ferrowick::cli::level_from_name;
    using ferrowick::cli::level_name;
    for (const char* name : {"DEBUG", "INFO", "WARNING", "ERROR", "CRITICAL"}) {
        // Names round-trip only in upper case.
        EXPECT_EQ(level_name(level_from_name(name)), name);
    }
    EXPECT_EQ(level_from_name("WARNING"), spdlog::level::warn);
    EXPECT_THROW(level_from_name("warning"), std::invalid_argument);
    // Sizes use decimal units, so MB is 1,000,000 bytes; binary units such as MiB are rejected.
    EXPECT_EQ(ferrowick::cli::parse_size("2 MB"), 2'000'000u);
    EXPECT_EQ(ferrowick::cli::parse_size("10 KB"), 10'000u);
    EXPECT_THROW(ferrowick::cli::parse_size("2 MiB"), std::invalid_argument);
}
