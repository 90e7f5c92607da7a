#pragma once
// A scripted TCP server on 127.0.0.1 for answers that an ordinary HTTP server will not give byte
// for byte: silence, stalls, cut-off bodies, broken framing, resets. Connections are served one
// after the other on one thread, each by the same script.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace test_support {

class RawHttpServer;

// One accepted connection, as a script sees it. Every wait ends early when the server stops.
class RawConnection {
public:
    RawConnection(int fd, RawHttpServer& server) : _fd(fd), _server(server) {}
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // Reads one request (head and a body of its Content-Length) and records it with the server;
    // returns it, or "" when the peer closed first.
    std::string read_request();
    // Sends all of `bytes`; false once the peer is gone or the server stops.
    bool send(std::string_view bytes);
    // Sends as long as the peer takes data; returns how much went out once nothing more could be
    // sent for `patience`.
    std::size_t send_until_blocked(std::string_view bytes, std::chrono::milliseconds patience);
    // Waits `duration`, discarding whatever the peer sends; returns true (early) once the peer
    // has closed the connection.
    bool stall(std::chrono::milliseconds duration);
    // Closes with a reset instead of an orderly end.
    void reset();

private:
    // Waits for `events` on the connection; false when the server stops or time runs out.
    bool _wait(short events, std::chrono::milliseconds timeout);

    int _fd;
    RawHttpServer& _server;
    std::string _pending;  // bytes read past the last request
};

class RawHttpServer {
public:
    using Script = std::function<void(RawConnection&)>;

    explicit RawHttpServer(Script script);
    ~RawHttpServer();
    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    int port() const { return _port; }
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(std::string_view path = "/") const;
    // Every request read so far, head and body as received.
    std::vector<std::string> requests() const;

private:
    friend class RawConnection;
    void _serve();

    Script _script;
    int _listen_fd = -1;
    int _wake_pipe[2] = {-1, -1};  // written once on stop to wake every wait
    int _port = 0;
    std::atomic<bool> _stopping{false};
    mutable std::mutex _mutex;
    std::vector<std::string> _requests;
    std::thread _thread;
};

// A loopback socket that listens but whose accept queue is full, so that a connection to it is
// neither accepted nor refused.
class FullBacklogListener {
public:
    FullBacklogListener();
    ~FullBacklogListener();
    FullBacklogListener(const FullBacklogListener&) = delete;
    FullBacklogListener& operator=(const FullBacklogListener&) = delete;

    int port() const { return _port; }
    // False when the system completed every connection tried (then no connect time-out can be
    // provoked here).
    bool full() const { return _full; }

private:
    int _listen_fd = -1;
    int _port = 0;
    bool _full = false;
    std::vector<int> _fillers;
};

}  // namespace test_support
