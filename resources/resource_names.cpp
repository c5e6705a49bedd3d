/*
 * Compares the symbolic names in two bundles and describes where the first departs from the
 * second. Commands and controls are first gathered from the menus and dialogs into maps keyed by
 * id; strings already come as such a map. All three then pass through compare, which appends to
 * one list.
 */
#include "resources/resource_names.h"

#include <map>
#include <string_view>
#include <utility>

namespace zenfir {
namespace {

std::map<int, std::string> command_names(const ResourceBundle& bundle) {
  std::map<int, std::string> names;
  for (const auto& [menu_name, menu] : bundle.menus) {
    for_each_menu_item(menu.items, [&names](const MenuItem& item, int) {
      // A command may appear in several menus; try_emplace keeps the first name met for its id.
      if (item.kind == MenuItemKind::command && !item.name.empty()) names.try_emplace(item.id, item.name);
    });
  }
  return names;
}

// The key includes the dialog because a control id is unique only within its dialog.
std::map<std::pair<std::string, int>, std::string> control_names(const ResourceBundle& bundle) {
  std::map<std::pair<std::string, int>, std::string> names;
  for (const auto& [dialog_name, dialog] : bundle.dialogs) {
    for (const DialogControl& control : dialog.controls) {
      if (!control.name.empty()) names.try_emplace({dialog_name, control.id}, control.name);
    }
  }
  return names;
}

// Walks the language's names only, so a name that just the program has yields no line. Lines come
// out in key order within each call.
template <typename Key>
void compare(const std::map<Key, std::string>& language, const std::map<Key, std::string>& program,
             const auto& describe, std::vector<std::string>& out) {
  for (const auto& [key, name] : language) {
    const auto own = program.find(key);
    if (own != program.end() && own->second == name) continue;
    std::string line = describe(key) + " is named " + name + "; ";
    line += own == program.end() ? std::string("the program gives it no name")
                                 : "the program's name is " + own->second;
    out.push_back(std::move(line));
  }
}

}  // namespace

std::vector<std::string> resource_name_conflicts(const ResourceBundle& language,
                                                 const ResourceBundle& program) {
  std::vector<std::string> out;
  compare(language.string_names, program.string_names,
          [](int id) { return "string " + std::to_string(id); }, out);
  compare(command_names(language), command_names(program),
          [](int id) { return "command " + std::to_string(id); }, out);
  compare(control_names(language), control_names(program),
          [](const std::pair<std::string, int>& key) {
            return "control " + std::to_string(key.second) + " of dialog \"" + key.first + "\"";
          },
          out);
  return out;
}

}  // namespace zenfir
