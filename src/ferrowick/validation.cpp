#include "ferrowick/validation.h"

#include <string>
#include <string_view>
#include <utility>

namespace ferrowick {

struct ValidationError::Data {
    std::string record_name;
    std::vector<ValidationIssue> issues;
    std::string report;
};

namespace {

std::string build_report(const std::string& record_name,
                         const std::vector<ValidationIssue>& issues) {
    std::string report =
        std::to_string(issues.size()) +
        (issues.size() == 1 ? " validation error for " : " validation errors for ") + record_name;
    for (const auto& issue : issues) {
        report += "\n" + issue.field + "\n  " + issue.message;
    }
    return report;
}

// The length of the well-formed UTF-8 sequence that `text` begins with, or 1 when its first
// byte begins none: such a stray byte is one character of its own, as a lenient decoder reads
// it, so that a non-empty value never counts as empty.
std::size_t sequence_length(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 1;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    if (lead >= 0xE0 && lead <= 0xEF) length = 3;
    if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    if (length == 1 || length > text.size()) return 1;
    // The second byte's bounds exclude overlong forms, surrogates and code points past U+10FFFF.
    const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    if (byte(1) < low || byte(1) > high) return 1;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 1;
    }
    return length;
}

std::size_t count_characters(std::string_view utf8) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < utf8.size(); pos += sequence_length(utf8.substr(pos))) {
        ++count;
    }
    return count;
}

}  // namespace

ValidationError::ValidationError(std::string record_name, std::vector<ValidationIssue> issues) {
    auto report = build_report(record_name, issues);
    _data = std::make_shared<const Data>(
        Data{std::move(record_name), std::move(issues), std::move(report)});
}

const char* ValidationError::what() const noexcept {
    return _data->report.c_str();
}

const std::string& ValidationError::record_name() const noexcept {
    return _data->record_name;
}

const std::vector<ValidationIssue>& ValidationError::issues() const noexcept {
    return _data->issues;
}

RecordValidator::RecordValidator(std::string record_name) : _record_name(std::move(record_name)) {}

void RecordValidator::required(std::string_view field, const std::optional<std::string>& value,
                               std::initializer_list<Check> checks) {
    if (!value) {
        fail(field, "Field required");
        return;
    }
    _run(field, *value, checks);
}

void RecordValidator::optional(std::string_view field, const std::optional<std::string>& value,
                               std::initializer_list<Check> checks) {
    if (value) _run(field, *value, checks);
}

void RecordValidator::fail(std::string_view field, std::string message, std::exception_ptr error) {
    _issues.push_back(ValidationIssue{std::string(field), std::move(message), std::move(error)});
}

void RecordValidator::raise_if_failed() const {
    if (!_issues.empty()) throw ValidationError(_record_name, _issues);
}

RecordValidator::Check RecordValidator::min_length(std::size_t n) {
    return [n](const std::string& value) {
        if (count_characters(value) < n) {
            throw RejectedValue("String should have at least " + std::to_string(n) +
                                (n == 1 ? " character" : " characters"));
        }
    };
}

void RecordValidator::_run(std::string_view field, const std::string& value,
                           std::initializer_list<Check> checks) {
    for (const auto& check : checks) {
        try {
            check(value);
        } catch (const RejectedValue& rejected) {
            fail(field, rejected.what(), std::current_exception());
            return;
        }
    }
}

}  // namespace ferrowick
