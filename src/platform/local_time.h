#pragma once
// Local wall-clock time as text.

#include <chrono>
#include <string>
#include <string_view>

namespace platform::local_time {

// `time` in the local time zone, formatted with strftime directives plus %f for the
// microseconds (six digits), e.g. "%Y-%m-%d_%H-%M-%S_%f".
std::string format(std::chrono::system_clock::time_point time, std::string_view format);

}  // namespace platform::local_time
