/*
 * Answers lookups by id or name in a loaded bundle and walks menu trees. Results are pointers into
 * the object that was asked, so they hold only while that object lives and the element found is
 * not moved or removed. A missing entry gives nullptr. The menu functions recurse once per popup
 * level, so stack use follows the nesting of the tree.
 */
#include "resources/resource_types.h"

namespace zenfir {
namespace {

// The id is compared for commands only, because separators and popups carry id 0 and would
// otherwise answer a search for 0. If two commands share an id, the first in menu order wins.
const MenuItem* find_command_in(const std::vector<MenuItem>& items, int id) {
  for (const MenuItem& item : items) {
    if (item.is_popup()) {
      if (const MenuItem* found = find_command_in(item.items, id)) return found;
    } else if (item.kind == MenuItemKind::command && item.id == id) {
      return &item;
    }
  }
  return nullptr;
}

void visit_items(const std::vector<MenuItem>& items, int depth,
                 const std::function<void(const MenuItem&, int)>& visit) {
  for (const MenuItem& item : items) {
    visit(item, depth);
    if (item.is_popup()) visit_items(item.items, depth + 1, visit);
  }
}

}  // namespace

const MenuItem* MenuResource::find_command(int id) const { return find_command_in(items, id); }

void for_each_menu_item(const std::vector<MenuItem>& items,
                        const std::function<void(const MenuItem& item, int depth)>& visit) {
  visit_items(items, 0, visit);
}

// Controls may share kNoControlId, so asking for -1 returns the first such control, not nullptr.
const DialogControl* DialogTemplate::find_control(int id) const {
  for (const DialogControl& control : controls) {
    if (control.id == id) return &control;
  }
  return nullptr;
}

const std::string* ResourceBundle::find_string(int id) const {
  const auto it = strings.find(id);
  return it == strings.end() ? nullptr : &it->second;
}

const MenuResource* ResourceBundle::find_menu(std::string_view name) const {
  // The map's std::less<> comparator lets the string_view be compared directly, without building a
  // std::string key.
  const auto it = menus.find(name);
  return it == menus.end() ? nullptr : &it->second;
}

const DialogTemplate* ResourceBundle::find_dialog(std::string_view name) const {
  const auto it = dialogs.find(name);
  return it == dialogs.end() ? nullptr : &it->second;
}

std::string_view control_type_keyword(ControlType type) {
  switch (type) {
    case ControlType::static_text: return "static";
    case ControlType::edit: return "edit";
    case ControlType::check_box: return "check";
    case ControlType::radio: return "radio";
    case ControlType::combo_box: return "combo";
    case ControlType::list_box: return "list";
    case ControlType::button: return "button";
    case ControlType::group_box: return "group";
    case ControlType::trackbar: return "trackbar";
  }
  return "static";
}

}  // namespace zenfir
