/*
 * Runs a cpp-httplib server on a thread of its own and records each request in two steps. The
 * pre-routing handler stores the method, target, path and the headers parsed from the raw bytes
 * that RecordingStream captured. The route wrappers made by on_get and on_post later add the body
 * and form. Thread-local variables carry the raw bytes and the record position from the connection
 * code to those handlers, which run on the same thread. _mutex guards the record and the
 * redirects, and stop wakes every hang through _stopping and _stop_cv.
 */
#include "support/fake_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace test_support {
namespace {

// The bytes received on the connection that the current thread is serving. Every connection
// carries one request (the server closes it after answering), so this is that request.
thread_local std::string* t_raw_request = nullptr;
// The serial number (count of requests recorded before it) of the request that the current
// thread serves; its body is added to the record once the handler has read it.
thread_local std::size_t t_record_serial = 0;

// The casts to unsigned char keep std::tolower defined for bytes above 0x7f.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Decodes '+' as a space and %XX as the byte it names, so "a%2Bb+c" becomes "a+b c".
std::string percent_decode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size()) {
            auto hex = std::string(s.substr(i + 1, 2));
            out += static_cast<char>(std::stoi(hex, nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Starts after the first CRLF, so the request line is skipped. It stops at the blank line, or at
// the end of the bytes if there is none.
HeaderList parse_raw_headers(const std::string& raw) {
    HeaderList headers;
    auto end = raw.find("\r\n\r\n");
    auto head = raw.substr(0, end);
    std::size_t pos = head.find("\r\n");
    while (pos != std::string::npos) {
        pos += 2;
        auto next = head.find("\r\n", pos);
        auto line = head.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
        auto colon = line.find(':');
        // Lines without a colon are dropped. Names keep their case as sent, and values lose only
        // leading spaces and tabs.
        if (colon != std::string::npos) {
            auto value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(" \t"));
            headers.emplace_back(line.substr(0, colon), value);
        }
        pos = next;
    }
    return headers;
}

// A plain blocking socket stream that keeps every byte it reads.
class RecordingStream : public httplib::Stream {
public:
    RecordingStream(int sock, std::string& raw) : _sock(sock), _raw(raw) {}
    bool is_readable() const override { return wait(POLLIN); }
    bool is_writable() const override { return wait(POLLOUT); }
    // Every byte handed to httplib is also appended to the raw record, which is how the headers
    // can later be read in their sent order.
    ssize_t read(char* ptr, size_t size) override {
        if (!wait(POLLIN)) return -1;
        auto n = ::recv(_sock, ptr, size, 0);
        if (n > 0) _raw.append(ptr, static_cast<std::size_t>(n));
        return n;
    }
    ssize_t write(const char* ptr, size_t size) override {
        if (!wait(POLLOUT)) return -1;
        return ::send(_sock, ptr, size, MSG_NOSIGNAL);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = "127.0.0.1";
        port = 0;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = "127.0.0.1";
        port = 0;
    }
    socket_t socket() const override { return _sock; }

private:
    // Waits at most five seconds; read and write then return -1, so a client that goes quiet
    // cannot hold the thread forever.
    bool wait(short events) const {
        pollfd pfd{_sock, events, 0};
        return ::poll(&pfd, 1, 5000) > 0;
    }
    int _sock;
    std::string& _raw;
};

}  // namespace

class FakeServer::RecordingServer : public httplib::Server {
    // Handles exactly one request per connection and then shuts the socket down both ways.
    bool process_and_close_socket(socket_t sock) override {
        std::string raw;
        // Publishes the raw buffer to the pre-routing handler, which runs on this thread inside
        // process_request.
        t_raw_request = &raw;
        RecordingStream stream(sock, raw);
        bool closed = false;
        auto ok = process_request(stream, true, closed, nullptr);
        // Cleared before the buffer goes out of scope, so a later request on this thread never
        // sees a dangling pointer.
        t_raw_request = nullptr;
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return ok;
    }
};

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (iequals(k, name)) return v;
    return std::nullopt;
}

std::optional<std::string> RecordedRequest::field(std::string_view name) const {
    // Unlike header, field compares names exactly, case included.
    for (const auto& [k, v] : form)
        if (k == name) return v;
    return std::nullopt;
}

HeaderList parse_form(std::string_view body) {
    HeaderList fields;
    std::size_t pos = 0;
    // An empty body gives no fields. "a&b=1" gives ("a", "") and ("b", "1").
    while (pos <= body.size() && !body.empty()) {
        auto amp = body.find('&', pos);
        auto part =
            body.substr(pos, amp == std::string_view::npos ? std::string_view::npos : amp - pos);
        auto eq = part.find('=');
        if (eq == std::string_view::npos)
            fields.emplace_back(percent_decode(part), "");
        else
            fields.emplace_back(percent_decode(part.substr(0, eq)),
                                percent_decode(part.substr(eq + 1)));
        if (amp == std::string_view::npos) break;
        pos = amp + 1;
    }
    return fields;
}

int closed_port() {
    // A socket that is bound but never listens answers every connection with a reset, and as
    // long as it stays open no server (of this or a test running beside it) can take its port;
    // a port that was merely free a moment ago could be. The socket is left open on purpose.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("closed_port: cannot bind 127.0.0.1");
    return ntohs(addr.sin_port);
}

// Every request is recorded before anything else happens, even when the unit is silent. A redirect
// then answers in place of the routes.
FakeServer::FakeServer() : _server(std::make_unique<RecordingServer>()) {
    // Every request is recorded before its handler runs; a silent unit then never answers.
    _server->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        record(req, t_raw_request ? *t_raw_request : std::string());
        // Blocks this connection's thread until stop wakes it or an hour passes.
        if (_silent) hang(std::chrono::hours(1));
        std::lock_guard lock(_mutex);
        if (const auto found = _redirects.find(req.path); found != _redirects.end()) {
            res.status = found->second.second;
            res.set_header("Location", found->second.first);
            // Handled skips routing, so no registered handler runs for a redirected path.
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
}

FakeServer::~FakeServer() {
    stop();
}

httplib::Server& FakeServer::http() {
    return *_server;
}

void FakeServer::start() {
    // The wait loop below returns only once the server accepts, so a test may connect right after
    // start.
    _port = _server->bind_to_any_port("127.0.0.1");
    if (_port <= 0) throw std::runtime_error("fake unit: cannot bind 127.0.0.1");
    _thread = std::thread([this] { _server->listen_after_bind(); });
    while (!_server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool FakeServer::start_on(int port) {
    // cpp-httplib's default SO_REUSEPORT would let a second server share a port that is taken.
    _server->set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // On failure no thread is started and _port stays as it was.
    if (!_server->bind_to_port("127.0.0.1", port)) return false;
    _port = port;
    _thread = std::thread([this] { _server->listen_after_bind(); });
    while (!_server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void FakeServer::stop() {
    {
        // Set under _mutex so that a hang between checking its predicate and waiting cannot miss
        // the wake-up.
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _stop_cv.notify_all();
    // The joinable check makes repeated calls harmless, as happens when a subclass destructor
    // stops before this one does.
    if (_thread.joinable()) {
        _server->stop();
        _thread.join();
    }
}

std::string FakeServer::address() const {
    return "127.0.0.1:" + std::to_string(_port);
}
std::string FakeServer::root_url() const {
    return "http://" + address() + "/";
}

std::vector<RecordedRequest> FakeServer::requests() const {
    std::lock_guard lock(_mutex);
    // Returns a copy, so a caller can read it while new requests keep arriving.
    return _requests;
}

std::vector<RecordedRequest> FakeServer::requests_to(std::string_view path) const {
    std::vector<RecordedRequest> out;
    for (auto& r : requests())
        if (r.path == path) out.push_back(r);
    return out;
}

void FakeServer::clear_requests() {
    std::lock_guard lock(_mutex);
    // Counting the dropped requests keeps the serials of requests still in flight distinct from
    // those of new ones.
    _cleared += _requests.size();
    _requests.clear();
}

void FakeServer::record(const httplib::Request& req, const std::string& raw) {
    RecordedRequest r;
    r.method = req.method;
    r.target = req.target;
    r.path = req.path;
    r.headers = parse_raw_headers(raw);
    std::lock_guard lock(_mutex);
    // The serial counts every request ever recorded. After three cleared and one kept, the next
    // gets serial 4 at index 1.
    t_record_serial = _cleared + _requests.size();
    _requests.push_back(std::move(r));
}

void FakeServer::record_body(const httplib::Request& req) {
    std::lock_guard lock(_mutex);
    // A test may have cleared the record between the request's head and its body.
    if (t_record_serial < _cleared || t_record_serial - _cleared >= _requests.size()) return;
    // If a clear raised _cleared from 3 to 5 after serial 4 was handed out, the check above has
    // already returned.
    auto& r = _requests[t_record_serial - _cleared];
    r.body = req.body;
    // Only urlencoded bodies are split into form fields, and other content types leave form empty.
    if (req.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded"))
        r.form = parse_form(req.body);
}

void FakeServer::on_get(const std::string& pattern, httplib::Server::Handler handler) {
    // The handler is captured by copy, so the caller's copy need not outlive the route.
    _server->Get(pattern, [this, handler](const httplib::Request& req, httplib::Response& res) {
        record_body(req);
        handler(req, res);
    });
}

void FakeServer::on_post(const std::string& pattern, httplib::Server::Handler handler) {
    _server->Post(pattern, [this, handler](const httplib::Request& req, httplib::Response& res) {
        record_body(req);
        handler(req, res);
    });
}

void FakeServer::redirect(const std::string& path, const std::string& location, int status) {
    std::lock_guard lock(_mutex);
    // An empty location removes the entry, and any other location overwrites the previous redirect
    // for that path.
    if (location.empty()) {
        _redirects.erase(path);
    } else {
        _redirects[path] = {location, status};
    }
}

void FakeServer::hang(std::chrono::milliseconds limit) {
    std::unique_lock lock(_mutex);
    // The predicate ends the wait at once when stop has already run before the call.
    _stop_cv.wait_for(lock, limit, [this] { return _stopping.load(); });
}

void FakeServer::stall_after(httplib::Response& res, std::string data, std::size_t first,
                             const std::string& content_type) {
    auto body = std::make_shared<std::string>(std::move(data));
    // Clamping keeps the first write inside the body when `first` exceeds its length.
    first = std::min(first, body->size());
    res.set_content_provider(
        body->size(), content_type,
        [this, body, first](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            // Writes all of the first bytes in one go. Once the offset reaches `first`, the
            // provider hangs and then returns false, which aborts the answer short of its
            // Content-Length.
            if (offset < first) return sink.write(body->data() + offset, first - offset);
            hang(std::chrono::hours(1));
            return false;
        });
}

void FakeServer::cut_off_after(httplib::Response& res, std::string data, std::size_t first,
                               const std::string& content_type) {
    auto body = std::make_shared<std::string>(std::move(data));
    first = std::min(first, body->size());
    res.set_content_provider(
        body->size(), content_type,
        [body, first](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (offset < first) return sink.write(body->data() + offset, first - offset);
            // Returning false without waiting ends the answer right after the first bytes.
            return false;
        });
}

void FakeServer::trickle(httplib::Response& res, std::string data, std::size_t piece,
                         std::chrono::milliseconds pause, const std::string& content_type) {
    auto body = std::make_shared<std::string>(std::move(data));
    res.set_content_provider(
        body->size(), content_type,
        [this, body, piece, pause](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            // A pause comes before every piece but the first. Ten bytes in pieces of four are sent
            // as 4, 4 and 2 with two pauses.
            if (offset > 0) hang(pause);
            // After stop the answer is abandoned rather than finished.
            if (_stopping) return false;
            auto n = std::min(piece, body->size() - offset);
            return sink.write(body->data() + offset, n);
        });
}

}  // namespace test_support
