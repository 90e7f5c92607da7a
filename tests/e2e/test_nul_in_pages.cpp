// Units whose pages hold a NUL byte: the byte hides nothing of the page from the program, and
// the debug log's report of an unexpected page carries every byte of it.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "e2e/ferrowick_process.h"
#include "support/fake_cwr_unit.h"
#include "support/fake_ixs_unit.h"

namespace {

using namespace e2e;
using namespace std::string_literals;
using test_support::FakeCwrUnit;
using test_support::FakeIxsUnit;

enum class Family { IXS, CWR };

class NulInPages : public ::testing::Test {
protected:
    void SetUp() override {
        ixs.start();
        cwr.start();
    }

    std::string address(Family family) const {
        return family == Family::IXS ? ixs.address() : cwr.address();
    }

    // Downloads the family's data log from its fake with the credentials it accepts.
    ProcessResult download(Family family) {
        if (family == Family::IXS) {
            return run_ferrowick(dir, {"location", "ixs_data_log", ixs.address(), "Main St",
                                       "--username", IXS_USER, "--password", IXS_PASSWORD});
        }
        return run_ferrowick(dir, {"location", "cwr_data_log", cwr.address(), "Main St",
                                   "--password", CWR_PASSWORD});
    }

    FakeIxsUnit ixs{IXS_USER, IXS_PASSWORD};
    FakeCwrUnit cwr{CWR_PASSWORD};
    test_support::TempDir dir;
};

// ---- A login page with a NUL ---------------------------------------------------------------

struct NulInLoginPage {
    const char* name;
    Family family;
    std::string from;  // the login page's text that the NUL goes into
    std::string to;
};

void PrintTo(const NulInLoginPage& c, std::ostream* os) {
    *os << c.name;
}

class LoginPageWithNul : public NulInPages, public ::testing::WithParamInterface<NulInLoginPage> {};

TEST_P(LoginPageWithNul, LogsInAndDownloads) {
    const auto& c = GetParam();
    const auto edit = [&c](std::string page) {
        const auto at = page.find(c.from);
        if (at == std::string::npos) throw std::logic_error("no '" + c.from + "' in the page");
        return page.replace(at, c.from.size(), c.to);
    };
    if (c.family == Family::IXS)
        ixs.set_root_page_edit(edit);
    else
        cwr.set_start_page(edit(FakeCwrUnit::start_page()));

    const auto result = download(c.family);

    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_NE(result.out.find("Successfully downloaded log from " + address(c.family) + "\n"),
              std::string::npos)
        << result.out;
    const auto files = saved_files(dir);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(read_file(dir / files[0]),
              c.family == Family::IXS ? ixs.log("IXS_Data.log") : FakeCwrUnit::sample_data_log());
}

INSTANTIATE_TEST_SUITE_P(
    BothFamilies, LoginPageWithNul,
    ::testing::Values(NulInLoginPage{"IxsAfterBody", Family::IXS, "<body>", "<body>\0"s},
                      NulInLoginPage{"IxsInAttribute", Family::IXS, "name=\"logon\"",
                                     "name=\"log\0on\""s},
                      NulInLoginPage{"CwrAfterBody", Family::CWR, "<body>", "<body>\0"s},
                      NulInLoginPage{"CwrInAttribute", Family::CWR, "<table>",
                                     "<table summary=\"unit\0info\">"s}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- An unexpected page with a NUL ---------------------------------------------------------

struct NulInUnexpectedPage {
    const char* name;
    Family family;
    std::string interface;  // as the failure names it
    std::string report;     // the client's report, up to the page's text
};

void PrintTo(const NulInUnexpectedPage& c, std::ostream* os) {
    *os << c.name;
}

class UnexpectedPageWithNul : public NulInPages,
                              public ::testing::WithParamInterface<NulInUnexpectedPage> {};

// The report of the page reaches the debug log whole, the text after the NUL included, both as
// the failure's message and as its original error; the console shows only the short text.
TEST_P(UnexpectedPageWithNul, ReachesTheDebugLogWhole) {
    const auto& c = GetParam();
    const std::string page =
        "<html><body><h1>Maintenance</h1>\0<p>The unit is starting up.</p></body></html>\n"s;
    if (c.family == Family::IXS)
        ixs.set_root_page(page);
    else
        cwr.set_start_page(page);

    const auto result = download(c.family);

    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_NE(result.out.find("Failed to download log from " + address(c.family) +
                              " - Unexpected webpage format. Check log for details.\n"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(result.out.find("starting up"), std::string::npos) << result.out;

    const std::string client_report = c.report + "\nWeb Page text:\n" + page + "\n";
    const auto records = debug_records(dir / DEBUG_LOG);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().level, "ERROR");
    EXPECT_EQ(records.back().message, "Failed to download log - " + c.interface +
                                          " interface connection to '" + address(c.family) +
                                          "' failed: " + client_report +
                                          "\nOriginal error: " + client_report);
}

INSTANTIATE_TEST_SUITE_P(
    BothFamilies, UnexpectedPageWithNul,
    ::testing::Values(NulInUnexpectedPage{"Ixs", Family::IXS, "IXS",
                                          "The webpage was not of the expected format. Could not "
                                          "find locationID or tempSessionID tags."},
                      NulInUnexpectedPage{"Cwr", Family::CWR, "MicroAide",
                                          "The webpage was not of the expected format. Could not "
                                          "find Micro-Aide identifier."}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
