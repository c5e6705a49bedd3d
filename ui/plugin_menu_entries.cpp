/*
 * Turns a flat entry list into a nested menu in one pass, keeping a stack of the item lists still
 * being filled. A popup entry pushes its own list, an end entry pops it, and items and separators
 * go into the list on top. One bad entry abandons the whole menu with nullopt.
 */
#include "ui/plugin_menu_entries.h"

#include <vector>

namespace zenfir {

std::optional<MenuResource> menu_from_entries(std::span<const MENU_ENTRY> entries) {
  if (entries.empty() || entries.size() > MENU_ENTRY_MAX) return std::nullopt;
  MenuResource menu;
  // The item lists being filled: the top level first, then each open popup.
  std::vector<std::vector<MenuItem>*> open{&menu.items};
  for (const MENU_ENTRY& entry : entries) {
    std::vector<MenuItem>& into = *open.back();
    switch (entry.kind) {
      case MENU_ENTRY_ITEM: {
        if (entry.id < 1 || entry.id > 65535 || !entry.text) return std::nullopt;
        MenuItem item;
        item.kind = MenuItemKind::command;
        item.id = entry.id;
        item.text = entry.text;
        item.checked = (entry.state & MENU_STATE_CHECKED) != 0;
        item.grayed = (entry.state & MENU_STATE_GRAYED) != 0;
        item.radio = (entry.state & MENU_STATE_RADIO) != 0;
        into.push_back(std::move(item));
        break;
      }
      case MENU_ENTRY_SEPARATOR: {
        MenuItem item;
        item.kind = MenuItemKind::separator;
        into.push_back(std::move(item));
        break;
      }
      case MENU_ENTRY_POPUP: {
        // open.size() is 1 at the top level, so up to MENU_ENTRY_MAX_DEPTH popups can be open
        // inside one another.
        if (!entry.text || open.size() > MENU_ENTRY_MAX_DEPTH) return std::nullopt;
        MenuItem popup;
        popup.kind = MenuItemKind::popup;
        popup.text = entry.text;
        into.push_back(std::move(popup));
        // The pointer stays valid because the parent list gets no more items until this popup is
        // popped; growing it earlier could move the popup.
        open.push_back(&into.back().items);
        break;
      }
      case MENU_ENTRY_END:
        if (open.size() < 2) return std::nullopt;
        open.pop_back();
        break;
      default:
        return std::nullopt;
    }
  }
  if (open.size() != 1) return std::nullopt;
  return menu;
}

}  // namespace zenfir
