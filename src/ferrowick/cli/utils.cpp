/*
 * Sets up a file-only debug log and routes console notices and error reports through one record
 * writer that checks for the user's interrupt after each record. set_up_logging fixes the log
 * folder and path and calls install_debug_log, which replaces spdlog's default logger and keeps it
 * in a file-local pointer. Until that has run, records are skipped but console lines are still
 * written. cli_error_boundary logs an escaping error twice, once as its message and once as the
 * trace that error_trace builds from collect_chain's walk of the nested causes.
 */
#include "ferrowick/cli/utils.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <vector>

#include "ferrowick/cli/debug_log_sink.h"
#include "ferrowick/config.h"
#include "platform/console.h"
#include "platform/interrupt.h"
#include "platform/type_name.h"
#include "platform/whole_message.h"

namespace ferrowick::cli {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view LOGGER_NAME = "ferrowick";

// Set by set_up_logging and install_debug_log; before then the paths are empty and the logger is
// null.
fs::path g_log_dir;
fs::path g_log_fname;
std::shared_ptr<spdlog::logger> g_logger;

// Every record of this file passes through here. With no logger installed the record is skipped,
// yet the interrupt check still runs.
void write_record(spdlog::level::level_enum level, std::string_view message) {
    // The payload is passed as it is: braces in it are text, not format fields.
    if (g_logger) g_logger->log(level, spdlog::string_view_t(message.data(), message.size()));
    // The user's interrupt may have ended the wait for the debug log's lock, which drops the
    // record; the logging facility does not pass the interrupt on, so it goes on from here.
    platform::throw_if_interrupted();
}

// Matches the level name exactly; a name outside the five configured ones, such as "TRACE", gets
// the plain style.
platform::console::Style style_of(std::string_view level) {
    using platform::console::Style;
    const auto& logging = CONFIG.logging;
    if (level == logging.LEVEL_ERROR) return Style::RED_BOLD;
    if (level == logging.LEVEL_CRITICAL) return Style::BRIGHT_RED_BOLD;
    if (level == logging.LEVEL_WARNING) return Style::YELLOW;
    if (level == logging.LEVEL_INFO) return Style::GREEN;
    if (level == logging.LEVEL_DEBUG) return Style::CYAN_DIM;
    return Style::PLAIN;
}

// The chain from the outermost error inwards.
void collect_chain(const std::exception& error, std::vector<std::string>& links) {
    // Each link reads "kind: whole text", the outermost first.
    links.push_back(platform::exception_type_name(error) + ": " + platform::error_text(error));
    try {
        // Rethrows only when `error` also derives from std::nested_exception and holds a cause;
        // otherwise it returns and the recursion stops here.
        std::rethrow_if_nested(error);
    } catch (const std::exception& cause) {
        collect_chain(cause, links);
    } catch (...) {
        // A cause that is not a std::exception ends the chain with this fixed line, since it has
        // no kind or text to show.
        links.emplace_back("(a cause that is not an ordinary error)");
    }
}

}  // namespace

void set_up_logging() {
    // Taken once, at call time: a later change of working directory does not move the log.
    g_log_dir = fs::current_path();
    g_log_fname = g_log_dir / std::string(CONFIG.files.DEBUG_LOG_FILENAME);
    install_debug_log(g_log_fname, parse_size(CONFIG.logging.ROTATION_SIZE),
                      static_cast<std::size_t>(CONFIG.logging.RETENTION_COUNT));
}

const fs::path& log_dir() {
    return g_log_dir;
}
const fs::path& log_fname() {
    return g_log_fname;
}

void install_debug_log(const fs::path& file, std::uintmax_t rotation_size,
                       std::size_t retention_count, std::ostream& error_stream) {
    auto sink = std::make_shared<DebugLogSink>(file, rotation_size, retention_count, error_stream);
    auto logger = std::make_shared<spdlog::logger>(std::string(LOGGER_NAME), std::move(sink));
    // Records below the configured default level are dropped by the logger itself.
    logger->set_level(level_from_name(CONFIG.logging.DEFAULT_LEVEL));
    // Replacing the default logger drops its console destination: records go to the file only.
    spdlog::set_default_logger(logger);
    // Stored after the default logger is replaced, so write_record and spdlog's free functions
    // reach the same sink.
    g_logger = std::move(logger);
}

void log_and_notify(std::string_view message, std::optional<std::string_view> level) {
    // One name picks both the record's level and the console style, so the two always agree.
    const std::string_view name = level.value_or(CONFIG.logging.LEVEL_ERROR);
    write_record(level_from_name(name), message);
    platform::console::current().write_line(message, style_of(name));
}

void log_verbose_error(std::string_view user_message, std::string_view detailed_message) {
    write_record(level_from_name(CONFIG.logging.LEVEL_ERROR), detailed_message);
    platform::console::current().write_line(user_message, platform::console::Style::RED_BOLD);
}

void cli_error_boundary(std::string_view operation_name, bool fatal,
                        const std::function<void()>& block) {
    try {
        block();
    } catch (const std::exception& error) {
        // Two separate records: first the one-line message, then the full trace of nested causes.
        const auto level = level_from_name(CONFIG.logging.LEVEL_ERROR);
        write_record(level, fmt::format("Unhandled exception in {}: {}", operation_name,
                                        platform::error_text(error)));
        write_record(level, "Traceback: " + error_trace(error));
        auto& console = platform::console::current();
        if (fatal) {
            console.write_line(
                fmt::format("\u274c A fatal error occurred during {} that caused the script to "
                            "stop. See '{}' for details.",
                            operation_name, CONFIG.files.DEBUG_LOG_FILENAME),
                platform::console::Style::RED_BOLD);
            // Not a std::exception, so an enclosing boundary's catch lets it through to the top.
            throw FatalExit{1};
        }
        // On the non-fatal path the function returns normally, and the caller goes on with its
        // next item. Errors not derived from std::exception are not caught here at all.
        console.write_line(
            fmt::format("WARNING: Error processing {}, continuing with next item.", operation_name),
            platform::console::Style::YELLOW);
    }
}

std::string error_trace(const std::exception& error) {
    std::vector<std::string> chain;
    collect_chain(error, chain);
    std::string trace;
    // The chain is gathered outermost first and printed in reverse. For A wrapping B the result is
    // B's line, a blank line, the linking sentence, another blank line and A's line, each ending
    // in a line break.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (it != chain.rbegin()) {
            trace += "\nThe above exception was the direct cause of the following exception:\n\n";
        }
        trace += *it;
        trace += '\n';
    }
    return trace;
}

// Only the direct cause is given, not the causes nested deeper inside it.
std::optional<std::string> cause_text(const std::exception& error) {
    try {
        std::rethrow_if_nested(error);
    } catch (const std::exception& cause) {
        return platform::error_text(cause);
    } catch (...) {
        return std::string("(a cause that is not an ordinary error)");
    }
    // Reached when `error` carries no nested cause.
    return std::nullopt;
}

}  // namespace ferrowick::cli
