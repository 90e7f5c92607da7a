/*
 * Hands a validated request to the factory's downloader for its log type and runs the download.
 */
#include "ferrowick/download_service.h"

#include "ferrowick/log_downloader.h"

namespace ferrowick {

void DownloadService::download_single_log(const LogCharacteristicsModel& log_data) {
    LogDownloadFactory::create_downloader(log_data)->download();
}

}  // namespace ferrowick
