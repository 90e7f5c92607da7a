#include "platform/interrupt.h"

#include <atomic>
#include <csignal>

namespace platform {
namespace {
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void on_sigint(int) {
    g_interrupted.store(true);
}
}  // namespace

void install_interrupt_handler() {
    std::signal(SIGINT, on_sigint);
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
