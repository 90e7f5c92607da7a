#include "ferrowick/cli/commands/check_new.h"

#include "ferrowick/cli/utils.h"
#include "ferrowick/exceptions.h"

namespace ferrowick::cli::commands {

void check_new() {
    // The release check is not built yet: say so and stop, rather than answer nothing.
    cli_error_boundary("version check", true,
                       [] { throw UnsupportedOperationError("The check-new command"); });
}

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
