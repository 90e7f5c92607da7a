#pragma once
// The client for one ElectroLogIXS unit: session and login over the unit's built-in web pages,
// log download, and the Qt signal that reports every step.

#include <QObject>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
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
    static constexpr std::chrono::seconds _TIMEOUT{2};
    // Date (group 1) and hour (group 2) of a recorder entry in a downloaded log.
    static constexpr std::string_view _DT_PATTERN =
        "([0-9-]{8}) ([0-9]{2})[0-9:]{6} (?:Non-)?Vital Recorder Entry";

    // `use_headers` of _get_page: true for the minimum header set, false for none of the
    // client's own, or a header list sent unchanged in its order.
    using UseHeaders = std::variant<bool, platform::http::Headers>;

    // Stores the unit's address ("a.b.c.d" or "a.b.c.d:port", used unchanged) and credentials.
    // No network traffic.
    IXSInterface(std::string ip, std::string username, std::string password);

    // Logs in to the unit; sends {LOGIN_SUCCESS: true} on success, throws otherwise.
    void attempt_login();
    // Downloads the log of kind `log_page_info` into `save_path`; true when saved, false when
    // cancel_dl stopped it.
    bool download_log(const IXSLogPageInfo& log_page_info, const std::filesystem::path& save_path);
    // Asks the running download to stop at its next chunk. Safe from any thread.
    void cancel_dl();
    // Ends status polling: clears the polling flag and waits for the armed timer's thread.
    // Called on that timer's own thread it throws platform::TimerJoinError.
    void stop_polling_status();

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

private:
    platform::http::Timeouts _timeouts() const;
};

}  // namespace logixsweb
