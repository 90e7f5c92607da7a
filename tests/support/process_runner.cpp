/*
 * Starts a program with fork and execve and gathers what it writes. The options become argument,
 * environment and signal data before the fork. The child sets up its descriptors, limits and mask,
 * and any failure up to execve comes back through a close-on-exec pipe as an errno value. The
 * parent polls the two output pipes until both reach end of file, killing or interrupting as the
 * deadline and the predicate require, and reaps the child last; Fd and Child release descriptors
 * and the child on exceptions too.
 */
#include "support/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace test_support {
namespace {

using Clock = std::chrono::steady_clock;

// Closes the descriptors it holds when it goes, so that no early return leaks one.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// Both ends are close-on-exec, so only the copies the child moves onto descriptors 0 to 2 with
// dup2 (which clears the flag) outlive execve.
void make_pipe(Fd& read_end, Fd& write_end) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    read_end.fd = fds[0];
    write_end.fd = fds[1];
}

// Reads what is there; false once the writer has closed its end.
bool drain(Fd& fd, std::string& into) {
    std::array<char, 65536> buffer;
    const ssize_t n = ::read(fd.fd, buffer.data(), buffer.size());
    if (n > 0) {
        into.append(buffer.data(), static_cast<std::size_t>(n));
        return true;
    }
    // An interrupted or empty read keeps the descriptor; end of file or any other error closes it
    // and sets fd to -1, which lets the caller's loop end once both streams are done.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    fd.reset();
    return false;
}

// Kills and reaps the child on an early exit (an exception), so that none is left behind.
struct Child {
    pid_t pid;
    bool reaped = false;
    // Runs only when wait was never reached, as when poll throws; waitpid is retried on EINTR
    // until the killed child is reaped.
    ~Child() {
        if (reaped) return;
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    int wait() {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        reaped = true;
        return status;
    }
};

// How often `interrupt_when` is asked while the program writes nothing.
constexpr std::chrono::milliseconds INTERRUPT_POLL{5};

}  // namespace

ProcessResult run_process(const std::filesystem::path& program,
                          const std::vector<std::string>& args, const ProcessOptions& options) {
    // Everything the child needs is prepared before fork: between fork and exec only
    // async-signal-safe calls are allowed, since the test process runs threads (the fakes).
    const std::string program_path = program.string();
    const std::string directory = options.working_directory.string();
    const bool without_stdout = options.without_stdout;
    const int interrupt_signal = options.interrupt_signal;
    const auto file_size_limit = options.file_size_limit;
    const auto pending_signals_limit = options.pending_signals_limit;
    sigset_t start_mask;
    ::sigemptyset(&start_mask);
    for (const int blocked : options.blocked_signals) ::sigaddset(&start_mask, blocked);
    std::vector<std::string> argv_text{program_path};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    // Inherited variables whose name is also in options.environment are dropped and the asked-for
    // pair is appended; with PATH=/usr/bin inherited and {"PATH","/opt"} asked for, the child sees
    // only PATH=/opt.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable(*entry);
        const auto name = variable.substr(0, variable.find('='));
        if (std::none_of(options.environment.begin(), options.environment.end(),
                         [name](const auto& set) { return set.first == name; }))
            env_text.emplace_back(variable);
    }
    for (const auto& [name, value] : options.environment) env_text.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    Fd out_read, out_write, err_read, err_write, exec_read, exec_write;
    make_pipe(out_read, out_write);
    make_pipe(err_read, err_write);
    // The exec pipe carries the child's errno when setup or execve fails; on success execve closes
    // its write end, so the parent reads end of file.
    make_pipe(exec_read, exec_write);
    Fd null_in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (null_in.fd < 0) throw std::runtime_error("cannot open /dev/null");

    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        // The user's Ctrl-C reaches a program with the default disposition and only the signals
        // asked for blocked, whatever the test process inherited (a background job ignores
        // SIGINT).
        ::signal(SIGINT, SIG_DFL);
        ::signal(interrupt_signal, SIG_DFL);
        ::sigprocmask(SIG_SETMASK, &start_mask, nullptr);
        // Descriptors of the test process (a fake's sockets) must not live on in the program.
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        int error = 0;
        // Each step runs only while error is still 0, so the first failure's errno is the one
        // reported.
        if (!directory.empty() && ::chdir(directory.c_str()) != 0) error = errno;
        if (error == 0 && (::dup2(null_in.fd, 0) < 0 || ::dup2(out_write.fd, 1) < 0 ||
                           ::dup2(err_write.fd, 2) < 0))
            error = errno;
        if (error == 0 && without_stdout) ::close(1);
        if (error == 0 && file_size_limit) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{static_cast<rlim_t>(*file_size_limit),
                               static_cast<rlim_t>(*file_size_limit)};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) error = errno;
        }
        if (error == 0 && pending_signals_limit) {
            const rlimit limit{static_cast<rlim_t>(*pending_signals_limit),
                               static_cast<rlim_t>(*pending_signals_limit)};
            if (::setrlimit(RLIMIT_SIGPENDING, &limit) != 0) error = errno;
        }
        if (error == 0) {
            ::execve(program_path.c_str(), argv.data(), envp.data());
            error = errno;
        }
        // _exit keeps the child from running the test process's atexit handlers and flushing its
        // copied stdio buffers.
        [[maybe_unused]] auto written = ::write(exec_write.fd, &error, sizeof error);
        ::_exit(127);
    }

    Child child{pid};
    // The parent drops its copies of the write ends; otherwise the pipes would never reach end of
    // file and the loop below would not end.
    out_write.reset();
    err_write.reset();
    exec_write.reset();
    int exec_error = 0;
    // Only a failed child writes here; a read of 0 means execve succeeded.
    if (::read(exec_read.fd, &exec_error, sizeof exec_error) > 0) {
        child.wait();
        throw std::runtime_error("cannot run " + program_path + ": " + std::strerror(exec_error));
    }

    ProcessResult result;
    const auto deadline = Clock::now() + options.timeout;
    bool killed = false;
    while (out_read.fd >= 0 || err_read.fd >= 0) {
        const auto now = Clock::now();
        if (!killed && now >= deadline) {
            ::kill(pid, SIGKILL);
            killed = result.timed_out = true;
        }
        if (options.interrupt_when && !result.interrupted && options.interrupt_when(result.out)) {
            ::kill(pid, options.interrupt_signal);
            result.interrupted = true;
        }
        // The poll timeout runs to the deadline, in one-second slices after the kill, and at most
        // INTERRUPT_POLL while the predicate is still to be asked; 20 s before the deadline with
        // interrupt_when set, it polls for 5 ms.
        auto next = killed ? now + std::chrono::seconds(1) : deadline;
        if (options.interrupt_when && !result.interrupted)
            next = std::min(next, now + INTERRUPT_POLL);
        // Rounding up keeps a remainder of 0.3 ms from becoming a 0 ms busy poll; a deadline
        // already past clamps to 0.
        const auto wait_ms = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();

        // A stream already closed has fd -1, which poll ignores, leaving its revents 0.
        std::array<pollfd, 2> fds{pollfd{out_read.fd, POLLIN, 0}, pollfd{err_read.fd, POLLIN, 0}};
        const int ready =
            ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long>(wait_ms, 0)));
        if (ready < 0 && errno != EINTR)
            throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
        // A timeout or EINTR returns to the top, so the deadline and the predicate are checked
        // again.
        if (ready <= 0) continue;
        // revents also reports POLLHUP, which drain turns into closing that end.
        if (fds[0].revents != 0) drain(out_read, result.out);
        if (fds[1].revents != 0) drain(err_read, result.err);
    }

    const int status = child.wait();
    // A program killed for its time-out leaves exit_status at -1 and reports SIGKILL in signal.
    if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

}  // namespace test_support
