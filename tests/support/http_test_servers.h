#pragma once
// Small servers for the HTTP layer's tests: cpp-httplib on an ephemeral loopback port, and a
// script for the raw server that answers every request with fixed bytes.

#include <httplib.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "support/raw_http_server.h"

namespace test_support {

// cpp-httplib on an ephemeral loopback port, for answers that need no byte-exact script.
class HttplibServer {
public:
    explicit HttplibServer(const std::function<void(httplib::Server&)>& routes) {
        routes(_server);
        _port = _server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server.listen_after_bind(); });
        while (!_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~HttplibServer() {
        _server.stop();
        _thread.join();
    }
    std::string url(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(_port) + std::string(path);
    }

private:
    httplib::Server _server;
    int _port = 0;
    std::thread _thread;
};

// A script that reads the request and sends `answer` as it is.
inline RawHttpServer::Script answering(std::string answer) {
    return [answer = std::move(answer)](RawConnection& connection) {
        connection.read_request();
        connection.send(answer);
    };
}

}  // namespace test_support
