/*
 * Gives standard descriptors 0 to 2 and the pipe signal a known state at start-up: a closed
 * standard stream is reopened on the null device, and writing to a closed pipe yields an EPIPE
 * error instead of ending the process.
 */
#include "platform/std_streams.h"

#include <cerrno>
#include <cstdio>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#endif

namespace platform {

const char* null_device() {
#ifdef _WIN32
    return "NUL:";
#else
    return "/dev/null";
#endif
}

void ensure_standard_streams() {
#ifdef _WIN32
    if (_fileno(stdin) < 0) std::freopen(null_device(), "r", stdin);
    if (_fileno(stdout) < 0) std::freopen(null_device(), "w", stdout);
    if (_fileno(stderr) < 0) std::freopen(null_device(), "w", stderr);
#else
    for (int fd = 0; fd <= 2; ++fd) {
        // Only a descriptor that fcntl reports as not open (EBADF) is replaced; any other outcome
        // leaves it as it is.
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is `fd` itself, since those below it are open by now.
        const int opened = ::open(null_device(), fd == 0 ? O_RDONLY : O_WRONLY);
        // When open already returned `fd`, it is in place; otherwise it is duplicated onto `fd`.
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
#endif
}

void ignore_broken_pipes() {
#ifndef _WIN32
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

}  // namespace platform
