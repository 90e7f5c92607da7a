#pragma once
// The process's standard streams. A program started without a console can lack some of them;
// the descriptor of a missing one would otherwise be handed to the next file opened (the debug
// log), and console text would land in that file.

namespace platform {

// The null device: "NUL:" on Windows, "/dev/null" elsewhere.
const char* null_device();

// Opens the null device in place of each standard stream (input, output, error) that the
// process was started without.
void ensure_standard_streams();

// Makes a write to a pipe whose reader has gone (`ferrowick ... | head -1`) fail with an error
// instead of ending the process, so that the downloads and their records go on.
void ignore_broken_pipes();

}  // namespace platform
