#pragma once
// Advisory file locks (flock) as another process would hold them, and the kernel's view of who
// has a file open, so that a test can act once a program has reached its lock instead of
// guessing.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace test_support {

// The exclusive flock of a file (created when missing), held until release() or destruction.
class HeldFlock {
public:
    explicit HeldFlock(const std::filesystem::path& path)
        : _fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666)) {
        if (_fd < 0 || ::flock(_fd, LOCK_EX) != 0)
            throw std::runtime_error("cannot lock " + path.string());
    }
    ~HeldFlock() { release(); }
    HeldFlock(const HeldFlock&) = delete;
    HeldFlock& operator=(const HeldFlock&) = delete;

    void release() {
        if (_fd >= 0) ::close(_fd);
        _fd = -1;
    }

private:
    int _fd;
};

// True when a process other than this one has `path` open, as /proc shows each process's
// descriptors: a program that opens its log at start-up has reached the point where it writes
// its first record.
inline bool opened_by_another_process(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    const auto file = fs::canonical(path, error);
    if (error) return false;
    const std::string self = std::to_string(::getpid());
    // Listings end quietly on an error: another user's process, or one that has just ended.
    for (fs::directory_iterator process("/proc", error), end; !error && process != end;
         process.increment(error)) {
        const std::string pid = process->path().filename().string();
        if (pid == self || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code unreadable;
        for (fs::directory_iterator fd(process->path() / "fd", unreadable);
             !unreadable && fd != end; fd.increment(unreadable)) {
            std::error_code gone;
            if (fs::read_symlink(fd->path(), gone) == file) return true;
        }
    }
    return false;
}

}  // namespace test_support
