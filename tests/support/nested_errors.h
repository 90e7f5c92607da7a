#pragma once
// Checks on the cause that an error carries (attached with std::throw_with_nested).

#include <exception>

namespace test_support {

// True when `error` carries a cause of type Cause.
template <class Cause>
bool has_cause(const std::exception& error) {
    try {
        std::rethrow_if_nested(error);
    } catch (const Cause&) {
        return true;
    } catch (...) {
    }
    return false;
}

}  // namespace test_support
