#pragma once

// Reads the resource text format (resources/FORMAT.md). Language files come from users,
// so the parser treats its input as hostile: sizes and nesting are bounded and every
// fault is reported as "line N: ..." instead of being trusted.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "resources/resource_types.h"

namespace zenfir {

struct ResourceLimits {
  std::size_t max_input_bytes = 8u << 20;
  std::size_t max_line_bytes = 16384;
  std::size_t max_text_bytes = 4096;  // one string, label or menu text after escapes
  std::size_t max_strings = 65536;
  std::size_t max_menus = 256;
  std::size_t max_menu_items = 8192;  // per menu, all levels
  int max_menu_depth = 8;
  std::size_t max_dialogs = 1024;
  std::size_t max_controls = 1024;    // per dialog
};

// Something the program's code can refer to by name: a named string, command or dialog
// control, or a menu or dialog (whose name is its symbol). The build turns these into
// the constants of resources/resource_ids.h.
enum class ResourceSymbolKind { string, command, control, menu, dialog };

struct ResourceSymbol {
  ResourceSymbolKind kind = ResourceSymbolKind::string;
  std::string scope;  // controls: the dialog's name; empty otherwise
  std::string name;   // "LOAD_FAILED"; menus and dialogs: their name
  int id = 0;         // menus and dialogs: 0
  int line = 0;       // where the name is given
  friend bool operator==(const ResourceSymbol&, const ResourceSymbol&) = default;
};

// Whether `name` has the form of a symbolic name: an upper-case letter, then upper-case
// letters, digits and '_'.
bool is_symbolic_name(std::string_view name);

// Whether `tag` names a language as the `language` statement writes it: two or three
// lower-case letters, optionally "_" and a region of two upper-case letters or three
// digits ("ja", "en_US", "es_419").
bool is_language_tag(std::string_view tag);

// Parses a whole resource text. On failure returns nullopt and, when `error` is given,
// stores a message that starts with the line number ("line 12: ..."). With `symbols`,
// every symbolic name and every menu and dialog is also listed there in text order.
std::optional<ResourceBundle> parse_resources(std::string_view text, std::string* error,
                                              const ResourceLimits& limits = {},
                                              std::vector<ResourceSymbol>* symbols = nullptr);

// Writes a bundle in the same format (strings, then menus, then dialogs, each sorted by
// id or name); parse_resources gives the bundle back. Texts holding control characters
// other than line breaks and tabs cannot be written and make the result unreadable.
std::string format_resources(const ResourceBundle& bundle);

}  // namespace zenfir
