#pragma once
// Advisory file locks (flock) as another process would hold them, and the kernel's view of who
// waits for one, so that a test can act once a program is blocked on a lock instead of guessing.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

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

// True when /proc/locks shows someone blocked on a flock that process `holder` holds. The
// kernel lists a blocked waiter right after the lock it waits for, under the same number and
// marked "->": "1: FLOCK  ADVISORY  WRITE 4242 fe:00:1234 0 EOF", "1: -> FLOCK  ...".
inline bool flock_waiter_exists(pid_t holder) {
    std::ifstream locks("/proc/locks");
    std::set<std::string> held;
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, pid;
        fields >> number >> kind;
        if (kind == "->") {
            if (held.count(number) != 0) return true;
            continue;
        }
        fields >> mode >> access >> pid;
        if (kind == "FLOCK" && pid == std::to_string(holder)) held.insert(number);
    }
    return false;
}

}  // namespace test_support
