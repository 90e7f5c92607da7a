#pragma once
// The trace text that goes with an error in an ERROR_SIGNAL message.

#include <exception>
#include <string>

#include "logixsweb/types.h"

namespace logixsweb {

// The error and its causes (attached with std::throw_with_nested), outermost first, each on a
// line of its own as "type: message"; a cause begins with "caused by ".
std::string format_error_trace(const std::exception_ptr& error);

// The ERROR_SIGNAL payload for `error`: the error itself and its trace text.
ErrorReport make_error_report(const std::exception_ptr& error);

}  // namespace logixsweb
