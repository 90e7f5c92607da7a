#pragma once
// A fake ElectroLogIXS unit: the root page with the two login inputs, the login and confirmation
// forms (the hash checked with OpenSSL's HMAC-MD5, independently of the client's own code), the
// diagnostics pages and the five log files, and the fault modes a real unit can show.
//
// Pages (paths as the fake records them):
//   GET  /                        root page with <input id="locationID" value=LOCATION_ID> and
//                                 <input id="tempSessionID"> holding a fresh random id each time
//   POST /login.cgi               login form. Accepted when the fields are query_name=logon,
//                                 username, an empty password, locationID, tempSessionID (one
//                                 handed out by the root page) and hash, in this order, the hash
//                                 is right and the Cookie is "SessionID=<tempSessionID>".
//                                 Refresh: REFRESH_ACCEPTED, or REFRESH_CONFIRM when confirmation
//                                 is required; REFRESH_REJECTED for anything else
//   POST /confirmLogin.cgi        confirmation form (query_name=confirmLogon, login=Continue)
//                                 with the cookie of a login waiting for it: REFRESH_ACCEPTED;
//                                 REFRESH_REJECTED otherwise
//   GET  /diagnostics_<url>.html  the diagnostics page of a log kind (any query, any cookie)
//   GET  /<log_name>              the log file of a kind, with the cookie of an accepted login;
//                                 403 and a short HTML page without one
//
// Program, configuration and status pages (with the cookie of an accepted login; 403 without;
// "page" counts from 0):
//   GET  /general_vital_program.html       elements with ids VCRC.value and VCKS.value
//   GET  /general_non-vital_program.html   elements with ids NVCRC2.value and NVCKS.value
//   GET  /configuration_vital_comm.html    the linked locations as td.paramtitle cells
//   GET  /status_all_statuses_realtime.html?page=n   a td.paramdetail_simple cell "Page n+1/N"
//                                 and a table.statustable of status rows (td.statusname, then
//                                 td.status_true or td.status_false)
//   GET  /configuration_vtimers.html?page=n, /configuration_nvtimers.html?page=n   timer
//                                 configuration pages: td.paramdetail id="timer.K.name" and
//                                 select name="timer.minute.K", "timer.second.K", "timer.tenth.K";
//                                 a page past the last holds no timer
//   GET  /status_vital_timer_statuses_realtime.html?page=n,
//        /status_non_vital_timer_statuses_realtime.html?page=n   a table.statustable of timer
//                                 rows (two td.statusname cells, the second the timer's name, and
//                                 a td.timervalue with the remaining time)
// A new fake serves sample_live_pages(); every part can be replaced.
//
// Every setting may be changed at any time, also while the fake serves. The silent unit
// (set_silent) and a refused connection (closed_port) come from FakeServer. Use start() for an
// ephemeral port or start_on(port) for a fixed one.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_server.h"

namespace test_support {

// HMAC-MD5 of `data` under `key` (both taken as bytes), as 32 upper-case hex digits (OpenSSL).
std::string openssl_hex_hmac_md5(std::string_view key, std::string_view data);
// One byte per character of a UTF-8 text: the low 8 bits of each code point.
std::string low_bytes(std::string_view utf8);
// The "hash" field a unit expects for these UTF-8 texts, computed with OpenSSL.
std::string expected_login_hash(std::string_view temp_session_id, std::string_view location_id,
                                std::string_view password);

class FakeIxsUnit : public FakeServer {
public:
    static constexpr std::string_view DEFAULT_USERNAME = "ixs-test-user";
    static constexpr std::string_view DEFAULT_PASSWORD = "ixs-test-password";
    static constexpr std::string_view LOCATION_ID = "0471-2093";
    static constexpr std::string_view REFRESH_ACCEPTED = "0;URL=/general_information.html";
    static constexpr std::string_view REFRESH_CONFIRM = "0;URL=/confirmLogon.html";
    static constexpr std::string_view REFRESH_REJECTED = "0;URL=/login_failed.html";
    // What a page asked for without the cookie of an accepted login shows (status 403).
    static constexpr std::string_view FORBIDDEN_PAGE =
        "<html><body><h1>403 Forbidden</h1>Please log in.</body></html>\n";

    // One log kind as the unit serves it.
    struct LogKind {
        std::string log_name;
        std::string log_kind;
        std::string descriptor;
        std::string url;
    };
    // The five kinds: data, crossing system event, train record, train data, ring status.
    static const std::vector<LogKind>& log_kinds();

    // The identification values of the two program pages.
    struct ProgramIds {
        std::string vcrc;
        std::string vcks;
        std::string nvcrc2;
        std::string nvcks;
    };
    // One row of a live status page.
    struct StatusRow {
        std::string name;
        bool state = false;
    };
    // One timer of a configuration page, as the texts of its selected options; no tenths
    // selection when `tenths` is none.
    struct TimerSetting {
        std::string name;
        std::string minutes;
        std::string seconds;
        std::optional<std::string> tenths;
    };
    // One row of a timer status page.
    struct TimerStatusRow {
        std::string name;
        std::string remaining;  // as the unit shows it, "00:03.7"
    };
    enum class Program { VITAL, NON_VITAL };
    // Everything the program, configuration and status pages show.
    struct LivePages {
        ProgramIds ids;
        std::vector<std::string> linked_locations;
        std::vector<std::vector<StatusRow>> status_pages;
        std::vector<std::vector<TimerSetting>> vital_timer_pages;
        std::vector<std::vector<TimerSetting>> non_vital_timer_pages;
        std::vector<std::vector<TimerStatusRow>> vital_timer_statuses;
        std::vector<std::vector<TimerStatusRow>> non_vital_timer_statuses;
    };
    // The faults these pages can show.
    struct LiveFaults {
        std::optional<std::string> missing_id =
            std::nullopt;            // that element is left out of its program page
        bool missing_table = false;  // status and timer status pages without table.statustable
        // The page count cell's content (markup) instead of "Page n+1/N".
        std::optional<std::string> page_count_markup = std::nullopt;
        bool bare_selected = false;           // options marked by a bare `selected` attribute
        bool repeat_last_timer_page = false;  // a page past the last repeats the last one
        bool endless_vital_timers = false;    // every vital page past the last adds a timer
    };
    // Two status pages, two vital timer pages and one non-vital, some timers running.
    static LivePages sample_live_pages();

    // How the log files are answered (a request without a session still gets 403).
    enum class LogMode {
        NORMAL,        // 200 and the whole log
        ERROR_STATUS,  // 500 with the log as its body
        WRONG_LOG,     // 200 and WRONG_LOG_BODY, which holds no kind's descriptor
        STALLED,       // the first fault_offset bytes, then no byte more; all of it announced
        CUT_OFF,       // the first fault_offset bytes, then the connection closes
        SLOW,          // the whole log in pieces with a pause between them (set_trickle)
    };
    static constexpr std::string_view WRONG_LOG_BODY =
        "ElectroLogIXS Event Summary\r\nNo entries recorded.\r\n";

    // A unit that accepts these credentials; serve it with start() or start_on(port).
    explicit FakeIxsUnit(std::string username = std::string(DEFAULT_USERNAME),
                         std::string password = std::string(DEFAULT_PASSWORD));
    // Stops serving before the unit's own state goes.
    ~FakeIxsUnit() override;

    // The root page with the two inputs.
    static std::string root_page(std::string_view location_id, std::string_view temp_session_id);
    // A root page without the two inputs.
    static std::string unexpected_root_page();
    // The log a fake serves for `log_name` unless told otherwise: the kind's descriptor in its
    // first line, then about 33 KB (five chunks) of recorder entries ("03-07-24 14:05:59 Non-Vital
    // Recorder Entry", dates and hours rising), CR LF line ends and a byte beyond ASCII (0xB0).
    static std::string sample_log(const std::string& log_name);

    // When on, an accepted login form is answered with REFRESH_CONFIRM and the login completes
    // with the confirmation form.
    void set_require_confirmation(bool required);
    // Serves `html` as the root page instead of the normal one; nothing goes back to normal.
    void set_root_page(std::optional<std::string> html);
    // Serves the normal root page, with its fresh temporary session id, as `edit` changes it
    // (an empty function: unchanged). A page set with set_root_page goes before it.
    void set_root_page_edit(std::function<std::string(std::string)> edit);
    // Answers both forms with this Refresh value instead of the one the check gives (whether
    // the session is accepted still follows the check); nothing goes back to normal.
    void set_refresh_override(std::optional<std::string> value);
    // Answers both forms without any Refresh header.
    void set_omit_refresh(bool omit);

    // Replaces the log served as `log_name`.
    void set_log(const std::string& log_name, std::string bytes);
    // Serves as `log_name` a log of exactly `size` bytes (the kind's first line, then recorder
    // entries over and over) made up as it is sent, so that the fake holds none of it in memory.
    // Only LogMode NORMAL and ERROR_STATUS apply to it.
    void set_generated_log(const std::string& log_name, std::size_t size);
    // The log served as `log_name` (a generated one is made up here in full).
    std::string log(const std::string& log_name) const;
    void set_log_mode(LogMode mode);
    // Bytes that STALLED and CUT_OFF send before they stop; default 2 * 8192 + 100.
    void set_fault_offset(std::size_t bytes);
    // Piece size and pause of SLOW; default 1024 bytes every 20 ms.
    void set_trickle(std::size_t piece, std::chrono::milliseconds pause);

    void set_live_pages(LivePages pages);
    void set_live_faults(LiveFaults faults);
    // Serves `html` for this exact target (path and query, "/x.html?page=0&") instead of the
    // page it would show; nothing goes back to normal.
    void set_page(const std::string& target, std::string html);

    // The session id of the latest accepted login; empty before any.
    std::string session_id() const;
    // Whether `session_id` belongs to an accepted login.
    bool has_session(const std::string& session_id) const;
    // The temporary session id the root page handed out last; empty before any.
    std::string last_temp_session_id() const;
    // Why the latest login or confirmation form was rejected; empty when it was accepted.
    std::string last_rejection() const;

private:
    struct GeneratedLog {
        std::string head;
        std::string period;
        std::size_t size;
    };

    void install_routes();
    void install_live_routes();
    // Call with _settings held.
    bool has_login(const httplib::Request& req) const;
    // The page for a live route, or nothing for 403. Call with _settings held.
    std::optional<std::string> live_page(const httplib::Request& req) const;
    // Call with _settings held.
    std::string check_login(const httplib::Request& req) const;
    std::optional<std::string> session_cookie(const httplib::Request& req) const;
    void answer_form(httplib::Response& res, std::string_view refresh);
    void serve_log(const LogKind& kind, const httplib::Request& req, httplib::Response& res);
    static GeneratedLog make_generated(const LogKind& kind, std::size_t size);
    static std::string materialize(const GeneratedLog& generated);

    mutable std::mutex _settings;
    std::string _username;
    std::string _password;
    bool _require_confirmation = false;
    std::optional<std::string> _root_page;
    std::function<std::string(std::string)> _root_page_edit;
    std::optional<std::string> _refresh_override;
    bool _omit_refresh = false;
    std::map<std::string, std::string> _logs;
    std::map<std::string, GeneratedLog> _generated;
    LogMode _log_mode = LogMode::NORMAL;
    std::size_t _fault_offset = 2 * 8192 + 100;
    std::size_t _trickle_piece = 1024;
    std::chrono::milliseconds _trickle_pause{20};
    std::set<std::string> _issued;
    std::set<std::string> _awaiting_confirmation;
    std::set<std::string> _sessions;
    std::string _session_id;
    std::string _last_temp_session_id;
    std::string _last_rejection;
    LivePages _live;
    LiveFaults _faults;
    std::map<std::string, std::string> _pages;
};

}  // namespace test_support
