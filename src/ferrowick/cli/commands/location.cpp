#include "ferrowick/cli/commands/location.h"

#include <fmt/format.h>

#include "ferrowick/cli/help_formatter.h"
#include "ferrowick/cli/utils.h"
#include "ferrowick/config.h"
#include "ferrowick/download_service.h"
#include "ferrowick/exceptions.h"
#include "ferrowick/log_characteristics_model.h"
#include "ferrowick/validation.h"

namespace ferrowick::cli::commands {
namespace {

// An empty option value counts as none given.
std::optional<std::string> credential(const std::optional<std::string>& value) {
    if (value && value->empty()) return std::nullopt;
    return value;
}

void report_failure(const std::string& ip, const std::exception& ex, bool verbose) {
    if (verbose) {
        const std::string user_msg = fmt::format(
            "Failed to download log from {} - Unexpected webpage format. Check log for details.",
            ip);
        const std::string detailed_msg =
            fmt::format("Failed to download log - {}\nOriginal error: {}", ex.what(),
                        cause_text(ex).value_or("None"));
        log_verbose_error(user_msg, detailed_msg);
    } else {
        log_and_notify(fmt::format("Failed to download log - {}", ex.what()));
    }
}

}  // namespace

const std::string& location_help() {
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
        log_and_notify(fmt::format("Processing log download from {} - {} - {}", ip, log_type, name),
                       info);
        std::optional<LogCharacteristicsModel> loc_data;
        try {
            loc_data.emplace(LogCharacteristicsModel::Fields{.log_type = log_type,
                                                             .ip = ip,
                                                             .loc_name = name,
                                                             .username = credential(username),
                                                             .password = credential(password)});
        } catch (const ValidationError& error) {
            log_and_notify(error.what());
            return;
        }
        try {
            DownloadService::download_single_log(*loc_data);
        } catch (const InterfaceConnectionError& ex) {
            report_failure(ip, ex, ex.contains_verbose_msg());
            return;
        } catch (const DependencyError& ex) {
            report_failure(ip, ex, false);
            return;
        } catch (const UnsupportedOperationError& ex) {
            report_failure(ip, ex, false);
            return;
        }
        log_and_notify(fmt::format("Successfully downloaded log from {}", ip), info);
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
                command_location(values.at("name"), values.at("ip"), values.at("log_type"),
                                 values.get("username"), values.get("password"));
            },
    };
}

}  // namespace ferrowick::cli::commands
