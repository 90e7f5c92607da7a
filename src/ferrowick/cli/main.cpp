/*
 * Builds the program's command group once and wires the run to the process. start_up installs the
 * debug log and turns any std::exception into a report on err. cli passes the arguments to
 * run_group with the terminal width, which is 80 when standard output has none.
 */
#include "ferrowick/cli/main.h"

#include "ferrowick/cli/commands/check_new.h"
#include "ferrowick/cli/commands/file.h"
#include "ferrowick/cli/commands/location.h"
#include "ferrowick/cli/utils.h"
#include "platform/console.h"
#include "platform/paths.h"

namespace ferrowick::cli {

const GroupDefinition& cli_group() {
    // A function-local static, built on the first call and shared afterwards, so each command
    // definition is made only once.
    static const GroupDefinition group{
        .help =
            "FerroWick is a CLI tool used to automate downloading logs from various\n"
            "    signal equipment.",
        .version = std::string(VERSION),
        .commands = {commands::check_new_command(), commands::file_command(),
                     commands::location_command()},
    };
    return group;
}

bool start_up(std::ostream& err) {
    try {
        set_up_logging();
        return true;
    } catch (const std::exception& error) {
        err << "Start-up failed while opening the debug log in the working directory:\n"
            << error_trace(error) << std::flush;
        return false;
    }
}

int cli(const std::vector<std::string>& args) {
    const RunContext context{
        .prog = platform::paths::program_name(),
        .terminal_columns = platform::console::stdout_terminal_width().value_or(80),
        .out = std::cout,
        .err = std::cerr,
    };
    return run_group(cli_group(), args, context);
}

}  // namespace ferrowick::cli
