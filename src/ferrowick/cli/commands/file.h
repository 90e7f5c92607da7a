#pragma once
// File-based download command implementation.

#include <string>

#include "ferrowick/cli/command_line.h"
#include "ferrowick/csv_processor.h"

namespace ferrowick::cli::commands {

// The command's help text, as stored.
const std::string& file_help();

// Reads the CSV list at `fname` and prints its warnings; for a list the reader rejects, prints
// the reason and returns no entries. Any other error passes out.
CSVEntries info_from_csv(const std::string& fname);

// Downloads every log that the CSV file `file_name` lists, one (address, log type) pair after
// another; a failed pair costs only itself. Returns normally however many pairs failed.
void command_file(const std::string& file_name);

// The `file` command for the group: FILE_NAME.
CommandDefinition file_command();

}  // namespace ferrowick::cli::commands
