#pragma once
// The command line's own texts, as the program named "ferrowick" shows them at the default width
// of 80 columns: shared by the tests of the command group and the end-to-end runs of the program.

#include <string>

namespace test_support {

// The group's help screen (`--help`, and standard error for an empty command line).
inline const std::string GROUP_HELP =
    "Usage: ferrowick [OPTIONS] COMMAND [ARGS]...\n"
    "\n"
    "  FerroWick is a CLI tool used to automate downloading logs from various\n"
    "  signal equipment.\n"
    "\n"
    "Options:\n"
    "  --version  Show the version and exit.\n"
    "  --help     Show this message and exit.\n"
    "\n"
    "Commands:\n"
    "  check-new  Check if there is a new version of the script available.\n"
    "  file       Downloads one or more logs based on parameters provided...\n"
    "  location   Download a log from a single location by providing...\n";

// A usage error of the group, as written to standard error.
inline std::string group_usage_error(const std::string& message) {
    return "Usage: ferrowick [OPTIONS] COMMAND [ARGS]...\n"
           "Try 'ferrowick --help' for help.\n\nError: " +
           message + "\n";
}

// A usage error of the `location` command, as written to standard error.
inline std::string location_usage_error(const std::string& message) {
    return "Usage: ferrowick location [OPTIONS] LOG_TYPE IP NAME\n"
           "Try 'ferrowick location --help' for help.\n\nError: " +
           message + "\n";
}

}  // namespace test_support
