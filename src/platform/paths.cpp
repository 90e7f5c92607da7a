#include "platform/paths.h"

#include <system_error>

namespace platform::paths {

std::string program_name(const std::string& fallback) {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.filename().empty()) return fallback;
    return exe.filename().string();
}

std::string native_path_text(const std::filesystem::path& path) {
    std::filesystem::path normal = path.lexically_normal();
    // lexically_normal keeps "dir/" as "dir/" (an empty last component) and "./" as ".".
    std::filesystem::path result = normal.root_path();
    for (const auto& part : normal.relative_path()) {
        if (part.empty() || part == ".") continue;
        result /= part;
    }
    std::string text = result.make_preferred().string();
    return text.empty() ? "." : text;
}

}  // namespace platform::paths
