#pragma once
// Times that the file system keeps for a file.

#include <chrono>
#include <filesystem>

namespace platform::file_times {

// When the file was created: its birth time where the file system records one, otherwise its
// last modification time. Throws std::filesystem::filesystem_error when the file cannot be
// examined.
std::chrono::system_clock::time_point creation_time(const std::filesystem::path& file);

// When the file was last modified. Throws std::filesystem::filesystem_error on failure.
std::chrono::system_clock::time_point modification_time(const std::filesystem::path& file);

}  // namespace platform::file_times
