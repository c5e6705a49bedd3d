#pragma once

// What of a language file the program may use. A translated dialog or menu replaces the
// program's one whole, so each must fit the code that runs it: a menu may only carry
// commands the program's menu of that name has, a dialog must have exactly the program's
// addressed controls, and a text the program formats must ask for the same arguments.
// Whatever does not fit is left out, and the program's own is used in its place.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "resources/resource_types.h"

namespace zenfir {

// A part of a language file left out, and why.
struct LanguageRefusal {
  enum class Kind { conversions, unknown_menu, unknown_command, unknown_dialog, controls };
  Kind kind = Kind::conversions;
  std::string name;  // the menu or dialog
  int id = 0;        // the string or command

  // One line in the current language's words (strings 1172..1176).
  std::string describe() const;
  bool operator==(const LanguageRefusal&) const = default;
};

struct CheckedLanguage {
  ResourceBundle usable;
  std::vector<LanguageRefusal> refusals;  // strings, then menus, then dialogs
};

CheckedLanguage check_language(ResourceBundle language, const ResourceBundle& program);

// Whether a translated text may stand for the program's: the same printf arguments (or,
// for a text that is no valid format, again none that is).
bool conversions_match(const std::string& translated, const std::string& own);

struct LanguageFileRead {
  std::optional<ResourceBundle> bundle;
  std::string error;  // why there is none: the parser's "line N: ..." or a file problem
};

// Reads and parses a language file; reading it runs nothing of it.
LanguageFileRead read_language_file(const std::filesystem::path& path);

}  // namespace zenfir
