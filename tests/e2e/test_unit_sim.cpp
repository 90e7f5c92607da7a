// The unit simulator run as a process: it serves both fake units until it is interrupted, the
// program downloads a log from each, and a port that is taken is refused instead of shared.

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/ferrowick_process.h"
#include "support/fake_cwr_unit.h"
#include "support/fake_ixs_unit.h"

namespace {

using namespace e2e;

#ifdef FERROWICK_UNIT_SIM_BINARY

// What the simulator serves, as it prints it.
struct Served {
    std::string release;  // the release service's address
    std::string ixs;
    std::string cwr;
};

// Runs the simulator with `args` until `stop` is set, handing the printed addresses of what it
// serves to `addresses` once all listen (empty texts when it ended without serving).
ProcessResult run_simulator(const std::vector<std::string>& args, std::promise<Served>& addresses,
                            const std::atomic<bool>& stop) {
    static const RE2 serving(
        R"(Release service: (http://127\.0\.0\.1:\d+) .*\nElectroLogIXS unit: (127\.0\.0\.1:\d+) .*\nMicroAide CWR unit: (127\.0\.0\.1:\d+) .*\nServing)");
    bool announced = false;
    ProcessOptions options;
    options.interrupt_when = [&](const std::string& out) {
        Served served;
        if (!announced &&
            RE2::PartialMatch(out, serving, &served.release, &served.ixs, &served.cwr)) {
            announced = true;
            addresses.set_value(served);
        }
        return announced && stop.load();
    };
    auto result = test_support::run_process(FERROWICK_UNIT_SIM_BINARY, args, options);
    if (!announced) addresses.set_value({});
    return result;
}

TEST(UnitSimulator, ServesBothUnitsAndTheReleaseServiceUntilInterrupted) {
    const std::vector<std::string> args = {
        "--ixs-username",  "tester",     "--ixs-password",    "ixs-pw", "--cwr-password", "cwr-pw",
        "--release-token", "release-pw", "--release-version", "1.0.1"};
    std::promise<Served> addresses;
    std::atomic<bool> stop{false};
    ProcessResult sim;
    std::thread runner([&] { sim = run_simulator(args, addresses, stop); });
    // Whatever happens below, the simulator is stopped and its runner joined.
    struct Stopper {
        std::atomic<bool>& stop;
        std::thread& runner;
        ~Stopper() {
            stop = true;
            if (runner.joinable()) runner.join();
        }
    } stopper{stop, runner};
    const auto [release, ixs, cwr] = addresses.get_future().get();

    test_support::TempDir dir;
    if (!ixs.empty()) {
        const auto ixs_run = run_ferrowick(dir, {"location", "ixs_data_log", ixs, "Sim IXS",
                                                 "--username", "tester", "--password", "ixs-pw"});
        EXPECT_EQ(ixs_run.exit_status, 0) << ixs_run.out << ixs_run.err;
        EXPECT_TRUE(ixs_run.out.ends_with("Successfully downloaded log from " + ixs + "\n"))
            << ixs_run.out;
        const auto cwr_run = run_ferrowick(
            dir, {"location", "cwr_data_log", cwr, "Sim CWR", "--password", "cwr-pw"});
        EXPECT_EQ(cwr_run.exit_status, 0) << cwr_run.out << cwr_run.err;
        EXPECT_TRUE(cwr_run.out.ends_with("Successfully downloaded log from " + cwr + "\n"))
            << cwr_run.out;
        ProcessOptions build_for_the_simulator;
        build_for_the_simulator.environment = {{"FERROWICK_TEST_RELEASE_URL", release},
                                               {"FERROWICK_TEST_RELEASE_TOKEN", "release-pw"}};
        const auto release_run =
            run_ferrowick(dir, {"check-new"}, build_for_the_simulator, FERROWICK_RELEASE_STAND_IN);
        EXPECT_EQ(release_run.exit_status, 0) << release_run.out << release_run.err;
        EXPECT_TRUE(release_run.out.ends_with("There is a new version available.\n"))
            << release_run.out;
        EXPECT_EQ(release_run.out.find("release-pw"), std::string::npos);
        EXPECT_EQ(release_run.err.find("release-pw"), std::string::npos);
        EXPECT_EQ(read_file(dir / DEBUG_LOG).find("release-pw"), std::string::npos);
    }
    stop = true;
    runner.join();

    ASSERT_FALSE(ixs.empty()) << "the simulator did not serve:\n" << sim.out << sim.err;
    EXPECT_TRUE(sim.interrupted);
    EXPECT_EQ(sim.exit_status, 0) << sim.err;
    EXPECT_TRUE(sim.out.ends_with("Stopped.\n")) << sim.out;
    EXPECT_EQ(sim.err, "");

    // One saved log per unit, each its unit's sample log byte for byte.
    auto files = saved_files(dir);
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 2u);
    EXPECT_TRUE(files[0].starts_with("127.0.0.1 - Data Log - Sim IXS - ")) << files[0];
    EXPECT_EQ(read_file(dir / files[0]), test_support::FakeIxsUnit::sample_log("IXS_Data.log"));
    EXPECT_TRUE(files[1].starts_with("127.0.0.1 - Sim CWR - ")) << files[1];
    EXPECT_EQ(read_file(dir / files[1]), test_support::FakeCwrUnit::sample_data_log());
}

// A port on which a server already listens must not be shared (as SO_REUSEPORT would allow):
// the simulator reports it and ends.
TEST(UnitSimulator, RefusesAPortThatIsTaken) {
    test_support::FakeIxsUnit taken;
    taken.start();
    ProcessOptions options;
    // Should it serve after all, stop it at once so that the test fails quickly.
    options.interrupt_when = [](const std::string& out) {
        return out.find("Serving") != std::string::npos;
    };
    const auto sim = test_support::run_process(
        FERROWICK_UNIT_SIM_BINARY, {"--ixs-port", std::to_string(taken.port())}, options);

    EXPECT_EQ(sim.exit_status, 1);
    EXPECT_EQ(sim.out, "");
    EXPECT_EQ(sim.err, "ferrowick-unit-sim: cannot listen on " + taken.address() + "\n");
}

#else

TEST(UnitSimulator, NotBuilt) {
    GTEST_SKIP() << "the unit simulator is built only with FERROWICK_BUILD_TOOLS";
}

#endif

}  // namespace
