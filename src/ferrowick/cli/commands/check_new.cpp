/*
 * Runs the check-new command inside an error boundary. It logs the start at INFO, parses the
 * build's VERSION, asks a ReleaseChecker for the message about newer releases and logs that
 * message at INFO.
 */
#include "ferrowick/cli/commands/check_new.h"

#include "ferrowick/cli/main.h"
#include "ferrowick/cli/release_check.h"
#include "ferrowick/cli/utils.h"
#include "ferrowick/config.h"
#include "platform/version.h"

namespace ferrowick::cli::commands {

void check_new() {
    cli_error_boundary("version check", true, [] {
        const auto info = CONFIG.logging.LEVEL_INFO;
        log_and_notify("New version check initiated.", info);
        const auto app_version = platform::version::Version::parse(VERSION);
        const std::string msg = ReleaseChecker().new_version_msg(app_version);
        log_and_notify(msg, info);
    });
}

// The command takes no arguments or options, and its callback ignores the parsed values.
CommandDefinition check_new_command() {
    return CommandDefinition{
        .name = "check-new",
        .help = "Check if there is a new version of the script available.",
        .arguments = {},
        .options = {},
        .callback = [](const ParsedValues&) { check_new(); },
    };
}

}  // namespace ferrowick::cli::commands
