#include "ferrowick/cli/commands/file.h"

#include "ferrowick/cli/utils.h"
#include "ferrowick/exceptions.h"

namespace ferrowick::cli::commands {

const std::string& file_help() {
    static const std::string help =
        "\n"
        "    Downloads one or more logs based on parameters provided through a .CSV file.\n"
        "\n"
        "    FILE_NAME is the name of the .CSV file to be used.\n"
        "\n"
        "    Information for building .CSV file:\n"
        "\n"
        "        CSV file must have headers titled LOG_TYPE, IP, LOC_NAME\n"
        "\n"
        "        CSV file may optionally have headers titled USERNAME, PASSWORD\n"
        "\n"
        "        LOC_NAME of the location the log is being downloaded from.\n"
        "\n"
        "        IP is an IPv4 address at which the equipment can be accessed to download the "
        "log.\n"
        "\n"
        "        LOG_TYPE is the type of log to be downloaded and must match one of the options.\n"
        "\n"
        "        USERNAME is used to login to the equipment.\n"
        "\n"
        "        PASSWORD is used to login to the equipment.\n"
        "    ";
    return help;
}

void command_file(const std::string& /*file_name*/) {
    // Reading CSV location lists is not built yet: say so and stop, rather than end as if every
    // listed log had been downloaded.
    cli_error_boundary("file processing setup", true,
                       [] { throw UnsupportedOperationError("The file command"); });
}

CommandDefinition file_command() {
    return CommandDefinition{
        .name = "file",
        .help = file_help(),
        .arguments = {"file_name"},
        .options = {},
        .callback = [](const ParsedValues& values) { command_file(values.at("file_name")); },
    };
}

}  // namespace ferrowick::cli::commands
