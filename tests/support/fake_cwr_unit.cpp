/*
 * Serves a fake CWR recorder through FakeServer routes: a start page, a login that hands out
 * random session tokens, a query page built from the day values, and a report post that checks a
 * 13-field form before sending the data log in the chosen fault mode. Every route and setter takes
 * the _settings mutex, which guards all settings, the session set and the latest token; the
 * private helpers expect it already held. A successful login adds its token to _sessions, and the
 * query and report routes admit a request only when its "token" cookie is in that set, except that
 * a replaced query page skips the check.
 */
#include "support/fake_cwr_unit.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <random>
#include <utility>

namespace test_support {
namespace {

const char* const HTML = "text/html";

// Compared by position in check_report_form, so both the names and their order matter.
const std::array<std::string_view, 13> REPORT_FIELDS = {
    "fday", "tday",    "fhh",   "fmm",  "fss",    "thh",   "tmm",
    "tss",  "details", "order", "type", "inputs", "Submit"};

// Each handler thread keeps its own generator, seeded once, so no locking is needed; "%016llx"
// zero-pads to 16 hex digits, which with the terminator fills the 17 chars, e.g. 0xab becomes
// "00000000000000ab".
std::string random_token() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(generator()));
    return text;
}

// The value of the "token" cookie in a Cookie header, or nothing.
std::optional<std::string> token_cookie(const std::string& cookie_header) {
    // Splits on ';', drops leading spaces and returns the first part that starts with "token=":
    // "lang=en; token=abc" yields "abc"; an empty header gives one empty part and then nothing.
    std::size_t pos = 0;
    while (pos <= cookie_header.size()) {
        auto end = cookie_header.find(';', pos);
        auto part = cookie_header.substr(pos, end == std::string::npos ? end : end - pos);
        part.erase(0, part.find_first_not_of(' '));
        if (part.starts_with("token=")) return part.substr(6);
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return std::nullopt;
}

// The whole text must be read: "12x" stops after 2 of 3 chars and is refused, and empty or
// out-of-range text throws and is refused too.
std::optional<long long> as_integer(const std::string& text) {
    try {
        std::size_t used = 0;
        auto value = std::stoll(text, &used);
        if (used == text.size()) return value;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::string day_select(std::string_view name, const std::vector<std::string>& values) {
    std::string html = "<select name=\"" + std::string(name) + "\">\n";
    for (const auto& value : values)
        html += "  <option value=\"" + value + "\">Day " + value + "</option>\n";
    return html + "</select>\n";
}

}  // namespace

FakeCwrUnit::FakeCwrUnit(std::string password)
    : _password(std::move(password)),
      _start_page(start_page()),
      _day_values{"0", "1", "2", "3", "4", "5", "6"},
      _data_log(sample_data_log()) {
    install_routes();
}

// Stopping here, not in FakeServer's destructor, matters because base destructors run only after
// these members are gone, while handlers may still be using them.
FakeCwrUnit::~FakeCwrUnit() {
    stop();
}

std::string FakeCwrUnit::start_page(std::string_view banner) {
    return "<html><head><title>CWR Event Recorder</title></head>\n<body>\n"
           "<table><tr><td><b>" +
           std::string(banner) +
           "</b></td></tr>\n<tr><td>Firmware 4.12</td></tr></table>\n"
           "<form method=\"post\" action=\"/public/postlogin.html\">\n"
           "<input type=\"password\" name=\"password\">\n"
           "<input type=\"submit\" name=\"Submit\" value=\"Log In\">\n"
           "</form>\n</body></html>\n";
}

std::string FakeCwrUnit::sample_data_log() {
    // "C" is a separate literal because a hex escape would otherwise take the hex digit C as part
    // of the byte.
    std::string log =
        "MICRO-AIDE CWR-24E Event Recorder - Data Log\r\n"
        "Location: FAKE UNIT  Temp 21\xb0"
        "C\r\n"
        "Date       Time     Input            State\r\n";
    // Fields cycle with i: i=0 gives "12/01/2024 00:00:00 IN01 XING GATE  ON \r\n", i=1 gives
    // "12/02/2024 01:01:07 IN02 ... OFF"; each line is 41 bytes, well under the 64-byte buffer.
    for (int i = 0; i < 400; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "12/%02d/2024 %02d:%02d:%02d IN%02d XING GATE  %s\r\n",
                      1 + i % 7, i % 24, i % 60, (i * 7) % 60, 1 + i % 24, i % 2 ? "OFF" : "ON ");
        log += line;
    }
    return log + "End of report\r\n";
}

void FakeCwrUnit::set_start_page(std::string html) {
    std::lock_guard lock(_settings);
    _start_page = std::move(html);
}

void FakeCwrUnit::set_login_mode(LoginMode mode) {
    std::lock_guard lock(_settings);
    _login_mode = mode;
}

void FakeCwrUnit::set_login_cookies(std::vector<std::string> values) {
    std::lock_guard lock(_settings);
    _login_cookies = std::move(values);
}

void FakeCwrUnit::clear_login_cookies() {
    std::lock_guard lock(_settings);
    _login_cookies.reset();
}

void FakeCwrUnit::set_day_values(std::vector<std::string> values) {
    std::lock_guard lock(_settings);
    _day_values = std::move(values);
    // Dropping a replaced query page brings back the generated page and with it the check that the
    // report names the smallest and largest of these values.
    _query_page.reset();
}

void FakeCwrUnit::set_query_page(std::string html) {
    std::lock_guard lock(_settings);
    _query_page = std::move(html);
}

void FakeCwrUnit::set_report_mode(ReportMode mode) {
    std::lock_guard lock(_settings);
    _report_mode = mode;
}

void FakeCwrUnit::set_data_log(std::string bytes) {
    std::lock_guard lock(_settings);
    _data_log = std::move(bytes);
}

void FakeCwrUnit::set_page_status(int status) {
    std::lock_guard lock(_settings);
    _page_status = status;
}

void FakeCwrUnit::set_lower_case_headers(bool lower) {
    std::lock_guard lock(_settings);
    _lower_case_headers = lower;
}

std::string FakeCwrUnit::token() const {
    std::lock_guard lock(_settings);
    return _token;
}

std::optional<RecordedRequest> FakeCwrUnit::last_report() const {
    auto reports = requests_to("/postqu.html");
    if (reports.empty()) return std::nullopt;
    return reports.back();
}

// Call with _settings held.
bool FakeCwrUnit::valid_session(const httplib::Request& req) const {
    // No Cookie header or no token part makes the optional empty, so the session is refused.
    auto token = token_cookie(req.get_header_value("Cookie"));
    return token && _sessions.count(*token) > 0;
}

// The header name as this unit spells it. Call with _settings held.
std::string FakeCwrUnit::header_name(const std::string& name) const {
    if (!_lower_case_headers) return name;
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// Call with _settings held.
std::string FakeCwrUnit::query_page() const {
    if (_query_page) return *_query_page;
    return "<html><head><title>Report Query</title></head>\n<body>\n"
           "<form method=\"post\" action=\"/postqu.html\">\n" +
           day_select("fday", _day_values) + day_select("tday", _day_values) +
           "<input type=\"text\" name=\"inputs\">\n"
           "<input type=\"submit\" name=\"Submit\" value=\"Save Report\">\n"
           "</form>\n</body></html>\n";
}

// The reason the report form is not what the unit takes, or empty. Call with _settings held.
std::string FakeCwrUnit::check_report_form(const httplib::Request& req) const {
    // Checks run in order: field count, names by position, the ten fixed values, details from 0 to
    // 4, integer days, then the day range.
    const auto form = parse_form(req.body);
    if (form.size() != REPORT_FIELDS.size()) return "expected 13 fields";
    for (std::size_t i = 0; i < form.size(); ++i)
        if (form[i].first != REPORT_FIELDS[i])
            return "field " + std::to_string(i + 1) + " is not " + std::string(REPORT_FIELDS[i]);
    const std::vector<std::pair<std::string, std::string>> fixed = {
        {"fhh", "0"},  {"fmm", "0"},   {"fss", "0"},  {"thh", "23"},  {"tmm", "59"},
        {"tss", "59"}, {"order", "0"}, {"type", "0"}, {"inputs", ""}, {"Submit", "Save Report"}};
    for (const auto& [name, value] : fixed) {
        // Every fixed name was already matched against REPORT_FIELDS above, so this search always
        // finds its field.
        auto sent = std::find_if(form.begin(), form.end(),
                                 [&name = name](auto& f) { return f.first == name; });
        if (sent->second != value) return name + " is not '" + value + "'";
    }
    // Positions 8, 0 and 1 are details, fday and tday in REPORT_FIELDS order.
    auto details = as_integer(form[8].second);
    if (!details || *details < 0 || *details > 4) return "details out of range";
    auto from = as_integer(form[0].second);
    auto to = as_integer(form[1].second);
    if (!from || !to) return "day fields are not integers";
    // With the default days "0" to "6" the form must send fday=0 and tday=6; fday=1 fails here.
    // Day values that are not integers are left out of the smallest and largest.
    if (!_query_page && !_day_values.empty()) {
        std::vector<long long> days;
        for (const auto& v : _day_values)
            if (auto d = as_integer(v)) days.push_back(*d);
        if (!days.empty() && (*from != *std::min_element(days.begin(), days.end()) ||
                              *to != *std::max_element(days.begin(), days.end())))
            return "the days are not the whole offered range";
    }
    return {};
}

void FakeCwrUnit::install_routes() {
    on_get(R"(/public/index\.html)", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(_settings);
        // The status changes, the page content does not.
        res.status = _page_status;
        res.set_content(_start_page, HTML);
    });

    on_post(
        R"(/public/postlogin\.html)", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(_settings);
            const auto form = parse_form(req.body);
            // Anything but exactly the two fields, password first, is refused before the password
            // is looked at.
            if (form.size() != 2 || form[0].first != "password" ||
                form[1] != std::pair<std::string, std::string>("Submit", "Log In")) {
                res.status = 400;
                res.set_content("expected the fields password and Submit=Log In, in this order",
                                "text/plain");
                return;
            }
            const bool right = form[0].second == _password;
            std::vector<std::string> cookies;
            std::string page;
            // Checked before the password, so even the right one gets the limit page, and its
            // token is never added to _sessions.
            if (_login_mode == LoginMode::USER_LIMIT) {
                cookies = {"token=" + random_token() + "; path=/"};
                page = "<html><body><p>User limit exceeded. Try again later.</p></body></html>\n";
            } else if (right) {
                auto token = random_token();
                _sessions.insert(token);
                _token = token;
                cookies = {"token=" + token + "; path=/"};
                if (_login_mode == LoginMode::TWO_COOKIES) cookies.push_back("lang=en; path=/");
                page =
                    "<html><head><meta http-equiv=\"refresh\" content=\"0;URL=/query.html\"></head>"
                    "<body>Logged in</body></html>\n";
            } else {
                cookies = {"login=failed; path=/"};
                page = "<html><body><p>Invalid password</p></body></html>\n";
            }
            // The override replaces only the cookies sent; a right password above has still
            // registered its random token and set _token.
            if (_login_cookies) cookies = *_login_cookies;
            for (const auto& cookie : cookies) res.set_header(header_name("Set-Cookie"), cookie);
            res.set_content(page, HTML);
        });

    on_get(R"(/query\.html)", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(_settings);
        // A replaced query page is served with no session check.
        if (!_query_page && !valid_session(req)) {
            res.status = 403;
            res.set_content("<html><body>Please log in</body></html>\n", HTML);
            return;
        }
        res.status = _page_status;
        res.set_content(query_page(), HTML);
    });

    on_post(R"(/postqu\.html)", [this](const httplib::Request& req, httplib::Response& res) {
        // A unique_lock, so it can be released before the body is written.
        std::unique_lock lock(_settings);
        // The mode is read once under the lock, so a change made while this answer is sent does
        // not mix two modes.
        const auto mode = _report_mode;
        // Answered before the session check, so even a request with no login gets 500.
        if (mode == ReportMode::ERROR_500) {
            res.status = 500;
            res.set_content("<html><body>Internal error</body></html>\n", HTML);
            return;
        }
        if (!valid_session(req)) {
            res.status = 403;
            res.set_content("<html><body>Please log in</body></html>\n", HTML);
            return;
        }
        if (auto problem = check_report_form(req); !problem.empty()) {
            res.status = 400;
            res.set_content(problem, "text/plain");
            return;
        }
        // The log and the header name are taken while locked; after unlocking, the body is written
        // without blocking other routes or setters, which matters for a stalled body.
        auto data = _data_log;
        const auto disposition = header_name("Content-Disposition");
        lock.unlock();
        const std::string type = "application/octet-stream";
        if (mode == ReportMode::EMPTY_DISPOSITION)
            res.set_header(disposition, "");
        else if (mode != ReportMode::NO_ATTACHMENT)
            res.set_header(disposition, "attachment; filename=\"datalog.txt\"");
        // Both fault modes send the first half, rounded down: a 1001-byte log sends 500 bytes.
        if (mode == ReportMode::STALLED_BODY)
            stall_after(res, data, data.size() / 2, type);
        else if (mode == ReportMode::CUT_OFF_BODY)
            cut_off_after(res, data, data.size() / 2, type);
        else
            res.set_content(data, type);
    });
}

}  // namespace test_support
