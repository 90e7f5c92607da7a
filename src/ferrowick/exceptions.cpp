/*
 * Builds each error class's message from its constructor arguments and passes it up the chain,
 * with each family base fixing the recoverable flag: true for user-input and connection errors,
 * false for system errors. The CSV leaves wrap their issue through CSVValidationError, so each of
 * their messages starts "CSV validation error in '{path}': ". Two local helpers format an optional
 * reason and a set of names.
 */
#include "ferrowick/exceptions.h"

#include <string>
#include <utility>

#include "platform/literal.h"

namespace ferrowick {

namespace {

// ": {reason}" when there is a reason to tell, else nothing.
std::string reason_part(const std::optional<std::string>& reason) {
    // An absent and an empty reason both give nothing, so a message never ends in a bare ": ";
    // reason "timeout" gives ": timeout".
    if (!reason || reason->empty()) return {};
    return ": " + *reason;
}

// Items come in the set's sorted order: {"loc_name", "ip"} with ", " gives "ip, loc_name"; an
// empty set gives an empty text.
std::string join(const std::set<std::string>& items, const std::string& separator) {
    std::string joined;
    bool first = true;
    for (const auto& item : items) {
        if (!first) joined += separator;
        joined += item;
        first = false;
    }
    return joined;
}

}  // namespace

FerroWickException::FerroWickException(std::string message, bool recoverable)
    : platform::WholeMessage(std::move(message)), _recoverable(recoverable) {}

const char* FerroWickException::what() const noexcept {
    return message().c_str();
}

UserInputError::UserInputError(std::string message)
    : FerroWickException(std::move(message), true) {}

InvalidFileFormatError::InvalidFileFormatError(const std::string& file_path,
                                               const std::string& expected_format)
    : UserInputError("Invalid file format for '" + file_path +
                     "'. Expected format: " + expected_format) {}

CSVValidationError::CSVValidationError(const std::string& file_path, const std::string& issue)
    : UserInputError("CSV validation error in '" + file_path + "': " + issue) {}

MissingRequiredFieldsError::MissingRequiredFieldsError(const std::string& file_path,
                                                       const std::set<std::string>& missing_fields)
    : CSVValidationError(file_path, "Missing required fields: " + join(missing_fields, ", ")) {}

EmptyCSVError::EmptyCSVError(const std::string& file_path)
    : CSVValidationError(file_path, "CSV file is empty or contains only headers") {}

CSVEncodingError::CSVEncodingError(const std::string& file_path, const std::string& encoding,
                                   const std::string& original_error)
    : CSVValidationError(file_path,
                         "Unable to read file with " + encoding + " encoding: " + original_error) {}

// Row 0 is treated like an absent row: row 7 with issue "bad quote" gives "Row 7: bad quote", row
// 0 gives just "bad quote".
MalformedCSVError::MalformedCSVError(const std::string& file_path, std::optional<long long> row_num,
                                     const std::string& issue)
    : CSVValidationError(file_path, row_num && *row_num != 0
                                        ? "Row " + std::to_string(*row_num) + ": " + issue
                                        : issue) {}

// The value is shown as a text literal, so quotes and control characters in it cannot blur the
// message; field "ip", an absent value and reason "required" give "Invalid value for field 'ip':
// None - required".
InvalidFieldValueError::InvalidFieldValueError(const std::string& field_name,
                                               const std::optional<std::string>& value,
                                               const std::string& reason)
    : UserInputError("Invalid value for field '" + field_name + "': " +
                     (value ? platform::literal::text_literal(*value) : std::string("None")) +
                     " - " + reason) {}

ConnectionError::ConnectionError(std::string message)
    : FerroWickException(std::move(message), true) {}

// The reason converts to an optional and an empty one adds nothing: ("HTTP", "unit1", "") gives
// "HTTP interface connection to 'unit1' failed".
InterfaceConnectionError::InterfaceConnectionError(const std::string& interface_type,
                                                   const std::string& host,
                                                   const std::string& reason,
                                                   bool contains_verbose_msg)
    : ConnectionError(interface_type + " interface connection to '" + host + "' failed" +
                      reason_part(reason)),
      _contains_verbose_msg(contains_verbose_msg) {}

// Every system-family error, DependencyError and UnsupportedOperationError included, is built here
// as not recoverable.
SystemError::SystemError(std::string message) : FerroWickException(std::move(message), false) {}

DependencyError::DependencyError(const std::string& dependency,
                                 const std::optional<std::string>& reason)
    : SystemError("Required dependency '" + dependency + "' is not available" +
                  reason_part(reason)) {}

// The operation text comes first, so "Port scanning" gives "Port scanning is not supported."
UnsupportedOperationError::UnsupportedOperationError(const std::string& operation)
    : SystemError(operation + " is not supported.") {}

}  // namespace ferrowick
