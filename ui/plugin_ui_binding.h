#pragma once

// Fills the host services' user-interface hooks (clipboard, file dialogs, plug-in menu
// items, messages to windows) for as long as it lives.

namespace zenfir {

class ShortcutTable;

namespace gui {
class Menu;
}

class PluginUiBinding {
 public:
  PluginUiBinding();
  ~PluginUiBinding();
  PluginUiBinding(const PluginUiBinding&) = delete;
  PluginUiBinding& operator=(const PluginUiBinding&) = delete;

  // The menu bar plug-in items go into; the items added so far are put in now.
  void set_menu_bar(gui::Menu* bar);
  // The shortcut table (once the key file is read): the items' keys become defaults.
  void set_shortcut_table(ShortcutTable* keys);

 private:
  gui::Menu* bar_ = nullptr;
  ShortcutTable* keys_ = nullptr;
};

}  // namespace zenfir
