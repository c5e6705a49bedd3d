#pragma once

// Orderly interruption. SIGINT, SIGTERM and SIGHUP are only noted: the program then ends a
// running output as its abort command does (without the question), and closes as when the
// window is closed (without questions). A second signal ends the process at once, as the
// signal would have.

namespace zenfir {

// Installs the handlers (once; later calls do nothing). A signal that is ignored when the
// process starts stays ignored.
void install_interrupt_handlers();

// The first interrupting signal received, or 0.
int interrupt_signal();

// Readable after a signal; the program's event loop watches it. -1 before the handlers are
// installed.
int interrupt_wake_fd();
// Empties the wake descriptor (the signal stays noted).
void interrupt_drain_wake();

// The exit status of a run ended by `signal_number`: 128 + the number, as shells report it.
inline int interrupt_exit_status(int signal_number) { return 128 + signal_number; }

}  // namespace zenfir
