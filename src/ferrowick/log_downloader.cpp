/*
 * Turns one log request into one saved log file. The factory reads the log-type key's prefix and
 * builds an IXS or a MicroAide downloader. That downloader's download() logs in through its
 * client, takes a file name from the base class and has the client write the log. Each client call
 * runs inside a wrapper that rethrows that client's own exception family as
 * InterfaceConnectionError, with the original nested, so callers deal with one error type per
 * interface. The client is created on first use and kept, so later download() calls on the same
 * downloader reuse it.
 */
#include "ferrowick/log_downloader.h"

#include <exception>
#include <stdexcept>
#include <utility>
#include <variant>

#include "ferrowick/exceptions.h"
#include "platform/local_time.h"

namespace ferrowick {

namespace {

// The interface names each family's InterfaceConnectionError carries. The CWR family reports
// itself under the client's name rather than as CWR.
const char* const IXS_INTERFACE = "IXS";
const char* const CWR_INTERFACE = "MicroAide";

// Runs `operation`, turning every error of one client's family into InterfaceConnectionError
// for that interface with the client's error as its cause and its whole message as the reason.
// An unexpected page (FormatError) marks the error verbose: its text can carry the whole page.
template <class FamilyError, class FormatError, class Operation>
void converting_client_errors(const char* interface, const std::string& ip, Operation&& operation) {
    // FormatError is caught first so that, where it is also a FamilyError, it still gets the
    // verbose flag. Exceptions of neither type pass through untouched.
    try {
        operation();
    } catch (const FormatError& e) {
        std::throw_with_nested(InterfaceConnectionError(interface, ip, e.message(), true));
    } catch (const FamilyError& e) {
        std::throw_with_nested(InterfaceConnectionError(interface, ip, e.message(), false));
    }
}

// Binds the IXS client's exception family and page-format error to the "IXS" interface name.
template <class Operation>
void converting_ixs_errors(const std::string& ip, Operation&& operation) {
    converting_client_errors<logixsweb::IXSInterfaceException, logixsweb::WebpageFormatError>(
        IXS_INTERFACE, ip, std::forward<Operation>(operation));
}

template <class Operation>
void converting_cwr_errors(const std::string& ip, Operation&& operation) {
    converting_client_errors<microaideweb::MicroAideInterfaceException,
                             microaideweb::WebpageFormatError>(CWR_INTERFACE, ip,
                                                               std::forward<Operation>(operation));
}

// The reason CWRLogDownloader::download() reports when the client returns false.
const char* const NO_ATTACHMENT_REASON = "The unit answered without a log file.";

// A credential counts as given when it holds at least one character.
std::string given_or_default(const std::optional<std::string>& value, std::string_view fallback) {
    // An empty string counts as not given. For example, a username of "" becomes
    // defaults.IXS_USERNAME.
    if (value && !value->empty()) return *value;
    return std::string(fallback);
}

// Keeps the file inside the working directory: a path separator in the location name would
// otherwise lead elsewhere.
std::string file_safe_location(std::string loc_name) {
    // Example: "Yard/East" becomes "Yard_East", so the name stays a single path component.
    for (char& c : loc_name) {
        if (c == '/' || c == '\\') c = '_';
    }
    return loc_name;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// LogDownloaderBase

LogDownloaderBase::LogDownloaderBase(std::string ip, std::string loc_name)
    : _ip(std::move(ip)), _loc_name(std::move(loc_name)), _safe_ip(_sanitize_ip(_ip)) {}

LogDownloaderBase::~LogDownloaderBase() = default;

std::string LogDownloaderBase::_sanitize_ip(std::string_view ip) {
    return std::string(ip.substr(0, ip.find(':')));
}

std::filesystem::path LogDownloaderBase::_generate_save_path(std::string_view log_type_desc) const {
    const auto& files = CONFIG.files;
    const std::string separator(files.LOG_FILENAME_SEPARATOR);
    std::string name = _safe_ip;
    // An empty description drops its segment and separator, which is the CWR form.
    if (!log_type_desc.empty()) name += separator + std::string(log_type_desc);
    name += separator + file_safe_location(_loc_name);
    name += separator + platform::local_time::format(_now(), files.LOG_TIMESTAMP_FORMAT) +
            std::string(files.LOG_EXTENSION);
    // Resolved against the working directory current at the moment of the call.
    return std::filesystem::current_path() / name;
}

// Virtual so that tests can supply a fixed clock.
std::chrono::system_clock::time_point LogDownloaderBase::_now() const {
    return std::chrono::system_clock::now();
}

// ---------------------------------------------------------------------------------------------
// IXSLogDownloader

IXSLogDownloader::IXSLogDownloader(std::string ip, std::string loc_name,
                                   logixsweb::IXSLogPageInfo log_type,
                                   const std::optional<std::string>& username,
                                   const std::optional<std::string>& password,
                                   const DefaultCredentials& defaults)
    : LogDownloaderBase(std::move(ip), std::move(loc_name)),
      _log_type(std::move(log_type)),
      _username(given_or_default(username, defaults.IXS_USERNAME)),
      _password(given_or_default(password, defaults.IXS_PASSWORD)) {}

IXSLogDownloader::~IXSLogDownloader() = default;

void IXSLogDownloader::_ensure_connected() {
    if (_interface) return;
    converting_ixs_errors(ip(), [this] {
        // The client is stored before attempt_login runs, so if login throws, the client still
        // exists and _ensure_connected will not rebuild it.
        _interface = std::make_unique<logixsweb::IXSInterface>(ip(), _username, _password);
        _interface->attempt_login();
    });
}

void IXSLogDownloader::download() {
    _ensure_connected();
    // The path is built after login, so the file's timestamp is taken once the unit has answered.
    const auto save_path = _generate_save_path(_log_type.descriptor);
    // The result only tells of a cancelled download, which nothing here asks for.
    converting_ixs_errors(ip(), [&] { (void)_interface->download_log(_log_type, save_path); });
}

// ---------------------------------------------------------------------------------------------
// CWRLogDownloader

CWRLogDownloader::CWRLogDownloader(std::string ip, std::string loc_name,
                                   const std::optional<std::string>& password,
                                   const DefaultCredentials& defaults)
    : LogDownloaderBase(std::move(ip), std::move(loc_name)),
      _password(given_or_default(password, defaults.CWR_PASSWORD)) {}

CWRLogDownloader::~CWRLogDownloader() = default;

void CWRLogDownloader::_ensure_connected() {
    if (_interface) return;
    converting_cwr_errors(ip(), [this] {
        _interface = std::make_unique<microaideweb::MicroAideInterface>(ip(), _password);
        _interface->attempt_login();
    });
}

void CWRLogDownloader::download() {
    _ensure_connected();
    const auto save_path = _generate_save_path();
    bool saved = false;
    // saved is captured by reference. It stays false if the client call throws, but the throw
    // leaves this method anyway.
    converting_cwr_errors(ip(), [&] {
        saved = _interface->download_log(save_path, microaideweb::MicroAideDetailOptions::NO);
    });
    // An answer without an attachment leaves no file: that is no success.
    if (!saved) throw InterfaceConnectionError(CWR_INTERFACE, ip(), NO_ATTACHMENT_REASON);
}

// ---------------------------------------------------------------------------------------------
// LogDownloadFactory

std::unique_ptr<LogDownloaderBase> LogDownloadFactory::create_downloader(
    const LogCharacteristicsModel& log_data) {
    const std::string& key = log_data.log_type();
    // For an unknown "ixs_" key, LOG_TYPES_MAP.at throws std::out_of_range, not
    // UnsupportedOperationError.
    if (key.starts_with("ixs_")) {
        const LogTypeValue& entry = LOG_TYPES_MAP.at(key);
        // get_if yields null when the map entry holds a string instead of page info.
        const auto* info = std::get_if<logixsweb::IXSLogPageInfo>(&entry);
        if (info == nullptr) {
            throw std::invalid_argument(
                "Invalid log type: expected IXSLogPageInfo, got std::string");
        }
        return std::make_unique<IXSLogDownloader>(log_data.ip(), log_data.loc_name(), *info,
                                                  log_data.username(), log_data.password());
    }
    // The CWR branch does not consult LOG_TYPES_MAP and does not pass the username.
    if (key.starts_with("cwr_")) {
        return std::make_unique<CWRLogDownloader>(log_data.ip(), log_data.loc_name(),
                                                  log_data.password());
    }
    throw UnsupportedOperationError("Log type '" + key + "'");
}

}  // namespace ferrowick
