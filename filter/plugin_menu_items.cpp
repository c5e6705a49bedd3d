/*
 * Stores plug-in menu items in the order added and derives each command id from the item's
 * position, so lookup needs no search.
 */
#include "filter/plugin_menu_items.h"

namespace zenfir {

std::optional<PluginMenuItem> PluginMenuItems::add(const FILTER* filter, std::string_view popup_text,
                                                   std::string_view text, ZF_HWND window, int32_t item_id, int key,
                                                   int32_t modifiers) {
  if (items_.size() >= static_cast<std::size_t>(kMaxPluginMenuItems)) return std::nullopt;
  PluginMenuItem item;
  // With three items stored the new id is base + 3, which find turns back into index 3; removing
  // or reordering items would break this.
  item.command_id = kPluginMenuCommandBase + static_cast<int>(items_.size());
  item.popup_text = std::string(popup_text);
  item.text = std::string(text);
  item.filter = filter;
  item.window = window;
  item.item_id = item_id;
  item.key = key;
  item.modifiers = static_cast<uint32_t>(modifiers) & (HOST_MENU_SHIFT | HOST_MENU_CTRL | HOST_MENU_ALT);
  items_.push_back(item);
  return item;
}

const PluginMenuItem* PluginMenuItems::find(int command_id) const {
  const int index = command_id - kPluginMenuCommandBase;
  if (index < 0 || index >= static_cast<int>(items_.size())) return nullptr;
  // Points into the vector, so a later add may invalidate it.
  return &items_[static_cast<std::size_t>(index)];
}

}  // namespace zenfir
