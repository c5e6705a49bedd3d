#pragma once

// The program's own resources, built into the executable and parsed on first use, and
// the lookups that ask the current language first.

#include <functional>
#include <string_view>

#include "resources/resource_types.h"

namespace zenfir {

// The built-in strings, menus and dialogs. The text is checked when the program is
// built, so this cannot fail at run time.
const ResourceBundle& program_resources();

// The raw built-in text (for tools and tests).
std::string_view program_resource_text();

// Language overlays for templates and menus; they return nullptr for what the language
// does not carry. Empty functions remove them.
using DialogOverlay = std::function<const DialogTemplate*(std::string_view name)>;
using MenuOverlay = std::function<const MenuResource*(std::string_view name)>;
void set_dialog_overlay(DialogOverlay overlay);
void set_menu_overlay(MenuOverlay overlay);

// The current language's template or menu of that name, else the program's own;
// nullptr when neither has it.
const DialogTemplate* dialog_template(std::string_view name);
const MenuResource* menu_resource(std::string_view name);

}  // namespace zenfir
