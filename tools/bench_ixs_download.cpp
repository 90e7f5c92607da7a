// Times the ElectroLogIXS client downloading a 64 MiB log from the fake unit against curl
// fetching the same log from the same fake in the same run.
//
//   bench-ixs-download [size in MiB, default 64] [runs, default 3]
//
// Peak memory: run it under `/usr/bin/time -v build/bin/bench-ixs-download` and read "Maximum
// resident set size". The fake makes the log up as it sends it, so the figure is the client's
// (curl runs as a child process whose memory is its own). The line "peak RSS" printed at the end
// is the same figure as the process sees it (VmHWM).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "logixsweb/logixsweb.h"
#include "support/fake_ixs_unit.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool same_bytes(const fs::path& a, const fs::path& b) {
    if (fs::file_size(a) != fs::file_size(b)) return false;
    std::ifstream in_a(a, std::ios::binary), in_b(b, std::ios::binary);
    std::vector<char> buf_a(1 << 20), buf_b(1 << 20);
    while (in_a && in_b) {
        in_a.read(buf_a.data(), static_cast<std::streamsize>(buf_a.size()));
        in_b.read(buf_b.data(), static_cast<std::streamsize>(buf_b.size()));
        if (in_a.gcount() != in_b.gcount() ||
            !std::equal(buf_a.begin(), buf_a.begin() + in_a.gcount(), buf_b.begin()))
            return false;
    }
    return true;
}

std::string peak_rss() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return line.substr(6);
    return " unknown";
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t mib = argc > 1 ? std::stoul(argv[1]) : 64;
    const int runs = argc > 2 ? std::stoi(argv[2]) : 3;
    const std::size_t size = mib * 1024 * 1024;
    const auto& kind = logixsweb::IXSLogOptions::DATA_LOG;

    test_support::FakeIxsUnit unit;
    unit.set_generated_log(kind.log_name, size);
    unit.start();
    test_support::TempDir dir;
    const fs::path client_file = dir / "client.log";
    const fs::path curl_file = dir / "curl.log";

    logixsweb::IXSInterface client(unit.address(),
                                   std::string(test_support::FakeIxsUnit::DEFAULT_USERNAME),
                                   std::string(test_support::FakeIxsUnit::DEFAULT_PASSWORD));
    client.attempt_login();
    // --noproxy: a proxy named in the environment would take the request off this machine.
    const std::string command = "curl -s --noproxy '*' -o '" + curl_file.string() +
                                "' -H 'Cookie: SessionID=" + unit.session_id() + "' '" +
                                unit.root_url() + kind.log_name + "'";

    double best_client = 1e9;
    double best_curl = 1e9;
    for (int run = 0; run < runs; ++run) {
        auto start = Clock::now();
        if (!client.download_log(kind, client_file)) {
            std::cerr << "download was cancelled\n";
            return 1;
        }
        const double client_time = seconds_since(start);

        start = Clock::now();
        if (std::system(command.c_str()) != 0) {
            std::cerr << "curl failed: " << command << "\n";
            return 1;
        }
        const double curl_time = seconds_since(start);

        if (fs::file_size(client_file) != size || !same_bytes(client_file, curl_file)) {
            std::cerr << "the two downloads differ\n";
            return 1;
        }
        std::printf("run %d: IXSInterface %.3f s, curl %.3f s\n", run + 1, client_time, curl_time);
        best_client = std::min(best_client, client_time);
        best_curl = std::min(best_curl, curl_time);
    }
    std::printf(
        "log %zu MiB, best of %d: IXSInterface %.3f s (%.0f MiB/s), curl %.3f s, "
        "ratio %.2f (target <= 1.50)\n",
        mib, runs, best_client, static_cast<double>(mib) / best_client, best_curl,
        best_client / best_curl);
    std::printf("peak RSS:%s (target <= %zu MiB)\n", peak_rss().c_str(), mib + 48);
    return 0;
}
