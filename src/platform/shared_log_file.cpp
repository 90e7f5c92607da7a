#include "platform/shared_log_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <thread>

#include "platform/interrupt.h"

namespace platform {
namespace {

// How often lock() follows the name to a new file before it gives up; another writer renames
// the file only when it is full, so more than one follow is already rare.
constexpr int MAX_LOCK_ATTEMPTS = 8;

// The pauses between attempts at a lock that another writer holds: short at first, since a
// record takes a moment to write, and never so long that a waiter lags far behind the release.
constexpr std::chrono::milliseconds FIRST_LOCK_PAUSE{2};
constexpr std::chrono::milliseconds LONGEST_LOCK_PAUSE{20};

// `what` holds "{}" where the path's name goes.
[[noreturn]] void fail(int error, std::string what, const std::filesystem::path& path) {
    what.replace(what.find("{}"), 2, "'" + path.string() + "'");
    throw std::system_error(error, std::generic_category(), what);
}

}  // namespace

SharedLogFile::SharedLogFile(std::filesystem::path path) : _path(std::move(path)) {
    _open();
}

SharedLogFile::~SharedLogFile() {
    _close();
}

void SharedLogFile::_open() {
    // Non-blocking, so that a FIFO without a reader fails at once instead of waiting for one.
    constexpr int FLAGS = O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK;
    _created_at.reset();
    _fd = ::open(_path.c_str(), FLAGS | O_CREAT | O_EXCL, 0666);
    if (_fd >= 0) {
        _created_at = std::chrono::system_clock::now();
    } else if (errno == EEXIST) {
        _fd = ::open(_path.c_str(), FLAGS);
        if (_fd < 0 && errno == ENOENT) {
            // A link to a file not there yet (an exclusive create never follows a link), or a
            // file removed in between: appending creates it, through the link. Whoever made
            // it did so since the attempt above, a moment ago.
            _fd = ::open(_path.c_str(), FLAGS | O_CREAT, 0666);
            if (_fd >= 0) _created_at = std::chrono::system_clock::now();
        }
    }
    if (_fd < 0) {
        const int error = errno;
        struct stat status {};
        if (::stat(_path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) &&
            !S_ISDIR(status.st_mode)) {
            fail(error, "Cannot log to {}: it is not a regular file", _path);
        }
        fail(error, "Cannot open {} for appending", _path);
    }
    struct stat status {};
    if (::fstat(_fd, &status) != 0) {
        const int error = errno;
        _close();
        fail(error, "Cannot examine {}", _path);
    }
    if (!S_ISREG(status.st_mode)) {
        _close();
        fail(EINVAL, "Cannot log to {}: it is not a regular file", _path);
    }
    ::fcntl(_fd, F_SETFL, O_WRONLY | O_APPEND);
}

void SharedLogFile::_close() noexcept {
    if (_fd >= 0) ::close(_fd);
    _fd = -1;
    _locked = false;
}

void SharedLogFile::lock() {
    for (int attempt = 0; attempt < MAX_LOCK_ATTEMPTS; ++attempt) {
        if (_fd < 0) _open();
        _take_lock();
        struct stat open_file {};
        struct stat named_file {};
        if (::fstat(_fd, &open_file) == 0 && ::stat(_path.c_str(), &named_file) == 0 &&
            open_file.st_dev == named_file.st_dev && open_file.st_ino == named_file.st_ino) {
            return;
        }
        // Another writer renamed this file away: follow the name.
        _close();
    }
    fail(EAGAIN, "Cannot lock {}: the name led to another file at every attempt", _path);
}

void SharedLogFile::_take_lock() {
    // Another writer may hold the lock for long (a stopped process). Attempts that never block,
    // with the interrupt flag looked at between them, let the user end the wait without any
    // signal of the program's own, which the system may block or refuse.
    auto pause = FIRST_LOCK_PAUSE;
    while (::flock(_fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error != EWOULDBLOCK && error != EINTR) fail(error, "Cannot lock {}", _path);
        throw_if_interrupted();
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, LONGEST_LOCK_PAUSE);
    }
    _locked = true;
}

void SharedLogFile::unlock() noexcept {
    if (_locked && _fd >= 0) ::flock(_fd, LOCK_UN);
    _locked = false;
}

void SharedLogFile::replace() {
    _close();
    lock();
}

std::uintmax_t SharedLogFile::size() const {
    struct stat status {};
    if (::fstat(_fd, &status) != 0) {
        const int error = errno;
        fail(error, "Cannot examine {}", _path);
    }
    return static_cast<std::uintmax_t>(status.st_size);
}

void SharedLogFile::append(std::string_view text) {
    const auto before = static_cast<off_t>(size());
    while (!text.empty()) {
        const ssize_t written = ::write(_fd, text.data(), text.size());
        if (written > 0) {
            text.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        // A full disk takes part of a text and refuses the rest. Cut back while the lock still
        // keeps other writers out, so that no torn record remains for the next one to follow.
        const int error = written < 0 ? errno : EIO;
        if (::ftruncate(_fd, before) != 0) {
            fail(error, "Cannot write to {}, nor remove the part written", _path);
        }
        fail(error, "Cannot write to {}", _path);
    }
}

}  // namespace platform
