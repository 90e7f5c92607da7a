#pragma once
// A small record-validation layer: a record's constructor runs every field's checks, gathers
// every failure of that one construction and throws them together as one ValidationError,
// whose text (the validation report) names the record and each failing field with its message:
//
//   3 validation errors for LogCharacteristicsModel
//   log_type
//     foo is not a valid log type. Options: {...}
//   ip
//     Invalid IPv4 address: bar
//   loc_name
//     String should have at least 1 character
//
// Records built on it keep their fields const, so a change after construction does not compile.

#include <cstddef>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ferrowick {

// What a field check throws to reject a value; its text becomes the field's entry in the
// report. A check may attach the underlying failure with std::throw_with_nested.
class RejectedValue : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// One failing field of a construction.
struct ValidationIssue {
    std::string field;
    std::string message;
    std::exception_ptr error;  // what the check threw (with its nested cause), or null
};

// Every failure of one record construction. what() is the validation report.
class ValidationError : public std::exception {
public:
    // Builds the report from the record's name and the failing fields, in field order.
    ValidationError(std::string record_name, std::vector<ValidationIssue> issues);

    // The validation report.
    const char* what() const noexcept override;
    // The name of the record that was not built.
    const std::string& record_name() const noexcept;
    // The failing fields, in declaration order.
    const std::vector<ValidationIssue>& issues() const noexcept;

private:
    struct Data;
    std::shared_ptr<const Data> _data;  // shared: copying an error cannot throw
};

// Name, description and whether a record field must be given.
struct FieldInfo {
    std::string_view name;
    std::string_view description;
    bool required;
};

// Collects the failures of one construction, field by field, in declaration order.
class RecordValidator {
public:
    // One check of a present text value; throws RejectedValue to reject it.
    using Check = std::function<void(const std::string&)>;

    // Starts a construction of the named record.
    explicit RecordValidator(std::string record_name);

    // A required text field: absent fails "Field required"; otherwise the checks run in order
    // and the first one that rejects the value records its message.
    void required(std::string_view field, const std::optional<std::string>& value,
                  std::initializer_list<Check> checks = {});
    // An optional text field: absent passes; otherwise as required().
    void optional(std::string_view field, const std::optional<std::string>& value,
                  std::initializer_list<Check> checks = {});
    // Records a failure of a field directly.
    void fail(std::string_view field, std::string message, std::exception_ptr error = nullptr);

    // Throws the ValidationError of all recorded failures; returns when there are none.
    void raise_if_failed() const;

    // The check "at least n characters": code points of the UTF-8 value as given, each byte
    // outside a well-formed sequence counting as one character.
    static Check min_length(std::size_t n);

private:
    void _run(std::string_view field, const std::string& value,
              std::initializer_list<Check> checks);

    std::string _record_name;
    std::vector<ValidationIssue> _issues;
};

}  // namespace ferrowick
