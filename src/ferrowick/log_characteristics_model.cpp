/*
 * Builds the fixed table of log-type keys on first use from the client's kind table and validates
 * download requests against it. Constructing a request runs every field through a RecordValidator,
 * which gathers the failures and throws once, before any member is copied; the log-type and
 * address validators are static and usable alone. Address checking splits at colons, hands the
 * host part to the IPv4 checker and checks the port against CONFIG.network's range, nesting the
 * underlying error inside each RejectedValue.
 */
#include "ferrowick/log_characteristics_model.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "ferrowick/config.h"
#include "ferrowick/validators.h"

namespace ferrowick {

namespace {

const char* const MODEL_NAME = "LogCharacteristicsModel";

std::vector<LogTypeEntry> build_log_types() {
    // The kinds in ascending member-name order, whatever order the kind table lists them in.
    auto kinds = logixsweb::IXSLogOptions::members();
    // A stable sort on member name fixes the key order whatever order the kind table gives:
    // members named B then A yield A's key first. The CWR key is appended after sorting, so it
    // always ends the table.
    std::stable_sort(kinds.begin(), kinds.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<LogTypeEntry> entries;
    // One slot more than the kinds, for the CWR entry.
    entries.reserve(kinds.size() + 1);
    for (const auto& [member_name, info] : kinds) {
        entries.emplace_back("ixs_" + info.url, info);
    }
    entries.emplace_back("cwr_data_log", std::string("cwr_data_log"));
    return entries;
}

// Always gives at least one part: "h:80" gives {"h", "80"}, "a::b" gives {"a", "", "b"}, and a
// trailing colon gives an empty last part.
std::vector<std::string_view> split_at_colons(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t colon = text.find(':', start);
        if (colon == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, colon - start));
        start = colon + 1;
    }
}

// Rejects an address text that is not strict dotted IPv4, with the parser's verdict nested.
void require_ipv4(std::string_view address) {
    try {
        validators::check_ipv4_address(address);
    } catch (const std::invalid_argument&) {
        // Only std::invalid_argument from the checker is turned into RejectedValue; any other
        // exception passes unchanged.
        std::throw_with_nested(RejectedValue("Invalid IPv4 address: " + std::string(address)));
    }
}

}  // namespace

const std::vector<LogTypeEntry>& LogTypesMap::_entries() {
    // A function-local static, so the table is built once on first call with thread-safe
    // initialisation, and LOG_TYPES_MAP, holding no data, can be used from other static
    // initialisers.
    static const std::vector<LogTypeEntry> entries = build_log_types();
    return entries;
}

LogTypesMap::const_iterator LogTypesMap::begin() const {
    return _entries().begin();
}

LogTypesMap::const_iterator LogTypesMap::end() const {
    return _entries().end();
}

std::size_t LogTypesMap::size() const {
    return _entries().size();
}

bool LogTypesMap::contains(std::string_view key) const {
    return find(key) != nullptr;
}

const LogTypeValue* LogTypesMap::find(std::string_view key) const {
    // A linear scan in table order returning the first match; the pointer stays valid because the
    // table is a static that is never changed.
    for (const auto& [entry_key, value] : _entries()) {
        if (entry_key == key) return &value;
    }
    return nullptr;
}

const LogTypeValue& LogTypesMap::at(std::string_view key) const {
    if (const auto* value = find(key)) return *value;
    throw std::out_of_range("No log type " + std::string(key));
}

std::vector<std::string> LogTypesMap::keys() const {
    std::vector<std::string> result;
    for (const auto& entry : _entries()) result.push_back(entry.first);
    return result;
}

namespace {

// Validates every field and throws one ValidationError for all failures; returns `fields`.
const LogCharacteristicsModel::Fields& validated(const LogCharacteristicsModel::Fields& fields) {
    RecordValidator validator(MODEL_NAME);
    // The validators return the checked text; the lambdas drop it, since only the throw matters
    // here.
    validator.required("log_type", fields.log_type, {[](const std::string& v) {
                           LogCharacteristicsModel::validate_log_type(v);
                       }});
    validator.required("ip", fields.ip,
                       {[](const std::string& v) { LogCharacteristicsModel::validate_ip(v); }});
    validator.required("loc_name", fields.loc_name, {RecordValidator::min_length(1)});
    validator.optional("username", fields.username);
    validator.optional("password", fields.password);
    validator.raise_if_failed();
    return fields;
}

}  // namespace

// validated() runs in the first initialiser because _log_type is declared first; the later
// initialisers dereference the required optionals only after validation has proved them present,
// so moving another member above _log_type would break this.
LogCharacteristicsModel::LogCharacteristicsModel(const Fields& fields)
    : _log_type(*validated(fields).log_type),
      _ip(*fields.ip),
      _loc_name(*fields.loc_name),
      _username(fields.username),
      _password(fields.password) {}

const std::vector<FieldInfo>& LogCharacteristicsModel::model_fields() {
    static const std::vector<FieldInfo> fields{
        {"log_type", "The type of log to be downloaded", true},
        {"ip", "The IP address from which the log is to be downloaded", true},
        {"loc_name", "The name the saved log will be given as an identifier", true},
        {"username", "The username to log-in to the equipment to download the log", false},
        {"password", "The password to log-in to the equipment to download the log", false},
    };
    return fields;
}

std::string LogCharacteristicsModel::validate_log_type(const std::string& v) {
    if (LOG_TYPES_MAP.contains(v)) return v;
    std::string options;
    for (const auto& [key, value] : LOG_TYPES_MAP) {
        // The first key opens with "{" and each later one with ", ": keys ixs_x and cwr_data_log
        // give "{'ixs_x', 'cwr_data_log'}".
        options += options.empty() ? "{" : ", ";
        options += "'" + key + "'";
    }
    options += "}";
    throw RejectedValue(v + " is not a valid log type. Options: " + options);
}

std::string LogCharacteristicsModel::validate_ip(const std::string& v) {
    const auto parts = split_at_colons(v);
    // One part means no colon and the whole text must be IPv4; three or more parts, as in "a:b:c",
    // are rejected before any IPv4 check.
    if (parts.size() == 1) {
        require_ipv4(v);
        return v;
    }
    if (parts.size() > 2) throw RejectedValue("Invalid host format. Use 'IP' or 'IP:PORT'.");

    require_ipv4(parts[0]);
    const std::string port_str(parts[1]);
    long long port = 0;
    try {
        port = validators::parse_whole_number(port_str);
    } catch (const std::invalid_argument& e) {
        // The parser's message is appended after "Invalid port: {text}. " and its exception is
        // nested as the cause.
        std::throw_with_nested(RejectedValue("Invalid port: " + port_str + ". " + e.what()));
    }
    const auto& network = CONFIG.network;
    if (port < network.MIN_PORT || port > network.MAX_PORT) {
        // The range error is thrown and caught at once because std::throw_with_nested nests the
        // exception being handled; this gives an out-of-range port the same shape as an unparsable
        // one.
        try {
            throw std::out_of_range("Port number must be between " +
                                    std::to_string(network.MIN_PORT) + " and " +
                                    std::to_string(network.MAX_PORT));
        } catch (const std::out_of_range& e) {
            std::throw_with_nested(RejectedValue("Invalid port: " + port_str + ". " + e.what()));
        }
    }
    // Returns the text as given, so the port keeps its original spelling.
    return v;
}

}  // namespace ferrowick
