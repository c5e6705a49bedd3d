#pragma once

// A menu a plug-in describes as a flat list of MENU_ENTRY values, turned into the menu
// resource the window layer builds menus from. Toolkit-free.

#include <optional>
#include <span>

#include "resources/resource_types.h"
#include "sdk/zenfir_window.h"

namespace zenfir {

// The menu the entries describe, or nullopt when the list is refused (an unknown kind, an
// item id outside 1..65535, a NULL text, an END without a popup, a popup left open, deeper
// nesting than MENU_ENTRY_MAX_DEPTH, no entries or more than MENU_ENTRY_MAX).
std::optional<MenuResource> menu_from_entries(std::span<const MENU_ENTRY> entries);

}  // namespace zenfir
