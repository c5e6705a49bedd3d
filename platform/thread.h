#pragma once

// Thread helpers: an event object and processor binding.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string_view>

namespace zenfir {

// A signal that threads wait for. A manual-reset event stays set until reset() and releases
// every waiter; an auto-reset event releases exactly one waiter per set() and is cleared by
// the wait that consumes it.
class Event {
 public:
  enum class Reset { manual, automatic };

  explicit Event(Reset mode = Reset::manual, bool initially_set = false);
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void set();
  void reset();
  bool is_set() const;
  // Waits until set; an auto-reset event is cleared on return.
  void wait();
  // Waits at most timeout; true when the event was set (and, auto-reset, consumed).
  bool wait_for(std::chrono::milliseconds timeout);

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool set_;
  const bool automatic_;
};

// Restricts the calling thread to one processor; false if it is not in the affinity mask or
// the system refused.
bool bind_current_thread_to_cpu(int cpu);
// Lets the calling thread run on every processor of the process's affinity mask again.
bool unbind_current_thread();
// Names the calling thread for debuggers and process listings (cut to 15 bytes).
void set_current_thread_name(std::string_view name);

}  // namespace zenfir
