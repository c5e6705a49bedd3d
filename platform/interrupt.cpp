#include "platform/interrupt.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <mutex>

namespace zenfir {

namespace {

// Written by the handler only: what a signal handler may touch.
volatile std::sig_atomic_t g_signal = 0;
int g_wake[2] = {-1, -1};

constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

void on_interrupt(int signal_number) {
  if (g_signal != 0) {
    // The second one: the user insists.
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    return;
  }
  g_signal = signal_number;
  const int saved = errno;
  const char byte = 1;
  if (g_wake[1] >= 0 && ::write(g_wake[1], &byte, 1) < 0) {
    // A full pipe wakes the loop already.
  }
  errno = saved;
}

}  // namespace

void install_interrupt_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) g_wake[0] = g_wake[1] = -1;
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    // Reads and writes in progress go on: the program stops between frames, not inside a write.
    action.sa_flags = SA_RESTART;
    for (const int signal_number : kInterruptSignals) {
      // A signal ignored by whoever started us (nohup, a background job) stays ignored.
      struct sigaction current {};
      if (::sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
      ::sigaction(signal_number, &action, nullptr);
    }
  });
}

int interrupt_signal() { return g_signal; }

int interrupt_wake_fd() { return g_wake[0]; }

void interrupt_drain_wake() {
  if (g_wake[0] < 0) return;
  char bytes[64];
  while (::read(g_wake[0], bytes, sizeof bytes) > 0) {
  }
}

}  // namespace zenfir
