/*
 * Writes spdlog records to a debug log file shared with other runs. Each record is formatted in
 * sink_it_ and written under the file's lock. When a record would push the file past the rotation
 * size, the file is first renamed with a time stamp and the oldest rotated logs beyond the
 * retention count are deleted. Write failures go to the error stream instead of the logging
 * facility. Level names and size texts are converted by the free functions here.
 */
#include "ferrowick/cli/debug_log_sink.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <system_error>
#include <tuple>
#include <vector>

#include "ferrowick/config.h"
#include "platform/arg_expansion.h"
#include "platform/file_times.h"
#include "platform/interrupt.h"
#include "platform/local_time.h"
#include "platform/type_name.h"
#include "platform/utf8.h"

namespace ferrowick::cli {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view TIME_FORMAT = "%Y-%m-%d %H:%M:%S";
// The stamp inside a rotated file's name, with no spaces or colons.
constexpr std::string_view ROTATED_TIME_FORMAT = "%Y-%m-%d_%H-%M-%S_%f";

// Every line break as CR LF; a CR LF already there stays one line break.
std::string with_crlf(std::string_view text) {
    // "a\nb\r\nc" becomes "a\r\nb\r\nc": only a line break without a CR before it gets one.
    std::string out;
    out.reserve(text.size() + 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

}  // namespace

// Matches the configured level names exactly; any other text throws std::invalid_argument naming
// it.
spdlog::level::level_enum level_from_name(std::string_view name) {
    const auto& logging = CONFIG.logging;
    if (name == logging.LEVEL_DEBUG) return spdlog::level::debug;
    if (name == logging.LEVEL_INFO) return spdlog::level::info;
    if (name == logging.LEVEL_WARNING) return spdlog::level::warn;
    if (name == logging.LEVEL_ERROR) return spdlog::level::err;
    if (name == logging.LEVEL_CRITICAL) return spdlog::level::critical;
    throw std::invalid_argument(fmt::format("Level '{}' does not exist", name));
}

// trace is written as the debug name, and every level from critical up falls to the default.
std::string_view level_name(spdlog::level::level_enum level) {
    const auto& logging = CONFIG.logging;
    switch (level) {
        case spdlog::level::trace:
        case spdlog::level::debug:
            return logging.LEVEL_DEBUG;
        case spdlog::level::info:
            return logging.LEVEL_INFO;
        case spdlog::level::warn:
            return logging.LEVEL_WARNING;
        case spdlog::level::err:
            return logging.LEVEL_ERROR;
        default:
            return logging.LEVEL_CRITICAL;
    }
}

// Reads digits, optional spaces and a case-sensitive decimal unit: "10 MB" gives 10000000, "512"
// gives 512, and "5kb", "MB" or "1.5MB" are rejected. std::from_chars rejects a digit run too
// large for std::uintmax_t.
std::uintmax_t parse_size(std::string_view text) {
    const auto invalid = [&] {
        return std::invalid_argument(fmt::format("Invalid size: '{}'", text));
    };
    std::size_t i = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    std::uintmax_t number = 0;
    if (i == 0 || std::from_chars(text.data(), text.data() + i, number).ec != std::errc()) {
        throw invalid();
    }
    std::string_view unit = text.substr(i);
    while (!unit.empty() && unit.front() == ' ') unit.remove_prefix(1);
    std::uintmax_t factor = 0;
    if (unit == "B" || unit.empty()) factor = 1;
    if (unit == "KB") factor = 1000;
    if (unit == "MB") factor = 1000 * 1000;
    if (unit == "GB") factor = 1000 * 1000 * 1000;
    if (factor == 0) throw invalid();
    return number * factor;
}

// The path is made absolute so that parent_path in rotation and retention names a real folder even
// for a bare file name.
DebugLogSink::DebugLogSink(fs::path file, std::uintmax_t rotation_size, std::size_t retention_count,
                           std::ostream& error_stream)
    : _path(fs::absolute(file)),
      _rotation_size(rotation_size),
      _retention_count(retention_count),
      _error_stream(error_stream),
      _file(std::make_unique<platform::SharedLogFile>(_path)) {}

DebugLogSink::~DebugLogSink() = default;

// Runs only from _write_locked, with the lock held. The stamp comes from the time this sink
// recorded for the file, or else from the file system. For "debug.log" the new name is
// "debug.<stamp>.log", then "debug.<stamp>.2.log", "debug.<stamp>.3.log" while those exist.
void DebugLogSink::_rotate() {
    // A log that another run or an earlier one created: the file system's record of its birth.
    const auto created =
        _file->created_at() ? *_file->created_at() : platform::file_times::creation_time(_path);
    const std::string stamp = platform::local_time::format(created, ROTATED_TIME_FORMAT);
    const fs::path folder = _path.parent_path();
    const std::string stem = _path.stem().string();
    const std::string extension = _path.extension().string();
    fs::path renamed = folder / fmt::format("{}.{}{}", stem, stamp, extension);
    for (int counter = 2; fs::exists(renamed); ++counter) {
        renamed = folder / fmt::format("{}.{}.{}{}", stem, stamp, counter, extension);
    }
    // Retention runs after the rename so that the renamed log is counted, and the live file is
    // re-created only afterwards.
    fs::rename(_path, renamed);
    _apply_retention();
    _file->replace();
}

// Picks the regular files in the log's folder whose names match one of four patterns around the
// stem and extension. It sorts them newest first by modification time and deletes all but the
// first _retention_count. With a count of 3 and five matches, the two oldest go, and a count of 0
// deletes every match.
void DebugLogSink::_apply_retention() {
    const fs::path folder = _path.parent_path();
    const std::string stem = _path.stem().string();
    const std::string extension = _path.extension().string();
    const std::string name = stem + extension;
    const std::vector<std::string> patterns = {name, name + ".*", stem + ".*" + extension,
                                               stem + ".*" + extension + ".*"};
    std::vector<std::tuple<std::chrono::system_clock::time_point, std::string>> logs;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string file_name = entry.path().filename().string();
        const bool matches = std::any_of(patterns.begin(), patterns.end(), [&](const auto& p) {
            return platform::arg_expansion::match_name(file_name, p);
        });
        if (!matches || !entry.is_regular_file()) continue;
        logs.emplace_back(platform::file_times::modification_time(entry.path()),
                          entry.path().string());
    }
    // Newest first; of equal times the earlier path stays.
    std::sort(logs.begin(), logs.end(), [](const auto& a, const auto& b) {
        if (std::get<0>(a) != std::get<0>(b)) return std::get<0>(a) > std::get<0>(b);
        return std::get<1>(a) < std::get<1>(b);
    });
    // Removal errors throw out of this function to _write_locked.
    for (std::size_t i = _retention_count; i < logs.size(); ++i) fs::remove(std::get<1>(logs[i]));
}

// The lock is released on both paths, and any error is passed on after unlocking.
void DebugLogSink::_write_locked(const std::string& record) {
    _file->lock();
    try {
        // The size is the file's own at this moment, whatever other runs have appended.
        if (_file->size() + platform::utf8::length(record) > _rotation_size) _rotate();
        _file->append(with_crlf(record));
    } catch (...) {
        _file->unlock();
        throw;
    }
    _file->unlock();
}

void DebugLogSink::sink_it_(const spdlog::details::log_msg& msg) {
    const std::string_view level = level_name(msg.level);
    // A record reads "time | LEVEL    | message", with the level left-aligned in eight columns.
    std::string record =
        fmt::format("{} | {:<8} | ", platform::local_time::format(msg.time, TIME_FORMAT), level);
    record.append(msg.payload.data(), msg.payload.size());
    record += '\n';
    try {
        _write_locked(record);
    } catch (const std::exception& error) {
        // The record is reported without its final line break.
        _report(std::string_view(record).substr(0, record.size() - 1), error);
    } catch (const platform::Interrupted&) {
        // The user ended the wait for the lock. The logging facility would report the
        // interrupt as a failure of its own; the flag, still raised, tells the caller instead.
    }
}

void DebugLogSink::flush_() {
    // Every record is written through at once.
}

// Any failure while writing the report is swallowed, which keeps the noexcept promise.
void DebugLogSink::_report(std::string_view record, const std::exception& error) noexcept {
    try {
        _error_stream << "--- Logging error in the debug log '" << _path.string() << "' ---\n"
                      << "Record was: " << record << '\n'
                      << platform::exception_type_name(error) << ": " << error.what() << '\n'
                      << "--- End of logging error ---" << std::endl;
    } catch (...) {
        // Nowhere left to report to.
    }
}

}  // namespace ferrowick::cli
