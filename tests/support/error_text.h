#pragma once
// The message of the error a call throws, for tests that compare whole messages.

#include <exception>
#include <string>

namespace test_support {

// The message of the Error that `call` throws; "wrong error: ..." when it throws another
// std::exception and "no error" when it returns.
template <class Error, class Call>
std::string error_text(Call&& call) {
    try {
        call();
    } catch (const Error& error) {
        return error.what();
    } catch (const std::exception& other) {
        return std::string("wrong error: ") + other.what();
    }
    return "no error";
}

}  // namespace test_support
