#pragma once

// The menu items filter plug-ins add for themselves (host_menu_add): each gets the next
// command id from 16000 on and remembers the window and item id its choice is posted to.
// The list only describes the items; the user interface puts them into the menu bar.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/zenfir_filter.h"

namespace zenfir {

inline constexpr int kPluginMenuCommandBase = 16000;
inline constexpr int kMaxPluginMenuItems = 256;

struct PluginMenuItem {
  int command_id = 0;      // 16000 + its place in the order of creation
  std::string popup_text;  // the popup it belongs in: the adding filter's name
  std::string text;
  const FILTER* filter = nullptr;  // the filter that added it
  ZF_HWND window = nullptr;        // FM_MENU_COMMAND goes there ...
  int32_t item_id = 0;             // ... with this in wParam
  int key = 0;                     // a default shortcut key, 0 = none
  uint32_t modifiers = 0;          // HOST_MENU_* bits of the key
};

class PluginMenuItems {
 public:
  // The new item, or nullopt once 256 exist (nothing is added then).
  std::optional<PluginMenuItem> add(const FILTER* filter, std::string_view popup_text, std::string_view text,
                                    ZF_HWND window, int32_t item_id, int key, int32_t modifiers);
  // The item behind a menu command; nullptr for other commands.
  const PluginMenuItem* find(int command_id) const;
  std::span<const PluginMenuItem> items() const { return items_; }
  void clear() { items_.clear(); }

 private:
  std::vector<PluginMenuItem> items_;
};

}  // namespace zenfir
