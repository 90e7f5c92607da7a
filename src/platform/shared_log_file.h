#pragma once
// A log file that several processes append to at once, as runs sharing one working folder do.
// Each writer takes the file's advisory lock around its check-and-write, so a record reaches the
// file whole, and a writer that finds the file renamed away (rotated by another process) follows
// the name to the new file before it writes.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace platform {

class SharedLogFile {
public:
    // Opens `path` for appending, creating it when missing (a link's target too). Throws
    // std::system_error when it cannot be opened or is not a regular file; a FIFO or device is
    // refused at once, never waited on.
    explicit SharedLogFile(std::filesystem::path path);
    ~SharedLogFile();
    SharedLogFile(const SharedLogFile&) = delete;
    SharedLogFile& operator=(const SharedLogFile&) = delete;

    // Takes the exclusive lock of the file that the path names at this moment, reopening the
    // path first whenever the open file is no longer the one it names (a few times at most,
    // then std::system_error). Waits while another writer holds the lock, trying again every
    // 20 ms at most, until the user interrupts: then throws platform::Interrupted without the
    // lock.
    void lock();
    // Releases the lock.
    void unlock() noexcept;
    // With the lock held, after the file was renamed away: opens the path anew (creating it)
    // and takes the new file's lock; the old file's lock goes with its closing.
    void replace();

    // The open file's size in bytes, as the file system has it now.
    std::uintmax_t size() const;
    // With the lock held: appends `text` in one write (continued only if the system takes part
    // of it), whole or not at all. When a write fails, the file is cut back to its size before
    // and std::system_error is thrown.
    void append(std::string_view text);
    // When this process created the open file (more exact than what some file systems keep);
    // nothing when the file was there before.
    const std::optional<std::chrono::system_clock::time_point>& created_at() const noexcept {
        return _created_at;
    }
    // The path of the file.
    const std::filesystem::path& path() const noexcept { return _path; }

private:
    void _open();
    void _take_lock();
    void _close() noexcept;

    std::filesystem::path _path;
    int _fd = -1;
    std::optional<std::chrono::system_clock::time_point> _created_at;
    bool _locked = false;
};

}  // namespace platform
