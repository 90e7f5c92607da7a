#pragma once
// The client for one ElectroLogIXS unit: session and login over the unit's built-in web pages,
// log download, program information, timer settings, live status polling, and the Qt signal and
// slot through which a host follows and drives it.

#include <QObject>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "logixsweb/types.h"
#include "platform/html_document.h"
#include "platform/http_client.h"
#include "platform/one_shot_timer.h"

namespace logixsweb {

namespace detail {

// A value that several threads read and replace as a whole: a reader holds a snapshot that a
// later store never changes, and never sees half of one value and half of another. The mutex is
// held only to copy or swap the pointer; std::atomic<std::shared_ptr> would do without it, but
// libstdc++ 12 releases its internal lock after a load with relaxed order, a data race that
// ThreadSanitizer reports.
template <class T>
class SharedValue {
public:
    explicit SharedValue(T value = T{}) : _value(std::make_shared<const T>(std::move(value))) {}
    // A snapshot of the current value.
    std::shared_ptr<const T> snapshot() const {
        std::lock_guard lock(_mutex);
        return _value;
    }
    // A copy of the current value.
    T load() const { return *snapshot(); }
    // Replaces the value as a whole.
    void store(T value) {
        std::shared_ptr<const T> replacement = std::make_shared<const T>(std::move(value));
        std::lock_guard lock(_mutex);
        _value.swap(replacement);
    }

private:
    mutable std::mutex _mutex;
    std::shared_ptr<const T> _value;
};

}  // namespace detail

class IXSInterface : public QObject {
    Q_OBJECT

public:
    // Seconds between the end of one status scrape and the start of the next.
    static constexpr std::chrono::seconds _refresh_rate{1};
    // Time-out of every request, for connecting and for each wait for data.
    static constexpr std::chrono::seconds TIMEOUT{2};
    // Date (group 1) and hour (group 2) of a recorder entry in a downloaded log.
    static constexpr std::string_view DT_PATTERN =
        "([0-9-]{8}) ([0-9]{2})[0-9:]{6} (?:Non-)?Vital Recorder Entry";

    // `use_headers` of _get_page: true for the minimum header set, false for none of the
    // client's own, or a header list sent unchanged in its order.
    using UseHeaders = std::variant<bool, platform::http::Headers>;

    // Stores the unit's address ("a.b.c.d" or "a.b.c.d:port", used unchanged) and credentials.
    // No network traffic.
    IXSInterface(std::string ip, std::string username, std::string password);
    // Stops polling and waits for every timer the client armed, so that no timer thread
    // outlives the object it scrapes for; a receiver that restarts polling meanwhile gets no new
    // timer. Called by a receiver on one of those timers' threads, it waits for every other
    // timer; that thread touches nothing of the client afterwards. What remains the host's to
    // avoid: deleting the client while another thread of the host's is inside one of its
    // methods, or from a receiver on the caller's own thread during receive_signal.
    ~IXSInterface() override;
    IXSInterface(const IXSInterface&) = delete;
    IXSInterface& operator=(const IXSInterface&) = delete;

    // Logs in to the unit; sends {LOGIN_SUCCESS: true} on success, throws otherwise.
    void attempt_login();
    // Downloads the log of kind `log_page_info` into `save_path`; true when saved, false when
    // cancel_dl stopped it.
    bool download_log(const IXSLogPageInfo& log_page_info, const std::filesystem::path& save_path);
    // Asks the running download to stop at its next chunk. Safe from any thread.
    void cancel_dl();
    // Ends status polling: clears the polling flag and returns once no timer of this client is
    // armed or running; a pending timer still runs its one last scrape first. Called on a timer
    // thread of this client it throws platform::TimerJoinError.
    void stop_polling_status();

    // The vital and non-vital CRCs and checksums as one text; also sent as CRC_CHK_COMBO.
    std::string get_crc_chk_combo();
    // Clears the polling flag and scrapes every status once on the caller's thread.
    StatusMap get_status_once();
    // Stops polling, sets the polling flag again and logs in anew; starts no scrape.
    void retry_connection();

public slots:
    // Runs the requested actions in member order, removing each entry from the sender's map
    // before its action; the first error ends the run and is sent as ERROR_SIGNAL.
    void receive_signal(const logixsweb::IXSRequestHandle& act_reqs);

public:
    // -- Internal operations, public so that the client's tests can reach them. --

    // Sends `message` on ixs_sig; every message of the client leaves through here.
    void _emit_sig(const IXSMessage& message);
    // "http://" + address + "/".
    std::string _url() const;
    // Cookie, Host, Connection and Origin, built from the current session id.
    platform::http::Headers _minimum_header() const;
    // One GET of `page_url`; a failed connection becomes DisconnectError "Unable to fetch ...".
    platform::http::Response _get_page(const std::string& page_url,
                                       const UseHeaders& use_headers = true) const;
    // One form POST to `page_url` with the minimum header set; a failed connection becomes
    // DisconnectError "Unable to post to ...".
    platform::http::Response _post_page(const std::string& page_url,
                                        const platform::http::FormFields& payload) const;
    // Parses a page; the parser's internal lookup failure becomes WebpageFormatError.
    static platform::html::Document _soup_from_page_text(const std::string& page_text,
                                                         const std::string& page_url);
    // (locationID, tempSessionID) read from the unit's root page, fetched without a cookie.
    std::pair<std::string, std::string> _login_info_from_equip() const;
    // Streams the log file to disk; it takes the name `save_path` once all of it has arrived.
    bool _collect_log(const std::filesystem::path& save_path, const IXSLogPageInfo& log_page_info);

    // The whole texts of the first elements with ids `crc_id` and `chk_id` on `page_url`, joined.
    std::string _id_values_from_url(const std::string& page_url, const std::string& crc_id,
                                    const std::string& chk_id) const;
    // Sends the linked-locations cells as LINKED_LOCS_TABLE and notes that they were read.
    void _get_links_table();
    // Reads the number of live status pages and sets _status_urls.
    void _get_status_page_urls();
    // Status pages, timer settings, the links table once per client, then PROG_INFO_COMPLETE.
    void _collect_program_info();

    // Walks the timer configuration pages; sets _timer_settings and _timer_urls and sends
    // TIMER_SETTINGS.
    void _get_timers_info();
    // Timer name -> set milliseconds of one parsed configuration page.
    static TimerSettings _timer_names_vals_from_soup(const platform::html::Document& soup);

    // One full scrape: sends CURRENT_STATUSES and STATUS_UPDATE_DURATION, and arms the next
    // timer while the polling flag is set and the client is not being deleted.
    StatusMap _scrape_full_status();
    // The timers' target: a scrape whose error, of any type, is sent as ERROR_SIGNAL instead of
    // thrown, unless a receiver has deleted the client. The user's interrupt passes.
    std::optional<StatusMap> _try_scrape_full_status();
    // Appends the rows of the page's status table to `table_rows`.
    void _add_rows_from_pages(const std::string& page_url,
                              std::vector<platform::html::Element>& table_rows) const;
    // The status map of `rows`; times only for the names configured in `timer_settings`.
    static StatusMap _bs_from_html_rows(const std::vector<platform::html::Element>& rows,
                                        const std::optional<TimerSettings>& timer_settings);
    // The running timers of the timer status rows: (name, remaining milliseconds > 0).
    static std::set<std::pair<std::string, std::int64_t>> _tmr_message_from_html_rows(
        const std::vector<platform::html::Element>& rows);
    // Marks the running configured timers of `curr_status` with their elapsed time.
    static void _set_timer_messages(StatusMap& curr_status,
                                    const std::set<std::pair<std::string, std::int64_t>>& tmr_msgs,
                                    const std::optional<TimerSettings>& timer_settings);

signals:
    // Carries every message of the client.
    void ixs_sig(const logixsweb::IXSMessage& message);

public:
    // -- Internal state, public so that the client's tests can reach it. Fields that more than
    // one thread uses are atomic or replaced as a whole. --
    const std::string _ip;
    const std::string _username;
    const std::string _password;
    detail::SharedValue<std::string> _cookie_sid;
    detail::SharedValue<std::optional<TimerSettings>> _timer_settings{std::nullopt};
    detail::SharedValue<std::shared_ptr<platform::OneShotTimer>> _polling_timer;
    detail::SharedValue<std::vector<std::string>> _status_urls;
    detail::SharedValue<std::vector<std::string>> _timer_urls;
    std::atomic<bool> _dl_cancelled{true};
    bool _got_links_table = false;
    std::atomic<bool> _keep_polling{false};
    // Every timer armed and not yet waited for; the flag test and the start of a timer happen
    // under this lock, so that a stop sees every timer that a scrape arms.
    std::mutex _armed_mutex;
    std::vector<std::shared_ptr<platform::OneShotTimer>> _armed_timers;

private:
    platform::http::Timeouts _timeouts() const;
    // Arms the next timer if the polling flag is set and the client is not being deleted; drops
    // the handles of finished timers.
    void _arm_next_timer();
    // stop_polling_status; on a timer thread of this client it either refuses, or (for the
    // destructor) waits for every timer but that thread's own.
    void _stop_polling(bool refuse_on_own_thread);

    // Cleared by the destructor once no other thread can use the client. A scrape holds a copy
    // and reads it after every call that reaches a receiver, which may have deleted the client
    // on the scrape's own thread: then no member may be touched.
    const std::shared_ptr<std::atomic<bool>> _exists = std::make_shared<std::atomic<bool>>(true);
    // Set by the destructor before it waits for the timers, under _armed_mutex: from then on no
    // timer is armed, so that the wait covers every timer there is.
    bool _closing = false;
};

}  // namespace logixsweb
