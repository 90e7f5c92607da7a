// The request slot: a host drives the client through Qt instead of direct calls.

#include <filesystem>
#include <system_error>

#include "logixsweb/error_trace.h"
#include "logixsweb/ixs_interface.h"

namespace logixsweb {

void IXSInterface::receive_signal(const IXSRequestHandle& act_reqs) {
    if (!act_reqs) return;
    using R = IXSInterfaceReceiveSignals;
    // Removes the member's entry, if there is one; its value is the save path for a download.
    const auto take = [&act_reqs](R member) -> std::optional<IXSRequestValue> {
        const auto entry = act_reqs->find(member);
        if (entry == act_reqs->end()) return std::nullopt;
        IXSRequestValue value = std::move(entry->second);
        act_reqs->erase(entry);
        return value;
    };
    try {
        if (take(R::ATTEMPT_LOGIN)) attempt_login();
        if (const auto file_path = take(R::DOWNLOAD_DATA_LOG)) {
            // A request that names no file could never be saved: it fails as such a save fails,
            // before the unit is asked for a log and before anything is written to disk.
            const auto* path = std::get_if<std::filesystem::path>(&*file_path);
            if (!path || path->empty())
                throw std::filesystem::filesystem_error(
                    "cannot save the log file", std::filesystem::path(),
                    std::make_error_code(std::errc::no_such_file_or_directory));
            download_log(IXSLogOptions::DATA_LOG, *path);
        }
        if (take(R::GET_CRC_CHK_COMBO)) get_crc_chk_combo();
        if (take(R::POPULATE_PROG_INFO)) _collect_program_info();
        if (take(R::RETRY_CONNECTION)) retry_connection();
        if (take(R::START_POLLING_STATUS)) {
            _keep_polling = true;
            _scrape_full_status();
        }
    } catch (const std::exception&) {
        _emit_sig(IXSMessage(IXSInterfaceSendSignals::ERROR_SIGNAL,
                             make_error_report(std::current_exception())));
    }
}

}  // namespace logixsweb
