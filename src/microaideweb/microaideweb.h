#pragma once
// Provides the MicroAideInterface class: the client for one MicroAide CWR event recorder, its
// report detail levels and its exception family.
//
// The library's surface is these eight names: ConcurrentLoginsError, DisconnectError,
// MicroAideDetailOptions, MicroAideInterface, MicroAideInterfaceException,
// OrderOfOperationsError, UsernamePasswordError, WebpageFormatError.
//
// Failures that are not the client's own leave it unconverted and outside its family, so that a
// handler for MicroAideInterfaceException never catches them: the HTTP layer's read time-out,
// broken or undecodable body, bad address and redirect loop (platform::http), a missing
// "Set-Cookie" header (platform::http::MissingHeader), a parser rejection
// (platform::html::ParseError), an option without "value" (platform::html::MissingAttribute),
// file-system errors while saving, and std::invalid_argument for a day list that is empty or
// holds a value that is not a decimal integer.

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/html_document.h"
#include "platform/http_client.h"
#include "platform/whole_message.h"

namespace microaideweb {

// The detail levels a recorder can add to a data log report; the value is sent as "details".
enum class MicroAideDetailOptions { NO = 0, VIRTUAL = 1, DIGITAL = 2, ANALOG = 3, ALL = 4 };

// Base class for MicroAide Disconnect Exceptions. Never thrown itself; shares no class with the
// ElectroLogIXS client's family. A page's text in the message may hold a NUL, where what() ends:
// message() has it whole.
class MicroAideInterfaceException : public std::runtime_error, public platform::WholeMessage {
public:
    explicit MicroAideInterfaceException(const std::string& message)
        : std::runtime_error(message), platform::WholeMessage(message) {}
};

// The unit's user limit is reached, so no login can be made.
class ConcurrentLoginsError : public MicroAideInterfaceException {
public:
    using MicroAideInterfaceException::MicroAideInterfaceException;
};

// Raised when a timeout from the interface occurs: a request did not reach the unit, or the
// report request was not answered with status 200.
class DisconnectError : public MicroAideInterfaceException {
public:
    using MicroAideInterfaceException::MicroAideInterfaceException;
};

// A required prerequisite has not been fulfilled (a download before a successful login).
class OrderOfOperationsError : public MicroAideInterfaceException {
public:
    using MicroAideInterfaceException::MicroAideInterfaceException;
};

// The unit refused the password.
class UsernamePasswordError : public MicroAideInterfaceException {
public:
    using MicroAideInterfaceException::MicroAideInterfaceException;
};

// Raised when an unexpected webpage format is received. Its text may carry a whole page.
class WebpageFormatError : public MicroAideInterfaceException {
public:
    using MicroAideInterfaceException::MicroAideInterfaceException;
};

// Provides an interface to a MicroAide CWR unit.
//
// One object serves one session with one unit: construct it with the unit's address and
// password, call attempt_login(), then download_log(). It starts no thread, holds nothing open
// between calls and is used by one thread at a time. The members whose names begin with an
// underscore are internal to the client; they are public only so that tests can reach them.
class MicroAideInterface {
public:
    // Time-out of every request, in seconds: for connecting and for each wait for data.
    static constexpr int TIMEOUT = 2;

    using Headers = platform::http::Headers;
    // Which headers a request carries: true the current _minimum_header(), false none of the
    // client's own, or exactly the given set.
    using HeaderChoice = std::variant<bool, Headers>;
    // A form value as the unit's forms take it: text, or an integer sent in decimal.
    using PayloadValue = std::variant<std::string, long long>;
    // A form in wire order.
    using Payload = std::vector<std::pair<std::string, PayloadValue>>;

    // One option of a day selection list.
    struct DayOption {
        long long value;    // the option's "value", read as a decimal integer
        std::string label;  // the option's whole text, untrimmed
        bool operator==(const DayOption&) const = default;
    };

    // Stores the unit's address (IPv4, optionally ":port", used unchanged) and web password;
    // sends nothing and validates nothing.
    MicroAideInterface(std::string ip, std::string password);

    // Checks that the unit is a MicroAide event recorder, logs in with the password and keeps the
    // session token. The token changes only when this returns normally.
    void attempt_login();

    // Initiates a Data log download to the save_path provided: asks for the report over every day
    // the unit offers and saves its body at save_path, replacing a file of that name only once
    // the whole body has arrived. Returns true when it wrote the file and false when the answer
    // named no attachment (nothing written). Needs a successful login first.
    bool download_log(const std::filesystem::path& save_path,
                      MicroAideDetailOptions detail_level = MicroAideDetailOptions::NO);

    // Internal: the report form for the days from_day to to_day, whole days, in wire order.
    static Payload _data_log_post_payload(
        long long from_day, long long to_day,
        MicroAideDetailOptions detail_opt = MicroAideDetailOptions::NO);

    // Internal: the options of the query page's "fday" selection list, in page order.
    std::vector<DayOption> _gather_log_date_options() const;

    // Internal: one GET of page_url (a full URL); connection failures become DisconnectError.
    platform::http::Response _get_page(const std::string& page_url,
                                       const HeaderChoice& use_headers = true) const;

    // Internal: fetches the start page and throws WebpageFormatError unless one of its text
    // nodes holds the recorder's banner; true otherwise.
    bool _is_correct_device() const;

    // Internal: the header set of a logged-in session: Connection, Cookie, Host, Origin.
    Headers _minimum_header() const;

    // Internal: the options of the first "select" named select_name, at any depth, in document
    // order; WebpageFormatError when there is no such list.
    static std::vector<DayOption> _options_from_select(const platform::html::Document& soup,
                                                       std::string_view select_name);

    // Internal: one form POST of payload to page_url, the whole answer read before it returns;
    // connection failures become DisconnectError.
    platform::http::Response _post_page(const std::string& page_url, const Payload& payload,
                                        const HeaderChoice& use_headers = true) const;

    // Internal: the streamed form of _post_page: returns once the answer's head has arrived; a
    // failure while the body is read later is not converted.
    std::unique_ptr<platform::http::StreamedResponse> _post_page_streamed(
        const std::string& page_url, const Payload& payload,
        const HeaderChoice& use_headers = true) const;

    // Internal: parses a page leniently; page_url only names the page in the error text.
    static platform::html::Document _soup_from_page_text(std::string_view page_text,
                                                         const std::string& page_url);

    // Internal: the unit's base address, "http://" + address + "/".
    std::string _url() const;

private:
    std::string _ip;
    std::string _password;
    std::string _cookie_token;  // empty until a login succeeds
};

}  // namespace microaideweb
