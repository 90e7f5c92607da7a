// Log download and its cancel.

#include "logixsweb/ixs_interface.h"
#include "logixsweb/recorder_entry_search.h"
#include "platform/literal.h"
#include "platform/log_file_writer.h"

namespace logixsweb {
namespace http = platform::http;
namespace fs = std::filesystem;

bool IXSInterface::download_log(const IXSLogPageInfo& log_page_info, const fs::path& save_path) {
    // Status polling is stopped before the download starts.
    stop_polling_status();
    _emit_sig(IXSMessage(IXSInterfaceSendSignals::DOWNLOAD_STARTED, std::monostate{}));
    const bool dl_success = _collect_log(save_path, log_page_info);
    // The finish signal carries the result, so a cancelled download still sends it with false. An
    // exception skips both this signal and the return.
    _emit_sig(IXSMessage(IXSInterfaceSendSignals::DOWNLOAD_FINISHED_SUCCESS, dl_success));
    return dl_success;
}

bool IXSInterface::_collect_log(const fs::path& save_path, const IXSLogPageInfo& log_page_info) {
    // Cleared at the start so that a cancel left over from an earlier download does not stop this
    // one.
    _dl_cancelled = false;
    // Example: url "events" and kind "all" give base + "diagnostics_events.html?kind=all&".
    const std::string log_page_url =
        _url() + "diagnostics_" + log_page_info.url + ".html?kind=" + log_page_info.log_kind + "&";
    http::Headers headers{{"Referer", log_page_url}};
    for (auto& header : _minimum_header()) headers.push_back(std::move(header));

    // The diagnostics page is only visited, as a browser would before fetching the file.
    _get_page(log_page_url, headers);

    const std::string log_file_url = _url() + log_page_info.log_name;
    std::string curr_dt = "Unknown date/time";
    // Failures before the answer's head arrives pass unconverted.
    const std::unique_ptr<http::StreamedResponse> response =
        http::get_streamed(log_file_url, headers, _timeouts());

    // The chunks go to disk as they come; only a complete log takes the name `save_path`.
    platform::LogFileWriter building_log(save_path);
    std::string chunk;
    for (std::size_t idx = 0;; ++idx) {
        bool got_chunk = false;
        try {
            got_chunk = response->next_chunk(chunk);
        } catch (const http::BrokenBody&) {
            std::throw_with_nested(DisconnectError("Disconnected while downloading log"));
        }
        if (!got_chunk) break;
        // A cancel is noticed only after the next chunk arrives. Returning here skips commit(), so
        // save_path is not given a partial log.
        if (_dl_cancelled) {
            response->close();
            return false;
        }
        // Only the first chunk is checked for the descriptor, matched against its literal text
        // form.
        if (idx == 0) {
            const std::string chunk_str = platform::literal::bytes_literal(chunk);
            if (chunk_str.find(log_page_info.descriptor) == std::string::npos)
                throw WrongLogError("Tried to download a " + log_page_info.descriptor +
                                    " but received:\n" + chunk_str);
        }
        building_log.write(chunk);
        // The last time found in any chunk is kept for later progress messages.
        if (auto time = recorder_entry_time(chunk)) curr_dt = std::move(*time);
        _emit_sig(IXSMessage(IXSInterfaceSendSignals::DOWNLOAD_PROGRESS,
                             DownloadProgress{idx, "Collecting logs from " + curr_dt}));
    }
    // The file is committed before the response is closed.
    building_log.commit();
    response->close();
    return true;
}

// Only sets the flag. _collect_log reads it between chunks.
void IXSInterface::cancel_dl() {
    _dl_cancelled = true;
}

}  // namespace logixsweb
