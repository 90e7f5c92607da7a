#pragma once
// Running the built `ferrowick` binary in a test's own working directory, and reading back what
// it left there: the debug log's records and the saved logs.

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/local_time.h"
#include "support/files.h"
#include "support/process_runner.h"
#include "support/temp_dir.h"

namespace e2e {

namespace fs = std::filesystem;
using test_support::ProcessOptions;
using test_support::ProcessResult;
using test_support::read_file;

inline constexpr const char* DEBUG_LOG = "debug.log";

// The credentials the fake units of these tests accept.
inline const std::string IXS_USER = "signal-tech";
inline const std::string IXS_PASSWORD = "ixs-secret-7";
inline const std::string CWR_PASSWORD = "cwr-secret-3";

// `text` with every `from` replaced by `to`; tests write "{name}" for a value known only at run
// time, such as a fake unit's port.
inline std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The local time now, as it stands in a saved log's name.
inline std::string now_stamp() {
    return platform::local_time::format(std::chrono::system_clock::now(), "%Y.%m.%d %H%M%S");
}

// The red line (without its colour, as on a pipe) of a fatal error boundary around `operation`.
inline std::string fatal_message(const std::string& operation) {
    return "\u274c A fatal error occurred during " + operation +
           " that caused the script to stop. See 'debug.log' for details.\n";
}

// Runs the program (or another build of it) with `args` in `dir`. Its output goes to pipes,
// never to a terminal, so no escape code may appear in it.
inline ProcessResult run_ferrowick(const test_support::TempDir& dir,
                                   const std::vector<std::string>& args,
                                   ProcessOptions options = {},
                                   const fs::path& program = FERROWICK_BINARY) {
    options.working_directory = dir.path();
    auto result = test_support::run_process(program, args, options);
    EXPECT_FALSE(result.timed_out) << "the program was killed after running too long";
    EXPECT_EQ(result.out.find('\x1b'), std::string::npos) << "escape code on stdout:\n"
                                                          << result.out;
    EXPECT_EQ(result.err.find('\x1b'), std::string::npos) << "escape code on stderr:\n"
                                                          << result.err;
    return result;
}

struct Record {
    std::string level;    // the level name, without its padding
    std::string message;  // the message, its own line breaks as "\n"
};

// The records of a debug log. Each record is "YYYY-MM-DD HH:mm:ss | LEVEL    | message" and a
// message's further lines carry no prefix; every line break in the file must be CR LF.
inline std::vector<Record> debug_records(const fs::path& path) {
    const std::string text = read_file(path);
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
        if (at == 0 || text[at - 1] != '\r') {
            ADD_FAILURE() << "a line break in " << path << " is not CR LF:\n" << text;
            break;
        }
    RE2::Options latin1;
    latin1.set_encoding(RE2::Options::EncodingLatin1);
    static const RE2 head(
        R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} \| (DEBUG   |INFO    |WARNING |ERROR   |CRITICAL) \| (.*))",
        latin1);
    std::vector<Record> records;
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto end = text.find("\r\n", pos);
        if (end == std::string::npos) {
            ADD_FAILURE() << "the last record of " << path << " has no line break";
            end = text.size();
        }
        const std::string line = text.substr(pos, end - pos);
        pos = end + 2;
        std::string level, message;
        if (RE2::FullMatch(line, head, &level, &message)) {
            level.erase(level.find_last_not_of(' ') + 1);
            records.push_back({level, message});
        } else if (!records.empty()) {
            records.back().message += "\n" + line;
        } else {
            ADD_FAILURE() << "the debug log does not start with a record:\n" << text;
            break;
        }
    }
    return records;
}

// The files in `dir` other than the debug log, by name.
inline std::vector<std::string> saved_files(const test_support::TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        if (entry.path().filename() != DEBUG_LOG) names.push_back(entry.path().filename().string());
    return names;
}

}  // namespace e2e
