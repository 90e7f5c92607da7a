// The program's entry: start-up, then the command group.

#include "ferrowick/cli/main.h"

#include <string>
#include <vector>

#include "platform/interrupt.h"
#include "platform/log_file_writer.h"
#include "platform/std_streams.h"
#ifdef _WIN32
#include "platform/arg_expansion.h"
#endif

int main(int argc, char** argv) {
    platform::ensure_standard_streams();
    platform::ignore_broken_pipes();
    platform::install_interrupt_handler();
    platform::ignore_file_size_signal();
    if (!ferrowick::cli::start_up()) return 1;
    std::vector<std::string> args(argv + 1, argv + argc);
#ifdef _WIN32
    // A Windows shell passes "~", variables and wildcards on unexpanded; a POSIX shell has
    // already expanded them, and expanding again would change values the user quoted.
    args =
        platform::arg_expansion::expand_arguments(args, platform::arg_expansion::system_context());
#endif
    return ferrowick::cli::cli(args);
}
