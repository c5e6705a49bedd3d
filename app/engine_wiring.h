#pragma once

// Ties the engine to the running program: the input readers, the frame-rate list, the
// colour plug-ins, the codecs and the output configuration, the filters with their chain
// and caches, the profiles, and loading files into the edit from commands, dropped files,
// the recent-file history and the command line.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/startup.h"
#include "edit/load.h"
#include "platform/gui/window.h"
#include "sdk/zenfir_types.h"

namespace zenfir {

class EditSession;
class ProfileManager;

namespace gui {
class MainWindow;
}

class EngineWiring {
 public:
  // `edit` answers the program's edit session (null before it exists and after shutdown).
  explicit EngineWiring(std::function<EditSession*()> edit);
  ~EngineWiring();
  EngineWiring(const EngineWiring&) = delete;
  EngineWiring& operator=(const EngineWiring&) = delete;

  // Fills the start-up and shutdown steps this layer owns; other steps are left alone.
  void install(StartupHooks& hooks);
  // Also puts the reader settings items into the window's menu (the readers are loaded
  // before the window exists).
  void set_main_window(gui::MainWindow* window);
  // Opens a project file chosen in the open dialog, from the history or by dropping it.
  void set_project_opener(std::function<bool(const std::string& path, uint32_t flags)> opener) {
    project_opener_ = std::move(opener);
  }

  // The load operation with the program's settings and hooks: 1 on success, 0 otherwise.
  int load(std::string_view name, uint32_t flags);
  // Commands of loading (open, append, audio load, history items, clearing the history),
  // of the profiles, the codec options and the input readers; false for other commands.
  bool handle_command(int command_id);
  // "-p": makes a profile current (the current settings saved first); false for a name
  // that cannot be a profile.
  bool set_profile(const std::string& name);
  // A drop of files on the main window: only the first is used.
  void drop_files(const gui::FileList& files);
  // The discard question ("closedialog"); true to go on.
  bool confirm_discard();

  // Rewrites the history menu from the stored history.
  void refresh_history_menu();
  void add_to_history(const std::string& path);
  void clear_history();
  // Rewrites the profile entries of the profile popup from the profile list.
  void refresh_profile_menu();

  LoadContext load_context();

 private:
  std::function<bool(const std::string& path, uint32_t flags)> project_opener_;
  EditSession* edit() const { return edit_ ? edit_() : nullptr; }
  bool load_filters();
  bool start_profiles();
  void end_profiles();
  // The current frame again with the present profile's settings.
  void after_profile_change();
  // The main window as the owner of plug-in dialogs.
  ZF_HWND owner() const;
  // The name kept in key "config": a temporary profile's files are gone at the next start,
  // so the profile it was copied from is remembered instead.
  std::string profile_to_remember() const;
  void after_load(EditSession& edit, LoadKind kind);

  std::function<EditSession*()> edit_;
  gui::MainWindow* window_ = nullptr;
  bool filters_loaded_ = false;
  std::unique_ptr<ProfileManager> profiles_;
};

}  // namespace zenfir
