#pragma once

// The window calls of plug-ins (HOST_WINDOW_CALLS) on the program's windows: every call
// finds its window or control again by handle, so a handle whose window has gone makes it
// fail instead of touching freed memory. Installed for the filters at start-up by the
// main window's binding.

#include "filter/host_window_calls.h"
#include "sdk/zenfir_window.h"

namespace zenfir {

// The table working on gui::Window and gui::Control handles.
const HOST_WINDOW_CALLS& plugin_window_calls();

// Makes the table what the service table hands out while the object lives.
class PluginWindowCallsInstallation {
 public:
  PluginWindowCallsInstallation() : installed_(plugin_window_calls()) {}

 private:
  ScopedHostWindowCalls installed_;
};

}  // namespace zenfir
