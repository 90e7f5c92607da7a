#pragma once
// The application's fixed settings, gathered in the one immutable record CONFIG.
//
// Every group is an aggregate of const fields with defaults, so a group can be built with some
// fields given by name (DefaultCredentials{.CWR_PASSWORD = "X"}) and never changed afterwards.
// Texts are std::string_view over string literals (or the build's deployment values), so that
// CONFIG is a compile-time constant: it is usable from any static initialiser of any other file,
// whatever the order in which files are initialised. Build a std::string where one is needed:
// std::string(CONFIG.files.LOG_EXTENSION).

#include <ferrowick/deployment.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ferrowick {

// Default login credentials for different interface types.
// The values are deployment settings supplied by whoever builds the program; no help text,
// console message or debug-log record may show them.
struct DefaultCredentials {
    const std::string_view CWR_PASSWORD = deployment::CWR_PASSWORD;
    const std::string_view IXS_USERNAME = deployment::IXS_USERNAME;
    const std::string_view IXS_PASSWORD = deployment::IXS_PASSWORD;
};

// File naming and path configuration.
struct FileConfig {
    const std::string_view LOG_EXTENSION = ".log";
    // Compared unchanged with the input file's lower-cased suffix.
    const std::string_view CSV_EXTENSION = ".csv";
    const std::string_view DEBUG_LOG_FILENAME = "debug.log";
    // strftime notation; always 17 characters for a four-digit year.
    const std::string_view LOG_TIMESTAMP_FORMAT = "%Y.%m.%d %H%M%S";
    const std::string_view LOG_FILENAME_SEPARATOR = " - ";
    const std::string_view CSV_ENCODING = "ascii";
    const std::string_view CSV_FIELD_IP = "ip";
    const std::string_view CSV_FIELD_LOG_TYPE = "log_type";
    const std::string_view CSV_FIELD_LOC_NAME = "loc_name";
    const std::string_view CSV_FIELD_USERNAME = "username";
    const std::string_view CSV_FIELD_PASSWORD = "password";
};

// Logging system configuration.
struct LoggingConfig {
    const std::string_view DEFAULT_LEVEL = "DEBUG";
    // "MB" counts 1,000,000 bytes: 2,000,000 bytes.
    const std::string_view ROTATION_SIZE = "2 MB";
    const int RETENTION_COUNT = 3;
    // The record layout; the <level> tags are colour markup that the file sink drops.
    const std::string_view LOG_FORMAT =
        "{time:YYYY-MM-DD HH:mm:ss} | <level>{level: <8}</level> | {message}";

    // Level names: constants of the class, not fields (no constructor takes them).
    static constexpr std::string_view LEVEL_DEBUG = "DEBUG";
    static constexpr std::string_view LEVEL_INFO = "INFO";
    static constexpr std::string_view LEVEL_WARNING = "WARNING";
    static constexpr std::string_view LEVEL_ERROR = "ERROR";
    static constexpr std::string_view LEVEL_CRITICAL = "CRITICAL";
};

// Network-related configuration.
struct NetworkConfig {
    // Both bounds inclusive.
    const int MIN_PORT = 0;
    const int MAX_PORT = 65535;
};

// Main application configuration container.
struct AppConfig {
    const DefaultCredentials credentials{};
    const FileConfig files{};
    const LoggingConfig logging{};
    const NetworkConfig network{};
};

// The one configuration of the program, fixed at build time.
inline constexpr AppConfig CONFIG{};

// Type-safe structure for CSV row data: what the CSV reader keeps for one address.
// An ordinary, changeable record; its field names equal CONFIG.files.CSV_FIELD_* values.
struct CSVRowData {
    std::vector<std::string> log_type;  // log-type keys in row order
    std::string loc_name;
    std::optional<std::string> username;
    std::optional<std::string> password;

    bool operator==(const CSVRowData&) const = default;
};

}  // namespace ferrowick
