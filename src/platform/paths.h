#pragma once
// Names of files as the program shows them: its own program name and the text form of a path.

#include <filesystem>
#include <string>

namespace platform::paths {

// The file name (no folder) of the running executable as the system reports it, whatever name
// or link the user started it by; `fallback` when the system cannot tell.
std::string program_name(const std::string& fallback = "ferrowick");

// The text form of a path: empty and "." components dropped, ".." components kept as they stand
// (a link on the way decides where they lead), no trailing separator, the platform's separator
// between components, and "." for a path with no component left. Letter case is kept.
std::string native_path_text(const std::filesystem::path& path);

}  // namespace platform::paths
