#pragma once
// The user's interrupt (Ctrl-C, or SIGTERM or SIGHUP, which end a run the same way). It travels
// as `Interrupted`, which is deliberately not a std::exception: no error boundary that catches
// ordinary errors may swallow it.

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

}  // namespace platform
