/*
 * Adds a plug-in's item to the menu bar and its key to the shortcut table, as two independent
 * steps.
 */
#include "ui/plugin_menu_items.h"

#include "core/shortcut_keys.h"
#include "platform/gui/menu.h"

namespace zenfir {
namespace {

// Filters with equal names share one popup, since the first popup carrying that text is returned.
gui::Menu& filter_popup(gui::Menu& popup, const std::string& name) {
  for (int i = 0; i < popup.count(); ++i)
    if (gui::Menu* sub = popup.popup_at(i); sub && popup.text_at(i) == name) return *sub;
  return popup.append_popup(name);
}

}  // namespace

bool add_plugin_menu_item(gui::Menu& bar, const PluginMenuItem& item) {
  gui::Menu* popup = bar.popup_at(kPluginMenuPopupIndex);
  if (!popup) return false;
  // The first item is recognised by its id alone, so the separator appears when that id is added.
  if (item.command_id == kPluginMenuCommandBase) popup->append_separator();
  filter_popup(*popup, item.popup_text).append_item(item.command_id, item.text);
  return true;
}

void add_plugin_menu_key(ShortcutTable& keys, const PluginMenuItem& item) {
  // HOST_MENU_SHIFT, _CTRL and _ALT are the table's own modifier bits.
  static_assert(HOST_MENU_SHIFT == kKeyShift && HOST_MENU_CTRL == kKeyCtrl && HOST_MENU_ALT == kKeyAlt);
  // Key 0 means no shortcut; modifier bits outside kKeyModifierMask are dropped.
  if (item.key != 0) keys.add_default(item.key, item.modifiers & kKeyModifierMask, item.command_id);
}

}  // namespace zenfir
