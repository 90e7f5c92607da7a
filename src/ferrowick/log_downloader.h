#pragma once
// The downloaders that turn one validated request into one saved device log through the
// family's client, and the factory that picks one by the log-type key's prefix.
//
// Every exception of a client's own tree becomes InterfaceConnectionError (the client's
// exception nested as its cause); every other exception rises unchanged.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ferrowick/config.h"
#include "ferrowick/log_characteristics_model.h"
#include "logixsweb/logixsweb.h"
#include "microaideweb/microaideweb.h"

namespace ferrowick {

// Base of the two downloaders: the address, the location name and the save-file naming rule.
class LogDownloaderBase {
public:
    // Keeps the address (port included) and the location name; computes safe_ip.
    LogDownloaderBase(std::string ip, std::string loc_name);
    virtual ~LogDownloaderBase();
    LogDownloaderBase(const LogDownloaderBase&) = delete;
    LogDownloaderBase& operator=(const LogDownloaderBase&) = delete;

    // Logs in (once per downloader), builds the save path, has the client write the log.
    // A normal return means the log was saved.
    virtual void download() = 0;

    // The unit's address exactly as requested, port included.
    const std::string& ip() const noexcept { return _ip; }
    // The request's location name.
    const std::string& loc_name() const noexcept { return _loc_name; }
    // The address without its port: the first part of the file name.
    const std::string& safe_ip() const noexcept { return _safe_ip; }

    // The address without its port: the text before the first ':' (all of it if none).
    static std::string _sanitize_ip(std::string_view ip);

protected:
    // The absolute path in the working directory:
    // "{safe_ip} - [{log_type_desc} - ]{loc_name with / and \ as _} - {local time}.log".
    std::filesystem::path _generate_save_path(std::string_view log_type_desc = {}) const;

    // The current time for the file name; tests override it to fix the clock.
    virtual std::chrono::system_clock::time_point _now() const;

private:
    const std::string _ip;
    const std::string _loc_name;
    const std::string _safe_ip;
};

// Downloads an ElectroLogIXS log of one kind.
class IXSLogDownloader : public LogDownloaderBase {
public:
    // An absent or empty username/password takes defaults.IXS_USERNAME/IXS_PASSWORD. The
    // `defaults` parameter exists for tests; the program always uses CONFIG.credentials.
    IXSLogDownloader(std::string ip, std::string loc_name, logixsweb::IXSLogPageInfo log_type,
                     const std::optional<std::string>& username = std::nullopt,
                     const std::optional<std::string>& password = std::nullopt,
                     const DefaultCredentials& defaults = CONFIG.credentials);
    ~IXSLogDownloader() override;

    // Logs in, then downloads the kind into "{safe_ip} - {descriptor} - {loc_name} - {time}.log".
    void download() override;

    // The log kind to download.
    const logixsweb::IXSLogPageInfo& log_type() const noexcept { return _log_type; }

protected:
    // Creates the client and logs in, unless a client already exists (even one whose login
    // failed). Client errors become InterfaceConnectionError "IXS".
    void _ensure_connected();

private:
    const logixsweb::IXSLogPageInfo _log_type;
    const std::string _username;
    const std::string _password;
    std::unique_ptr<logixsweb::IXSInterface> _interface;
};

// Downloads the data log of a MicroAide CWR unit.
class CWRLogDownloader : public LogDownloaderBase {
public:
    // An absent or empty password takes defaults.CWR_PASSWORD. The `defaults` parameter exists
    // for tests; the program always uses CONFIG.credentials.
    CWRLogDownloader(std::string ip, std::string loc_name,
                     const std::optional<std::string>& password = std::nullopt,
                     const DefaultCredentials& defaults = CONFIG.credentials);
    ~CWRLogDownloader() override;

    // Logs in, then downloads the data log into "{safe_ip} - {loc_name} - {time}.log".
    // An answer without an attachment saves nothing and fails with InterfaceConnectionError
    // "MicroAide" ... "The unit answered without a log file.".
    void download() override;

protected:
    // Creates the client and logs in, unless a client already exists (even one whose login
    // failed). Client errors become InterfaceConnectionError "MicroAide".
    void _ensure_connected();

private:
    const std::string _password;
    std::unique_ptr<microaideweb::MicroAideInterface> _interface;
};

// Picks the downloader for a request by its key's prefix.
class LogDownloadFactory {
public:
    // "ixs_" -> IXSLogDownloader with the key's IXSLogPageInfo, "cwr_" -> CWRLogDownloader
    // (user name dropped); any other key throws UnsupportedOperationError.
    static std::unique_ptr<LogDownloaderBase> create_downloader(
        const LogCharacteristicsModel& log_data);
};

}  // namespace ferrowick
