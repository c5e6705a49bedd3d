#pragma once

// Menu "その他": the About box and the information lists other subsystems produce.

#include <functional>
#include <optional>
#include <string>

namespace zenfir {

// "Zenfir version 0.99k2".
std::string about_text();
// The information box titled with string 1033.
void show_about_box();

// The text lists of the other items; an unset list shows an empty box.
struct InfoLists {
  std::function<std::string()> filter_plugins;  // string 1029
  std::function<std::string()> input_plugins;   // 1030
  std::function<std::string()> output_plugins;  // 1031
  std::function<std::string()> overlay;         // 1032
  std::function<std::string()> languages;       // 1034
  std::function<std::string()> color_plugins;   // 1044
};

// The title string of an information menu item; nullopt for other ids.
std::optional<int> info_title_string(int menu_id);

// Shows the box of menu item `menu_id` (100 and the list items); false for other ids.
bool show_info_box(int menu_id, const InfoLists& lists);

}  // namespace zenfir
