// The unit simulator: one ElectroLogIXS unit and one MicroAide CWR unit (the fakes of the tests)
// serving their sample logs, and the ElectroLogIXS unit's program, timer and status pages, on
// 127.0.0.1 until Ctrl-C or SIGTERM, so that the program can be tried by hand without trackside
// equipment; beside them the fake release-message service, whose newest announcement is
// --release-version, for a build of the program pointed at it.
//
//   ferrowick-unit-sim [--ixs-port N] [--cwr-port N] [--release-port N]
//                      [--ixs-username U] [--ixs-password P] [--cwr-password P]
//                      [--release-token T] [--release-version V]
//
// A port of 0 (the default) takes any free port. The addresses and the credentials accepted are
// printed once all three listen; the credentials are demonstration values.

#include <atomic>
#include <chrono>
#include <csignal>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "support/fake_cwr_unit.h"
#include "support/fake_ixs_unit.h"
#include "support/fake_release_service.h"

namespace {

std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

extern "C" void request_stop(int) {
    g_stop = true;
}

int usage(const std::string& problem) {
    std::cerr
        << "ferrowick-unit-sim: " << problem << "\n"
        << "Usage: ferrowick-unit-sim [--ixs-port N] [--cwr-port N] [--release-port N]\n"
        << "                          [--ixs-username U] [--ixs-password P] [--cwr-password P]\n"
        << "                          [--release-token T] [--release-version V]\n";
    return 2;
}

int parse_port(const std::string& text) {
    std::size_t used = 0;
    const int port = std::stoi(text, &used);
    if (used != text.size() || port < 0 || port > 65535) throw std::out_of_range(text);
    return port;
}

bool serve(test_support::FakeServer& unit, int port) {
    if (port != 0) return unit.start_on(port);
    unit.start();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> options = {
        {"--ixs-port", "0"},
        {"--cwr-port", "0"},
        {"--release-port", "0"},
        {"--ixs-username", "demo"},
        {"--ixs-password", "demo-ixs-password"},
        {"--cwr-password", "demo-cwr-password"},
        {"--release-token", "demo-release-token"},
        {"--release-version", "1.0.1"},
    };
    for (int i = 1; i < argc; i += 2) {
        const std::string name = argv[i];
        if (!options.contains(name)) return usage("unknown option " + name);
        if (i + 1 >= argc) return usage(name + " needs a value");
        options[name] = argv[i + 1];
    }
    int ixs_port = 0;
    int cwr_port = 0;
    int release_port = 0;
    try {
        ixs_port = parse_port(options["--ixs-port"]);
        cwr_port = parse_port(options["--cwr-port"]);
        release_port = parse_port(options["--release-port"]);
    } catch (const std::exception&) {
        return usage("a port is a number from 0 to 65535");
    }

    std::signal(SIGINT, request_stop);
    std::signal(SIGTERM, request_stop);

    test_support::FakeIxsUnit ixs(options["--ixs-username"], options["--ixs-password"]);
    test_support::FakeCwrUnit cwr(options["--cwr-password"]);
    test_support::FakeReleaseService release(options["--release-token"]);
    release.publish({options["--release-version"]});
    for (const auto& [server, port] : {std::pair<test_support::FakeServer*, int>{&ixs, ixs_port},
                                       {&cwr, cwr_port},
                                       {&release, release_port}}) {
        if (!serve(*server, port)) {
            std::cerr << "ferrowick-unit-sim: cannot listen on 127.0.0.1:" << port << "\n";
            return 1;
        }
    }

    std::cout << "Release service: " << release.url() << "  token: " << options["--release-token"]
              << "  newest version: " << options["--release-version"] << "\n"
              << "ElectroLogIXS unit: " << ixs.address()
              << "  user name: " << options["--ixs-username"]
              << "  password: " << options["--ixs-password"] << "\n"
              << "MicroAide CWR unit: " << cwr.address()
              << "  password: " << options["--cwr-password"] << "\n"
              << "Serving; stop with Ctrl-C." << std::endl;

    while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(100));

    ixs.stop();
    cwr.stop();
    release.stop();
    std::cout << "Stopped." << std::endl;
    return 0;
}
