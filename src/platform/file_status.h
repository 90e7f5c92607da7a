#pragma once
// What a name in the file system leads to, asked without opening anything, so that a FIFO or a
// device is classified without blocking on it.

#include <filesystem>
#include <string_view>

namespace platform::file_status {

enum class FileKind {
    MISSING,  // nothing that can be reached carries the name
    REGULAR,  // a regular file, possibly behind links
    OTHER,    // a folder, FIFO, device, socket or any other object
};

// The kind of object `name` leads to, following links. A name that leads nowhere reachable (not
// found, a component on the way that is no folder, a link loop, a name too long or holding a NUL
// character) is MISSING. Any other failure of the query (access denied, say) throws
// std::filesystem::filesystem_error.
FileKind file_kind(std::string_view name);

}  // namespace platform::file_status
