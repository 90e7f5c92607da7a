#include "platform/http_client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <exception>
#include <limits>

#include "platform/http_message.h"
#include "platform/interrupt.h"
#include "platform/large_buffer.h"

namespace platform::http {
namespace {

using namespace detail;

using Clock = std::chrono::steady_clock;

constexpr long MAX_REDIRECTS = 30;
// How long one wait on the sockets may last, so that an interrupt is seen promptly.
constexpr std::chrono::milliseconds POLL_INTERVAL{100};
// Larger reads cut the per-read overhead of whole-body downloads (curl's own tool uses this).
constexpr long WHOLE_BODY_BUFFER_SIZE = 100 * 1024;

void ensure_curl_initialised() {
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (result != CURLE_OK) {
        throw HttpError(
            fmt::format("libcurl could not be initialised: {}", curl_easy_strerror(result)));
    }
}

enum class Method { GET, POST };

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// A streamed body is held to about this much: pausing the transfer for every chunk cost more
// than the transfer itself, above all for a compressed body.
constexpr std::size_t STREAM_BUFFER_SIZE = 256 * 1024;

// One request on one easy handle, driven through its own multi handle so that the idle time-out
// and the interrupt are ours to watch. libcurl's callbacks report the phase: connected (the
// pre-request callback), head of the final answer complete (the header callback).
class Transfer {
public:
    Transfer(Method method, const std::string& url, const Headers& headers, const FormFields* form,
             const Timeouts& timeouts, bool streamed, const Limits& limits = {})
        : _method(method == Method::GET ? "GET" : "POST"),
          _url(url),
          _timeouts(timeouts),
          _deadline(timeouts.total ? Clock::now() + *timeouts.total : Clock::time_point::max()),
          _limits(limits),
          _buffer_limit(streamed ? STREAM_BUFFER_SIZE : std::numeric_limits<std::size_t>::max()) {
        ensure_curl_initialised();
        _check_url();
        // libcurl writes a caller's Host in its own slot, right after the request line; an
        // empty "Host:" first frees that slot, and the caller's Host goes out in its place in
        // the list. (On a redirect to another host libcurl writes that host's own Host.)
        if (std::any_of(headers.begin(), headers.end(),
                        [](const auto& header) { return iequals(header.first, "Host"); })) {
            _add_header_line("Host:");
        }
        for (const auto& [name, value] : headers) _add_header(name, value);
        _add_header_line("Expect:");  // no "Expect: 100-continue" for a POST
        if (form != nullptr) _form_body = encode_form(*form);

        _multi.reset(curl_multi_init());
        _easy.reset(curl_easy_init());
        if (!_multi || !_easy) throw HttpError(_message("libcurl could not create a handle"));
        CURL* e = _easy.get();
        _set(CURLOPT_URL, _url.c_str());
        _set(CURLOPT_ERRORBUFFER, _error_buffer);
        _set(CURLOPT_NOSIGNAL, 1L);
        _set(CURLOPT_FRESH_CONNECT, 1L);
        _set(CURLOPT_FORBID_REUSE, 1L);
        _set(CURLOPT_PROXY, "");
        _set(CURLOPT_PROTOCOLS_STR, "http,https");
        _set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        _set(CURLOPT_FOLLOWLOCATION, _limits.follow_redirects ? 1L : 0L);
        _set(CURLOPT_MAXREDIRS, MAX_REDIRECTS);
        _set(CURLOPT_ACCEPT_ENCODING, "");
        _set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(_timeouts.connect.count()));
        _set(CURLOPT_HTTPHEADER, _headers.get());
        if (!streamed) _set(CURLOPT_BUFFERSIZE, WHOLE_BODY_BUFFER_SIZE);
        if (form != nullptr) {
            _set(CURLOPT_POST, 1L);
            _set(CURLOPT_POSTFIELDS, _form_body.data());
            _set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(_form_body.size()));
        }
        _set(CURLOPT_HEADERFUNCTION, &Transfer::_header_callback);
        _set(CURLOPT_HEADERDATA, this);
        _set(CURLOPT_WRITEFUNCTION, &Transfer::_write_callback);
        _set(CURLOPT_WRITEDATA, this);
        _set(CURLOPT_SOCKOPTFUNCTION, &Transfer::_sockopt_callback);
        _set(CURLOPT_SOCKOPTDATA, this);
        _set(CURLOPT_PREREQFUNCTION, &Transfer::_prereq_callback);
        _set(CURLOPT_PREREQDATA, this);
        _set(CURLOPT_XFERINFOFUNCTION, &Transfer::_progress_callback);
        _set(CURLOPT_XFERINFODATA, this);
        _set(CURLOPT_NOPROGRESS, 0L);
        const CURLMcode added = curl_multi_add_handle(_multi.get(), e);
        if (added != CURLM_OK) throw HttpError(_message(curl_multi_strerror(added)));
        _added = true;
    }

    ~Transfer() { _detach(); }

    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Runs the transfer until the final answer's head is in; throws what ended it before that.
    void await_head() {
        _drive([this] { return _head_complete; });
        if (!_head_complete) std::rethrow_exception(_failure);
    }

    // Runs the transfer to its end; throws what broke it.
    void await_end() {
        _buffer_limit = std::numeric_limits<std::size_t>::max();
        _resume();
        _drive([] { return false; });
        if (_failure) std::rethrow_exception(_failure);
    }

    // Runs the transfer until `size` body bytes are buffered or it has ended (failures are kept,
    // see failure()).
    void fill(std::size_t size) {
        while (!_done && _body.size() < size) {
            _resume();
            if (_body.size() >= size) break;
            _drive([this, size] { return _body.size() >= size || _paused; });
        }
    }

    const ResponseHead& head() const { return _head; }
    std::string& body() { return _body; }
    std::exception_ptr failure() const { return _failure; }

private:
    template <class Option, class Value>
    void _set(Option option, Value value) {
        const CURLcode result = curl_easy_setopt(_easy.get(), option, value);
        if (result != CURLE_OK) {
            throw HttpError(
                _message(fmt::format("libcurl refused an option: {}", curl_easy_strerror(result))));
        }
    }

    std::string _message(std::string_view what) const {
        return fmt::format("{} {} failed: {}", _method, _url, what);
    }

    void _check_url() {
        // A string with a NUL would reach libcurl cut short.
        if (_url.find('\0') != std::string::npos) {
            throw InvalidUrl(_message("the address contains a NUL character"));
        }
        // Without a scheme libcurl would guess one; such an address is malformed here.
        CURLU* parsed = curl_url();
        if (parsed == nullptr) throw HttpError(_message("libcurl could not create a handle"));
        const CURLUcode result = curl_url_set(parsed, CURLUPART_URL, _url.c_str(), 0);
        curl_url_cleanup(parsed);
        if (result != CURLUE_OK) throw InvalidUrl(_message(curl_url_strerror(result)));
    }

    void _add_header(const std::string& name, const std::string& value) {
        const auto bad = [](std::string_view text) {
            return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
        };
        if (name.empty() || bad(name) || bad(value) ||
            name.find_first_of(":; \t") != std::string::npos) {
            // The value is never shown: it can be a session's secret, or a line break that
            // would forge a record wherever the message is written.
            throw HttpError(_message(fmt::format(
                "the header {:?} cannot be sent: its name or value holds a line break or NUL",
                name)));
        }
        // "Name;" is libcurl's way to send a header with an empty value ("Name:" would drop it).
        _add_header_line(value.empty() ? name + ";"
                                       : name + ": " + utf8_to_latin1_if_possible(value));
    }

    void _add_header_line(const std::string& line) {
        curl_slist* list = curl_slist_append(_headers.get(), line.c_str());
        if (list == nullptr) throw std::bad_alloc();
        (void)_headers.release();
        _headers.reset(list);
    }

    // Lets a paused transfer go on; libcurl may hand over the data it held at once.
    void _resume() {
        if (!_paused || _done) return;
        _paused = false;
        const CURLcode result = curl_easy_pause(_easy.get(), CURLPAUSE_CONT);
        if (result != CURLE_OK) _finish(result);
    }

    template <class Enough>
    void _drive(Enough enough) {
        _last_activity = Clock::now();
        while (!_done && !enough()) {
            platform::throw_if_interrupted();
            int running = 0;
            const CURLMcode performed = curl_multi_perform(_multi.get(), &running);
            if (performed != CURLM_OK) throw HttpError(_message(curl_multi_strerror(performed)));
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(_multi.get(), &queued)) {
                if (message->msg == CURLMSG_DONE) _finish(message->data.result);
            }
            if (_done || enough()) break;

            const auto now = Clock::now();
            if (now >= _deadline) {
                _fail(TotalTimeout(_message(
                    fmt::format("no whole answer within {} ms", _timeouts.total->count()))));
                break;
            }
            auto wait = std::min(POLL_INTERVAL,
                                 std::chrono::ceil<std::chrono::milliseconds>(_deadline - now));
            if (_connected) {
                const auto idle =
                    std::chrono::duration_cast<std::chrono::milliseconds>(now - _last_activity);
                if (idle >= _timeouts.idle) {
                    _fail_idle();
                    break;
                }
                wait = std::min(wait, _timeouts.idle - idle);
            }
            int ready = 0;
            const CURLMcode polled = curl_multi_poll(_multi.get(), nullptr, 0,
                                                     static_cast<int>(wait.count()) + 1, &ready);
            if (polled != CURLM_OK) throw HttpError(_message(curl_multi_strerror(polled)));
            // A ready socket has brought data: also part of a header line, which no callback
            // reports before the line is complete.
            if (ready > 0) _last_activity = Clock::now();
        }
    }

    void _fail_idle() {
        const auto text =
            fmt::format("no data received for {} ms while {}", _timeouts.idle.count(),
                        _head_complete ? "the body was arriving" : "waiting for the answer's head");
        if (_head_complete) {
            _fail(BodyTimeout(_message(text)));
        } else {
            _fail(ReadTimeout(_message(text)));
        }
    }

    template <class Error>
    void _fail(Error error) {
        _failure = std::make_exception_ptr(std::move(error));
        _done = true;
        _detach();  // closes the connection
    }

    void _finish(CURLcode result) {
        _done = true;
        if (result != CURLE_OK) {
            _failure = _map_failure(result);
        } else if (!_head_complete) {
            _failure = std::make_exception_ptr(
                ConnectionClosed(_message("the connection ended before the answer's head")));
        }
        _detach();
    }

    void _detach() {
        if (_added) {
            curl_multi_remove_handle(_multi.get(), _easy.get());
            _added = false;
        }
    }

    std::exception_ptr _map_failure(CURLcode code) const {
        const std::string text =
            _message(_error_buffer[0] != '\0'
                         ? fmt::format("{} ({})", _error_buffer, curl_easy_strerror(code))
                         : std::string(curl_easy_strerror(code)));
        switch (code) {
            case CURLE_URL_MALFORMAT:
                return std::make_exception_ptr(InvalidUrl(text));
            case CURLE_UNSUPPORTED_PROTOCOL:
                // Also libcurl's verdict on an answer without a status line ("HTTP/0.9").
                if (_connected && !_status_seen) return std::make_exception_ptr(HttpError(text));
                return std::make_exception_ptr(InvalidUrl(text));
            case CURLE_COULDNT_RESOLVE_HOST:
            case CURLE_COULDNT_RESOLVE_PROXY:
            case CURLE_COULDNT_CONNECT:
                return std::make_exception_ptr(ConnectError(text));
            case CURLE_OPERATION_TIMEDOUT:
                if (!_connected) return std::make_exception_ptr(ConnectTimeout(text));
                if (_head_complete) return std::make_exception_ptr(BodyTimeout(text));
                return std::make_exception_ptr(ReadTimeout(text));
            case CURLE_GOT_NOTHING:
                return std::make_exception_ptr(ConnectionClosed(text));
            case CURLE_SEND_ERROR:
            case CURLE_RECV_ERROR:  // also the verdict on bad chunked framing
                if (_head_complete) return std::make_exception_ptr(BrokenBody(text));
                return std::make_exception_ptr(ConnectionClosed(text));
            case CURLE_PARTIAL_FILE:
                return std::make_exception_ptr(BrokenBody(text));
            case CURLE_BAD_CONTENT_ENCODING:
                return std::make_exception_ptr(ContentDecodingError(text));
            case CURLE_TOO_MANY_REDIRECTS:
                return std::make_exception_ptr(TooManyRedirects(text));
            case CURLE_WRITE_ERROR:
                if (_callback_failure) return _callback_failure;
                [[fallthrough]];
            default:
                return std::make_exception_ptr(HttpError(text));
        }
    }

    void _on_header_line(std::string_view line) {
        _last_activity = Clock::now();
        if (_head_complete) return;  // trailers of a chunked body are not answer headers
        const bool continued = !line.empty() && (line.front() == ' ' || line.front() == '\t');
        line = trim(line);
        if (line.empty()) {
            _on_head_end();
            return;
        }
        if (line.starts_with("HTTP/")) {
            _pending_headers.clear();
            _status_seen = true;
            const auto space = line.find(' ');
            long status = 0;
            if (space != std::string_view::npos) {
                const auto digits = line.substr(space + 1, 3);
                std::from_chars(digits.data(), digits.data() + digits.size(), status);
            }
            _status = status;
            return;
        }
        if (continued) {  // an obsolete folded line continues the header before it
            if (!_pending_headers.empty())
                _pending_headers.back().second += ' ' + latin1_to_utf8(line);
            return;
        }
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) return;
        _pending_headers.emplace_back(latin1_to_utf8(trim(line.substr(0, colon))),
                                      latin1_to_utf8(trim(line.substr(colon + 1))));
    }

    void _on_head_end() {
        if (!_status_seen) return;
        const bool interim = _status >= 100 && _status < 200;
        bool followed = false;
        if (_limits.follow_redirects && _status >= 300 && _status < 400) {
            // libcurl follows every 3xx answer that names a non-empty Location.
            for (const auto& [name, value] : _pending_headers) {
                if (iequals(name, "Location") && !value.empty()) {
                    _check_redirect(value);
                    followed = true;
                }
            }
        }
        if (interim || followed) {
            _pending_headers.clear();
            _status_seen = false;
            return;
        }
        char* effective_url = nullptr;
        curl_easy_getinfo(_easy.get(), CURLINFO_EFFECTIVE_URL, &effective_url);
        _head = ResponseHead(_status, std::move(_pending_headers),
                             effective_url != nullptr ? effective_url : _url);
        _pending_headers.clear();
        _head_complete = true;
        if (_buffer_limit == std::numeric_limits<std::size_t>::max()) {
            if (const auto length = _head.header("Content-Length")) {
                if (const auto size = parse_content_length(*length)) {
                    // reserve_large takes an announced length on trust only up to a limit.
                    buffers::reserve_large(_body, static_cast<std::size_t>(std::min<std::uint64_t>(
                                                      *size, buffers::MAX_RESERVE)));
                }
            }
        }
    }

    // Throws RedirectRefused, before libcurl can follow it, for a redirect that leaves the
    // request's own origin (or that cannot be read).
    void _check_redirect(const std::string& location) {
        char* current = nullptr;
        curl_easy_getinfo(_easy.get(), CURLINFO_EFFECTIVE_URL, &current);
        const auto target = origin_of(location, current != nullptr ? current : _url);
        if (!target || target != origin_of(_url, _url)) {
            throw RedirectRefused(_message(fmt::format(
                "refused to follow a redirect to {:?}: not the address's own origin", location)));
        }
    }

    static std::size_t _header_callback(char* data, std::size_t size, std::size_t count,
                                        void* self) noexcept {
        auto* transfer = static_cast<Transfer*>(self);
        try {
            transfer->_on_header_line(std::string_view(data, size * count));
        } catch (...) {
            transfer->_callback_failure = std::current_exception();
            return 0;
        }
        return size * count;
    }

    static std::size_t _write_callback(char* data, std::size_t size, std::size_t count,
                                       void* self) noexcept {
        auto* transfer = static_cast<Transfer*>(self);
        transfer->_last_activity = Clock::now();
        // Keeps a streamed body to about one chunk in memory: libcurl holds the piece and
        // stops reading until the transfer is resumed.
        if (transfer->_body.size() >= transfer->_buffer_limit) {
            transfer->_paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        try {
            if (size * count > transfer->_limits.max_body - transfer->_body.size()) {
                throw BodyTooLarge(transfer->_message(fmt::format(
                    "answer larger than {} bytes after decoding", transfer->_limits.max_body)));
            }
            buffers::append_large(transfer->_body, std::string_view(data, size * count));
        } catch (...) {
            transfer->_callback_failure = std::current_exception();
            return 0;
        }
        return size * count;
    }

    static int _sockopt_callback(void* self, curl_socket_t, curlsocktype) noexcept {
        static_cast<Transfer*>(self)->_connected = false;  // a new connection is being made
        return CURL_SOCKOPT_OK;
    }

    static int _prereq_callback(void* self, char*, char*, int, int) noexcept {
        auto* transfer = static_cast<Transfer*>(self);
        transfer->_connected = true;
        transfer->_status_seen = false;
        transfer->_last_activity = Clock::now();
        return CURL_PREREQFUNC_OK;
    }

    // Compressed bytes that decode to nothing yet, and the ignored bodies of redirect answers,
    // reach neither the header nor the write callback; they still count as data received.
    static int _progress_callback(void* self, curl_off_t, curl_off_t received, curl_off_t,
                                  curl_off_t sent) noexcept {
        auto* transfer = static_cast<Transfer*>(self);
        if (received != transfer->_received || sent != transfer->_sent) {
            transfer->_received = received;
            transfer->_sent = sent;
            transfer->_last_activity = Clock::now();
        }
        return 0;
    }

    std::string _method;
    std::string _url;
    Timeouts _timeouts;
    Clock::time_point _deadline;  // of the whole request
    Limits _limits;
    std::size_t _buffer_limit;
    std::string _form_body;
    char _error_buffer[CURL_ERROR_SIZE] = {};
    std::unique_ptr<curl_slist, SlistDeleter> _headers;
    // Declared before the easy handle: the multi handle is cleaned up after it.
    std::unique_ptr<CURLM, MultiDeleter> _multi;
    std::unique_ptr<CURL, EasyDeleter> _easy;
    bool _added = false;

    bool _connected = false;
    bool _status_seen = false;
    bool _head_complete = false;
    bool _paused = false;
    bool _done = false;
    long _status = 0;
    Headers _pending_headers;
    ResponseHead _head;
    std::string _body;
    std::exception_ptr _failure;
    std::exception_ptr _callback_failure;
    Clock::time_point _last_activity = Clock::now();
    curl_off_t _received = 0;
    curl_off_t _sent = 0;
};

class CurlStreamedResponse final : public StreamedResponse {
public:
    explicit CurlStreamedResponse(std::unique_ptr<Transfer> transfer)
        : _transfer(std::move(transfer)), _head(_transfer->head()) {}

    const ResponseHead& head() const override { return _head; }

    bool next_chunk(std::string& chunk) override {
        if (!_transfer) return false;
        std::string& buffer = _transfer->body();
        if (buffer.size() - _handed_out < STREAM_CHUNK_SIZE) {
            // What was handed out goes only now: moving the rest once per chunk cost more
            // than the copy of the chunk itself.
            buffer.erase(0, _handed_out);
            _handed_out = 0;
            _transfer->fill(STREAM_CHUNK_SIZE);
        }
        if (buffer.size() - _handed_out >= STREAM_CHUNK_SIZE) {
            chunk.assign(buffer, _handed_out, STREAM_CHUNK_SIZE);
            _handed_out += STREAM_CHUNK_SIZE;
            return true;
        }
        // A short rest is the last chunk only when the body ended well; after a failure it
        // is dropped so that every chunk handed out but the last stays full.
        if (const auto failure = _transfer->failure()) std::rethrow_exception(failure);
        if (buffer.empty()) {
            close();
            return false;
        }
        chunk = std::move(buffer);
        buffer.clear();
        return true;
    }

    std::string read_all() override {
        if (!_transfer) return {};
        _transfer->await_end();
        std::string rest = std::move(_transfer->body());
        rest.erase(0, _handed_out);
        close();
        return rest;
    }

    void close() override { _transfer.reset(); }

private:
    std::unique_ptr<Transfer> _transfer;
    ResponseHead _head;
    std::size_t _handed_out = 0;  // bytes at the front of the body already handed out
};

Response fetch_whole(Method method, const std::string& url, const Headers& headers,
                     const FormFields* form, const Timeouts& timeouts, const Limits& limits = {}) {
    Transfer transfer(method, url, headers, form, timeouts, false, limits);
    transfer.await_end();
    return Response(transfer.head(), std::move(transfer.body()));
}

std::unique_ptr<StreamedResponse> fetch_streamed(Method method, const std::string& url,
                                                 const Headers& headers, const FormFields* form,
                                                 const Timeouts& timeouts) {
    // A streamed body is read chunk by chunk, so no size limit applies to it.
    auto transfer =
        std::make_unique<Transfer>(method, url, headers, form, timeouts, true,
                                   Limits{.max_body = std::numeric_limits<std::size_t>::max()});
    transfer->await_head();
    return std::make_unique<CurlStreamedResponse>(std::move(transfer));
}

}  // namespace

Response get(const std::string& url, const Headers& headers, const Timeouts& timeouts,
             const Limits& limits) {
    return fetch_whole(Method::GET, url, headers, nullptr, timeouts, limits);
}

Response post_form(const std::string& url, const Headers& headers, const FormFields& form,
                   const Timeouts& timeouts, const Limits& limits) {
    return fetch_whole(Method::POST, url, headers, &form, timeouts, limits);
}

std::unique_ptr<StreamedResponse> get_streamed(const std::string& url, const Headers& headers,
                                               const Timeouts& timeouts) {
    return fetch_streamed(Method::GET, url, headers, nullptr, timeouts);
}

std::unique_ptr<StreamedResponse> post_form_streamed(const std::string& url, const Headers& headers,
                                                     const FormFields& form,
                                                     const Timeouts& timeouts) {
    return fetch_streamed(Method::POST, url, headers, &form, timeouts);
}

}  // namespace platform::http
