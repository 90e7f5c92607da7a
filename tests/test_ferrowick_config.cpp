/*
 * Pins the build-time configuration. Static assertions show that the record types cannot be
 * reassigned and that CONFIG is evaluated at compile time, and a runtime test fixes each
 * configured value. The groups are aggregates, so designated initialisers can set some fields and
 * leave the rest at their defaults.
 */
#include <gtest/gtest.h>

#include <type_traits>

#include "ferrowick/config.h"

namespace {

using ferrowick::CONFIG;

// A record whose fields cannot be assigned cannot be changed after construction.
static_assert(!std::is_copy_assignable_v<ferrowick::AppConfig>);
static_assert(!std::is_copy_assignable_v<ferrowick::DefaultCredentials>);
static_assert(!std::is_copy_assignable_v<ferrowick::FileConfig>);
static_assert(!std::is_copy_assignable_v<ferrowick::LoggingConfig>);
static_assert(!std::is_copy_assignable_v<ferrowick::NetworkConfig>);
// The doubled parentheses make decltype yield a reference to the field of a temporary. The check
// therefore asks whether that field itself accepts a C string, and it must not.
static_assert(!std::is_assignable_v<decltype((ferrowick::FileConfig{}.CSV_ENCODING)), const char*>);
// CONFIG is a compile-time constant: no static initialiser of another file can see it unbuilt.
static_assert(CONFIG.network.MAX_PORT == 65535);

TEST(Config, ValuesOfTheBuild) {
    // The bounds span every 16-bit port number, 0 to 65535.
    EXPECT_EQ(CONFIG.network.MIN_PORT, 0);
    EXPECT_EQ(CONFIG.network.MAX_PORT, 65535);
    EXPECT_EQ(CONFIG.files.LOG_EXTENSION, ".log");
    EXPECT_EQ(CONFIG.files.CSV_EXTENSION, ".csv");
    EXPECT_EQ(CONFIG.files.DEBUG_LOG_FILENAME, "debug.log");
    // Uses strftime-style fields: a dotted date, a blank, then hours, minutes and seconds run
    // together.
    EXPECT_EQ(CONFIG.files.LOG_TIMESTAMP_FORMAT, "%Y.%m.%d %H%M%S");
    EXPECT_EQ(CONFIG.files.LOG_FILENAME_SEPARATOR, " - ");
    EXPECT_EQ(CONFIG.files.CSV_ENCODING, "ascii");
    EXPECT_EQ(CONFIG.logging.DEFAULT_LEVEL, "DEBUG");
    EXPECT_EQ(CONFIG.logging.ROTATION_SIZE, "2 MB");
    EXPECT_EQ(CONFIG.logging.RETENTION_COUNT, 3);
    // The level field is padded to eight characters, the width the utils tests read back as "ERROR
    // ".
    EXPECT_EQ(CONFIG.logging.LOG_FORMAT,
              "{time:YYYY-MM-DD HH:mm:ss} | <level>{level: <8}</level> | {message}");
    EXPECT_EQ(CONFIG.logging.LEVEL_DEBUG, "DEBUG");
    EXPECT_EQ(CONFIG.logging.LEVEL_INFO, "INFO");
    EXPECT_EQ(CONFIG.logging.LEVEL_WARNING, "WARNING");
    EXPECT_EQ(CONFIG.logging.LEVEL_ERROR, "ERROR");
    EXPECT_EQ(CONFIG.logging.LEVEL_CRITICAL, "CRITICAL");
}

TEST(Config, GroupsTakeFieldsByNameAndDefaultTheRest) {
    const ferrowick::DefaultCredentials credentials{.IXS_USERNAME = "admin"};
    EXPECT_EQ(credentials.IXS_USERNAME, "admin");
    // On failure EXPECT_TRUE reports only the expression, whereas EXPECT_EQ would print both
    // values.
    EXPECT_TRUE(credentials.IXS_PASSWORD == CONFIG.credentials.IXS_PASSWORD);  // never printed
    // Setting only network.MAX_PORT leaves the files group at its defaults.
    const ferrowick::AppConfig config{.network = {.MAX_PORT = 80}};
    EXPECT_EQ(config.network.MAX_PORT, 80);
    EXPECT_EQ(config.files.CSV_ENCODING, "ascii");
}

}  // namespace
