/*
 * Walks an error and each cause attached to it with std::throw_with_nested, rethrowing every link
 * to read its type and message, and builds the trace text that make_error_report pairs with the
 * error.
 */
#include "logixsweb/error_trace.h"

#include "platform/type_name.h"

namespace logixsweb {

std::string format_error_trace(const std::exception_ptr& error) {
    std::string trace;
    std::exception_ptr link = error;
    while (link) {
        if (!trace.empty()) trace += "caused by ";
        // A link that is not a std::exception, or has no nested cause, leaves cause empty and ends
        // the loop; a null error gives an empty trace.
        std::exception_ptr cause;
        try {
            std::rethrow_exception(link);
        } catch (const std::exception& e) {
            trace += platform::exception_type_name(e) + ": " + e.what() + "\n";
            if (const auto* nested = dynamic_cast<const std::nested_exception*>(&e))
                cause = nested->nested_ptr();
        } catch (...) {
            trace += "(an error that is not an ordinary error)\n";
        }
        link = cause;
    }
    return trace;
}

ErrorReport make_error_report(const std::exception_ptr& error) {
    return {error, format_error_trace(error)};
}

}  // namespace logixsweb
