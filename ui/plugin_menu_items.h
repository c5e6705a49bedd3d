#pragma once

// Where the menu items of filter plug-ins go in the main window's menu bar: the fourth
// popup ("編集"), a separator before the first item, then one popup per filter named
// after it (found by its text, made at the end when missing) holding that filter's items.

#include "filter/plugin_menu_items.h"

namespace zenfir {

class ShortcutTable;

namespace gui {
class Menu;
}

inline constexpr int kPluginMenuPopupIndex = 3;

// False when the bar has no such popup.
bool add_plugin_menu_item(gui::Menu& bar, const PluginMenuItem& item);

// The item's key, if it has one, as a default shortcut of its command.
void add_plugin_menu_key(ShortcutTable& keys, const PluginMenuItem& item);

}  // namespace zenfir
