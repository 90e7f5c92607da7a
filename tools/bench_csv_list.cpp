// Times CSVProcessor::process() over a generated CSV location list.
//
//   bench-csv-list [rows, default 100000] [addresses, default 10000]
//
// The rows go round the addresses, and each address's rows go round the six log types, so an
// address with more than six rows repeats log types: those rows are dropped with a warning each,
// as in a list that names a unit twice.
//
// Peak memory: run it under `/usr/bin/time -v build/bin/bench-csv-list` and read "Maximum
// resident set size". The list is written line by line, so the figure is the reader's; the
// "peak RSS" lines show the same figure as the process sees it (VmHWM) before and after the
// reading.

#include <array>
#include <chrono>
#include <cstddef>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "ferrowick/csv_processor.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::array<std::string_view, 6> LOG_TYPES = {"ixs_data_log",       "ixs_ring_status_log",
                                                       "ixs_train_data_log", "ixs_train_record_log",
                                                       "ixs_xing_event_log", "cwr_data_log"};

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string peak_rss() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return line.substr(6);
    return " unknown";
}

// Addresses are only text here: nothing is contacted.
std::string address(std::size_t n) {
    return "10." + std::to_string(n / 65536 % 256) + "." + std::to_string(n / 256 % 256) + "." +
           std::to_string(n % 256) + ":" + std::to_string(8000 + n % 1000);
}

void write_list(const fs::path& path, std::size_t rows, std::size_t addresses) {
    std::ofstream out(path, std::ios::binary);
    out << "ip,log_type,loc_name,username,password\r\n";
    std::string line;
    for (std::size_t row = 0; row < rows; ++row) {
        const std::size_t n = row % addresses;
        line = address(n);
        line += ',';
        line += LOG_TYPES[row / addresses % LOG_TYPES.size()];
        line += ",Wayside ";
        line += std::to_string(n);
        line += " North Yard,maint,pass";
        line += std::to_string(n % 97);
        line += "\r\n";
        out << line;
    }
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t rows = argc > 1 ? std::stoul(argv[1]) : 100000;
    const std::size_t addresses = argc > 2 ? std::stoul(argv[2]) : 10000;
    if (addresses == 0) {
        std::cerr << "bench-csv-list: the number of addresses must be at least 1\n";
        return 2;
    }

    test_support::TempDir dir;
    const fs::path list = dir / "list.csv";
    const auto start_write = Clock::now();
    write_list(list, rows, addresses);
    std::cout << "list: " << rows << " rows, " << addresses << " addresses, " << fs::file_size(list)
              << " bytes, written in " << seconds_since(start_write) << " s\n"
              << "peak RSS before reading:" << peak_rss() << '\n';

    ferrowick::CSVProcessor processor(list);
    // CPU time too: on a shared machine the wall time also counts the waits for a core.
    const std::clock_t start_cpu = std::clock();
    const auto start = Clock::now();
    const ferrowick::CSVEntries entries = processor.process();
    const double elapsed = seconds_since(start);
    const double cpu = static_cast<double>(std::clock() - start_cpu) / CLOCKS_PER_SEC;

    std::cout << "process(): " << elapsed << " s (CPU " << cpu << " s), " << entries.size()
              << " entries, " << processor.warnings().size() << " warnings\n"
              << "peak RSS after reading:" << peak_rss() << '\n';
    return 0;
}
