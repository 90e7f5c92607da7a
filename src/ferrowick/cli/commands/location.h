#pragma once
// Single location download command implementation.

#include <optional>
#include <string>

#include "ferrowick/cli/command_line.h"

namespace ferrowick::cli::commands {

// The command's help: the lead-in paragraphs and the accepted log-type keys in table order.
const std::string& location_help();

// Downloads one log from the unit at `ip` inside a fatal error boundary, reporting each step
// on the console and in the debug log. An absent or empty credential is passed on as absent,
// so the downloader falls back to the default of the unit's own family.
void command_location(const std::string& name, const std::string& ip, const std::string& log_type,
                      const std::optional<std::string>& username,
                      const std::optional<std::string>& password);

// The `location` command for the group: LOG_TYPE IP NAME, --username, --password.
CommandDefinition location_command();

}  // namespace ferrowick::cli::commands
