#pragma once
// The application's own errors: the root FerroWickException and three families by remedy
// (user input, connection, system). Every specific class builds its message from its
// constructor arguments; what() is message() up to its first NUL byte, if it holds any (the text
// of a unit's page can). A cause travels as a nested exception (std::throw_with_nested), never
// as a field.
//
// ConnectionError and SystemError are this program's classes in namespace ferrowick; they have
// nothing to do with std::system_error, platform::http errors or any library's class.

#include <exception>
#include <optional>
#include <set>
#include <string>

#include "platform/whole_message.h"

namespace ferrowick {

// Root of the hierarchy; `recoverable` is informational only, nothing branches on it.
// Its human-readable message is message(), whole.
class FerroWickException : public std::exception, public platform::WholeMessage {
public:
    // Stores the message and the recoverable flag (false unless given).
    explicit FerroWickException(std::string message, bool recoverable = false);

    // The message text as a C string.
    const char* what() const noexcept override;
    // Whether the error is of a recoverable family.
    bool recoverable() const noexcept { return _recoverable; }

private:
    bool _recoverable;
};

// The data the user provided is wrong. Recoverable.
class UserInputError : public FerroWickException {
public:
    // Takes a ready message.
    explicit UserInputError(std::string message);
};

// "Invalid file format for '{file_path}'. Expected format: {expected_format}"
class InvalidFileFormatError : public UserInputError {
public:
    // Builds the message from the path and the expected format.
    InvalidFileFormatError(const std::string& file_path, const std::string& expected_format);
};

// "CSV validation error in '{file_path}': {issue}"; also the base of the CSV leaves.
class CSVValidationError : public UserInputError {
public:
    // Builds the message from the path and the issue.
    CSVValidationError(const std::string& file_path, const std::string& issue);
};

// Issue "Missing required fields: {fields joined by ", "}" (in the set's order).
class MissingRequiredFieldsError : public CSVValidationError {
public:
    // Builds the issue from the missing column names.
    MissingRequiredFieldsError(const std::string& file_path,
                               const std::set<std::string>& missing_fields);
};

// Issue "CSV file is empty or contains only headers".
class EmptyCSVError : public CSVValidationError {
public:
    // Uses the fixed issue.
    explicit EmptyCSVError(const std::string& file_path);
};

// Issue "Unable to read file with {encoding} encoding: {original_error}".
class CSVEncodingError : public CSVValidationError {
public:
    // Builds the issue from the encoding and the decoder's error text.
    CSVEncodingError(const std::string& file_path, const std::string& encoding,
                     const std::string& original_error);
};

// Issue `issue`, preceded by "Row {row_num}: " when row_num is present and not zero.
class MalformedCSVError : public CSVValidationError {
public:
    // row_num has no default: pass std::nullopt when no row is known.
    MalformedCSVError(const std::string& file_path, std::optional<long long> row_num,
                      const std::string& issue);
};

// "Invalid value for field '{field_name}': {literal of value} - {reason}"; an absent value
// shows as None.
class InvalidFieldValueError : public UserInputError {
public:
    // value has no default: pass std::nullopt for an absent value.
    InvalidFieldValueError(const std::string& field_name, const std::optional<std::string>& value,
                           const std::string& reason);
};

// Communication with an outside system failed. Recoverable.
class ConnectionError : public FerroWickException {
public:
    // Takes a ready message.
    explicit ConnectionError(std::string message);
};

// "{interface_type} interface connection to '{host}' failed" + ": {reason}" when reason is not
// empty. contains_verbose_msg marks a reason that may carry a whole web page.
class InterfaceConnectionError : public ConnectionError {
public:
    // Builds the message; the client's exception is attached by the thrower as nested cause.
    InterfaceConnectionError(const std::string& interface_type, const std::string& host,
                             const std::string& reason, bool contains_verbose_msg = false);

    // True when the message can hold an unexpected page's whole text (log it, show it short).
    bool contains_verbose_msg() const noexcept { return _contains_verbose_msg; }

private:
    bool _contains_verbose_msg;
};

// The application's own set-up is at fault. Not recoverable.
class SystemError : public FerroWickException {
public:
    // Takes a ready message.
    explicit SystemError(std::string message);
};

// "Required dependency '{dependency}' is not available" + ": {reason}" when a non-empty reason
// is given.
class DependencyError : public SystemError {
public:
    // Builds the message from the dependency and the optional reason.
    explicit DependencyError(const std::string& dependency,
                             const std::optional<std::string>& reason = std::nullopt);
};

// "{operation} is not supported."
class UnsupportedOperationError : public SystemError {
public:
    // Builds the message from the operation text.
    explicit UnsupportedOperationError(const std::string& operation);
};

}  // namespace ferrowick
