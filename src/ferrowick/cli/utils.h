#pragma once
// The command layer's shared services: the debug log set-up, the notifier (one record in the
// debug log and the same text on the console), its variant for long error texts, and the
// error boundary that decides whether a failure ends the run or only the current item.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

namespace ferrowick::cli {

// Ends the run with `status` once a fatal error boundary has reported its error. Deliberately
// not a std::exception: no enclosing boundary or handler of ordinary errors intercepts it.
struct FatalExit {
    int status = 1;
};

// Fixes the log folder as the current working directory and installs the debug log there
// with the configured rotation and retention; throws (std::system_error and others) when
// "debug.log" cannot be created or opened.
void set_up_logging();
// The folder of the debug log, fixed by set_up_logging().
const std::filesystem::path& log_dir();
// The debug log's path, fixed by set_up_logging().
const std::filesystem::path& log_fname();

// Makes `file` the one destination of the logging facility (replacing every other), with the
// given size limit and retention; a record that cannot be written is reported on
// `error_stream`. Throws when the file cannot be created or opened.
void install_debug_log(const std::filesystem::path& file, std::uintmax_t rotation_size,
                       std::size_t retention_count, std::ostream& error_stream = std::cerr);

// Writes `message` to the debug log at `level` ("ERROR" when none) and the same text to the
// console in that level's style. Once the user has interrupted (also while the record waited
// for the debug log's lock), throws platform::Interrupted instead of writing to the console.
void log_and_notify(std::string_view message, std::optional<std::string_view> level = std::nullopt);

// Writes `detailed_message` to the debug log at "ERROR" and only `user_message` to the console,
// in red bold; interrupted as log_and_notify is.
void log_verbose_error(std::string_view user_message, std::string_view detailed_message);

// Runs `block`. An ordinary error (std::exception) escaping it is logged with its trace; then a
// fatal boundary prints the fatal message and throws FatalExit, a non-fatal one prints a
// warning and returns. The user's interrupt and FatalExit pass through untouched.
void cli_error_boundary(std::string_view operation_name, bool fatal,
                        const std::function<void()>& block);

// The chain of an error and its nested causes, innermost first: each as "kind: message" (the
// whole message, past any NUL in it), linked by a line saying that the one above was the direct
// cause of the one below; ends with a line break.
std::string error_trace(const std::exception& error);

// The whole text of the error nested inside `error` as its cause, or nothing when it has none.
std::optional<std::string> cause_text(const std::exception& error);

}  // namespace ferrowick::cli
