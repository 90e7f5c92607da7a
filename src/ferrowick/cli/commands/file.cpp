/*
 * Runs the file command: it checks the CSV path, reads the entries and downloads each listed log
 * type. The setup runs inside one error boundary and fills dl_infos. A rejected path or unreadable
 * list leaves it empty, so the download loop does nothing. Each (address, log type) pair then runs
 * in its own boundary, with an interrupt check before each one.
 */
#include "ferrowick/cli/commands/file.h"

#include <fmt/format.h>

#include <filesystem>
#include <string_view>

#include "ferrowick/cli/commands/download_item.h"
#include "ferrowick/cli/utils.h"
#include "ferrowick/config.h"
#include "ferrowick/exceptions.h"
#include "ferrowick/validators.h"
#include "platform/interrupt.h"
#include "platform/paths.h"

namespace ferrowick::cli::commands {

// Built once on first call; the leading line break and four-space indentation are kept for the
// framework to remove.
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

CSVEntries info_from_csv(const std::string& fname) {
    // Prints the reader's message with the hint at the default level and returns no entries.
    const auto error_with = [](const FerroWickException& error, std::string_view suffix) {
        log_and_notify(error.message() + std::string(suffix));
        return CSVEntries{};
    };
    CSVProcessor processor(fname);
    try {
        CSVEntries csv_infos = processor.process();
        const CSVWarnings& warnings = processor.warnings();
        // Warnings are printed at WARNING level, in the order the processor recorded them, and
        // only after a successful read.
        for (std::size_t i = 0; i < warnings.size(); ++i)
            log_and_notify(warnings[i], CONFIG.logging.LEVEL_WARNING);
        return csv_infos;
    } catch (const EmptyCSVError& error) {
        return error_with(error, " - Please add data rows to the CSV file.");
    } catch (const CSVEncodingError& error) {
        return error_with(error, " - Try saving the file with UTF-8 encoding.");
    } catch (const MissingRequiredFieldsError& error) {
        return error_with(error, " - Add the missing columns to your CSV file.");
    } catch (const InvalidFieldValueError& error) {
        return error_with(error, " - Please correct the invalid value.");
    } catch (const CSVValidationError& error) {
        // CSVValidationError, listed last, is printed with no hint.
        return error_with(error, "");
    }
}

void command_file(const std::string& file_name) {
    const auto info = CONFIG.logging.LEVEL_INFO;
    CSVEntries dl_infos;
    cli_error_boundary("file processing setup", true, [&] {
        log_and_notify("Initiating file-based download(s).", info);
        std::filesystem::path validated_path;
        try {
            // A rejected path prints its message and returns from the lambda with dl_infos still
            // empty, so no download is attempted.
            validated_path = validators::validate_csv_file(file_name);
        } catch (const UserInputError& error) {  // InvalidFileFormatError among them
            log_and_notify(error.message());
            return;
        }
        // The processor takes the validated path as native text.
        dl_infos = info_from_csv(platform::paths::native_path_text(validated_path));
        if (dl_infos.empty()) {
            // The message quotes the file name as the user typed it, not the validated path.
            log_and_notify(fmt::format("No valid entries in '{}'", file_name), info);
        }
    });

    for (const auto& entry : dl_infos) {
        const std::string& dl_ip = entry.first;
        const CSVRowData& record = entry.second;
        // One row may list several log types, and each becomes a separate download with its own
        // failure scope.
        for (const auto& log_type : record.log_type) {
            // Ctrl-C between two items ends the run before the next one starts.
            platform::throw_if_interrupted();
            // The boundary label "address - log type" identifies the failed pair, and a failure
            // inside it does not stop the loop.
            cli_error_boundary(fmt::format("{} - {}", dl_ip, log_type), false, [&] {
                log_and_notify(fmt::format("Processing log download from {} - {} - {}", dl_ip,
                                           log_type, record.loc_name),
                               info);
                download_item({.log_type = log_type,
                               .ip = dl_ip,
                               .loc_name = record.loc_name,
                               .username = record.username,
                               .password = record.password});
            });
        }
    }
}

// FILE_NAME is the only argument, and there are no options besides "--help".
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
