/*
 * Tests the command-line helpers that write records to a rotating debug log and styled text to the
 * console. Each fixture installs the log in a fresh temporary folder. It captures a console either
 * as a terminal, with styling codes around the text, or as plain output, and reads the log back
 * without time stamps. The tests cover log_and_notify, log_verbose_error, cli_error_boundary with
 * failing, fatal, interrupted and successful work, and cause_text on nested exceptions.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "ferrowick/cli/utils.h"
#include "ferrowick/exceptions.h"
#include "logixsweb/logixsweb.h"
#include "microaideweb/microaideweb.h"
#include "platform/console.h"
#include "platform/interrupt.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace ferrowick::cli;
using namespace std::string_literals;

namespace {

// The debug log in a temporary folder and the console captured, as a terminal or not.
class UtilsTest : public ::testing::Test {
protected:
    // The size 2'000'000 and count 3 match the configured "2 MB" rotation and retention. Log
    // errors go to a captured stream, not the console under test.
    void SetUp() override { install_debug_log(_dir / "debug.log", 2'000'000, 3, _log_errors); }

    // The records' text after the time stamp, line breaks as written.
    std::string records() const {
        // Binary mode keeps the "\r\n" line ends the tests expect.
        std::ifstream in(_dir / "debug.log", std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string out;
        std::size_t start = 0;
        while (start < text.size()) {
            // Each record starts with "YYYY-MM-DD HH:mm:ss | "; continuation lines do not.
            const bool record = text.size() - start > 22 && text.compare(start + 19, 3, " | ") == 0;
            const std::size_t end = text.find('\n', start);
            // The kept text runs up to and including the '\n', so the result shows the log's own
            // line breaks.
            out +=
                text.substr(record ? start + 22 : start, end + 1 - (record ? start + 22 : start));
            start = end + 1;
        }
        return out;
    }

    test_support::TempDir _dir;
    std::ostringstream _log_errors;
};

}  // namespace

TEST_F(UtilsTest, NotifierWritesTheRecordAndTheStyledText) {
    struct Case {
        std::optional<std::string_view> level;
        std::string record_level;
        std::string codes;
    };
    // A missing level logs and styles like ERROR. Record levels are padded to eight characters, so
    // "WARNING " has one blank and "INFO    " four.
    const std::vector<Case> cases = {
        {std::nullopt, "ERROR   ", "\x1b[31m\x1b[1m"},
        {"ERROR", "ERROR   ", "\x1b[31m\x1b[1m"},
        {"CRITICAL", "CRITICAL", "\x1b[91m\x1b[1m"},
        {"WARNING", "WARNING ", "\x1b[33m"},
        {"INFO", "INFO    ", "\x1b[32m"},
        {"DEBUG", "DEBUG   ", "\x1b[36m\x1b[2m"},
    };
    std::string expected_records;
    for (const auto& c : cases) {
        std::ostringstream terminal_out, plain_out;
        platform::console::Console terminal(terminal_out, true), plain(plain_out, false);
        {
            platform::console::ScopedConsole use(terminal);
            // Braces and angle brackets pass through unchanged to both the console and the record.
            // In the log, the message's '\n' becomes "\r\n".
            log_and_notify("two {lines}\n<of> text", c.level);
        }
        {
            platform::console::ScopedConsole use(plain);
            log_and_notify("plain", c.level);
        }
        // On a terminal the level's codes go before the text and the reset code after it. Plain
        // output gets only the text and a line break.
        EXPECT_EQ(terminal_out.str(), c.codes + "two {lines}\n<of> text\x1b[0m\n");
        EXPECT_EQ(plain_out.str(), "plain\n");
        expected_records +=
            c.record_level + " | two {lines}\r\n<of> text\r\n" + c.record_level + " | plain\r\n";
    }
    EXPECT_EQ(records(), expected_records);
}

TEST_F(UtilsTest, VerboseErrorLogsTheDetailAndShowsTheShortText) {
    std::ostringstream out;
    platform::console::Console console(out, true);
    platform::console::ScopedConsole use(console);
    // The short text goes to the console styled as an error, while only the detail reaches the
    // log.
    log_verbose_error("short", "long\npage text");
    EXPECT_EQ(out.str(), "\x1b[31m\x1b[1mshort\x1b[0m\n");
    EXPECT_EQ(records(), "ERROR    | long\r\npage text\r\n");
}

TEST_F(UtilsTest, NonFatalBoundaryLogsTheChainAndCarriesOn) {
    std::ostringstream out;
    platform::console::Console console(out, false);
    platform::console::ScopedConsole use(console);
    // In non-fatal mode a failure is logged and answered with one WARNING line naming the item.
    // Nothing is thrown, so the caller goes on.
    cli_error_boundary("10.0.0.5 - ixs_data_log", false, [] {
        try {
            throw std::runtime_error("read timed out");
        } catch (...) {
            std::throw_with_nested(
                ferrowick::InterfaceConnectionError("IXS", "10.0.0.5", "Unable to fetch"));
        }
    });
    EXPECT_EQ(out.str(),
              "WARNING: Error processing 10.0.0.5 - ixs_data_log, continuing with next item.\n");
    // The first record holds the outer error's text. The traceback lists the chain from the
    // innermost cause outward, each link as class name and message, joined by the direct-cause
    // sentence and closed by a blank line.
    EXPECT_EQ(records(),
              "ERROR    | Unhandled exception in 10.0.0.5 - ixs_data_log: IXS interface "
              "connection to '10.0.0.5' failed: Unable to fetch\r\n"
              "ERROR    | Traceback: std::runtime_error: read timed out\r\n"
              "\r\n"
              "The above exception was the direct cause of the following exception:\r\n"
              "\r\n"
              "ferrowick::InterfaceConnectionError: IXS interface connection to '10.0.0.5' "
              "failed: Unable to fetch\r\n"
              "\r\n");
}

// A unit's page can hold a NUL byte, where what() ends: both records carry every error's whole
// message.
TEST_F(UtilsTest, BoundaryLogsTheWholeMessagePastANul) {
    std::ostringstream out;
    platform::console::Console console(out, false);
    platform::console::ScopedConsole use(console);
    // The s suffix builds a std::string, so the NUL and the text after it stay part of the page.
    const std::string page = "Web Page text:\n<p>\0after</p>"s;
    cli_error_boundary("item", false, [&] {
        try {
            throw microaideweb::WebpageFormatError(page);
        } catch (...) {
            std::throw_with_nested(ferrowick::InterfaceConnectionError("MicroAide", "h", page));
        }
    });
    // Line breaks inside a message are logged as "\r\n", while the NUL and "after</p>" are kept.
    const std::string page_lines = "Web Page text:\r\n<p>\0after</p>"s;
    EXPECT_EQ(records(),
              "ERROR    | Unhandled exception in item: MicroAide interface connection to 'h' "
              "failed: " +
                  page_lines +
                  "\r\n"
                  "ERROR    | Traceback: microaideweb::WebpageFormatError: " +
                  page_lines +
                  "\r\n"
                  "\r\n"
                  "The above exception was the direct cause of the following exception:\r\n"
                  "\r\n"
                  "ferrowick::InterfaceConnectionError: MicroAide interface connection to 'h' "
                  "failed: " +
                  page_lines + "\r\n\r\n");
}

TEST_F(UtilsTest, FatalBoundaryShowsTheFatalLineAndEndsTheRun) {
    std::ostringstream out;
    platform::console::Console console(out, true);
    platform::console::ScopedConsole use(console);
    bool continued = false;
    // A fatal end inside a non-fatal boundary is not an item failure: it passes through.
    EXPECT_THROW(cli_error_boundary("outer", false,
                                    [&] {
                                        // The inner boundary is fatal: it logs, shows the fatal
                                        // line and throws FatalExit. The outer non-fatal boundary
                                        // lets that through, so no WARNING line follows and
                                        // continued stays false.
                                        cli_error_boundary("single location download", true, [] {
                                            throw std::out_of_range("no such key");
                                        });
                                        continued = true;
                                    }),
                 FatalExit);
    EXPECT_FALSE(continued);
    EXPECT_EQ(out.str(),
              "\x1b[31m\x1b[1m\u274c A fatal error occurred during single location download that "
              "caused the script to stop. See 'debug.log' for details.\x1b[0m\n");
    // Only the inner item's records appear; the outer boundary adds none.
    EXPECT_EQ(records(),
              "ERROR    | Unhandled exception in single location download: no such key\r\n"
              "ERROR    | Traceback: std::out_of_range: no such key\r\n\r\n");
}

TEST_F(UtilsTest, BoundaryIsSilentOnSuccessAndLetsTheInterruptPass) {
    std::ostringstream out;
    platform::console::Console console(out, true);
    platform::console::ScopedConsole use(console);
    // Success writes nothing. Interrupted passes through both fatal and non-fatal boundaries,
    // leaving neither a record nor a console line.
    cli_error_boundary("item", false, [] {});
    EXPECT_THROW(cli_error_boundary("item", false, [] { throw platform::Interrupted{}; }),
                 platform::Interrupted);
    EXPECT_THROW(cli_error_boundary("item", true, [] { throw platform::Interrupted{}; }),
                 platform::Interrupted);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(records(), "");
}

TEST(ErrorText, CauseOfAnError) {
    try {
        try {
            throw std::runtime_error("client said no");
        } catch (...) {
            std::throw_with_nested(ferrowick::InterfaceConnectionError("IXS", "h", "r", true));
        }
    } catch (const std::exception& error) {
        // cause_text gives the message of the exception nested inside the one it is given.
        EXPECT_EQ(cause_text(error), "client said no");
    }
    // An error with no nested cause gives nullopt.
    EXPECT_EQ(cause_text(std::runtime_error("alone")), std::nullopt);
}

TEST(ErrorText, CauseKeepsTheWholeMessagePastANul) {
    const std::string text = "page\0rest"s;
    // Throws the given cause, nests it inside an InterfaceConnectionError and returns cause_text
    // of the outer error. The last return is reached only if nothing was caught.
    const auto cause_of = [](const auto& cause) {
        try {
            try {
                throw cause;
            } catch (...) {
                std::throw_with_nested(ferrowick::InterfaceConnectionError("IXS", "h", "r", true));
            }
        } catch (const std::exception& error) {
            return cause_text(error);
        }
        return std::optional<std::string>();
    };
    // Each class keeps the text after the NUL, so all nine bytes of "page\0rest" compare equal.
    EXPECT_EQ(cause_of(logixsweb::WebpageFormatError(text)), text);
    EXPECT_EQ(cause_of(microaideweb::WebpageFormatError(text)), text);
    EXPECT_EQ(cause_of(ferrowick::ConnectionError(text)), text);
}
