#pragma once
// The common ground of the fake units: a cpp-httplib server on 127.0.0.1 (ephemeral port) that
// records every request as it arrived on the wire (headers in their order) and offers the fault
// modes a unit can show: a silent unit, a body that stalls, a body cut off before its announced
// length, and a refused connection.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace test_support {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One request as the fake received it.
struct RecordedRequest {
    std::string method;
    std::string target;  // path and query, as sent
    std::string path;    // path only
    HeaderList headers;  // in the order they were sent
    std::string body;
    HeaderList form;  // the decoded form fields of a urlencoded body, in order

    // The first header of that name (case-insensitive), or nothing.
    std::optional<std::string> header(std::string_view name) const;
    // The first form field of that name, or nothing.
    std::optional<std::string> field(std::string_view name) const;
};

// Decodes an application/x-www-form-urlencoded body into its fields, in order.
HeaderList parse_form(std::string_view body);

// A port on 127.0.0.1 on which nothing listens, so that a connection to it is refused. The port
// stays bound (without listening) until the process ends, so no other server can take it.
int closed_port();

class FakeServer {
public:
    FakeServer();
    virtual ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    // Binds an ephemeral port on 127.0.0.1 and starts serving on a thread of its own.
    void start();
    // Binds the given port on 127.0.0.1 instead (the unit simulator); false when it is taken.
    bool start_on(int port);
    // Stops serving; waits that are in progress end at once.
    void stop();

    int port() const { return _port; }
    // "127.0.0.1:PORT", the unit's address as the program is given it.
    std::string address() const;
    // "http://127.0.0.1:PORT/"
    std::string root_url() const;

    // Every request received so far, in arrival order.
    std::vector<RecordedRequest> requests() const;
    // The requests whose path equals `path`.
    std::vector<RecordedRequest> requests_to(std::string_view path) const;
    void clear_requests();

    // Makes every answer wait silently (head never sent) until the server stops.
    void set_silent(bool silent) { _silent = silent; }

    // Answers with a body of `data` delivered by the fault plans below. Use in a handler.
    // Sends `first` bytes of `data`, then stalls (no further byte) until the server stops;
    // Content-Length announces all of `data`.
    void stall_after(httplib::Response& res, std::string data, std::size_t first,
                     const std::string& content_type);
    // Sends `first` bytes of `data` and closes the connection; Content-Length announces all.
    void cut_off_after(httplib::Response& res, std::string data, std::size_t first,
                       const std::string& content_type);
    // Sends `data` in pieces of `piece` bytes with `pause` between them.
    void trickle(httplib::Response& res, std::string data, std::size_t piece,
                 std::chrono::milliseconds pause, const std::string& content_type);

    // Answers every request to `path` (GET or POST) with `status` and a Location of `location`,
    // in place of the unit's own answer; an empty location ends the redirect again.
    void redirect(const std::string& path, const std::string& location, int status = 302);

    // Waits up to `limit`, ending early when the server stops. For handlers that must hang.
    void hang(std::chrono::milliseconds limit);

protected:
    // Registers a handler for GET or POST requests whose path matches `pattern` (a regular
    // expression); the request's body and form are recorded before the handler runs.
    void on_get(const std::string& pattern, httplib::Server::Handler handler);
    void on_post(const std::string& pattern, httplib::Server::Handler handler);
    httplib::Server& http();

private:
    class RecordingServer;
    void record(const httplib::Request& req, const std::string& raw);
    void record_body(const httplib::Request& req);

    std::unique_ptr<RecordingServer> _server;
    std::thread _thread;
    int _port = 0;
    std::atomic<bool> _silent{false};
    std::atomic<bool> _stopping{false};
    mutable std::mutex _mutex;
    std::condition_variable _stop_cv;
    std::vector<RecordedRequest> _requests;
    std::size_t _cleared = 0;  // requests dropped by clear_requests, so that serials stay unique
    std::map<std::string, std::pair<std::string, int>> _redirects;  // path -> (location, status)
};

}  // namespace test_support
