/*
 * Turns the raw type names that typeid gives into readable ones for error reports, and
 * exception_type_name builds on type_name to strip the library's nested-exception wrapper.
 */
#include "platform/type_name.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string_view>

namespace platform {

std::string type_name(const std::type_info& type) {
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, so the unique_ptr frees it with std::free.
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    if (status != 0 || name == nullptr) return type.name();
    return name.get();
}

std::string exception_type_name(const std::exception& error) {
    std::string name = type_name(typeid(error));
    // libstdc++ throws std::throw_with_nested(X) as std::_Nested_exception<X>.
    constexpr std::string_view WRAPPER = "std::_Nested_exception<";
    if (name.size() > WRAPPER.size() && name.compare(0, WRAPPER.size(), WRAPPER) == 0 &&
        name.back() == '>') {
        // Keeps only X of "std::_Nested_exception<X>".
        return name.substr(WRAPPER.size(), name.size() - WRAPPER.size() - 1);
    }
    return name;
}

}  // namespace platform
