#pragma once

// The host service table handed to every filter (the `services` word of its record). Slots
// whose subsystems exist work; the others answer 0 (failure) until their subsystem fills them.

#include <functional>
#include <string>
#include <string_view>

#include "filter/host_ui_services.h"
#include "sdk/zenfir_filter.h"

namespace zenfir {

class EditSession;
class IniFile;

struct HostServiceOptions {
  bool with_ui = false;
  bool sse = true;
  bool sse2 = true;
  int max_frames = 320000;
  IniFile* settings = nullptr;  // section per filter key; null = the program's settings
};

// The version text and build number reported to filters.
inline constexpr const char* kHostVersionText = "0.99k2";
inline constexpr int kHostBuildNumber = 9934;

void configure_host_services(const HostServiceOptions& options);

// The program's table (filled once; every slot holds a function for the whole run).
// The program's service table: owned by the Engine (one per running program state) and
// completed by the layers above the filters as they start.
struct HostServiceTable {
  HostServiceTable();
  HOST_SERVICES slots;
  // Loading as the program does it (slot 69): the edit, the path ("" for the dialog) and
  // the load flags; true when loaded. Empty until the engine fills it.
  std::function<bool(EditSession&, std::string_view path, uint32_t flags)> load;
  // The clipboard, dialogs and menu items of the user interface, and their state.
  HostUiServices ui;
  // The setting windows (slots 21 and 22): set a filter's controls from its values, and
  // whether its window is on screen. Empty without windows: 21 does nothing, 22 answers
  // from FF_WINDOW_SHOWN.
  std::function<bool(FILTER&)> refresh_window;
  std::function<bool(const FILTER&)> window_shown;
};

// Fills the two setting-window slots (empty hooks: back to the windowless answers).
void set_filter_window_services(std::function<bool(FILTER&)> refresh_window,
                                std::function<bool(const FILTER&)> window_shown);

// Fills the loading the host_load slot runs (empty: it fails).
void set_host_load(std::function<bool(EditSession&, std::string_view path, uint32_t flags)> load);

HOST_SERVICES* host_services();

// Slots other subsystems complete later replace their entry here before filters are called.
HOST_SERVICES& host_services_for_update();

}  // namespace zenfir
