#pragma once
// File-based download command implementation.

#include <string>

#include "ferrowick/cli/command_line.h"

namespace ferrowick::cli::commands {

// The command's help text, as stored.
const std::string& file_help();

// Downloads every log that the CSV file `file_name` lists. Not built yet: it stops the run
// through the fatal boundary with "The file command is not supported.".
void command_file(const std::string& file_name);

// The `file` command for the group: FILE_NAME.
CommandDefinition file_command();

}  // namespace ferrowick::cli::commands
