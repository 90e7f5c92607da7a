#pragma once
// The table of accepted log-type keys (LOG_TYPES_MAP) and the validated, immutable download
// request (LogCharacteristicsModel).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ferrowick/validation.h"
#include "logixsweb/logixsweb.h"

namespace ferrowick {

// The value of a log-type key: an ElectroLogIXS log kind, or for the CWR key the text
// "cwr_data_log". The key's prefix ("ixs_" / "cwr_") tells which.
using LogTypeValue = std::variant<logixsweb::IXSLogPageInfo, std::string>;
using LogTypeEntry = std::pair<std::string, LogTypeValue>;

// Insertion-ordered table of the log-type keys, matched exactly (case-sensitive, untrimmed):
// "ixs_" + url of every IXSLogOptions member in ascending member-name order, then
// "cwr_data_log". Built once, on first use, from the client's kind table; never changed.
class LogTypesMap {
public:
    using const_iterator = std::vector<LogTypeEntry>::const_iterator;

    constexpr LogTypesMap() = default;

    // The first entry; entries iterate in table order as (key, value) pairs.
    const_iterator begin() const;
    // Past the last entry.
    const_iterator end() const;
    // The number of keys.
    std::size_t size() const;
    // True when `key` is a key of the table (exact match).
    bool contains(std::string_view key) const;
    // The value of `key`, or nullptr when it is not a key.
    const LogTypeValue* find(std::string_view key) const;
    // The value of `key`; throws std::out_of_range when it is not a key.
    const LogTypeValue& at(std::string_view key) const;
    // The keys in table order (the `location` help joins them with ", ").
    std::vector<std::string> keys() const;

private:
    static const std::vector<LogTypeEntry>& _entries();
};

// The table of log-type keys. A constant object: usable from any static initialiser.
inline constexpr LogTypesMap LOG_TYPES_MAP{};

// One validated download request. Construction validates every field and throws one
// ValidationError naming every failing field; a built request cannot be changed.
//
//   LogCharacteristicsModel loc_data({.log_type = type, .ip = ip, .loc_name = name,
//                                     .username = user, .password = pass});
class LogCharacteristicsModel {
public:
    // The values a request is built from, passed by name. log_type, ip and loc_name are
    // required (absent fails as missing); username and password may be absent. An empty
    // credential stays empty (the downloaders treat it like an absent one).
    struct Fields {
        std::optional<std::string> log_type = std::nullopt;
        std::optional<std::string> ip = std::nullopt;
        std::optional<std::string> loc_name = std::nullopt;
        std::optional<std::string> username = std::nullopt;
        std::optional<std::string> password = std::nullopt;
    };

    // Validates `fields` and builds the request; throws ValidationError when any field fails.
    explicit LogCharacteristicsModel(const Fields& fields);

    // The log-type key, a key of LOG_TYPES_MAP.
    const std::string& log_type() const noexcept { return _log_type; }
    // The unit's address as given: IPv4, optionally ":port" (port text unchanged).
    const std::string& ip() const noexcept { return _ip; }
    // The location name, at least one character.
    const std::string& loc_name() const noexcept { return _loc_name; }
    // The user name for the unit's login, absent unless given.
    const std::optional<std::string>& username() const noexcept { return _username; }
    // The password for the unit's login, absent unless given.
    const std::optional<std::string>& password() const noexcept { return _password; }

    // The record's fields in declaration order, each with its description and whether it is
    // required (the CSV reader takes the required names as its required columns).
    static const std::vector<FieldInfo>& model_fields();

    // Returns `v` unchanged when it is a key of LOG_TYPES_MAP; otherwise throws RejectedValue
    // "{v} is not a valid log type. Options: {'k1', 'k2', ...}".
    static std::string validate_log_type(const std::string& v);
    // Returns `v` unchanged when it is "IPv4" or "IPv4:PORT" with PORT a whole number from
    // CONFIG.network.MIN_PORT to MAX_PORT; otherwise throws RejectedValue with the reason
    // (the underlying failure nested inside it).
    static std::string validate_ip(const std::string& v);

private:
    const std::string _log_type;
    const std::string _ip;
    const std::string _loc_name;
    const std::optional<std::string> _username;
    const std::optional<std::string> _password;
};

}  // namespace ferrowick
