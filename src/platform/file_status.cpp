#include "platform/file_status.h"

#include <system_error>

namespace platform::file_status {

namespace {

// The failures that mean "no such object": the name cannot lead to anything.
bool names_nothing(const std::error_code& ec) {
    return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory ||
           ec == std::errc::too_many_symbolic_link_levels || ec == std::errc::filename_too_long ||
           ec == std::errc::invalid_argument || ec == std::errc::no_such_device ||
           ec == std::errc::no_such_device_or_address;
}

}  // namespace

FileKind file_kind(std::string_view name) {
    // The system takes names as NUL-terminated strings: a NUL inside would make it answer for
    // a shorter, different name.
    if (name.find('\0') != std::string_view::npos) return FileKind::MISSING;
    // An empty name is the current folder, as a path made from it would be.
    const std::filesystem::path path =
        name.empty() ? std::filesystem::path(".") : std::filesystem::path(name);
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec) {
        if (names_nothing(ec)) return FileKind::MISSING;
        throw std::filesystem::filesystem_error("cannot query file status", path, ec);
    }
    if (status.type() == std::filesystem::file_type::not_found) return FileKind::MISSING;
    return status.type() == std::filesystem::file_type::regular ? FileKind::REGULAR
                                                                : FileKind::OTHER;
}

}  // namespace platform::file_status
