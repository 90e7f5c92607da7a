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
    // Purely by the components, never lexically_normal: collapsing "a/../b" to "b" names
    // another file whenever "a" is a link to a folder elsewhere.
    std::filesystem::path result = path.root_path();
    for (const auto& part : path.relative_path()) {
        if (part.empty() || part == ".") continue;
        result /= part;
    }
    std::string text = result.make_preferred().string();
    return text.empty() ? "." : text;
}

}  // namespace platform::paths
