/*
 * Implements the report-carrying error and the collector that fills it. RecordValidator adds one
 * ValidationIssue per failing field as required(), optional() and fail() are called.
 * raise_if_failed() then packs all issues into a ValidationError. The error keeps the record name,
 * the issues and the prebuilt report in one immutable Data behind a shared pointer, so what()
 * stays valid for as long as any copy of the error lives.
 */
#include "ferrowick/validation.h"

#include <string>
#include <string_view>
#include <utility>

#include "platform/utf8.h"

namespace ferrowick {

struct ValidationError::Data {
    std::string record_name;
    std::vector<ValidationIssue> issues;
    std::string report;
};

namespace {

// Example: one issue for field "ip" on record "R" gives "1 validation error for R\nip\n
// <message>".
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

}  // namespace

ValidationError::ValidationError(std::string record_name, std::vector<ValidationIssue> issues) {
    // The report is built before the moves below, because moving would empty record_name and
    // issues.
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
    // Only absence fails here. An empty string is present and goes on to the checks.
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
    // Copies _issues into the error, so the validator keeps its list.
    if (!_issues.empty()) throw ValidationError(_record_name, _issues);
}

RecordValidator::Check RecordValidator::min_length(std::size_t n) {
    return [n](const std::string& value) {
        // Counts code points, not bytes. For example, "é" is two bytes but one character, so
        // min_length(1) accepts it.
        if (platform::utf8::length(value) < n) {
            throw RejectedValue("String should have at least " + std::to_string(n) +
                                (n == 1 ? " character" : " characters"));
        }
    };
}

void RecordValidator::_run(std::string_view field, const std::string& value,
                           std::initializer_list<Check> checks) {
    for (const auto& check : checks) {
        // The first rejection stops this field's checks. Any exception other than RejectedValue is
        // not recorded and leaves the caller.
        try {
            check(value);
        } catch (const RejectedValue& rejected) {
            fail(field, rejected.what(), std::current_exception());
            return;
        }
    }
}

}  // namespace ferrowick
