#pragma once

// The program's user-visible resources in memory: the string table, named menus and
// named dialog templates. The same records come from the texts built into the program
// and from language files (.zfl); see resources/FORMAT.md for the text form.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zenfir {

// ---- Menus -------------------------------------------------------------------------

enum class MenuItemKind : uint8_t { command, separator, popup };

struct MenuItem {
  MenuItemKind kind = MenuItemKind::command;
  int id = 0;              // command id (commands only; 0 for separators and popups)
  std::string text;        // shown exactly as given, key hints included
  bool grayed = false;     // initial state
  bool checked = false;    // initial state
  bool radio = false;      // drawn as a radio mark when checked
  std::vector<MenuItem> items;  // popups only
  std::string name;        // symbolic name of the command ("OPEN"), "" when it has none

  bool is_popup() const { return kind == MenuItemKind::popup; }
  bool is_separator() const { return kind == MenuItemKind::separator; }
  friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

struct MenuResource {
  std::string name;              // "ZENFIR", "CONTEXT", ...
  std::vector<MenuItem> items;   // top level: usually popups

  // Depth-first search over every level; nullptr when no command has that id.
  const MenuItem* find_command(int id) const;
  friend bool operator==(const MenuResource&, const MenuResource&) = default;
};

// Visits every item of a menu tree in menu order (popups before their contents).
// `depth` is 0 for top-level items.
void for_each_menu_item(const std::vector<MenuItem>& items,
                        const std::function<void(const MenuItem& item, int depth)>& visit);

// ---- Dialog templates --------------------------------------------------------------

enum class ControlType : uint8_t {
  static_text,  // "static"
  edit,         // "edit"
  check_box,    // "check"
  radio,        // "radio"
  combo_box,    // "combo"
  list_box,     // "list"
  button,       // "button"
  group_box,    // "group"
  trackbar,     // "trackbar"
};

// Style flags of a control; several may be combined. Names in FORMAT.md.
namespace control_style {
inline constexpr uint32_t default_button = 1u << 0;  // "default": the button Enter presses
inline constexpr uint32_t disabled = 1u << 1;        // "disabled": starts greyed
inline constexpr uint32_t hidden = 1u << 2;          // "hidden": starts invisible
inline constexpr uint32_t group = 1u << 3;           // "group": starts a radio / tab group
inline constexpr uint32_t number = 1u << 4;          // "number": edit accepts digits only
inline constexpr uint32_t read_only = 1u << 5;       // "readonly"
inline constexpr uint32_t multiline = 1u << 6;       // "multiline"
inline constexpr uint32_t align_right = 1u << 7;     // "right"
inline constexpr uint32_t align_center = 1u << 8;    // "center"
inline constexpr uint32_t vscroll = 1u << 9;         // "vscroll"
inline constexpr uint32_t hscroll = 1u << 10;        // "hscroll"
inline constexpr uint32_t sort = 1u << 11;           // "sort": combo / list keep items sorted
inline constexpr uint32_t editable = 1u << 12;       // "editable": combo with an edit field
inline constexpr uint32_t vertical = 1u << 13;       // "vertical": trackbar orientation
inline constexpr uint32_t border = 1u << 14;         // "border"
inline constexpr uint32_t multi_select = 1u << 15;   // "multiselect": list box
inline constexpr uint32_t notify = 1u << 16;         // "notify": static / list report clicks
}  // namespace control_style

inline constexpr int kNoControlId = -1;  // labels and group boxes nobody addresses

struct DialogControl {
  ControlType type = ControlType::static_text;
  int id = kNoControlId;
  std::string text;
  // Position and size in dialog units: horizontal unit = 1/4 of the font's average
  // character width, vertical unit = 1/8 of its height. The UI maps them to pixels.
  int x = 0, y = 0, w = 0, h = 0;
  uint32_t style = 0;
  std::string name;  // symbolic name ("VIDEO_COPY"), "" when it has none

  bool has(uint32_t flag) const { return (style & flag) != 0; }
  friend bool operator==(const DialogControl&, const DialogControl&) = default;
};

struct DialogTemplate {
  std::string name;        // "SYSTEM", "LANG", ...
  std::string title;       // caption
  int width = 0, height = 0;  // client size in dialog units
  std::string font_name;   // empty: the UI's default font
  int font_size = 9;       // points
  std::vector<DialogControl> controls;  // in template (tab) order

  const DialogControl* find_control(int id) const;
  friend bool operator==(const DialogTemplate&, const DialogTemplate&) = default;
};

// ---- The bundle ---------------------------------------------------------------------

struct ResourceBundle {
  std::string language;  // the `language` statement's tag ("ja_JP"); empty when not given
  std::map<int, std::string> strings;
  std::map<std::string, MenuResource, std::less<>> menus;
  std::map<std::string, DialogTemplate, std::less<>> dialogs;
  std::map<int, std::string> string_names;  // symbolic names of the strings that have one

  // nullptr / nullopt-like empty results when absent.
  const std::string* find_string(int id) const;
  const MenuResource* find_menu(std::string_view name) const;
  const DialogTemplate* find_dialog(std::string_view name) const;
  friend bool operator==(const ResourceBundle&, const ResourceBundle&) = default;
};

// The keyword of a control type in the text form ("static", "edit", ...).
std::string_view control_type_keyword(ControlType type);

}  // namespace zenfir
