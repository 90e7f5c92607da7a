#include "ferrowick/cli/commands/check_new.h"

namespace ferrowick::cli::commands {

void check_new() {
    // The check-new command's behaviour lands with its own step.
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
