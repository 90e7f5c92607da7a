/*
 * Reads a file's birth and modification times through the Linux statx and stat calls and turns
 * their seconds and nanoseconds into system_clock time points. Failures become filesystem_error
 * carrying the errno value. creation_time uses the modification time when statx itself is refused
 * or when the file system returns no birth time.
 */
#include "platform/file_times.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace platform::file_times {
namespace {

// For example, 5 seconds and 250000000 nanoseconds give 5.25 s after the epoch; duration_cast
// truncates if the clock ticks more coarsely than nanoseconds.
std::chrono::system_clock::time_point from_timestamp(long long seconds, long long nanoseconds) {
    using namespace std::chrono;
    return system_clock::time_point(
        duration_cast<system_clock::duration>(seconds * 1s + nanoseconds * 1ns));
}

[[noreturn]] void fail(const char* what, const std::filesystem::path& file, int error) {
    throw std::filesystem::filesystem_error(what, file,
                                            std::error_code(error, std::generic_category()));
}

}  // namespace

std::chrono::system_clock::time_point creation_time(const std::filesystem::path& file) {
    struct statx info {};
    // Flags 0 follow symbolic links, so the times are those of the link's target.
    if (::statx(AT_FDCWD, file.c_str(), 0, STATX_BTIME | STATX_MTIME, &info) != 0) {
        // Older kernels lack statx, and some container sandboxes refuse it: the modification
        // time stands in, as on a file system that records no creation time.
        if (errno == ENOSYS || errno == EPERM) return modification_time(file);
        fail("cannot read the creation time", file, errno);
    }
    // stx_mask tells which requested fields were filled; without STATX_BTIME the birth fields hold
    // no valid time.
    if ((info.stx_mask & STATX_BTIME) != 0) {
        return from_timestamp(info.stx_btime.tv_sec, info.stx_btime.tv_nsec);
    }
    return from_timestamp(info.stx_mtime.tv_sec, info.stx_mtime.tv_nsec);
}

std::chrono::system_clock::time_point modification_time(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) fail("cannot read the modification time", file, errno);
    return from_timestamp(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
}

}  // namespace platform::file_times
