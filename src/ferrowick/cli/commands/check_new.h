#pragma once
// Version checking command implementation.

#include "ferrowick/cli/command_line.h"

namespace ferrowick::cli::commands {

// Tells the user whether a newer release of the program has been published. Not built yet: it
// stops the run through the fatal boundary with "The check-new command is not supported.".
void check_new();

// The `check-new` command for the group (no arguments).
CommandDefinition check_new_command();

}  // namespace ferrowick::cli::commands
