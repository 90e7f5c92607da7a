// The `location` command run as a process against the fake units: what the user sees on each
// stream, the exit status, the saved log and the debug log's records.

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <ostream>
#include <string>
#include <vector>

#include "e2e/ferrowick_process.h"
#include "support/fake_cwr_unit.h"
#include "support/fake_ixs_unit.h"

namespace {

using namespace e2e;
using test_support::FakeCwrUnit;
using test_support::FakeIxsUnit;


// Runs the `location` command as its own process against an IXS fake and a CWR fake, both started
// before each test, and against an address on a closed port. Tests write arguments with "{ixs}",
// "{cwr}" and "{closed}"; location() fills these in, runs the program and checks that no
// `--password` value shows on either stream or in the debug log. The suites built on this class
// cover success for every log type, failures that still exit 0, requests rejected before any unit
// is asked, a read time-out that exits 1, and signals during the download. Each checks the same
// two opening console lines and INFO records through opening() and expect_opening_records().
class LocationCommand : public ::testing::Test {
protected:
    void SetUp() override {
        ixs.start();
        cwr.start();
        // An address where nothing listens, so the "{closed}" cases get a refused connection
        // rather than an answer.
        closed = "127.0.0.1:" + std::to_string(test_support::closed_port());
    }

    // "{ixs}", "{cwr}" and "{closed}" stand for the units' addresses in the tests' texts.
    std::string fill(const std::string& text) const {
        // Each placeholder is replaced wherever it occurs; text with no placeholders comes back
        // unchanged.
        return replace_all(
            replace_all(replace_all(text, "{ixs}", ixs.address()), "{cwr}", cwr.address()),
            "{closed}", closed);
    }

    // Runs `location` with these arguments. No password given on the command line ever shows,
    // on either stream or in the debug log.
    ProcessResult location(std::vector<std::string> args, ProcessOptions options = {}) {
        // Arguments are filled before "location" is put in front, so the password check below
        // compares the values the program really got.
        for (auto& arg : args) arg = fill(arg);
        args.insert(args.begin(), "location");
        auto result = run_ferrowick(dir, args, options);
        // Read after the process has ended, so the whole debug log is searched.
        const std::string log = read_file(dir / DEBUG_LOG);
        // The bound i + 1 < size keeps a trailing "--password" with no value from reading past the
        // end; an empty value is skipped because find("") matches at 0 and would fail every check.
        for (std::size_t i = 0; i + 1 < args.size(); ++i) {
            if (args[i] != "--password" || args[i + 1].empty()) continue;
            EXPECT_EQ(result.out.find(args[i + 1]), std::string::npos) << result.out;
            EXPECT_EQ(result.err.find(args[i + 1]), std::string::npos) << result.err;
            EXPECT_EQ(log.find(args[i + 1]), std::string::npos) << log;
        }
        return result;
    }

    // The two lines every download prints before anything can fail.
    std::string opening(const std::string& address, const std::string& log_type,
                        const std::string& name) const {
        // These two console lines match the first two debug records that expect_opening_records()
        // checks.
        return "Initiating location-based download.\nProcessing log download from " +
               fill(address) + " - " + log_type + " - " + name + "\n";
    }

    void expect_opening_records(const std::vector<Record>& records, const std::string& address,
                                const std::string& log_type, const std::string& name) const {
        // ASSERT rather than EXPECT, so a short log stops the test before records[1] is read.
        ASSERT_GE(records.size(), 2u);
        EXPECT_EQ(records[0].level, "INFO");
        EXPECT_EQ(records[0].message, "Initiating location-based download.");
        EXPECT_EQ(records[1].level, "INFO");
        EXPECT_EQ(records[1].message, "Processing log download from " + fill(address) + " - " +
                                          log_type + " - " + name);
    }

    FakeIxsUnit ixs{IXS_USER, IXS_PASSWORD};
    FakeCwrUnit cwr{CWR_PASSWORD};
    std::string closed;
    test_support::TempDir dir;
};

// ---- Successful downloads ----------------------------------------------------------------

struct Download {
    const char* log_type;
    const char* descriptor;  // empty for the CWR data log
    const char* log_name;    // the log's file on an ElectroLogIXS unit
};

// Gives gtest the log type as the parameter's printed name instead of a dump of its bytes.
void PrintTo(const Download& d, std::ostream* os) {
    *os << d.log_type;
}

class SuccessfulDownload : public LocationCommand,
                           public ::testing::WithParamInterface<Download> {};

TEST_P(SuccessfulDownload, SavesTheLogUnderItsNameAndReportsSuccess) {
    const auto& d = GetParam();
    // An empty descriptor marks the CWR case; it picks the fake, the credentials and the expected
    // save name.
    const bool is_ixs = std::string(d.descriptor) != "";
    // The space and the slash exercise the save-name rules checked below.
    const std::string name = "North Yard/East";
    std::vector<std::string> args = {d.log_type, is_ixs ? "{ixs}" : "{cwr}", name};
    if (is_ixs)
        args.insert(args.end(), {"--username", IXS_USER, "--password", IXS_PASSWORD});
    else
        args.insert(args.end(), {"--password", CWR_PASSWORD});

    // The captured stamp is fixed width, year first, so plain text comparison with these bounds
    // orders by time as long as now_stamp() uses the same form.
    const std::string before = now_stamp();
    const auto result = location(args);
    const std::string after = now_stamp();

    const std::string address = is_ixs ? ixs.address() : cwr.address();
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, opening(address, d.log_type, name) + "Successfully downloaded log from " +
                              address + "\n");
    EXPECT_EQ(result.err, "");

    // The address loses its port, the slash in the name becomes an underscore, and the time
    // stamp is the local time of the run.
    const auto files = saved_files(dir);
    // ASSERT so files[0] is never read from an empty list.
    ASSERT_EQ(files.size(), 1u);
    // An IXS name carries the log's descriptor between address and location; a CWR name has only
    // the address and location.
    const std::string prefix =
        is_ixs ? "127.0.0.1 - " + std::string(d.descriptor) + " - " : "127.0.0.1 - ";
    std::string stamp;
    // QuoteMeta escapes the dots and spaces of the fixed part; only the stamp group is a pattern,
    // and its text lands in `stamp`.
    EXPECT_TRUE(RE2::FullMatch(
        files[0],
        RE2::QuoteMeta(prefix + "North Yard_East - ") + R"((\d{4}\.\d{2}\.\d{2} \d{6})\.log)",
        &stamp))
        << files[0];
    EXPECT_LE(before, stamp);
    EXPECT_LE(stamp, after);
    // The saved file must equal, byte for byte, the log the fake served for this log type.
    EXPECT_EQ(read_file(dir / files[0]),
              is_ixs ? ixs.log(d.log_name) : FakeCwrUnit::sample_data_log());

    const auto records = debug_records(dir / DEBUG_LOG);
    // Exactly the two opening records and the success record; any extra record, warning included,
    // fails the test.
    ASSERT_EQ(records.size(), 3u);
    expect_opening_records(records, address, d.log_type, name);
    EXPECT_EQ(records[2].level, "INFO");
    EXPECT_EQ(records[2].message, "Successfully downloaded log from " + address);
}

// Each case is named by its log type, which holds only letters and underscores and so is a valid
// test name.
INSTANTIATE_TEST_SUITE_P(
    EveryLogType, SuccessfulDownload,
    ::testing::Values(Download{"ixs_data_log", "Data Log", "IXS_Data.log"},
                      Download{"ixs_ring_status_log", "Ring Status Log", "IXS_Ring_Status.log"},
                      Download{"ixs_train_data_log", "Train Data Log", "IXS_Train_Data.log"},
                      Download{"ixs_train_record_log", "Train Record Log", "IXS_Train_Record.log"},
                      Download{"ixs_xing_event_log", "Crossing System Event Log",
                               "IXS_Crossing_System_Event.log"},
                      Download{"cwr_data_log", "", ""}),
    [](const auto& p) { return std::string(p.param.log_type); });

// ---- Failures the command reports and survives --------------------------------------------

enum class Fault { NONE, IXS_UNEXPECTED_PAGE, CWR_UNEXPECTED_PAGE };

struct HandledFailure {
    const char* name;
    Fault fault;
    std::vector<std::string> args;
    std::string console;  // the line after the opening two
    // Parts of the ERROR record; when empty, the record is the console line itself.
    std::vector<std::string> record_parts;
};

void PrintTo(const HandledFailure& c, std::ostream* os) {
    *os << c.name;
}

class FailedDownload : public LocationCommand,
                       public ::testing::WithParamInterface<HandledFailure> {};

// Every case ends with exit status 0, a console line after the opening two, an empty stderr, no
// saved file and exactly one ERROR record.
TEST_P(FailedDownload, ReportsTheFailureAndEndsNormally) {
    const auto& c = GetParam();
    // The fault swaps the fake's first page for one the program cannot recognise; NONE leaves the
    // fakes as they are.
    if (c.fault == Fault::IXS_UNEXPECTED_PAGE)
        ixs.set_root_page(FakeIxsUnit::unexpected_root_page());
    if (c.fault == Fault::CWR_UNEXPECTED_PAGE)
        cwr.set_start_page("<html><body><h1>Router</h1><p>Please sign in.</p></body></html>\n");

    const auto result = location(c.args);

    EXPECT_EQ(result.exit_status, 0) << result.err;
    // The whole of stdout is pinned; fill runs over the console text too, since it names the unit
    // by placeholder.
    EXPECT_EQ(result.out, fill(opening(c.args[1], c.args[0], c.args[2]) + c.console + "\n"));
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(saved_files(dir).empty());

    const auto records = debug_records(dir / DEBUG_LOG);
    ASSERT_EQ(records.size(), 3u);
    expect_opening_records(records, c.args[1], c.args[0], c.args[2]);
    EXPECT_EQ(records[2].level, "ERROR");
    // An empty record_parts means the record is the console line itself; otherwise each part must
    // appear, as when the record holds the page text the console leaves out.
    if (c.record_parts.empty()) {
        EXPECT_EQ(records[2].message, fill(c.console));
    }
    for (const auto& part : c.record_parts) {
        EXPECT_NE(records[2].message.find(fill(part)), std::string::npos)
            << "missing: " << fill(part) << "\nin: " << records[2].message;
    }
}

// ConnectionRefused uses the closed port; the two login cases give a wrong password to a fake that
// is otherwise as started.
INSTANTIATE_TEST_SUITE_P(
    Failures, FailedDownload,
    ::testing::Values(
        HandledFailure{"IxsLoginRejected",
                       Fault::NONE,
                       {"ixs_data_log", "{ixs}", "Main St", "--username", IXS_USER, "--password",
                        "not-the-password"},
                       "Failed to download log - IXS interface connection to '{ixs}' failed: The "
                       "username / password was rejected.",
                       {}},
        HandledFailure{"CwrLoginRejected",
                       Fault::NONE,
                       {"cwr_data_log", "{cwr}", "Main St", "--password", "not-the-password"},
                       "Failed to download log - MicroAide interface connection to '{cwr}' "
                       "failed: Login failed. Incorrect password?",
                       {}},
        HandledFailure{"ConnectionRefused",
                       Fault::NONE,
                       {"ixs_data_log", "{closed}", "Main St", "--username", IXS_USER, "--password",
                        IXS_PASSWORD},
                       "Failed to download log - IXS interface connection to '{closed}' failed: "
                       "Unable to fetch http://{closed}/",
                       {}},
        // The page's whole text goes to the debug log only; the console gets the short text.
        HandledFailure{"IxsUnexpectedPage",
                       Fault::IXS_UNEXPECTED_PAGE,
                       {"ixs_data_log", "{ixs}", "Main St", "--username", IXS_USER, "--password",
                        IXS_PASSWORD},
                       "Failed to download log from {ixs} - Unexpected webpage format. Check log "
                       "for details.",
                       {"Failed to download log - IXS interface connection to '{ixs}' failed: The "
                        "webpage was not of the expected format. Could not find locationID or "
                        "tempSessionID tags.\nWeb Page text:\n",
                        "The unit is starting up.",
                        "\nOriginal error: The webpage was not of the expected format."}},
        HandledFailure{
            "CwrUnexpectedPage",
            Fault::CWR_UNEXPECTED_PAGE,
            {"cwr_data_log", "{cwr}", "Main St", "--password", CWR_PASSWORD},
            "Failed to download log from {cwr} - Unexpected webpage format. Check log "
            "for details.",
            {"Failed to download log - MicroAide interface connection to '{cwr}' "
             "failed: The webpage was not of the expected format. Could not find "
             "Micro-Aide identifier.\nWeb Page text:\n",
             "Please sign in.", "\nOriginal error: The webpage was not of the expected format."}}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- Requests the model rejects ------------------------------------------------------------

struct RejectedRequest {
    const char* name;
    std::vector<std::string> args;
    const char* field;  // the field the report names
};

void PrintTo(const RejectedRequest& c, std::ostream* os) {
    *os << c.name;
}

class RejectedDownload : public LocationCommand,
                         public ::testing::WithParamInterface<RejectedRequest> {};

// Validation fails before any unit is contacted, yet the run still exits 0 and logs the opening
// records first.
TEST_P(RejectedDownload, PrintsTheValidationReportAndContactsNoUnit) {
    const auto& c = GetParam();
    const auto result = location(c.args);

    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // The opening lines are checked and cut off, leaving only the validation report.
    const std::string opening_lines = opening(c.args[1], c.args[0], c.args[2]);
    ASSERT_TRUE(result.out.starts_with(opening_lines)) << result.out;
    const std::string report = result.out.substr(opening_lines.size());
    // Only the report's first two lines are pinned: the count and the field it names; the text
    // after them is left free.
    EXPECT_TRUE(report.starts_with("1 validation error for LogCharacteristicsModel\n" +
                                   std::string(c.field) + "\n"))
        << report;
    EXPECT_TRUE(report.ends_with("\n"));
    EXPECT_TRUE(ixs.requests().empty());
    EXPECT_TRUE(saved_files(dir).empty());

    const auto records = debug_records(dir / DEBUG_LOG);
    ASSERT_EQ(records.size(), 3u);
    expect_opening_records(records, c.args[1], c.args[0], c.args[2]);
    EXPECT_EQ(records[2].level, "ERROR");
    // The ERROR record plus a newline must equal the console report, so both carry the same text.
    EXPECT_EQ(records[2].message + "\n", report);
}

// 65536 is one past the largest TCP port; "IXS_DATA_LOG" differs from a valid type only by case.
INSTANTIATE_TEST_SUITE_P(
    Requests, RejectedDownload,
    ::testing::Values(
        RejectedRequest{"LogTypeInOtherCase", {"IXS_DATA_LOG", "{ixs}", "Main St"}, "log_type"},
        RejectedRequest{"PortOutOfRange", {"ixs_data_log", "127.0.0.1:65536", "Main St"}, "ip"},
        RejectedRequest{"EmptyName", {"ixs_data_log", "{ixs}", ""}, "loc_name"}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- Failures that end the run -------------------------------------------------------------

// A read time-out is no unit's answer: the fatal boundary reports it and the status is 1.
TEST_F(LocationCommand, ReadTimeOutStopsTheRunThroughTheFatalBoundary) {
    // The fake stops answering, so the program's read of the page times out.
    ixs.set_silent(true);
    const auto result = location(
        {"ixs_data_log", "{ixs}", "Main St", "--username", IXS_USER, "--password", IXS_PASSWORD});

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, opening(ixs.address(), "ixs_data_log", "Main St") +
                              fatal_message("single location download"));
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(saved_files(dir).empty());

    const auto records = debug_records(dir / DEBUG_LOG);
    // Four records: the two opening ones, the unhandled exception and its traceback.
    ASSERT_EQ(records.size(), 4u);
    expect_opening_records(records, ixs.address(), "ixs_data_log", "Main St");
    EXPECT_EQ(records[2].level, "ERROR");
    EXPECT_TRUE(records[2].message.starts_with("Unhandled exception in single location download: "))
        << records[2].message;
    EXPECT_EQ(records[3].level, "ERROR");
    EXPECT_TRUE(records[3].message.starts_with("Traceback: ")) << records[3].message;
    // The trace names the error it follows.
    const std::string error = records[2].message.substr(records[2].message.find(": ") + 2);
    EXPECT_NE(records[3].message.find(error), std::string::npos) << records[3].message;
}

// Ctrl-C, SIGTERM or SIGHUP while the log is on its way: no boundary takes it for an error,
// nothing is saved, the log's temporary file goes and nothing further is logged.
struct Interruption {
    const char* name;
    int signal;
    bool cwr;
};

void PrintTo(const Interruption& c, std::ostream* os) {
    *os << c.name;
}

class InterruptedDownload : public LocationCommand,
                            public ::testing::WithParamInterface<Interruption> {
protected:
    // The program's temporary file is recognised by its ".ferrowick-" prefix in the run directory.
    bool temporary_file_exists() const {
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (entry.path().filename().string().starts_with(".ferrowick-")) return true;
        return false;
    }
};

TEST_P(InterruptedDownload, AbortsAndLeavesEarlierFilesAsTheyWere) {
    const auto& c = GetParam();
    // Both fakes stall, so the same setup serves the IXS and the CWR cases.
    ixs.set_log_mode(FakeIxsUnit::LogMode::STALLED);
    cwr.set_report_mode(FakeCwrUnit::ReportMode::STALLED_BODY);
    // The save-name prefix for each family, matching the names checked in SuccessfulDownload.
    const std::string prefix =
        c.cwr ? "127.0.0.1 - Main St - " : "127.0.0.1 - Data Log - Main St - ";
    std::vector<std::string> earlier;
    ProcessOptions options;
    options.interrupt_signal = c.signal;
    // The unit stalls after the first bytes of the log, which are already in the temporary file:
    // the program is inside the download, however fast or slow the machine. The save name holds
    // the time read before the log was asked for, so earlier files under the names of the last
    // seconds take every name the run can have chosen.
    options.interrupt_when = [&](const std::string&) {
        // Returning false lets the run go on; the callback is asked again until the temporary file
        // appears.
        if (!temporary_file_exists()) return false;
        const auto now = std::chrono::system_clock::now();
        // With now at 12:00:05 this writes files stamped 120005, 120004 and 120003, under the
        // three names the run can have picked.
        for (int back = 0; back < 3; ++back) {
            earlier.push_back(
                prefix +
                platform::local_time::format(now - std::chrono::seconds(back), "%Y.%m.%d %H%M%S") +
                ".log");
            test_support::write_file(dir / earlier.back(), "earlier");
        }
        return true;
    };
    const std::vector<std::string> args =
        c.cwr ? std::vector<std::string>{"cwr_data_log", "{cwr}", "Main St", "--password",
                                         CWR_PASSWORD}
              : std::vector<std::string>{"ixs_data_log", "{ixs}",      "Main St",   "--username",
                                         IXS_USER,       "--password", IXS_PASSWORD};
    const auto result = location(args, options);

    // ASSERT, since the checks below only mean something if the signal was really sent.
    ASSERT_TRUE(result.interrupted);
    EXPECT_EQ(result.exit_status, 1);
    const std::string address = c.cwr ? cwr.address() : ixs.address();
    EXPECT_EQ(result.out, opening(address, args[0], "Main St"));
    // The abort notice goes to stderr alone; stdout keeps only the opening lines.
    EXPECT_EQ(result.err, "\nAborted!\n");
    // Nothing but the earlier files, each as it was: no temporary file is left.
    EXPECT_EQ(saved_files(dir).size(), earlier.size());
    // Each earlier file still reads "earlier", so the interrupted run overwrote none of the names
    // it could have chosen.
    for (const auto& name : earlier) EXPECT_EQ(read_file(dir / name), "earlier") << name;

    const auto records = debug_records(dir / DEBUG_LOG);
    // Two records only: the interruption is not logged as an error.
    EXPECT_EQ(records.size(), 2u);
    expect_opening_records(records, address, args[0], "Main St");
}

// The three signals are tried against the IXS fake; SIGTERM alone is tried against the CWR fake.
INSTANTIATE_TEST_SUITE_P(Signals, InterruptedDownload,
                         ::testing::Values(Interruption{"CtrlC", SIGINT, false},
                                           Interruption{"Sigterm", SIGTERM, false},
                                           Interruption{"Sighup", SIGHUP, false},
                                           Interruption{"CwrSigterm", SIGTERM, true}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
