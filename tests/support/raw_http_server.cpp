/*
 * Serves scripted connections on loopback: one thread accepts a connection at a time and hands it
 * to the script through a RawConnection. Every poll a connection makes also watches a wake pipe,
 * which the destructor writes to end all waits. Requests that connections read are appended to the
 * server's list under its mutex. A separate listener fills its accept queue so that further
 * connections hang.
 */
#include "support/raw_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <system_error>

namespace test_support {
namespace {

// errno is read when the exception is built, so this must be called right after the failing call.
[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

// Binding to port 0 lets the system pick a free port, which port_of then reads back.
int bound_socket(int flags = 0) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
    if (fd < 0) fail("socket");
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = loopback(0);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        fail("bind");
    }
    return fd;
}

int port_of(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        fail("getsockname");
    }
    return ntohs(address.sin_port);
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Header names match case-insensitively only after a CR LF, so the request line cannot match; 17
// skips that prefix and stoul skips spaces, so "Content-Length: 42\r\n" gives 42, no header gives
// 0, and a non-number throws, ending the connection in _serve.
std::size_t content_length(std::string_view head) {
    std::string lowered(head);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), lower);
    const auto at = lowered.find("\r\ncontent-length:");
    if (at == std::string::npos) return 0;
    return std::stoul(lowered.substr(at + 17));
}

}  // namespace

RawConnection::~RawConnection() {
    if (_fd >= 0) ::close(_fd);
}

// The wake byte is never read, so once the server stops this returns false at once for every later
// wait as well.
bool RawConnection::_wait(short events, std::chrono::milliseconds timeout) {
    pollfd fds[2] = {{_fd, events, 0}, {_server._wake_pipe[0], POLLIN, 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(timeout.count()));
    if (ready <= 0 || (fds[1].revents & POLLIN) != 0) return false;
    return fds[0].revents != 0;
}

// _pending keeps bytes past the end of one request, so a pipelined second request is parsed from
// them on the next call.
std::string RawConnection::read_request() {
    char buffer[4096];
    std::size_t head_end = std::string::npos;
    std::size_t total = 0;
    for (;;) {
        if (head_end == std::string::npos) {
            head_end = _pending.find("\r\n\r\n");
            if (head_end != std::string::npos) {
                head_end += 4;
                // For a 120-byte head whose Content-Length is 30, total is 150.
                total = head_end + content_length(std::string_view(_pending).substr(0, head_end));
            }
        }
        if (head_end != std::string::npos && _pending.size() >= total) break;
        // Ten seconds of silence or a stop also yield the empty string.
        if (!_wait(POLLIN, std::chrono::seconds(10))) return {};
        const ssize_t got = ::recv(_fd, buffer, sizeof buffer, 0);
        if (got <= 0) return {};
        _pending.append(buffer, static_cast<std::size_t>(got));
    }
    std::string request = _pending.substr(0, total);
    _pending.erase(0, total);
    // The list is shared with requests() on the test's thread, hence the lock.
    std::lock_guard lock(_server._mutex);
    _server._requests.push_back(request);
    return request;
}

bool RawConnection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE, and MSG_DONTWAIT
        // routes a full buffer through _wait, which a stop can end.
        const ssize_t sent = ::send(_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!_wait(POLLOUT, std::chrono::seconds(10))) return false;
        } else {
            return false;
        }
    }
    return true;
}

std::size_t RawConnection::send_until_blocked(std::string_view bytes,
                                              std::chrono::milliseconds patience) {
    std::size_t total = 0;
    while (total < bytes.size()) {
        const ssize_t sent =
            ::send(_fd, bytes.data() + total, bytes.size() - total, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            total += static_cast<std::size_t>(sent);
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Stops when patience passes with the send buffer still full; the total shows how much
            // the buffers on both sides absorbed.
            if (!_wait(POLLOUT, patience)) break;
        } else {
            break;
        }
    }
    return total;
}

bool RawConnection::stall(std::chrono::milliseconds duration) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + duration;
    char buffer[4096];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || !_wait(POLLIN, left)) return false;
        const ssize_t got = ::recv(_fd, buffer, sizeof buffer, 0);
        // A recv of 0 or an error both count as the peer having closed.
        if (got <= 0) return true;
    }
}

void RawConnection::reset() {
    // Lingering with a zero timeout makes close send a reset; _fd becomes -1 so the destructor
    // does not close it again.
    const linger abort_on_close{1, 0};
    ::setsockopt(_fd, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
    ::close(_fd);
    _fd = -1;
}

RawHttpServer::RawHttpServer(Script script) : _script(std::move(script)) {
    _listen_fd = bound_socket();
    if (::listen(_listen_fd, 16) != 0) fail("listen");
    _port = port_of(_listen_fd);
    // The pipe exists before the thread starts, since _serve and every wait poll its read end.
    if (::pipe2(_wake_pipe, O_CLOEXEC) != 0) fail("pipe2");
    _thread = std::thread([this] { _serve(); });
}

RawHttpServer::~RawHttpServer() {
    // The flag and the wake byte both end _serve's loop; joining before the closes keeps the
    // thread from polling closed descriptors.
    _stopping = true;
    const char wake = 'x';
    (void)!::write(_wake_pipe[1], &wake, 1);
    _thread.join();
    ::close(_listen_fd);
    ::close(_wake_pipe[0]);
    ::close(_wake_pipe[1]);
}

std::string RawHttpServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(_port) + std::string(path);
}

std::vector<std::string> RawHttpServer::requests() const {
    std::lock_guard lock(_mutex);
    return _requests;
}

void RawHttpServer::_serve() {
    while (!_stopping) {
        pollfd fds[2] = {{_listen_fd, POLLIN, 0}, {_wake_pipe[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if ((fds[1].revents & POLLIN) != 0) return;
        if ((fds[0].revents & POLLIN) == 0) continue;
        const int fd = ::accept4(_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // The connection lives for one iteration: its destructor closes the socket once the script
        // returns, before the next accept.
        RawConnection connection(fd, *this);
        try {
            _script(connection);
        } catch (...) {
            // A failing script ends its connection only; the test sees the result.
        }
    }
}

// With a backlog of 0, nonblocking connects are tried; one that completes at once or within 200 ms
// was queued, and the first still pending after 200 ms marks the queue full, within at most 16
// tries.
FullBacklogListener::FullBacklogListener() {
    _listen_fd = bound_socket();
    if (::listen(_listen_fd, 0) != 0) fail("listen");
    _port = port_of(_listen_fd);
    // Connect until one connection is left hanging: from then on the queue is full.
    for (int attempt = 0; attempt < 16 && !_full; ++attempt) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) fail("socket");
        // Each filler stays open until the destructor, since closing one would free its place in
        // the queue.
        _fillers.push_back(fd);
        sockaddr_in address = loopback(_port);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) continue;
        if (errno != EINPROGRESS) fail("connect");
        pollfd pending{fd, POLLOUT, 0};
        _full = ::poll(&pending, 1, 200) == 0;
    }
}

FullBacklogListener::~FullBacklogListener() {
    for (const int fd : _fillers) ::close(fd);
    ::close(_listen_fd);
}

}  // namespace test_support
