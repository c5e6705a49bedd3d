#pragma once

// Puts the menu entries the engine describes (profiles, reader settings) into the main
// window's menu bar. Kept apart from the wiring so that it can be checked on a menu alone.

#include <span>
#include <string>

#include "edit/profile_menu.h"
#include "input/reader_table.h"

namespace zenfir::gui {
class Menu;
}

namespace zenfir {

// The popup of the menu bar that holds the profile commands (found by the "new profile"
// command, so that a translated menu is found as well); nullptr when there is none.
gui::Menu* profile_popup(gui::Menu& bar);

// Replaces everything before the popup's last two entries (the separator and the
// editing popup) with the profile entries, the current one radio-checked. An empty list
// shows the greyed placeholder.
void apply_profile_menu(gui::Menu& popup, std::span<const ProfileMenuEntry> entries);

// Inserts the reader settings items before the placeholder item and removes it. Does
// nothing when the placeholder is gone already (the items are put in once per run).
bool apply_reader_settings_menu(gui::Menu& bar, std::span<const ReaderMenuItem> items);

// Inserts output plug-in i as command 5296 + i before the "プラグイン出力" placeholder and
// removes it; without plug-ins the greyed placeholder stays. Once per run, as above.
bool apply_output_plugin_menu(gui::Menu& bar, std::span<const std::string> names);

}  // namespace zenfir
