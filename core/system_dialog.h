#pragma once

// The logic of the system settings dialog ("SYSTEM"): which value goes into
// which control, and what OK does with them. The dialog itself is shown by the
// user interface through run_dialog().

#include <functional>
#include <optional>
#include <string>

#include "core/system_settings.h"
#include "resources/dialog.h"

namespace zenfir {

class IniFile;
struct CpuFeatures;

struct SystemDialogHooks {
  // The worker threads are stopped and started with this many threads.
  std::function<void(int threads, bool separate_cpus)> restart_workers;
  // Page step of the frame sliders (main and navigation window).
  std::function<void(int step)> set_page_step;
  std::function<void(const std::string& fpslist)> parse_fpslist;
  std::function<void(bool on)> register_frame_server;
  std::function<void()> refresh_display;
  // File choosers behind the browse buttons: the current text in, the chosen path out.
  std::function<std::optional<std::string>(const std::string& current)> browse_output_file;
  std::function<std::optional<std::string>(const std::string& current)> browse_finish_sound;
  // Shows the dialog; default run_dialog("SYSTEM", ...).
  std::function<int(DialogSlots& slots, const DialogCommandHook& hook)> run;
};

// The controls filled from the settings. Keys that take effect after a restart
// show the value stored for the next start (`stored`), the others the running one.
DialogSlots system_dialog_slots(const SystemSettings& running, const SystemSettings& stored, const CpuFeatures& cpu);

// OK: stores and writes the values in their fixed order (restart-only keys are
// written only) and calls the hooks for what changes at once.
void apply_system_dialog(const DialogSlots& slots, IniFile& ini, SystemSettings& running, const CpuFeatures& cpu,
                         int processors, const SystemDialogHooks& hooks);

// The browse buttons; true when a text slot changed.
bool system_dialog_command(int command_id, DialogSlots& slots, const SystemDialogHooks& hooks);

// Menu 108: fills, runs and applies the dialog. True when closed with OK.
bool run_system_dialog(IniFile& ini, SystemSettings& running, const CpuFeatures& cpu, int processors,
                       const SystemDialogHooks& hooks);

}  // namespace zenfir
