#pragma once
// The whole message of an error. what() hands out a C string, which ends at the first NUL byte,
// and the text of a unit's page may hold one: an error whose message can carry such a text keeps
// it in a WholeMessage too, and error_text() reads it from there.

#include <exception>
#include <memory>
#include <string>
#include <utility>

namespace platform {

// A second base of an error class, beside its std::exception base, that holds the message
// whole.
class WholeMessage {
public:
    // Keeps `message`; copying the error afterwards cannot throw.
    explicit WholeMessage(std::string message)
        : _message(std::make_shared<const std::string>(std::move(message))) {}
    virtual ~WholeMessage() = default;

    // The message, every byte of it.
    const std::string& message() const noexcept { return *_message; }

private:
    std::shared_ptr<const std::string> _message;
};

// The message of `error`: the whole one where the error has a WholeMessage, else what().
std::string error_text(const std::exception& error);

}  // namespace platform
