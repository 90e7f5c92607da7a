#pragma once
// The one entry the commands call to download one log.

#include "ferrowick/log_characteristics_model.h"

namespace ferrowick {

class DownloadService {
public:
    // Builds the request's downloader and runs its download; catches nothing. A normal return
    // means the log file was saved. Throws InterfaceConnectionError (check
    // contains_verbose_msg()), UnsupportedOperationError, or anything the clients let through
    // (platform::http errors, file-system errors) unchanged.
    static void download_single_log(const LogCharacteristicsModel& log_data);
};

}  // namespace ferrowick
