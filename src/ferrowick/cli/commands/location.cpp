/*
 * Defines the location command: LOG_TYPE, IP and NAME as arguments and two credential options. Its
 * help text ends with the accepted log-type keys. The callback hands the values to
 * command_location, which downloads the log inside an error boundary through download_item.
 */
#include "ferrowick/cli/commands/location.h"

#include <fmt/format.h>

#include "ferrowick/cli/commands/download_item.h"
#include "ferrowick/cli/help_formatter.h"
#include "ferrowick/cli/utils.h"
#include "ferrowick/config.h"
#include "ferrowick/log_characteristics_model.h"

namespace ferrowick::cli::commands {
namespace {

// An empty option value counts as none given.
std::optional<std::string> credential(const std::optional<std::string>& value) {
    // "--username=" parses to an empty text and becomes absent here, while "--username x" stays
    // "x" and an option not given stays absent.
    if (value && value->empty()) return std::nullopt;
    return value;
}

}  // namespace

const std::string& location_help() {
    // Built once on first call. The keys are appended joined by ", " in LOG_TYPES_MAP's order, and
    // the trailing "\n    " closes the text with the same indentation that file_help ends with.
    static const std::string help = [] {
        std::string text =
            "\n"
            "    Download a log from a single location by providing parameters directly.\n"
            "\n"
            "    NAME of the location the log is being downloaded from.\n"
            "\n"
            "    IP is an IPv4 address at which the equipment can be accessed to download the "
            "log.\n"
            "\n"
            "    LOG_TYPE selects the type of log to be downloaded. This argument must match one\n"
            "    of the following options:\n"
            "    \n"
            "        ";
        return text + join(LOG_TYPES_MAP.keys(), ", ") + "\n    ";
    }();
    return help;
}

void command_location(const std::string& name, const std::string& ip, const std::string& log_type,
                      const std::optional<std::string>& username,
                      const std::optional<std::string>& password) {
    const auto info = CONFIG.logging.LEVEL_INFO;
    cli_error_boundary("single location download", true, [&] {
        log_and_notify("Initiating location-based download.", info);
        // The message has the same shape and field order as the file command's, with the address
        // first and the location name last.
        log_and_notify(fmt::format("Processing log download from {} - {} - {}", ip, log_type, name),
                       info);
        download_item({.log_type = log_type,
                       .ip = ip,
                       .loc_name = name,
                       .username = credential(username),
                       .password = credential(password)});
    });
}

CommandDefinition location_command() {
    return CommandDefinition{
        .name = "location",
        .help = location_help(),
        .arguments = {"log_type", "ip", "name"},
        .options = {{"--username", "The username to login to the equipment (if needed)"},
                    {"--password", "The password to login to the equipment (if needed)"}},
        .callback =
            [](const ParsedValues& values) {
                // at() is used only for arguments, because run_command throws before the callback
                // when one is missing; the options may be absent, so they go through get().
                command_location(values.at("name"), values.at("ip"), values.at("log_type"),
                                 values.get("username"), values.get("password"));
            },
    };
}

}  // namespace ferrowick::cli::commands
