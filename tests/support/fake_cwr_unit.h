#pragma once
// A fake MicroAide CWR event recorder: the four pages the client uses, a password login with a
// "token" session cookie, and the fault modes a real unit can show.
//
// Pages (paths as the fake records them):
//   GET  /public/index.html      start page; by default the banner in one text node
//   POST /public/postlogin.html  login form (password, then Submit=Log In); the right password
//                                gets Set-Cookie "token=<random>; path=/", a wrong one a cookie
//                                without "token"; 400 (reason in the body) for another form
//   GET  /query.html             report query page with the day lists "fday" and "tday"
//                                (403 without a valid token)
//   POST /postqu.html            report form: with a valid token and the expected 13 fields in
//                                their order, 200 with Content-Disposition and the data log;
//                                403 for a bad token, 400 (reason in the body) for a bad form
//
// Every setting may be changed at any time, also while the fake serves. The silent unit
// (set_silent) and a refused connection (closed_port) come from FakeServer.

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_server.h"

namespace test_support {

class FakeCwrUnit : public FakeServer {
public:
    static constexpr std::string_view DEFAULT_PASSWORD = "cwr-test-password";
    static constexpr std::string_view BANNER = "MICRO-AIDE CWR-24E Event Recorder";

    enum class LoginMode {
        NORMAL,       // token cookie for the right password, a cookie without "token" otherwise
        USER_LIMIT,   // a "User limit exceeded" page, which still sets a token cookie
        TWO_COOKIES,  // the right password gets two Set-Cookie headers, the token in the first
    };

    enum class ReportMode {
        ATTACHMENT,     // 200, Content-Disposition, the whole data log
        ERROR_500,      // status 500
        NO_ATTACHMENT,  // 200 and the data log, but no Content-Disposition
        STALLED_BODY,   // 200, Content-Disposition, half the data log, then no byte more
        CUT_OFF_BODY,   // 200, Content-Disposition, half the data log, then the connection closes
        EMPTY_DISPOSITION,  // 200, a Content-Disposition header with an empty value, the data log
    };

    // A unit whose web password is `password`; serve it with start() or start_on(port).
    explicit FakeCwrUnit(std::string password = std::string(DEFAULT_PASSWORD));
    // Stops serving before the unit's own state goes.
    ~FakeCwrUnit() override;

    // A start page that holds `banner` as one text node among others.
    static std::string start_page(std::string_view banner = BANNER);
    // The data log the fake sends unless told otherwise: about 16 KB of event lines, CR LF line
    // ends and a byte beyond ASCII (0xB0), so that a byte-for-byte comparison means something.
    static std::string sample_data_log();

    // Replaces the whole start page.
    void set_start_page(std::string html);
    void set_login_mode(LoginMode mode);
    // Answers every login with exactly these Set-Cookie header values (none at all for an empty
    // list), whatever the password; the token they carry is not registered as a session.
    void set_login_cookies(std::vector<std::string> values);
    // Goes back to the cookies of the login mode.
    void clear_login_cookies();
    // The values of the day options, written as given ("07" stays "07"); labels are made up.
    // Default: "0" to "6". The report form must then name their smallest and largest value.
    void set_day_values(std::vector<std::string> values);
    // Replaces the whole query page (given to every request, token or not); the report's day
    // fields are then only checked to be integers.
    void set_query_page(std::string html);
    void set_report_mode(ReportMode mode);
    void set_data_log(std::string bytes);
    // Answers the start page and the query page with this status (200 by default), their
    // content unchanged; a query without a valid session still gets 403.
    void set_page_status(int status);
    // Sends the "set-cookie" and "content-disposition" header names in lower case.
    void set_lower_case_headers(bool lower);

    // The token of the latest successful login; empty before any.
    std::string token() const;
    // The latest request to the report page, with its form fields in wire order.
    std::optional<RecordedRequest> last_report() const;

private:
    void install_routes();
    bool valid_session(const httplib::Request& req) const;
    std::string query_page() const;
    std::string check_report_form(const httplib::Request& req) const;
    std::string header_name(const std::string& name) const;

    mutable std::mutex _settings;
    std::string _password;
    std::string _start_page;
    LoginMode _login_mode = LoginMode::NORMAL;
    std::optional<std::vector<std::string>> _login_cookies;
    std::vector<std::string> _day_values;
    std::optional<std::string> _query_page;
    ReportMode _report_mode = ReportMode::ATTACHMENT;
    int _page_status = 200;
    bool _lower_case_headers = false;
    std::string _data_log;
    std::string _token;
    std::set<std::string> _sessions;
};

}  // namespace test_support
