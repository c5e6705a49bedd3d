#pragma once

// The engine's user-interface hooks filled with the main window: the open and save
// dialogs, the redraw, the history and profile menus, the reader settings items, files
// dropped on the window, and the window calls of plug-ins.

#include "platform/gui/window.h"
#include "ui/plugin_window_calls.h"
#include "ui/plugin_ui_binding.h"

namespace zenfir {

class Engine;

namespace gui {
class MainWindow;
}

class MainWindowBinding {
 public:
  explicit MainWindowBinding(Engine& engine);
  MainWindowBinding(const MainWindowBinding&) = delete;
  MainWindowBinding& operator=(const MainWindowBinding&) = delete;

  // Puts the reader settings items, the profile list and the history into the window's
  // menu (the readers are loaded before the window exists).
  void set_main_window(gui::MainWindow* window);
  // A drop of files on the main window: only the first is used.
  void drop_files(const gui::FileList& files);

  void refresh_history_menu();
  void refresh_profile_menu();

  // The clipboard, dialogs and menu items of filter plug-ins.
  PluginUiBinding& plugin_ui() { return plugin_ui_; }

 private:
  Engine& engine_;
  gui::MainWindow* window_ = nullptr;
  // Plug-ins reach their windows through these calls from start-up to shutdown.
  PluginWindowCallsInstallation window_calls_;
  PluginUiBinding plugin_ui_;
};

}  // namespace zenfir
