#pragma once
// The user's interrupt (Ctrl-C, or SIGTERM or SIGHUP, which end a run the same way). It travels
// as `Interrupted`, which is deliberately not a std::exception: no error boundary that catches
// ordinary errors may swallow it.

#include <functional>

namespace platform {

struct Interrupted {};

// Installs the handler that raises the interrupt flag for SIGINT, SIGTERM and SIGHUP; SIGTERM and
// SIGHUP stay ignored when the program was started with them ignored.
void install_interrupt_handler();
// Raises the interrupt flag (async-signal-safe).
void request_interrupt() noexcept;
// Lowers the flag again (tests only).
void clear_interrupt() noexcept;
// True once the user has interrupted.
bool interrupt_requested() noexcept;
// Throws Interrupted when the user has interrupted; long waits call it regularly.
void throw_if_interrupted();
// Runs `blocking_call`, a system call that may wait for long and fails with EINTR when a signal
// breaks its wait, again until it ends otherwise, and returns its result (errno as it left it).
// While it waits it is woken every few milliseconds to look at the interrupt flag: once the
// user has interrupted, before a call or during one, throws Interrupted. Throws
// std::system_error when the wake-up cannot be arranged.
int call_until_interrupted(const std::function<int()>& blocking_call);

}  // namespace platform
