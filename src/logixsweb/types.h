#pragma once
// The values the ElectroLogIXS client shares across its operations: the log kinds, the message
// and request forms of its Qt interface, and its exception family.

#include <QMetaType>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/html_document.h"
#include "platform/whole_message.h"

namespace logixsweb {

// One kind of log on the unit's web interface.
struct IXSLogPageInfo {
    std::string log_name;    // file name of the log under the unit's root
    std::string log_kind;    // "kind" query value of the log's diagnostics page
    std::string descriptor;  // must occur in the first chunk of the downloaded log
    std::string url;         // stem of the diagnostics page: "diagnostics_" + url + ".html"

    bool operator==(const IXSLogPageInfo&) const = default;
};

// The five log kinds of an ElectroLogIXS unit.
struct IXSLogOptions {
    IXSLogOptions() = delete;

    // Inline, so that any file that includes this header and builds a static of its own from
    // these records finds them initialised first.
    inline static const IXSLogPageInfo DATA_LOG{.log_name = "IXS_Data.log",
                                                .log_kind = "reclog",
                                                .descriptor = "Data Log",
                                                .url = "data_log"};
    inline static const IXSLogPageInfo XING_EVENT_LOG{.log_name = "IXS_Crossing_System_Event.log",
                                                      .log_kind = "xingevent",
                                                      .descriptor = "Crossing System Event Log",
                                                      .url = "xing_event_log"};
    inline static const IXSLogPageInfo TRAIN_RECORD_LOG{.log_name = "IXS_Train_Record.log",
                                                        .log_kind = "trnrec",
                                                        .descriptor = "Train Record Log",
                                                        .url = "train_record_log"};
    inline static const IXSLogPageInfo TRAIN_DATA_LOG{.log_name = "IXS_Train_Data.log",
                                                      .log_kind = "trndata",
                                                      .descriptor = "Train Data Log",
                                                      .url = "train_data_log"};
    inline static const IXSLogPageInfo RING_STATUS_LOG{.log_name = "IXS_Ring_Status.log",
                                                       .log_kind = "rngstat",
                                                       .descriptor = "Ring Status Log",
                                                       .url = "ring_status_log"};

    // Every (member name, record) pair, in ascending order of the member names.
    static const std::vector<std::pair<std::string, IXSLogPageInfo>>& members();
};

// One timer of a status snapshot: its clear, set and run times as the unit shows them.
struct ClearSetRunTimes {
    std::string clear_time;
    std::string set_time;
    std::string run_time;

    bool operator==(const ClearSetRunTimes&) const = default;
};

// Requests that the slot `receive_signal` acts on.
enum class IXSInterfaceReceiveSignals {
    ATTEMPT_LOGIN = 1,
    DOWNLOAD_DATA_LOG = 2,
    GET_CRC_CHK_COMBO = 3,
    POPULATE_PROG_INFO = 4,
    RETRY_CONNECTION = 5,
    START_POLLING_STATUS = 6,
};

// Messages that the client sends on its signal `ixs_sig`.
enum class IXSInterfaceSendSignals {
    CRC_CHK_COMBO = 1,
    CURRENT_STATUSES = 2,
    DOWNLOAD_FINISHED_SUCCESS = 3,
    DOWNLOAD_PROGRESS = 4,
    DOWNLOAD_STARTED = 5,
    ERROR_SIGNAL = 6,
    LOGIN_SUCCESS = 7,
    LINKED_LOCS_TABLE = 8,
    PROG_INFO_COMPLETE = 9,
    STATUS_UPDATE_DURATION = 10,
    TIMER_SETTINGS = 11,
};

// A map that keeps its keys in insertion order; storing under a key that is already there
// replaces the value and keeps the key's first position. Lookups go through an index, so that a
// unit with thousands of statuses costs no quadratic time.
template <class Key, class Value>
class InsertionOrderedMap {
public:
    using Entry = std::pair<Key, Value>;

    InsertionOrderedMap() = default;
    InsertionOrderedMap(std::initializer_list<Entry> entries) {
        for (const auto& [key, value] : entries) insert_or_assign(key, value);
    }

    // Stores `value` under `key`.
    void insert_or_assign(const Key& key, Value value) {
        if (Value* existing = find(key)) {
            *existing = std::move(value);
            return;
        }
        _index.emplace(key, _entries.size());
        _entries.emplace_back(key, std::move(value));
    }
    // The value under `key`, or null.
    Value* find(const Key& key) {
        const auto at = _index.find(key);
        return at == _index.end() ? nullptr : &_entries[at->second].second;
    }
    const Value* find(const Key& key) const {
        return const_cast<InsertionOrderedMap*>(this)->find(key);
    }
    // The value under `key`; a missing key throws std::out_of_range.
    const Value& at(const Key& key) const {
        if (const Value* value = find(key)) return *value;
        throw std::out_of_range("no such entry in the map");
    }
    bool contains(const Key& key) const { return find(key) != nullptr; }
    std::size_t size() const { return _entries.size(); }
    bool empty() const { return _entries.empty(); }
    auto begin() const { return _entries.begin(); }
    auto end() const { return _entries.end(); }

    // Equal when the same entries stand in the same order.
    bool operator==(const InsertionOrderedMap& other) const { return _entries == other._entries; }

private:
    std::vector<Entry> _entries;
    std::map<Key, std::size_t> _index;
};

// Timer name -> set value in milliseconds, in the order the timers were found. Value selections
// beyond the last name cell of a page are stored under the key that holds no name.
using TimerSettings = InsertionOrderedMap<std::optional<std::string>, std::int64_t>;
// Status name -> (state, times of a configured timer or none), in the order of the status rows.
using StatusMap =
    InsertionOrderedMap<std::string, std::pair<bool, std::optional<ClearSetRunTimes>>>;

// Payload of DOWNLOAD_PROGRESS: the chunk's index from 0 and the progress text.
using DownloadProgress = std::pair<std::size_t, std::string>;
// Payload of CURRENT_STATUSES: true and the status map.
using CurrentStatuses = std::pair<bool, StatusMap>;
// Payload of ERROR_SIGNAL: the caught error and the text of its trace.
using ErrorReport = std::pair<std::exception_ptr, std::string>;
// Payload of LINKED_LOCS_TABLE: the table cells in document order.
using LinkedLocsTable = std::vector<platform::html::Element>;

// The payload of one message entry. Which alternative goes with which member:
//   std::monostate   DOWNLOAD_STARTED
//   bool             DOWNLOAD_FINISHED_SUCCESS, LOGIN_SUCCESS, PROG_INFO_COMPLETE
//   double           STATUS_UPDATE_DURATION
//   std::string      CRC_CHK_COMBO
//   DownloadProgress DOWNLOAD_PROGRESS
//   CurrentStatuses  CURRENT_STATUSES
//   ErrorReport      ERROR_SIGNAL
//   LinkedLocsTable  LINKED_LOCS_TABLE
//   TimerSettings    TIMER_SETTINGS
using IXSPayload = std::variant<std::monostate, bool, double, std::string, DownloadProgress,
                                CurrentStatuses, ErrorReport, LinkedLocsTable, TimerSettings>;

// One message on `ixs_sig`: entries from member to payload, in the order they were added. Every
// message holds one entry, except the end of a full status scrape: CURRENT_STATUSES, then
// STATUS_UPDATE_DURATION.
class IXSMessage {
public:
    using Entry = std::pair<IXSInterfaceSendSignals, IXSPayload>;

    IXSMessage() = default;
    IXSMessage(IXSInterfaceSendSignals member, IXSPayload payload) {
        add(member, std::move(payload));
    }

    // Appends an entry; a member that is already there gets the new payload in its place.
    void add(IXSInterfaceSendSignals member, IXSPayload payload);
    // The entries in the order they were added.
    const std::vector<Entry>& entries() const { return _entries; }
    std::size_t size() const { return _entries.size(); }
    bool contains(IXSInterfaceSendSignals member) const;
    // The payload under `member`; a missing member throws std::out_of_range.
    const IXSPayload& at(IXSInterfaceSendSignals member) const;
    // The payload under `member` as the alternative T (std::bad_variant_access otherwise).
    template <class T>
    const T& get(IXSInterfaceSendSignals member) const {
        return std::get<T>(at(member));
    }

private:
    std::vector<Entry> _entries;
};

// Value of a request entry: the save path under DOWNLOAD_DATA_LOG; ignored under the others.
using IXSRequestValue = std::variant<std::monostate, std::filesystem::path>;
// A request for `receive_signal`: any subset of the members, acted on in member order.
using IXSRequest = std::map<IXSInterfaceReceiveSignals, IXSRequestValue>;
// How a request travels to `receive_signal`: the slot removes each entry it acts on from the
// sender's own map, so that the sender sees which entries a failure left untouched.
using IXSRequestHandle = std::shared_ptr<IXSRequest>;

// Root of every error the client throws; the message is the error's text form. A page's text in
// it may hold a NUL, where what() ends: message() has it whole.
class IXSInterfaceException : public std::runtime_error, public platform::WholeMessage {
public:
    explicit IXSInterfaceException(const std::string& message)
        : std::runtime_error(message), platform::WholeMessage(message) {}
};
// A request did not reach the unit, or the connection broke off.
class DisconnectError : public IXSInterfaceException {
public:
    using IXSInterfaceException::IXSInterfaceException;
};
// The unit rejected the login.
class UsernamePasswordError : public IXSInterfaceException {
public:
    using IXSInterfaceException::IXSInterfaceException;
};
// A page lacks what the client looks for; the message carries the page's text.
class WebpageFormatError : public IXSInterfaceException {
public:
    using IXSInterfaceException::IXSInterfaceException;
};
// The unit sent another file than the log that was asked for.
class WrongLogError : public IXSInterfaceException {
public:
    using IXSInterfaceException::IXSInterfaceException;
};

}  // namespace logixsweb

Q_DECLARE_METATYPE(logixsweb::IXSMessage)
Q_DECLARE_METATYPE(logixsweb::IXSRequest)
Q_DECLARE_METATYPE(logixsweb::IXSRequestHandle)
