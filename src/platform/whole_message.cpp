/*
 * Reads an error's message from its WholeMessage base when it has one.
 */
#include "platform/whole_message.h"

namespace platform {

std::string error_text(const std::exception& error) {
    if (const auto* whole = dynamic_cast<const WholeMessage*>(&error)) return whole->message();
    return error.what();
}

}  // namespace platform
