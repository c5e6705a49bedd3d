#pragma once

// The window calls handed out by the service table's last slot. The filter layer knows no
// windows: it offers a table whose every call fails, which is what runs without a user
// interface answer, and the user interface installs the real table at start-up.

#include "sdk/zenfir_filter.h"

namespace zenfir {

// Every entry present, every call answering ZF_FALSE (NULL, -1 for control_id).
const HOST_WINDOW_CALLS& windowless_window_calls();

// The table slot 73 hands out from now on; nullptr puts the windowless one back. The
// table must stay valid while installed.
void set_host_window_calls(const HOST_WINDOW_CALLS* calls);

// Slot 73: the installed table, or the windowless one; never nullptr.
const HOST_WINDOW_CALLS* ZF_API host_window_calls_service();

// Installs a table for the lifetime of the guard and puts back what was there before.
class ScopedHostWindowCalls {
 public:
  explicit ScopedHostWindowCalls(const HOST_WINDOW_CALLS& calls);
  ~ScopedHostWindowCalls();
  ScopedHostWindowCalls(const ScopedHostWindowCalls&) = delete;
  ScopedHostWindowCalls& operator=(const ScopedHostWindowCalls&) = delete;

 private:
  const HOST_WINDOW_CALLS* previous_;
};

}  // namespace zenfir
