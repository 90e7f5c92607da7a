/*
 * Downloads one log and reports what happened. Building the model validates the request.
 * DownloadService performs the download, and report_failure turns each of three known failure
 * types into messages. Any other exception leaves for the caller's boundary.
 */
#include "ferrowick/cli/commands/download_item.h"

#include <fmt/format.h>

#include <optional>
#include <string>

#include "ferrowick/cli/utils.h"
#include "ferrowick/config.h"
#include "ferrowick/download_service.h"
#include "ferrowick/exceptions.h"
#include "ferrowick/validation.h"
#include "platform/interrupt.h"
#include "platform/whole_message.h"

namespace ferrowick::cli::commands {
namespace {

// With verbose, the console gets a short line naming the address, and the detailed text with the
// cause goes to log_verbose_error; without it, there is one line with the error text. A missing
// cause is shown as "None".
void report_failure(const std::string& ip, const std::exception& ex, bool verbose) {
    if (verbose) {
        const std::string user_msg = fmt::format(
            "Failed to download log from {} - Unexpected webpage format. Check log for details.",
            ip);
        const std::string detailed_msg =
            fmt::format("Failed to download log - {}\nOriginal error: {}", platform::error_text(ex),
                        cause_text(ex).value_or("None"));
        log_verbose_error(user_msg, detailed_msg);
    } else {
        log_and_notify(fmt::format("Failed to download log - {}", platform::error_text(ex)));
    }
}

}  // namespace

void download_item(const LogCharacteristicsModel::Fields& fields) {
    // Used only in messages; an absent address is shown as "None".
    const std::string ip = fields.ip.value_or("None");
    std::optional<LogCharacteristicsModel> loc_data;
    try {
        // Constructing the model is the validation step; a ValidationError prints its message and
        // nothing is downloaded.
        loc_data.emplace(fields);
    } catch (const ValidationError& error) {
        log_and_notify(error.what());
        return;
    }
    try {
        DownloadService::download_single_log(*loc_data);
    } catch (const InterfaceConnectionError& ex) {
        // Only an interface connection error decides per exception whether it carries a detailed
        // report.
        report_failure(ip, ex, ex.contains_verbose_msg());
        return;
    } catch (const DependencyError& ex) {
        report_failure(ip, ex, false);
        return;
    } catch (const UnsupportedOperationError& ex) {
        report_failure(ip, ex, false);
        return;
    }
    // An interrupt that came while the log took its name still ends the run as interrupted.
    platform::throw_if_interrupted();
    log_and_notify(fmt::format("Successfully downloaded log from {}", ip),
                   CONFIG.logging.LEVEL_INFO);
}

}  // namespace ferrowick::cli::commands
