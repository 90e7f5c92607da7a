// Times whole runs of `ferrowick location` saving a log from the fake units of the tests against
// `curl -s -o` fetching the same log from the same fake with the session's cookie in the same
// run: both families, the log plain and gzip-encoded, at each size; wall time (minimum and
// median) and peak memory (/usr/bin/time -v, "Maximum resident set size") of every run.
//
//   bench-save [runs, default 5] [size in MiB ..., default 64 1024]
//
// BENCH_FAMILY=ixs|cwr and BENCH_BODY=plain|gzip in the environment limit the runs to one kind.
//
// Needs curl and /usr/bin/time. The program is the `ferrowick` beside this tool. Each run's file
// is checked against the served log and removed at once, so the largest size must fit once on
// the disk of the system's temporary folder. For a gzip-encoded log curl is given --compressed,
// so that both undo the coding. Only 127.0.0.1 is used.

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "logixsweb/logixsweb.h"
#include "support/fake_cwr_unit.h"
#include "support/fake_ixs_unit.h"
#include "support/gzip.h"
#include "support/process_runner.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test_support::FakeCwrUnit;
using test_support::FakeIxsUnit;

constexpr std::size_t MIB = 1024 * 1024;
const char* const TIME = "/usr/bin/time";
const char* const CURL = "/usr/bin/curl";

// A log made up as it is sent: `head` once, then `period` over and over, `size` bytes in all;
// `gzip` holds the whole log gzip-encoded when it is served that way.
struct Log {
    std::string head;
    std::string period;
    std::size_t size = 0;
    std::string gzip;

    // The bytes of the log from `offset`, at most `length` of them.
    std::string piece(std::size_t offset, std::size_t length) const {
        std::string out;
        length = std::min(length, size - offset);
        while (out.size() < length) {
            const std::size_t at = offset + out.size();
            if (at < head.size()) {
                out.append(head, at, std::min(head.size() - at, length - out.size()));
            } else {
                const std::size_t p = (at - head.size()) % period.size();
                out.append(period, p, std::min(period.size() - p, length - out.size()));
            }
        }
        return out;
    }
};

// A period shorter than deflate's window, so that a gzip-encoded gigabyte stays a few MiB.
Log make_log(const std::string& descriptor, std::size_t size, bool gzip) {
    Log log{"ElectroLogIXS " + descriptor + "\r\nLocation: BENCH\r\n", {}, size, {}};
    for (int i = 0; i < 200; ++i)
        log.period +=
            fmt::format("{:02}-{:02}-24 {:02}:{:02}:{:02} {}Vital Recorder Entry IN{:02} {}\r\n",
                        1 + i % 12, 1 + i % 28, i % 24, (i * 7) % 60, (i * 13) % 60,
                        i % 3 == 0 ? "" : "Non-", 1 + i % 24, i % 2 ? "OFF" : "ON");
    if (!gzip) return log;
    log.gzip = test_support::gzip_pieces(
        size, [&log](std::size_t offset, std::size_t max) { return log.piece(offset, max); });
    return log;
}

// A fake unit whose log answer (an accepted request to `path`, status 200) carries `log` in
// place of the fake's own body; every other answer is the fake's.
template <class Unit>
class BenchUnit : public Unit {
public:
    BenchUnit(const std::string& path, std::shared_ptr<const Log> log) {
        // cpp-httplib compresses a page for a client that offers a content coding; its brotli
        // coding of each small login page cost the fake about 5 ms, counted against the program
        // (which offers codings) and not against curl. The bench's log is coded as its row says
        // whatever the client offers. (This takes the place of the fake's request recording.)
        this->http().set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
            const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
            return httplib::Server::HandlerResponse::Unhandled;
        });
        this->http().set_post_routing_handler(
            [path, log](const httplib::Request& req, httplib::Response& res) {
                if (req.path != path || res.status != 200) return;
                res.body.clear();
                res.headers.erase("Content-Type");
                res.headers.erase("Content-Length");
                // cpp-httplib has already compressed the fake's own body by now.
                res.headers.erase("Content-Encoding");
                const std::string type = "application/octet-stream";
                if (!log->gzip.empty()) {
                    res.set_header("Content-Encoding", "gzip");
                    res.set_content_provider(
                        log->gzip.size(), type,
                        [log](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                            return sink.write(log->gzip.data() + offset,
                                              std::min(length, std::size_t{1} << 20));
                        });
                    return;
                }
                res.set_content_provider(
                    log->size, type,
                    [log](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                        const std::string piece = log->piece(offset, std::min(length, MIB));
                        return sink.write(piece.data(), piece.size());
                    });
            });
        this->start();
    }
};

struct Measure {
    double seconds;
    long peak_kib;
    double cpu_seconds;  // user and system time
};

// The end of the debug log a run of the program left in `dir`, which names a failure's cause.
std::string debug_log_tail(const fs::path& dir) {
    std::ifstream in(dir / "debug.log", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return text.substr(text.size() - std::min<std::size_t>(text.size(), 2000));
}

// Runs `args` under /usr/bin/time -v in `dir`; throws unless it ends with status 0.
Measure timed_run(const std::vector<std::string>& args, const fs::path& dir) {
    test_support::ProcessOptions options;
    options.working_directory = dir;
    options.timeout = std::chrono::minutes(5);
    std::vector<std::string> all{"-v"};
    all.insert(all.end(), args.begin(), args.end());
    const auto start = Clock::now();
    const auto result = test_support::run_process(TIME, all, options);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (result.exit_status != 0)
        throw std::runtime_error(
            fmt::format("{} failed ({}):\n{}{}", args.at(0), result.exit_status, result.out,
                        result.err.substr(0, result.err.find("\tCommand")) + debug_log_tail(dir)));
    const std::string key = "Maximum resident set size (kbytes): ";
    const auto at = result.err.find(key);
    if (at == std::string::npos) throw std::runtime_error("no peak memory in:\n" + result.err);
    const auto cpu = [&](const std::string& name) {
        const auto found = result.err.find(name);
        return found == std::string::npos ? 0.0 : std::stod(result.err.substr(found + name.size()));
    };
    return {seconds, std::stol(result.err.substr(at + key.size())),
            cpu("User time (seconds): ") + cpu("System time (seconds): ")};
}

// The one file a run left in `dir` besides the debug log; checked against `log` and removed.
void check_and_remove(const fs::path& dir, const Log& log, bool whole) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename() != "debug.log") files.push_back(entry.path());
    if (files.size() != 1)
        throw std::runtime_error(fmt::format("{} files left in {}", files.size(), dir.string()));
    if (fs::file_size(files[0]) != log.size)
        throw std::runtime_error("wrong size: " + files[0].string());
    if (whole) {
        std::ifstream in(files[0], std::ios::binary);
        std::string buffer(MIB, '\0');
        for (std::size_t offset = 0; offset < log.size; offset += MIB) {
            in.read(buffer.data(), static_cast<std::streamsize>(MIB));
            const auto got = static_cast<std::size_t>(in.gcount());
            if (buffer.compare(0, got, log.piece(offset, MIB)) != 0)
                throw std::runtime_error("wrong bytes: " + files[0].string());
        }
    }
    fs::remove(files[0]);
}

struct Row {
    std::string family, encoding;
    std::size_t mib;
    std::vector<Measure> program, curl;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

Row bench(bool ixs, bool gzip, std::size_t mib, int runs, const fs::path& program) {
    const auto& kind = logixsweb::IXSLogOptions::DATA_LOG;
    auto log = std::make_shared<const Log>(make_log(kind.descriptor, mib * MIB, gzip));
    Row row{ixs ? "ElectroLogIXS" : "CWR", gzip ? "gzip" : "plain", mib, {}, {}};
    test_support::TempDir program_dir, curl_dir;

    std::unique_ptr<BenchUnit<FakeIxsUnit>> ixs_unit;
    std::unique_ptr<BenchUnit<FakeCwrUnit>> cwr_unit;
    std::vector<std::string> program_args, curl_args;
    const std::vector<std::string> curl_common = {CURL, "-s", "--noproxy",
                                                  "*",  "-o", (curl_dir / "curl.log").string()};
    if (ixs) {
        ixs_unit = std::make_unique<BenchUnit<FakeIxsUnit>>("/" + kind.log_name, log);
        // The fake's own body is dropped for the bench's; empty, it costs the fake no
        // compression before that.
        ixs_unit->set_log(kind.log_name, "");
        program_args = {program.string(),
                        "location",
                        "ixs_data_log",
                        ixs_unit->address(),
                        "Bench",
                        "--username",
                        std::string(FakeIxsUnit::DEFAULT_USERNAME),
                        "--password",
                        std::string(FakeIxsUnit::DEFAULT_PASSWORD)};
    } else {
        cwr_unit = std::make_unique<BenchUnit<FakeCwrUnit>>("/postqu.html", log);
        cwr_unit->set_data_log("");
        program_args = {program.string(),
                        "location",
                        "cwr_data_log",
                        cwr_unit->address(),
                        "Bench",
                        "--password",
                        std::string(FakeCwrUnit::DEFAULT_PASSWORD)};
    }
    // One run of the program that is not counted: it opens the session curl uses, warms the
    // caches, and its file is checked byte for byte.
    timed_run(program_args, program_dir.path());
    check_and_remove(program_dir.path(), *log, true);
    for (int run = 0; run < runs; ++run) {
        // The order alternates, so that neither side always finds a warmer cache.
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == (run % 2 == 0)) {
                row.program.push_back(timed_run(program_args, program_dir.path()));
                check_and_remove(program_dir.path(), *log, false);
                continue;
            }
            curl_args = curl_common;
            if (gzip) curl_args.insert(curl_args.begin() + 2, "--compressed");
            if (ixs) {
                curl_args.insert(curl_args.end(),
                                 {"-H", "Cookie: SessionID=" + ixs_unit->session_id(),
                                  ixs_unit->root_url() + kind.log_name});
            } else {
                curl_args.insert(curl_args.end(),
                                 {"-H", "Cookie: token=" + cwr_unit->token(), "--data-raw",
                                  "fday=0&tday=6&fhh=0&fmm=0&fss=0&thh=23&tmm=59&tss=59&details=0"
                                  "&order=0&type=0&inputs=&Submit=Save+Report",
                                  cwr_unit->root_url() + "postqu.html"});
            }
            row.curl.push_back(timed_run(curl_args, curl_dir.path()));
            check_and_remove(curl_dir.path(), *log, run == 0);
        }
    }
    return row;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const int runs = argc > 1 ? std::stoi(argv[1]) : 5;
        std::vector<std::size_t> sizes;
        for (int i = 2; i < argc; ++i) sizes.push_back(std::stoul(argv[i]));
        if (sizes.empty()) sizes = {64, 1024};
        const fs::path program = fs::read_symlink("/proc/self/exe").parent_path() / "ferrowick";

        std::vector<Row> rows;
        const auto wanted = [](const char* variable, const char* value) {
            const char* set = std::getenv(variable);
            return set == nullptr || std::string(set) == value;
        };
        for (const std::size_t mib : sizes)
            for (const bool ixs : {true, false})
                for (const bool gzip : {false, true}) {
                    if (!wanted("BENCH_FAMILY", ixs ? "ixs" : "cwr") ||
                        !wanted("BENCH_BODY", gzip ? "gzip" : "plain"))
                        continue;
                    rows.push_back(bench(ixs, gzip, mib, runs, program));
                    std::fprintf(stderr, "done: %s %s %zu MiB\n", rows.back().family.c_str(),
                                 rows.back().encoding.c_str(), mib);
                }

        std::printf(
            "%d runs each; wall and CPU (user + system) time in seconds; peak RSS in MiB (largest "
            "of the runs)\n",
            runs);
        std::printf("%-13s %-5s %5s | %-15s | %-15s | %-11s | %-11s | %-8s | %s\n", "family",
                    "body", "MiB", "ferrowick wall", "curl wall", "ratio", "CPU med",
                    "RSS ferrowick", "curl");
        std::printf("%-13s %-5s %5s | %-15s | %-15s | %-11s | %-11s |\n", "", "", "",
                    "min / median", "min / median", "min / med", "fw / curl");
        for (const auto& row : rows) {
            std::vector<double> p, c, p_cpu, c_cpu;
            long p_peak = 0, c_peak = 0;
            for (const auto& m : row.program) {
                p.push_back(m.seconds);
                p_cpu.push_back(m.cpu_seconds);
                p_peak = std::max(p_peak, m.peak_kib);
            }
            for (const auto& m : row.curl) {
                c.push_back(m.seconds);
                c_cpu.push_back(m.cpu_seconds);
                c_peak = std::max(c_peak, m.peak_kib);
            }
            const double p_min = *std::min_element(p.begin(), p.end());
            const double c_min = *std::min_element(c.begin(), c.end());
            std::printf(
                "%-13s %-5s %5zu | %6.3f / %6.3f | %6.3f / %6.3f | %4.2f / %4.2f | %4.2f / %4.2f | "
                "%13.1f | %.1f\n",
                row.family.c_str(), row.encoding.c_str(), row.mib, p_min, median(p), c_min,
                median(c), p_min / c_min, median(p) / median(c), median(p_cpu), median(c_cpu),
                p_peak / 1024.0, c_peak / 1024.0);
        }
        std::printf("goals: ratio <= 1.15, ferrowick peak RSS <= 32 MiB\n");
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench-save: %s\n", e.what());
        return 1;
    }
}
