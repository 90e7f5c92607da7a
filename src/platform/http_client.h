#pragma once
// A small HTTP client over libcurl: one fresh connection per request, no cookie store, no proxy,
// no retry. Every failure kind that the device clients tell apart is its own exception type.
// Every call that waits on the network also throws platform::Interrupted once the user
// interrupts.

#include <chrono>
#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::http {

// Header name/value pairs, sent in this order.
using Headers = std::vector<std::pair<std::string, std::string>>;
// Form fields, encoded as application/x-www-form-urlencoded in this order.
using FormFields = std::vector<std::pair<std::string, std::string>>;

// Size of every chunk a streamed body is handed out in (the last one may be shorter).
inline constexpr std::size_t STREAM_CHUNK_SIZE = 8192;

struct Timeouts {
    std::chrono::milliseconds connect{2000};  // to establish the connection
    std::chrono::milliseconds idle{2000};     // for each wait for data once connected
    // For the whole request, from the call until the answer has arrived (a streamed body: until
    // it has been read), however steadily data keeps coming; none when empty.
    std::optional<std::chrono::milliseconds> total = std::nullopt;
};

// The most a page (a whole answer read at once) may hold after its content coding is undone:
// whatever a unit sends, a page cannot exhaust memory.
inline constexpr std::size_t PAGE_LIMIT = 4 * 1024 * 1024;

// What a whole-body request accepts beyond its time-outs.
struct Limits {
    // On: redirects within the request's own origin (scheme, host and port) are followed, and
    // one to any other origin throws RedirectRefused. Off: a redirect answer is the answer, and
    // no request goes to the address it names.
    bool follow_redirects = true;
    // The most body bytes, counted after the content coding is undone; more throws BodyTooLarge.
    std::size_t max_body = PAGE_LIMIT;
};

// Root of the HTTP layer's failures. Belongs to no device client's exception family.
class HttpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// The connection could not be made: refused, unreachable, name not resolved.
class ConnectError : public HttpError {
    using HttpError::HttpError;
};
// No connection within the connect time-out.
class ConnectTimeout : public HttpError {
    using HttpError::HttpError;
};
// The peer closed or reset the connection before the answer's status line and headers arrived.
class ConnectionClosed : public HttpError {
    using HttpError::HttpError;
};
// Connected and sent, but no answer head within the idle time-out.
class ReadTimeout : public HttpError {
    using HttpError::HttpError;
};
// The idle time-out ran out while the body of the answer was arriving.
class BodyTimeout : public HttpError {
    using HttpError::HttpError;
};
// The whole request outlasted Timeouts::total.
class TotalTimeout : public HttpError {
    using HttpError::HttpError;
};
// The body broke off: connection lost mid-body, shorter than announced, bad chunked framing.
class BrokenBody : public HttpError {
    using HttpError::HttpError;
};
// The body's content coding (gzip, deflate, br, zstd) could not be undone.
class ContentDecodingError : public HttpError {
    using HttpError::HttpError;
};
// The address cannot be used (bad scheme, port that is not a number, ...).
class InvalidUrl : public HttpError {
    using HttpError::HttpError;
};
// More redirects than the client follows.
class TooManyRedirects : public HttpError {
    using HttpError::HttpError;
};
// The body is longer than the caller's limit ("answer larger than ...").
class BodyTooLarge : public HttpError {
    using HttpError::HttpError;
};
// A redirect to another origin than the request's own: never followed, so that no form, cookie
// or credential reaches another server.
class RedirectRefused : public HttpError {
    using HttpError::HttpError;
};
// A header that the caller required is not in the answer.
class MissingHeader : public HttpError {
    using HttpError::HttpError;
};

// Status and headers of an answer.
class ResponseHead {
public:
    ResponseHead() = default;
    ResponseHead(long status, Headers headers, std::string final_url);

    // The final answer's status code.
    long status() const { return _status; }
    // The header's value, looked up without regard to case; repeats joined with ", ". Header
    // bytes are read as ISO-8859-1 and held as UTF-8.
    std::optional<std::string> header(std::string_view name) const;
    // Like header(), but a missing header throws MissingHeader.
    std::string header_at(std::string_view name) const;
    // Every header of the final answer, in arrival order.
    const Headers& headers() const { return _headers; }
    // The address of the final answer after redirects.
    const std::string& url() const { return _final_url; }
    // The charset named by Content-Type, lower case, or empty when none is named.
    std::string charset() const;

private:
    long _status = 0;
    Headers _headers;
    std::string _final_url;
};

// A whole answer: head and body.
class Response : public ResponseHead {
public:
    Response(ResponseHead head, std::string body);
    // The body's bytes, content coding undone.
    const std::string& content() const { return _body; }
    // The body decoded to UTF-8 by the charset the answer names (ISO-8859-1 when none).
    std::string text() const;

private:
    std::string _body;
};

// An answer whose body is read on demand. The connection stays open until the object is
// destroyed or close() is called.
class StreamedResponse {
public:
    virtual ~StreamedResponse() = default;
    virtual const ResponseHead& head() const = 0;
    // Reads the next chunk of exactly STREAM_CHUNK_SIZE bytes (the last may be shorter) into
    // `chunk`; returns false once the body has ended. Throws BrokenBody, BodyTimeout,
    // TotalTimeout or ContentDecodingError when the body cannot be read on (full chunks that
    // arrived before the failure are handed out first; a shorter rest is not).
    virtual bool next_chunk(std::string& chunk) = 0;
    // Reads the rest of the body at once.
    virtual std::string read_all() = 0;
    // Ends the transfer; further reads return false.
    virtual void close() = 0;
};

// The parts of an address that decide where a request goes, as libcurl reads them.
struct UrlParts {
    std::string scheme;  // lower case
    std::string host;    // an IPv6 address in brackets ("[::1]"), IPv4 in dotted form
};

// The scheme and host of `url` as the requests of this layer would read them, or nothing when
// the address cannot be used.
std::optional<UrlParts> url_parts(const std::string& url);

// The origin of `reference` read against `base` (a relative reference takes the base's):
// "scheme://host:port" with the scheme's default port written out, or nothing when it cannot be
// read.
std::optional<std::string> origin_of(const std::string& reference, const std::string& base);

// Decodes `bytes` from `charset` to UTF-8; an empty or unknown charset reads as ISO-8859-1, and
// undecodable bytes become U+FFFD.
std::string decode_text(std::string_view bytes, std::string_view charset);

// One GET of `url`; the whole answer has arrived when it returns.
Response get(const std::string& url, const Headers& headers, const Timeouts& timeouts = {},
             const Limits& limits = {});
// One POST of `form` to `url`; the whole answer has arrived when it returns.
Response post_form(const std::string& url, const Headers& headers, const FormFields& form,
                   const Timeouts& timeouts = {}, const Limits& limits = {});
// A GET whose body stays on the connection; returns once the answer's head has arrived. Its
// body has no size limit: it is read chunk by chunk. Redirects are followed as by get().
std::unique_ptr<StreamedResponse> get_streamed(const std::string& url, const Headers& headers,
                                               const Timeouts& timeouts = {});
// A form POST whose body stays on the connection; returns once the answer's head has arrived.
std::unique_ptr<StreamedResponse> post_form_streamed(const std::string& url, const Headers& headers,
                                                     const FormFields& form,
                                                     const Timeouts& timeouts = {});

}  // namespace platform::http
