#pragma once
// Runs a program as a child process, the way a user's shell would, and collects what it wrote:
// standard output and standard error separately (both pipes, so the program sees no terminal),
// its exit status, and whether it had to be killed. It can also interrupt the program like a
// user pressing Ctrl-C (SIGINT), or end it with another signal, once a condition holds.

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

struct ProcessOptions {
    // Where the program runs; the test's own working directory when empty.
    std::filesystem::path working_directory;
    // The program is killed (SIGKILL) when it is still running after this long.
    std::chrono::milliseconds timeout{30000};
    // SIGINT is sent once, as soon as this returns true. It is asked with the standard output
    // received so far whenever output arrives, and every few milliseconds in between, so that
    // it can also wait for an event outside the program (a request reaching a fake unit).
    std::function<bool(const std::string& out)> interrupt_when;
    // Variables set (added or replaced) in the program's environment, which is otherwise the
    // test process's own.
    std::vector<std::pair<std::string, std::string>> environment;
    // Starts the program without standard output (its descriptor closed), as a program started
    // detached from any console can be.
    bool without_stdout = false;
    // The signal that interrupt_when sends; the program starts with its default disposition.
    int interrupt_signal = SIGINT;
    // A limit on the size of every file the program writes (RLIMIT_FSIZE, with SIGXFSZ
    // ignored): a write that crosses it is cut short and the next one fails, as on a full disk.
    std::optional<std::uintmax_t> file_size_limit;
    // Signals blocked in the mask the program starts with, as a parent that blocks them passes
    // them on; nothing is blocked otherwise.
    std::vector<int> blocked_signals;
    // A limit on the signals queued for the program's user (RLIMIT_SIGPENDING); 0 leaves the
    // program no timer that signals and no queued signal.
    std::optional<std::uint64_t> pending_signals_limit;
};

struct ProcessResult {
    std::string out;  // standard output
    std::string err;  // standard error
    // The exit status, or -1 when the program was ended by a signal.
    int exit_status = -1;
    // The signal that ended the program, or 0.
    int signal = 0;
    // True when the program was killed for running past the time-out.
    bool timed_out = false;
    // True when the interrupt signal was sent.
    bool interrupted = false;
};

// Runs `program` with `args` (standard input is the null device) and waits for it to end and
// close both output streams. Throws std::runtime_error when the program cannot be started.
ProcessResult run_process(const std::filesystem::path& program,
                          const std::vector<std::string>& args, const ProcessOptions& options = {});

}  // namespace test_support
