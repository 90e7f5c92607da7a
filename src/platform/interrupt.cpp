/*
 * Keeps one process-wide atomic flag. The signal handler and request_interrupt raise it, and
 * interrupt_requested and throw_if_interrupted read it. The handler does nothing but store to the
 * flag.
 */
#include "platform/interrupt.h"

#include <signal.h>

#include <atomic>

namespace platform {
namespace {
std::atomic<bool> g_interrupted{false};
// A lock-free atomic is required, so that storing to it from a signal handler is allowed.
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void on_interrupt_signal(int) {
    g_interrupted.store(true);
}

// When unless_ignored is set, a signal the process already ignores is left ignored.
void handle(int signal_number, bool unless_ignored) {
    struct sigaction action {};
    if (unless_ignored && ::sigaction(signal_number, nullptr, &action) == 0 &&
        action.sa_handler == SIG_IGN)
        return;
    action = {};
    action.sa_handler = on_interrupt_signal;
    ::sigemptyset(&action.sa_mask);
    // With SA_RESTART, a system call the signal interrupts is restarted instead of failing with
    // EINTR. The interrupt is seen through the flag.
    action.sa_flags = SA_RESTART;
    ::sigaction(signal_number, &action, nullptr);
}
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

}  // namespace platform
