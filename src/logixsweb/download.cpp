// Log download and its cancel.

#include <re2/re2.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <random>
#include <system_error>

#include "logixsweb/ixs_interface.h"
#include "platform/large_buffer.h"
#include "platform/literal.h"

namespace logixsweb {
namespace http = platform::http;
namespace fs = std::filesystem;
namespace {

const RE2& dt_pattern() {
    static const RE2 pattern{
        re2::StringPiece(IXSInterface::_DT_PATTERN.data(), IXSInterface::_DT_PATTERN.size())};
    return pattern;
}

[[noreturn]] void throw_file_error(const char* what, const fs::path& path) {
    throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

// Writes `bytes` to a new file beside `save_path` and renames it over `save_path` once written
// and closed, so that a failed write leaves neither a partial file nor a changed earlier one.
void write_whole_file(const fs::path& save_path, const std::string& bytes) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    fs::path temporary;
    std::FILE* file = nullptr;
    for (int attempt = 0; file == nullptr; ++attempt) {
        temporary = save_path;
        temporary += ".part-" + std::to_string(random());
        errno = 0;
        // "x": never take over a file that happens to carry the name already.
        file = std::fopen(temporary.c_str(), "wbx");
        if (file == nullptr && (errno != EEXIST || attempt == 8))
            throw_file_error("cannot create the log file", temporary);
    }
    std::error_code error;
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
        error = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
    if (std::fclose(file) != 0 && !error)
        error = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw fs::filesystem_error("cannot write the log file", temporary, error);
    }
    try {
        fs::rename(temporary, save_path);
    } catch (...) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw;
    }
}

}  // namespace

bool IXSInterface::download_log(const IXSLogPageInfo& log_page_info, const fs::path& save_path) {
    stop_polling_status();
    _emit_sig(IXSMessage(IXSInterfaceSendSignals::DOWNLOAD_STARTED, std::monostate{}));
    const bool dl_success = _collect_log(save_path, log_page_info);
    _emit_sig(IXSMessage(IXSInterfaceSendSignals::DOWNLOAD_FINISHED_SUCCESS, dl_success));
    return dl_success;
}

bool IXSInterface::_collect_log(const fs::path& save_path, const IXSLogPageInfo& log_page_info) {
    _dl_cancelled = false;
    const std::string log_page_url =
        _url() + "diagnostics_" + log_page_info.url + ".html?kind=" + log_page_info.log_kind + "&";
    http::Headers headers{{"Referer", log_page_url}};
    for (auto& header : _minimum_header()) headers.push_back(std::move(header));

    // The diagnostics page is only visited, as a browser would before fetching the file.
    _get_page(log_page_url, headers);

    const std::string log_file_url = _url() + log_page_info.log_name;
    std::string building_log;
    std::string curr_dt = "Unknown date/time";
    // Failures before the answer's head arrives pass unconverted.
    const std::unique_ptr<http::StreamedResponse> response =
        http::get_streamed(log_file_url, headers, _timeouts());

    // The announced length only sizes the buffer; a body of another length is read all the same.
    if (const auto announced = response->head().header("Content-Length")) {
        std::size_t length = 0;
        const char* end = announced->data() + announced->size();
        if (std::from_chars(announced->data(), end, length).ptr == end)
            platform::buffers::reserve_large(building_log, length);
    }
    std::string chunk;
    std::string date;
    std::string hour;
    for (std::size_t idx = 0;; ++idx) {
        bool got_chunk = false;
        try {
            got_chunk = response->next_chunk(chunk);
        } catch (const http::BrokenBody&) {
            std::throw_with_nested(DisconnectError("Disconnected while downloading log"));
        }
        if (!got_chunk) break;
        if (_dl_cancelled) {
            response->close();
            return false;
        }
        const std::string chunk_str = platform::literal::bytes_literal(chunk);
        if (idx == 0 && chunk_str.find(log_page_info.descriptor) == std::string::npos)
            throw WrongLogError("Tried to download a " + log_page_info.descriptor +
                                " but received:\n" + chunk_str);
        platform::buffers::append_large(building_log, chunk);
        if (RE2::PartialMatch(chunk_str, dt_pattern(), &date, &hour))
            curr_dt = date + " " + hour + ":00";
        _emit_sig(IXSMessage(IXSInterfaceSendSignals::DOWNLOAD_PROGRESS,
                             DownloadProgress{idx, "Collecting logs from " + curr_dt}));
    }
    write_whole_file(save_path, building_log);
    response->close();
    return true;
}

void IXSInterface::cancel_dl() {
    _dl_cancelled = true;
}

}  // namespace logixsweb
