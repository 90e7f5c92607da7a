#include "platform/interrupt.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

namespace platform {
namespace {
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void on_interrupt_signal(int) {
    g_interrupted.store(true);
}

void handle(int signal_number, bool unless_ignored) {
    struct sigaction action {};
    if (unless_ignored && ::sigaction(signal_number, nullptr, &action) == 0 &&
        action.sa_handler == SIG_IGN)
        return;
    action = {};
    action.sa_handler = on_interrupt_signal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal_number, &action, nullptr);
}

// How often a blocking wait is woken to look at the interrupt flag. The user's signal alone
// cannot be relied on to break the wait: its handler restarts calls, and it may come just
// before the wait begins.
constexpr long WAKE_INTERVAL_NS = 20'000'000;

extern "C" void on_wake_signal(int) {}

// The wake-up's signal. Its handler does nothing and is installed without SA_RESTART, so its
// arrival makes the blocked call fail with EINTR.
int wake_signal() {
    static const int number = [] {
        const int signal_number = SIGRTMIN;
        struct sigaction action {};
        action.sa_handler = on_wake_signal;
        ::sigemptyset(&action.sa_mask);
        ::sigaction(signal_number, &action, nullptr);
        return signal_number;
    }();
    return number;
}

[[noreturn]] void fail_to_wake(int error) {
    throw std::system_error(error, std::generic_category(), "Cannot arrange the wake-up of a wait");
}

// Signals the calling thread at every interval while it exists; the thread, not the process,
// so that no other thread takes the signal in its place. A tick still pending at the end is
// taken on the return from timer_delete, where it breaks no call.
class WakeTimer {
public:
    WakeTimer() {
        sigevent event{};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = wake_signal();
        event._sigev_un._tid = ::gettid();
        if (::timer_create(CLOCK_MONOTONIC, &event, &_timer) != 0) fail_to_wake(errno);
        const itimerspec every{{0, WAKE_INTERVAL_NS}, {0, WAKE_INTERVAL_NS}};
        if (::timer_settime(_timer, 0, &every, nullptr) != 0) {
            const int error = errno;
            ::timer_delete(_timer);
            fail_to_wake(error);
        }
    }
    ~WakeTimer() { ::timer_delete(_timer); }
    WakeTimer(const WakeTimer&) = delete;
    WakeTimer& operator=(const WakeTimer&) = delete;

private:
    timer_t _timer{};
};

}  // namespace

void install_interrupt_handler() {
    handle(SIGINT, false);
    // A run started to outlive its terminal or its session (nohup) keeps ignoring these.
    handle(SIGTERM, true);
    handle(SIGHUP, true);
}
void request_interrupt() noexcept {
    g_interrupted.store(true);
}
void clear_interrupt() noexcept {
    g_interrupted.store(false);
}
bool interrupt_requested() noexcept {
    return g_interrupted.load();
}
void throw_if_interrupted() {
    if (interrupt_requested()) throw Interrupted{};
}

int call_until_interrupted(const std::function<int()>& blocking_call) {
    int result = 0;
    int error = 0;
    {
        const WakeTimer timer;
        do {
            throw_if_interrupted();
            result = blocking_call();
            error = errno;
        } while (result == -1 && error == EINTR);
    }
    errno = error;
    return result;
}

}  // namespace platform
