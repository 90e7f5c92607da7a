/*
 * Drives one recorder's web pages over HTTP. attempt_login() fetches the start page and looks for
 * the recorder banner, posts the password, and keeps the token cut from the Set-Cookie header in
 * _cookie_token. download_log() refuses to run while that token is empty; otherwise it reads the
 * day list from the query page, posts the report form for the lowest through the highest day with
 * the token in the Cookie header, and streams the answer into a file. Every request goes through
 * reaching_unit, which turns connection-level failures into DisconnectError, and every page is
 * parsed through _soup_from_page_text.
 */
#include "microaideweb/microaideweb.h"

#include <re2/re2.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <limits>
#include <type_traits>

#include "platform/literal.h"
#include "platform/log_file_writer.h"

namespace microaideweb {
namespace http = platform::http;
namespace html = platform::html;
namespace fs = std::filesystem;

namespace {

// These paths are appended to _url(), which already ends in "/"; the login pages sit under
// "public/", and the query and report pages sit at the root.
const char* const START_PAGE = "public/index.html";
const char* const LOGIN_PAGE = "public/postlogin.html";
const char* const QUERY_PAGE = "query.html";
const char* const REPORT_PAGE = "postqu.html";

// Both limits are TIMEOUT seconds, so with TIMEOUT 2 a connect may take up to 2 s, and so may each
// wait for data.
http::Timeouts client_timeouts() {
    const auto limit = std::chrono::seconds(MicroAideInterface::TIMEOUT);
    return http::Timeouts{limit, limit};
}

// Keeps the payload's order and writes each integer in decimal: {"thh", 23LL} becomes ("thh",
// "23") and {"fday", -1LL} becomes ("fday", "-1").
http::FormFields form_fields(const MicroAideInterface::Payload& payload) {
    http::FormFields fields;
    fields.reserve(payload.size());
    for (const auto& [name, value] : payload) {
        if (const auto* number = std::get_if<long long>(&value))
            fields.emplace_back(name, std::to_string(*number));
        else
            fields.emplace_back(name, std::get<std::string>(value));
    }
    return fields;
}

// Runs one request and turns the failures that mean "the unit could not be reached" into
// DisconnectError with the HTTP error as its cause. A body time-out counts only where the body
// is read inside the request; a streamed body is read later, outside this conversion.
template <typename Request>
auto reaching_unit(const std::string& failure_text, bool body_read_here, Request&& request) {
    try {
        return request();
    } catch (const http::ConnectError&) {
        // std::throw_with_nested keeps the caught HTTP error inside the DisconnectError, so a
        // caller can reach it with std::rethrow_if_nested; exceptions of other types propagate as
        // they are.
        std::throw_with_nested(DisconnectError(failure_text));
    } catch (const http::ConnectTimeout&) {
        std::throw_with_nested(DisconnectError(failure_text));
    } catch (const http::ConnectionClosed&) {
        std::throw_with_nested(DisconnectError(failure_text));
    } catch (const http::BodyTimeout&) {
        // A streamed call returns after the head, so there the BodyTimeout is rethrown as the HTTP
        // layer's own exception instead of being wrapped.
        if (!body_read_here) throw;
        std::throw_with_nested(DisconnectError(failure_text));
    }
}

// The header value with the characters after each "token=" up to the next ";" (or the end)
// left out, so that an error text never shows a session token.
std::string without_tokens(std::string_view value) {
    static constexpr std::string_view KEY = "token=";
    std::string out;
    std::size_t pos = 0;
    for (;;) {
        // Trace for "a=1; token=xyz; p=2": "token=" is found at 5, "a=1; token=" is kept, pos
        // jumps to the ";" at 14, and "; p=2" is appended, giving "a=1; token=; p=2". If no ";"
        // follows a token, everything from the token to the end is dropped.
        const auto at = value.find(KEY, pos);
        if (at == std::string_view::npos) {
            out.append(value.substr(pos));
            return out;
        }
        out.append(value.substr(pos, at + KEY.size() - pos));
        pos = value.find(';', at + KEY.size());
        if (pos == std::string_view::npos) return out;
    }
}

// A decimal integer, optionally signed, with white space around it allowed.
long long parse_day_value(const std::string& text) {
    static constexpr std::string_view SPACE = " \t\n\r\f\v";
    std::string_view digits = text;
    const auto first = digits.find_first_not_of(SPACE);
    digits = first == std::string_view::npos ? std::string_view{} : digits.substr(first);
    // On an empty view find_last_not_of gives npos, and npos + 1 wraps to 0, which leaves an empty
    // view that fails the digit check below.
    digits = digits.substr(0, digits.find_last_not_of(SPACE) + 1);
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // from_chars would take a second sign ("+-5"); only digits may follow the one sign.
    const bool all_digits =
        !digits.empty() &&
        std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    unsigned long long magnitude = 0;
    if (all_digits) {
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
        // from_chars reports result_out_of_range for magnitudes above the unsigned range; that
        // case falls through to the throw.
        if (ec == std::errc{} && end == digits.data() + digits.size()) {
            constexpr auto MAX =
                static_cast<unsigned long long>(std::numeric_limits<long long>::max());
            if (!negative && magnitude <= MAX) return static_cast<long long>(magnitude);
            // MAX + 1 admits the lowest long long: "-9223372036854775808" gives magnitude 2^63,
            // and 0 - magnitude, wrapping in unsigned arithmetic, converts back to that minimum.
            if (negative && magnitude <= MAX + 1) return static_cast<long long>(0 - magnitude);
        }
    }
    throw std::invalid_argument("invalid day value in the selection list: " +
                                platform::literal::text_literal(text));
}

}  // namespace

MicroAideInterface::MicroAideInterface(std::string ip, std::string password)
    : _ip(std::move(ip)), _password(std::move(password)) {}

std::string MicroAideInterface::_url() const {
    return "http://" + _ip + "/";
}

// Before a login _cookie_token is empty, so the Cookie header then reads just "token=".
MicroAideInterface::Headers MicroAideInterface::_minimum_header() const {
    return {
        {"Connection", "keep-alive"},
        {"Cookie", "token=" + _cookie_token},
        {"Host", _ip},
        {"Origin", _url()},
    };
}

namespace {

// Resolves a HeaderChoice: true gives the client's current session headers, false gives an empty
// set, and a Headers value is used exactly as given.
MicroAideInterface::Headers chosen_headers(const MicroAideInterface& client,
                                           const MicroAideInterface::HeaderChoice& choice) {
    if (const auto* flag = std::get_if<bool>(&choice))
        return *flag ? client._minimum_header() : MicroAideInterface::Headers{};
    return std::get<MicroAideInterface::Headers>(choice);
}

}  // namespace

http::Response MicroAideInterface::_get_page(const std::string& page_url,
                                             const HeaderChoice& use_headers) const {
    const auto headers = chosen_headers(*this, use_headers);
    // true here because http::get reads the whole body, so a body time-out also becomes
    // DisconnectError.
    return reaching_unit("Unable to fetch " + page_url, true,
                         [&] { return http::get(page_url, headers, client_timeouts()); });
}

http::Response MicroAideInterface::_post_page(const std::string& page_url, const Payload& payload,
                                              const HeaderChoice& use_headers) const {
    const auto headers = chosen_headers(*this, use_headers);
    const auto form = form_fields(payload);
    return reaching_unit("Unable to post " + page_url, true, [&] {
        return http::post_form(page_url, headers, form, client_timeouts());
    });
}

std::unique_ptr<http::StreamedResponse> MicroAideInterface::_post_page_streamed(
    const std::string& page_url, const Payload& payload, const HeaderChoice& use_headers) const {
    const auto headers = chosen_headers(*this, use_headers);
    const auto form = form_fields(payload);
    return reaching_unit("Unable to post " + page_url, false, [&] {
        return http::post_form_streamed(page_url, headers, form, client_timeouts());
    });
}

html::Document MicroAideInterface::_soup_from_page_text(std::string_view page_text,
                                                        const std::string& page_url) {
    // Only html::LookupError is wrapped, with the full page text in the message; any other parser
    // exception passes through unconverted.
    try {
        return html::Document::parse(page_text);
    } catch (const html::LookupError&) {
        std::throw_with_nested(WebpageFormatError("Page URL:\n" + page_url + "\nWeb Page:\n" +
                                                  std::string(page_text)));
    }
}

bool MicroAideInterface::_is_correct_device() const {
    // RE2, not std::regex: a unit's page is outside input, and a backtracking matcher can
    // exhaust the stack on one long text node.
    static const RE2 BANNER("MICRO-AIDE (.*) Event Recorder");
    // false: no session exists yet, so the start page is fetched without the client's headers.
    const auto page = _get_page(_url() + START_PAGE, false);
    const auto text = page.text();
    const auto soup = _soup_from_page_text(text, _url());
    // The banner may appear anywhere inside any single text node; the method returns true or
    // throws, never false.
    for (const auto& node : soup.text_nodes())
        if (RE2::PartialMatch(node, BANNER)) return true;
    throw WebpageFormatError(
        "The webpage was not of the expected format. Could not find Micro-Aide "
        "identifier.\nWeb Page text:\n" +
        text + "\n");
}

void MicroAideInterface::attempt_login() {
    // Its result is not needed: a unit that is unreachable or not a recorder throws here, and the
    // password is never sent.
    _is_correct_device();
    const auto answer = _post_page(_url() + LOGIN_PAGE,
                                   Payload{{"password", _password}, {"Submit", "Log In"}}, false);
    // Checked first, so a full unit gives ConcurrentLoginsError rather than the password error
    // below.
    if (answer.text().find("User limit exceeded") != std::string::npos)
        throw ConcurrentLoginsError("User limit exceeded on login");

    // A missing header raises platform::http::MissingHeader, which stays outside the client's
    // exception family.
    const auto cookie = answer.header_at("Set-Cookie");
    if (cookie.find("token") == std::string::npos)
        throw UsernamePasswordError("Login failed. Incorrect password?");

    // Latin-1 mode: "." takes any byte but a line feed, so a token is captured whatever bytes
    // it holds.
    static const RE2 TOKEN("token=(.*);", [] {
        RE2::Options options;
        options.set_encoding(RE2::Options::EncodingLatin1);
        return options;
    }());
    std::string token;
    if (!RE2::PartialMatch(cookie, TOKEN, &token))
        throw WebpageFormatError("\"Set-Cookie\" response not as expected: cookie_resp=" +
                                 platform::literal::text_literal(without_tokens(cookie)));
    // Assigned only after every check has passed, so a failed attempt keeps any earlier token.
    _cookie_token = std::move(token);
}

bool MicroAideInterface::download_log(const fs::path& save_path,
                                      MicroAideDetailOptions detail_level) {
    // An empty token shows that attempt_login() has not succeeded on this object.
    if (_cookie_token.empty())
        throw OrderOfOperationsError(
            "Cookie token not set. Login has not been succesfully completed.");

    const auto options = _gather_log_date_options();
    // minmax_element on an empty list would return end(), which must not be dereferenced.
    if (options.empty())
        throw std::invalid_argument("the unit offers no day in its \"fday\" selection list");
    // Only values are compared, so page order does not matter: options valued 3, 1 and 7 give fday
    // 1 and tday 7.
    const auto [lowest, highest] = std::minmax_element(
        options.begin(), options.end(),
        [](const DayOption& a, const DayOption& b) { return a.value < b.value; });

    // Streamed so that the report's body is never held whole in memory; the default HeaderChoice
    // true sends the session headers with the token.
    const auto answer = _post_page_streamed(
        _url() + REPORT_PAGE, _data_log_post_payload(lowest->value, highest->value, detail_level));
    const auto status = answer->head().status();
    // A non-200 answer becomes DisconnectError with no nested cause, and its body is left unread.
    if (status != 200)
        throw DisconnectError(
            "Data Log POST request did not receive response 200. dl_post_resp=<Response [" +
            std::to_string(status) + "]>");

    const auto disposition = answer->head().header("Content-Disposition");
    // A missing or empty Content-Disposition means there is no attachment: the method returns
    // false, and no file is created or replaced.
    if (!disposition || disposition->empty()) return false;

    // The body goes to disk as it arrives; a transfer that breaks off leaves the file untouched.
    platform::LogFileWriter writer(save_path);
    // An exception from next_chunk or write leaves the loop before commit(); the HTTP layer's
    // error passes unconverted.
    for (std::string chunk; answer->next_chunk(chunk);) writer.write(chunk);
    writer.commit();
    return true;
}

MicroAideInterface::Payload MicroAideInterface::_data_log_post_payload(
    long long from_day, long long to_day, MicroAideDetailOptions detail_opt) {
    // The window runs from 00:00:00 on from_day to 23:59:59 on to_day; "details" carries the
    // enum's number, so ANALOG is sent as 3.
    return {
        {"fday", from_day},
        {"tday", to_day},
        {"fhh", 0LL},
        {"fmm", 0LL},
        {"fss", 0LL},
        {"thh", 23LL},
        {"tmm", 59LL},
        {"tss", 59LL},
        {"details", static_cast<long long>(
                        static_cast<std::underlying_type_t<MicroAideDetailOptions>>(detail_opt))},
        {"order", 0LL},
        {"type", 0LL},
        {"inputs", std::string()},
        {"Submit", std::string("Save Report")},
    };
}

std::vector<MicroAideInterface::DayOption> MicroAideInterface::_gather_log_date_options() const {
    const auto page = _get_page(_url() + QUERY_PAGE, HeaderChoice{_minimum_header()});
    const auto soup = _soup_from_page_text(page.text(), _url());
    return _options_from_select(soup, "fday");
}

std::vector<MicroAideInterface::DayOption> MicroAideInterface::_options_from_select(
    const html::Document& soup, std::string_view select_name) {
    // Finds the first "select" with that name; only its "option" elements become entries.
    const auto select =
        soup.find("select", {html::AttributeCondition{"name", std::string(select_name)}});
    if (!select) throw WebpageFormatError("Expected Tag. select_box=None");
    std::vector<DayOption> options;
    for (const auto& option : select->find_all("option"))
        options.push_back({parse_day_value(option.attribute_at("value")), option.text()});
    return options;
}

}  // namespace microaideweb
