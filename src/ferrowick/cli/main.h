#pragma once
// The command group `cli` and the program's start-up.

#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "ferrowick/cli/command_line.h"

namespace ferrowick::cli {

// The program's version, shown by --version.
inline constexpr std::string_view VERSION = "1.0.0";

// The command group with its description, version and the commands check-new, file and
// location.
const GroupDefinition& cli_group();

// Start-up before the command line is read: installs the debug log ("debug.log" in the
// working directory). When it cannot be created or opened, reports the error (its kind, its
// message and where it arose) on `err` and returns false; the program then ends with status 1.
bool start_up(std::ostream& err = std::cerr);

// Runs the group on the process's arguments (those after the program's path) with the
// program's own name, the terminal's width, standard output and standard error; returns the
// exit status (0, 1 or 2).
int cli(const std::vector<std::string>& args);

}  // namespace ferrowick::cli
