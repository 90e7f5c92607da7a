/*
 * Plays an ElectroLogIXS unit's login handshake and log downloads on FakeServer routes, with every
 * setting and all session state guarded by the one mutex _settings. A GET of / issues a random
 * temporary session id and records it in _issued. POST /login.cgi checks the six-field form, the
 * cookie and a nested HMAC-MD5 hash, then either puts the id into _sessions or parks it in
 * _awaiting_confirmation until /confirmLogin.cgi moves it over. Log files need a cookie found in
 * _sessions and come from _logs or are streamed from a GeneratedLog in the current LogMode.
 * Handlers copy what they need and release the lock before slow responses.
 */
#include "support/fake_ixs_unit.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <random>
#include <stdexcept>
#include <utility>

namespace test_support {
namespace {

const char* const HTML = "text/html";
const char* const LOG_TYPE = "text/plain";

// Required names and order of the login body; check_login compares position by position, so extra,
// missing or reordered fields are refused.
const std::array<std::string_view, 6> LOGIN_FIELDS = {"query_name", "username",      "password",
                                                      "locationID", "tempSessionID", "hash"};

std::string random_session_id() {
    // Each thread has its own generator, seeded once; a 64-bit value printed as 16 zero-padded
    // upper-case hex digits exactly fills the 17-byte buffer with its terminator.
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    char text[17];
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(generator()));
    return text;
}

// A recorder entry line for entry number `i`: dates and hours rise with `i`.
std::string entry_line(std::size_t i) {
    char line[96];
    // Worked example, i = 25: month 1, day 2, 01:55:25, "Non-" because 25 % 3 is not 0, IN02, and
    // OFF because 25 is odd.
    std::snprintf(line, sizeof line,
                  "%02zu-%02zu-24 %02zu:%02zu:%02zu %sVital Recorder Entry IN%02zu %s\r\n",
                  1 + (i / 96) % 12, 1 + (i / 24) % 28, i % 24, (i * 7) % 60, (i * 13) % 60,
                  i % 3 == 0 ? "" : "Non-", 1 + i % 24, i % 2 ? "OFF" : "ON");
    return line;
}

std::string log_head(const FakeIxsUnit::LogKind& kind) {
    // The literal is split after the hex escape because C is a hex digit and would otherwise be
    // read into the same escape.
    return "ElectroLogIXS " + kind.descriptor + "\r\nLocation: FAKE UNIT  Cabinet 23\xb0" + "C\r\n";
}

const FakeIxsUnit::LogKind* kind_by_name(const std::string& log_name) {
    // A linear search of the static table; the returned pointer stays valid for the life of the
    // program, and is null when no name matches.
    for (const auto& kind : FakeIxsUnit::log_kinds())
        if (kind.log_name == log_name) return &kind;
    return nullptr;
}

const FakeIxsUnit::LogKind* kind_by_url(const std::string& url) {
    for (const auto& kind : FakeIxsUnit::log_kinds())
        if (kind.url == url) return &kind;
    return nullptr;
}

// Throws invalid_argument, so the setters and sample_log refuse an unknown name before changing
// any state.
const FakeIxsUnit::LogKind& known_kind(const std::string& log_name) {
    const auto* kind = kind_by_name(log_name);
    if (!kind) throw std::invalid_argument("fake IXS unit: no log named " + log_name);
    return *kind;
}

}  // namespace

// HMAC writes the digest and its length; each byte becomes two upper-case hex digits, high nibble
// first, so the 16 bytes of MD5 give 32 digits.
std::string openssl_hex_hmac_md5(std::string_view key, std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_md5(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest, &length);
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += HEX[digest[i] >> 4];
        hex += HEX[digest[i] & 0xF];
    }
    return hex;
}

std::string low_bytes(std::string_view utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The lead byte fixes the sequence length: 0xF0 and above four bytes, 0xE0 three, 0xC0
        // two, anything else, stray continuation bytes included, one. For "é" (C3 A9): 0xC3 & 0x1F
        // = 3, (3 << 6) | 0x29 = 0xE9, one output byte. A sequence cut short at the end of the
        // text uses only the bytes present.
        std::size_t extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        unsigned code_point = extra == 0 ? lead : lead & (0x3Fu >> extra);
        for (std::size_t k = 1; k <= extra && i + k < utf8.size(); ++k)
            code_point = (code_point << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
        out += static_cast<char>(code_point & 0xFFu);
        i += extra + 1;
    }
    return out;
}

std::string expected_login_hash(std::string_view temp_session_id, std::string_view location_id,
                                std::string_view password) {
    // The inner HMAC is keyed by the location id over the password; its 32-digit hex text is then
    // the data of the outer HMAC, keyed by the temporary session id.
    const std::string inner = openssl_hex_hmac_md5(low_bytes(location_id), low_bytes(password));
    return openssl_hex_hmac_md5(low_bytes(temp_session_id), inner);
}

const std::vector<FakeIxsUnit::LogKind>& FakeIxsUnit::log_kinds() {
    // Built once on first use; fields are log_name, log_kind, descriptor and url, the url being
    // the part of a diagnostics path between "diagnostics_" and ".html".
    static const std::vector<LogKind> kinds = {
        {"IXS_Data.log", "reclog", "Data Log", "data_log"},
        {"IXS_Crossing_System_Event.log", "xingevent", "Crossing System Event Log",
         "xing_event_log"},
        {"IXS_Train_Record.log", "trnrec", "Train Record Log", "train_record_log"},
        {"IXS_Train_Data.log", "trndata", "Train Data Log", "train_data_log"},
        {"IXS_Ring_Status.log", "rngstat", "Ring Status Log", "ring_status_log"},
    };
    return kinds;
}

FakeIxsUnit::FakeIxsUnit(std::string username, std::string password)
    : _username(std::move(username)), _password(std::move(password)) {
    // Logs and live pages are filled before the routes are installed, so no handler sees empty
    // state; serving begins only with start() or start_on.
    for (const auto& kind : log_kinds()) _logs[kind.log_name] = sample_log(kind.log_name);
    _live = sample_live_pages();
    install_routes();
    install_live_routes();
}

FakeIxsUnit::~FakeIxsUnit() {
    // Stopping first keeps handlers from touching members while they are destroyed.
    stop();
}

std::string FakeIxsUnit::root_page(std::string_view location_id, std::string_view temp_session_id) {
    // The location id and temporary id go verbatim into value attributes; the hash input stays
    // empty.
    return "<html><head><title>ElectroLogIXS Login</title></head>\n<body>\n"
           "<form name=\"logon\" method=\"post\" action=\"/login.cgi\">\n"
           "<input type=\"text\" name=\"username\" id=\"username\">\n"
           "<input type=\"password\" name=\"password\" id=\"password\">\n"
           "<input type=\"hidden\" name=\"locationID\" id=\"locationID\" value=\"" +
           std::string(location_id) +
           "\">\n"
           "<input type=\"hidden\" name=\"tempSessionID\" id=\"tempSessionID\" value=\"" +
           std::string(temp_session_id) +
           "\">\n"
           "<input type=\"hidden\" name=\"hash\" id=\"hash\" value=\"\">\n"
           "<input type=\"submit\" value=\"Log On\">\n</form>\n</body></html>\n";
}

std::string FakeIxsUnit::unexpected_root_page() {
    return "<html><head><title>ElectroLogIXS</title></head>\n"
           "<body><h1>Maintenance</h1><p>The unit is starting up.</p></body></html>\n";
}

std::string FakeIxsUnit::sample_log(const std::string& log_name) {
    const auto& kind = known_kind(log_name);
    std::string log = log_head(kind);
    // Entry numbers step by 5 from the length of the kind's url, so the kinds' logs differ: url
    // "data_log" gives entries 8, 13, 18 and so on.
    for (std::size_t i = 0; i < 600; ++i) log += entry_line(i * 5 + kind.url.size());
    return log + "End of " + kind.descriptor + "\r\n";
}

void FakeIxsUnit::set_require_confirmation(bool required) {
    std::lock_guard lock(_settings);
    _require_confirmation = required;
}

void FakeIxsUnit::set_root_page(std::optional<std::string> html) {
    std::lock_guard lock(_settings);
    _root_page = std::move(html);
}

void FakeIxsUnit::set_root_page_edit(std::function<std::string(std::string)> edit) {
    std::lock_guard lock(_settings);
    _root_page_edit = std::move(edit);
}

void FakeIxsUnit::set_refresh_override(std::optional<std::string> value) {
    std::lock_guard lock(_settings);
    _refresh_override = std::move(value);
}

void FakeIxsUnit::set_omit_refresh(bool omit) {
    std::lock_guard lock(_settings);
    _omit_refresh = omit;
}

void FakeIxsUnit::set_log(const std::string& log_name, std::string bytes) {
    known_kind(log_name);
    std::lock_guard lock(_settings);
    // Dropped because log() and serve_log look in _generated before _logs.
    _generated.erase(log_name);
    _logs[log_name] = std::move(bytes);
}

void FakeIxsUnit::set_generated_log(const std::string& log_name, std::size_t size) {
    // The 2000-line period is built before the lock is taken, so requests being served are not
    // held up meanwhile.
    auto generated = make_generated(known_kind(log_name), size);
    std::lock_guard lock(_settings);
    _logs.erase(log_name);
    _generated[log_name] = std::move(generated);
}

std::string FakeIxsUnit::log(const std::string& log_name) const {
    std::lock_guard lock(_settings);
    if (auto g = _generated.find(log_name); g != _generated.end()) return materialize(g->second);
    // at() throws std::out_of_range for a name with no stored log.
    return _logs.at(log_name);
}

void FakeIxsUnit::set_log_mode(LogMode mode) {
    std::lock_guard lock(_settings);
    _log_mode = mode;
}

void FakeIxsUnit::set_fault_offset(std::size_t bytes) {
    std::lock_guard lock(_settings);
    _fault_offset = bytes;
}

void FakeIxsUnit::set_trickle(std::size_t piece, std::chrono::milliseconds pause) {
    std::lock_guard lock(_settings);
    _trickle_piece = piece;
    _trickle_pause = pause;
}

std::string FakeIxsUnit::session_id() const {
    std::lock_guard lock(_settings);
    return _session_id;
}

bool FakeIxsUnit::has_session(const std::string& session_id) const {
    std::lock_guard lock(_settings);
    return _sessions.count(session_id) > 0;
}

std::string FakeIxsUnit::last_temp_session_id() const {
    std::lock_guard lock(_settings);
    return _last_temp_session_id;
}

std::string FakeIxsUnit::last_rejection() const {
    std::lock_guard lock(_settings);
    return _last_rejection;
}

FakeIxsUnit::GeneratedLog FakeIxsUnit::make_generated(const LogKind& kind, std::size_t size) {
    GeneratedLog generated{log_head(kind), {}, size};
    // The period always starts at entry 0, whatever the kind.
    for (std::size_t i = 0; i < 2000; ++i) generated.period += entry_line(i);
    return generated;
}

// A size below the head's length cuts the head short; otherwise whole periods and then part of one
// are appended until exactly `size` bytes. With size = head + 1.5 periods the result is the head,
// one period and the first half of the next.
std::string FakeIxsUnit::materialize(const GeneratedLog& generated) {
    std::string bytes = generated.head.substr(0, generated.size);
    while (bytes.size() < generated.size)
        bytes.append(generated.period, 0,
                     std::min(generated.period.size(), generated.size - bytes.size()));
    return bytes;
}

std::optional<std::string> FakeIxsUnit::session_cookie(const httplib::Request& req) const {
    // An absent header reads as empty text, which yields nullopt; "SessionID=" with nothing after
    // it yields an empty string.
    const std::string cookies = req.get_header_value("Cookie");
    std::size_t pos = 0;
    while (pos <= cookies.size()) {
        auto end = cookies.find(';', pos);
        auto part = cookies.substr(pos, end == std::string::npos ? end : end - pos);
        // Strips the space that usually follows each ';'.
        part.erase(0, part.find_first_not_of(' '));
        if (part.starts_with("SessionID=")) return part.substr(10);
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return std::nullopt;
}

// The reason the login form is refused, or empty. Call with _settings held.
std::string FakeIxsUnit::check_login(const httplib::Request& req) const {
    // Checks run in a fixed order and only the first failure is reported. The password field must
    // arrive empty, because the password enters only through the hash. Ids are never removed from
    // _issued, so an issued temporary id can be used again.
    const auto form = parse_form(req.body);
    if (form.size() != LOGIN_FIELDS.size()) return "expected 6 fields";
    for (std::size_t i = 0; i < form.size(); ++i)
        if (form[i].first != LOGIN_FIELDS[i])
            return "field " + std::to_string(i + 1) + " is not " + std::string(LOGIN_FIELDS[i]);
    const auto& temp_session_id = form[4].second;
    if (form[0].second != "logon") return "query_name is not 'logon'";
    if (form[1].second != _username) return "unknown user name";
    if (!form[2].second.empty()) return "the password field is not empty";
    if (form[3].second != LOCATION_ID) return "wrong locationID";
    if (_issued.count(temp_session_id) == 0) return "tempSessionID was not handed out";
    // An absent cookie compares unequal to any id.
    if (session_cookie(req) != temp_session_id) return "cookie is not SessionID=tempSessionID";
    if (form[5].second != expected_login_hash(temp_session_id, LOCATION_ID, _password))
        return "wrong hash";
    return {};
}

bool FakeIxsUnit::has_login(const httplib::Request& req) const {
    // Reads _sessions, so the caller must hold _settings; ids waiting for confirmation do not
    // count.
    const auto session = session_cookie(req);
    return session && _sessions.count(*session) > 0;
}

// Call with _settings held.
void FakeIxsUnit::answer_form(httplib::Response& res, std::string_view refresh) {
    // omit_refresh beats the override; either way the status stays 200 and the body is the same
    // placeholder, so only the Refresh header tells acceptance from rejection.
    if (!_omit_refresh) res.set_header("Refresh", _refresh_override.value_or(std::string(refresh)));
    res.set_content("<html><body>One moment...</body></html>\n", HTML);
}

void FakeIxsUnit::serve_log(const LogKind& kind, const httplib::Request& req,
                            httplib::Response& res) {
    std::unique_lock lock(_settings);
    // The login check comes before every mode, so even ERROR_STATUS answers 403 without a session.
    if (!has_login(req)) {
        res.status = 403;
        res.set_content(std::string(FORBIDDEN_PAGE), HTML);
        return;
    }
    const LogMode mode = _log_mode;
    // ERROR_STATUS only sets 500 and falls through, so its body is the stored or generated log.
    if (mode == LogMode::ERROR_STATUS) res.status = 500;
    if (mode == LogMode::WRONG_LOG) {
        res.set_content(std::string(WRONG_LOG_BODY), LOG_TYPE);
        return;
    }
    // WRONG_LOG has already returned, so a generated log still yields WRONG_LOG_BODY in that mode,
    // while STALLED, CUT_OFF and SLOW are not applied to it.
    if (auto g = _generated.find(kind.log_name); g != _generated.end()) {
        // The shared copy keeps the data alive for the provider after the lock is released and
        // even if the log is replaced mid-download.
        auto generated = std::make_shared<const GeneratedLog>(g->second);
        lock.unlock();
        res.set_content_provider(
            generated->size, LOG_TYPE,
            [generated](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                // Up to 64 KiB at a time, cut from the head or the repeating period.
                std::string piece;
                // httplib calls again with a later offset until the announced size has been sent;
                // the loop first takes bytes from the head, then from the period at (offset - head
                // length) modulo its length.
                const std::size_t want = std::min<std::size_t>(length, 64 * 1024);
                while (piece.size() < want) {
                    const std::size_t at = offset + piece.size();
                    if (at < generated->head.size()) {
                        piece.append(generated->head, at,
                                     std::min(generated->head.size() - at, want - piece.size()));
                    } else {
                        const std::size_t p =
                            (at - generated->head.size()) % generated->period.size();
                        piece.append(generated->period, p,
                                     std::min(generated->period.size() - p, want - piece.size()));
                    }
                }
                return sink.write(piece.data(), piece.size());
            });
        return;
    }
    std::string data = _logs.at(kind.log_name);
    const std::size_t offset = _fault_offset;
    const std::size_t piece = _trickle_piece;
    const auto pause = _trickle_pause;
    // The log and the fault settings are copied first so that stalls and trickle pauses run
    // without the mutex, leaving setters and other requests free.
    lock.unlock();
    switch (mode) {
        case LogMode::STALLED:
            stall_after(res, std::move(data), offset, LOG_TYPE);
            break;
        case LogMode::CUT_OFF:
            cut_off_after(res, std::move(data), offset, LOG_TYPE);
            break;
        case LogMode::SLOW:
            trickle(res, std::move(data), piece, pause, LOG_TYPE);
            break;
        default:
            res.set_content(std::move(data), LOG_TYPE);
    }
}

void FakeIxsUnit::install_routes() {
    on_get("/", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(_settings);
        // A page set this way issues no temporary id, so last_temp_session_id and _issued stay as
        // they were.
        if (_root_page) {
            res.set_content(*_root_page, HTML);
            return;
        }
        const std::string temp_session_id = random_session_id();
        _issued.insert(temp_session_id);
        _last_temp_session_id = temp_session_id;
        std::string page = root_page(LOCATION_ID, temp_session_id);
        // The edit sees the page only after its id has been recorded, so an edited page still
        // holds an issued id unless the edit removes it.
        if (_root_page_edit) page = _root_page_edit(std::move(page));
        res.set_content(page, HTML);
    });

    on_post(R"(/login\.cgi)", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(_settings);
        // Stored on success too, as an empty text, so last_rejection always reflects the latest
        // form.
        _last_rejection = check_login(req);
        if (!_last_rejection.empty()) {
            answer_form(res, REFRESH_REJECTED);
            return;
        }
        // The form passed check_login, so it has six fields and the fifth is tempSessionID.
        const std::string temp_session_id = parse_form(req.body)[4].second;
        if (_require_confirmation) {
            // The id is not yet a session: logs and live pages keep answering 403 until the
            // confirmation form arrives.
            _awaiting_confirmation.insert(temp_session_id);
            answer_form(res, REFRESH_CONFIRM);
            return;
        }
        _sessions.insert(temp_session_id);
        _session_id = temp_session_id;
        answer_form(res, REFRESH_ACCEPTED);
    });

    on_post(R"(/confirmLogin\.cgi)", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(_settings);
        const auto form = parse_form(req.body);
        const HeaderList expected = {{"query_name", "confirmLogon"}, {"login", "Continue"}};
        const auto session = session_cookie(req);
        // The form must be exactly these two pairs in this order, and the cookie must name a
        // waiting login.
        if (form != expected)
            _last_rejection = "the confirmation form is not query_name=confirmLogon&login=Continue";
        else if (!session || _awaiting_confirmation.count(*session) == 0)
            _last_rejection = "no login awaits confirmation for this cookie";
        else
            _last_rejection.clear();
        if (!_last_rejection.empty()) {
            answer_form(res, REFRESH_REJECTED);
            return;
        }
        // Erased on success, so a second confirmation with the same cookie is refused.
        _awaiting_confirmation.erase(*session);
        _sessions.insert(*session);
        _session_id = *session;
        answer_form(res, REFRESH_ACCEPTED);
    });

    on_get(R"(/diagnostics_([a-z_]+)\.html)",
           [](const httplib::Request& req, httplib::Response& res) {
               const auto* kind = kind_by_url(req.matches[1]);
               if (!kind) {
                   res.status = 404;
                   res.set_content("<html><body>Not found</body></html>\n", HTML);
                   return;
               }
               res.set_content("<html><head><title>Diagnostics</title></head>\n<body>\n<h1>" +
                                   kind->descriptor + "</h1>\n<a href=\"/" + kind->log_name +
                                   "\">Download</a>\n</body></html>\n",
                               HTML);
           });

    on_get(R"(/(IXS_[A-Za-z_]+\.log))",
           [this](const httplib::Request& req, httplib::Response& res) {
               const auto* kind = kind_by_name(req.matches[1]);
               // An unknown log name gets 404 before the login check, so it answers 404 even
               // without a session.
               if (!kind) {
                   res.status = 404;
                   res.set_content("<html><body>Not found</body></html>\n", HTML);
                   return;
               }
               serve_log(*kind, req, res);
           });
}

}  // namespace test_support
