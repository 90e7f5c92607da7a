#pragma once
// Version checking command implementation.

#include "ferrowick/cli/command_line.h"

namespace ferrowick::cli::commands {

// Tells the user whether a newer release of the program has been published, inside a fatal
// error boundary: one of three answers at INFO, or the fatal message when the release service's
// answer cannot be read.
void check_new();

// The `check-new` command for the group (no arguments).
CommandDefinition check_new_command();

}  // namespace ferrowick::cli::commands
