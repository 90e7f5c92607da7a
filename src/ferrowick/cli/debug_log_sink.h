#pragma once
// The debug log's file destination: one record per line in the layout
// "YYYY-MM-DD HH:mm:ss | LEVEL    | message" (local time, CR LF line breaks, written through at
// once), with the file given a dated name before a record would take it past the size limit,
// and only the newest earlier logs kept. Several runs may share the file: each record is checked
// and written under the file's lock, so none is split, lost or rotated twice.

#include <spdlog/sinks/base_sink.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/shared_log_file.h"

namespace ferrowick::cli {

// The logging facility's level for one of the configuration's level names ("WARNING" is
// spdlog's warn); throws std::invalid_argument for any other name.
spdlog::level::level_enum level_from_name(std::string_view name);
// The configuration's name of a level ("DEBUG", "INFO", "WARNING", "ERROR", "CRITICAL").
std::string_view level_name(spdlog::level::level_enum level);

// Reads a size such as "2 MB" (B, KB, MB, GB count powers of 1000); throws
// std::invalid_argument for anything else.
std::uintmax_t parse_size(std::string_view text);

class DebugLogSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Creates `file` if it is missing and opens it for appending; throws std::system_error
    // when it cannot, or when it is not a regular file. A record is rotated out before the file's
    // size in bytes plus the record's length in characters would exceed `rotation_size`;
    // `retention_count` earlier logs remain. A record that cannot be written is reported on
    // `error_stream` and dropped, leaving no part of it in the file. A record whose wait for
    // the lock the user interrupts is dropped unreported; the interrupt flag stays raised.
    DebugLogSink(std::filesystem::path file, std::uintmax_t rotation_size,
                 std::size_t retention_count, std::ostream& error_stream);
    ~DebugLogSink() override;

    // The path of the current log.
    const std::filesystem::path& path() const { return _path; }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;
    // The layout is fixed; spdlog's patterns do not apply.
    void set_pattern_(const std::string&) override {}
    void set_formatter_(std::unique_ptr<spdlog::formatter>) override {}

private:
    void _write_locked(const std::string& record);
    void _rotate();
    void _apply_retention();
    void _report(std::string_view record, const std::exception& error) noexcept;

    std::filesystem::path _path;
    std::uintmax_t _rotation_size;
    std::size_t _retention_count;
    std::ostream& _error_stream;
    std::unique_ptr<platform::SharedLogFile> _file;
};

}  // namespace ferrowick::cli
