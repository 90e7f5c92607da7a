#pragma once
// Readable names of C++ types, for error reports.

#include <exception>
#include <string>
#include <typeinfo>

namespace platform {

// The demangled name of `type` ("ferrowick::UserInputError"), or the raw name when it cannot
// be demangled.
std::string type_name(const std::type_info& type);

// The name of the error's dynamic type. An error thrown with std::throw_with_nested is named
// after the type that was thrown, not the library's wrapper around it.
std::string exception_type_name(const std::exception& error);

}  // namespace platform
