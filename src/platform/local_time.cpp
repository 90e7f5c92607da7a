#include "platform/local_time.h"

#include <fmt/format.h>

#include <ctime>

namespace platform::local_time {

std::string format(std::chrono::system_clock::time_point time, std::string_view format) {
    using namespace std::chrono;
    // Floor, not truncate: a time before the epoch still has microseconds in [0, 999999].
    const auto seconds = floor<std::chrono::seconds>(time);
    const auto micros = duration_cast<microseconds>(time - seconds).count();
    const std::time_t stamp = system_clock::to_time_t(system_clock::time_point(seconds));
    std::tm parts{};
    ::localtime_r(&stamp, &parts);

    // %f is ours: substitute it before strftime sees the pattern ("%%" stays for strftime).
    std::string pattern;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            if (format[i + 1] == 'f') {
                pattern += fmt::format("{:06d}", micros);
            } else {
                pattern += format[i];
                pattern += format[i + 1];
            }
            ++i;
        } else {
            pattern += format[i];
        }
    }
    if (pattern.empty()) return {};
    std::string out(pattern.size() + 64, '\0');
    for (;;) {
        const std::size_t written = std::strftime(out.data(), out.size(), pattern.c_str(), &parts);
        if (written > 0) {
            out.resize(written);
            return out;
        }
        // 0 means "did not fit", or an empty result (a directive that yields nothing).
        if (out.size() > 64 * (pattern.size() + 64)) return {};
        out.resize(out.size() * 2);
    }
}

}  // namespace platform::local_time
