#pragma once

// The shortcut keys of the main window: the command list from its menu, the key file,
// key dispatch with the filters first, and the dialog "KEYCFGLIST".

#include <bitset>
#include <filesystem>
#include <functional>
#include <vector>

#include "core/shortcut_keys.h"
#include "platform/gui/window.h"

namespace zenfir {

class EditSession;

namespace gui {
class Menu;
}

// Every item of the menu with an id above 0 (recent files and their clearing excepted),
// with its path "[top][item]" or "[top][holding popup][item]"; at most 512.
std::vector<MenuCommand> menu_command_list(gui::Menu& bar);

// The modifiers of a key message from the key state now.
uint32_t current_key_modifiers();

class ShortcutKeys {
 public:
  ShortcutKeys(gui::Window& window, std::filesystem::path key_file);

  // Builds the command list and reads the key file.
  void load();
  bool save();
  // A key-down or system-key-down message: the filters see key-down first; the command
  // found is posted. True when the message was taken.
  bool key_down(uint32_t msg, int key, intptr_t lparam, EditSession* edit, bool output_running);
  // A command posted for a key has arrived (kWmCommand with the accelerator code): its key
  // may post again.
  void command_arrived(uintptr_t wparam, intptr_t lparam);
  // Menu 102.
  void run_dialog();

  ShortcutTable& table() { return table_; }
  // Where the modifiers of a key press are read (the keyboard state unless replaced).
  void set_modifier_state(std::function<uint32_t()> state) { modifiers_ = std::move(state); }
  const std::vector<MenuCommand>& commands() const { return commands_; }

 private:
  gui::Window& window_;
  std::filesystem::path key_file_;
  ShortcutTable table_;
  std::vector<MenuCommand> commands_;
  std::bitset<256> pending_;
  std::function<uint32_t()> modifiers_ = current_key_modifiers;
};

}  // namespace zenfir
