#include "platform/log_file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <random>
#include <system_error>

#include "platform/interrupt.h"

namespace platform {
namespace fs = std::filesystem;
namespace {

// Bytes gathered before one write to the file: far fewer system calls than one per chunk.
constexpr std::size_t WRITE_SIZE = 256 * 1024;
// Tries at a free temporary name before giving up; a clash of 64 random bits is already rare.
constexpr int NAME_ATTEMPTS = 16;

// A hidden name of fixed length (32 bytes), so that a save name up to the system's limit works
// beside it, and one that concurrent runs in the same folder do not share.
std::string temporary_name(std::random_device& random) {
    char name[40];
    std::snprintf(name, sizeof name, ".ferrowick-%08x%08x.part", random(), random());
    return name;
}

}  // namespace

LogFileWriter::LogFileWriter(fs::path save_path) : _save_path(std::move(save_path)) {
    std::random_device random;
    const fs::path folder = _save_path.parent_path();
    for (int attempt = 0;; ++attempt) {
        _temporary = folder / temporary_name(random);
        _fd = ::open(_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (_fd >= 0) break;
        if (errno == EINTR || (errno == EEXIST && attempt + 1 < NAME_ATTEMPTS)) continue;
        _temporary.clear();
        _fail("cannot create the log file", errno);
        return;
    }
    struct stat status {};
    if (::fstat(_fd, &status) != 0) {
        _fail("cannot create the log file", errno);
        return;
    }
    _new_file_mode = status.st_mode & 0777;
    // Only the owner can read the log while it arrives: an earlier file of that name may have
    // been private, and the new one gets its mode only when it takes the name.
    if (::fchmod(_fd, _new_file_mode & 0600) != 0) _fail("cannot create the log file", errno);
}

LogFileWriter::~LogFileWriter() {
    _remove();
}

void LogFileWriter::write(std::string_view bytes) {
    throw_if_interrupted();
    if (_failure) return;
    _buffer.append(bytes);
    if (_buffer.size() >= WRITE_SIZE) _flush();
}

void LogFileWriter::commit() {
    throw_if_interrupted();
    if (!_failure) _flush();
    if (!_failure) {
        // A truncating write would have kept an existing file's mode; a new file gets the mode
        // any newly created file gets.
        struct stat existing {};
        const bool replaces_file =
            ::stat(_save_path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
        const auto mode =
            static_cast<mode_t>(replaces_file ? existing.st_mode & 0777 : _new_file_mode);
        if (::fchmod(_fd, mode) != 0) _fail("cannot write the log file", errno);
    }
    if (!_failure) {
        const int closed = ::close(_fd);
        _fd = -1;
        if (closed != 0) _fail("cannot write the log file", errno);
    }
    if (_failure) std::rethrow_exception(_failure);
    // The last moment an interrupt can still keep the log from taking the name.
    throw_if_interrupted();
    if (::rename(_temporary.c_str(), _save_path.c_str()) != 0) {
        _fail("cannot save the log file", errno);
        std::rethrow_exception(_failure);
    }
    _temporary.clear();
}

void LogFileWriter::_flush() {
    std::size_t done = 0;
    while (done < _buffer.size()) {
        const ssize_t n = ::write(_fd, _buffer.data() + done, _buffer.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            _fail("cannot write the log file", errno);
            return;
        }
        done += static_cast<std::size_t>(n);
    }
    _buffer.clear();
}

void LogFileWriter::_fail(const char* what, int error) {
    if (!_failure)
        _failure = std::make_exception_ptr(fs::filesystem_error(
            what, _save_path, std::error_code(error, std::generic_category())));
    _remove();
    std::string().swap(_buffer);
}

void LogFileWriter::_remove() {
    if (_fd >= 0) ::close(_fd);
    _fd = -1;
    if (!_temporary.empty()) ::unlink(_temporary.c_str());
    _temporary.clear();
}

void ignore_file_size_signal() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGXFSZ, &action, nullptr);
}

}  // namespace platform
