#pragma once

// Tells the main loop about SIGINT, SIGTERM and SIGHUP (see platform/interrupt.h): the
// handler only notes the signal, this calls back on the main thread from the event loop,
// also from the message pump of a running output.

#include <functional>
#include <memory>

namespace zenfir {

class InterruptWatch {
 public:
  // Installs the signal handlers; `on_interrupt` runs once per wake-up with the signal.
  explicit InterruptWatch(std::function<void(int signal_number)> on_interrupt);
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zenfir
