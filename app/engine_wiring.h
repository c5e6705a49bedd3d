#pragma once

// Ties the engine to the running program: the input readers, the frame-rate list, the
// colour plug-ins, the filters with their chain and caches, and loading files into the
// edit from commands, dropped files, the recent-file history and the command line.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/startup.h"
#include "edit/load.h"
#include "platform/gui/window.h"

namespace zenfir {

class EditSession;

namespace gui {
class MainWindow;
}

class EngineWiring {
 public:
  // `edit` answers the program's edit session (null before it exists and after shutdown).
  explicit EngineWiring(std::function<EditSession*()> edit);

  // Fills the start-up and shutdown steps this layer owns; other steps are left alone.
  void install(StartupHooks& hooks);
  void set_main_window(gui::MainWindow* window) { window_ = window; }

  // The load operation with the program's settings and hooks: 1 on success, 0 otherwise.
  int load(std::string_view name, uint32_t flags);
  // Commands of loading (open, append, audio load, history items, clearing the history);
  // false for other commands.
  bool handle_command(int command_id);
  // A drop of files on the main window: only the first is used.
  void drop_files(const gui::FileList& files);
  // The discard question ("closedialog"); true to go on.
  bool confirm_discard();

  // Rewrites the history menu from the stored history.
  void refresh_history_menu();
  void add_to_history(const std::string& path);
  void clear_history();

  LoadContext load_context();

 private:
  EditSession* edit() const { return edit_ ? edit_() : nullptr; }
  bool load_filters();
  void after_load(EditSession& edit, LoadKind kind);

  std::function<EditSession*()> edit_;
  gui::MainWindow* window_ = nullptr;
  bool filters_loaded_ = false;
};

}  // namespace zenfir
