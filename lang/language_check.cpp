/*
 * Reads a language file from disk and cuts the parsed bundle down to what fits the program's
 * resources. check_language() runs one pass each over strings, menus and dialogs; a pass erases
 * the misfits from the bundle and appends the reason to a common list, so the order of the calls
 * is the order of the refusals. Nothing is put in the place of an erased part: its absence is what
 * makes a lookup fall back to the program's own.
 */
#include "lang/language_check.h"

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <utility>

#include "resources/format_check.h"
#include "resources/message_box.h"
#include "resources/resource_ids.h"
#include "resources/resource_parser.h"

namespace zenfir {
namespace {

std::set<int> command_ids(const MenuResource& menu) {
  std::set<int> ids;
  for_each_menu_item(menu.items, [&ids](const MenuItem& item, int) {
    if (item.kind == MenuItemKind::command) ids.insert(item.id);
  });
  return ids;
}

// The first command of `menu` that `allowed` lacks, if any.
std::optional<int> unknown_command(const MenuResource& menu, const std::set<int>& allowed) {
  std::optional<int> found;
  for_each_menu_item(menu.items, [&](const MenuItem& item, int) {
    // The walk goes on after a hit, so the test of `found` is what keeps the first unknown command
    // from being overwritten by a later one.
    if (!found && item.kind == MenuItemKind::command && !allowed.contains(item.id)) found = item.id;
  });
  return found;
}

std::map<int, ControlType> addressed_controls(const DialogTemplate& dialog) {
  std::map<int, ControlType> controls;
  for (const DialogControl& control : dialog.controls) {
    // Controls without an id are left out, so a translation may add or drop them freely. If an id
    // occurs twice, emplace keeps the type of the first.
    if (control.id != kNoControlId) controls.emplace(control.id, control.type);
  }
  return controls;
}

void check_strings(ResourceBundle& language, const ResourceBundle& program, std::vector<LanguageRefusal>& refusals) {
  for (auto it = language.strings.begin(); it != language.strings.end();) {
    const std::string* own = program.find_string(it->first);
    // A string the program does not have is kept, as there is nothing to compare it with.
    if (own && !conversions_match(it->second, *own)) {
      refusals.push_back({LanguageRefusal::Kind::conversions, {}, it->first});
      // erase() returns the next element, which is why the loop header does not advance the
      // iterator.
      it = language.strings.erase(it);
    } else {
      ++it;
    }
  }
}

void check_menus(ResourceBundle& language, const ResourceBundle& program, std::vector<LanguageRefusal>& refusals) {
  for (auto it = language.menus.begin(); it != language.menus.end();) {
    const MenuResource* own = program.find_menu(it->first);
    std::optional<int> unknown;
    if (!own) {
      refusals.push_back({LanguageRefusal::Kind::unknown_menu, it->first, 0});
    } else if ((unknown = unknown_command(it->second, command_ids(*own)))) {
      refusals.push_back({LanguageRefusal::Kind::unknown_command, it->first, *unknown});
    } else {
      ++it;
      continue;
    }
    // Reached by both refusals; one unknown command drops the whole menu.
    it = language.menus.erase(it);
  }
}

void check_dialogs(ResourceBundle& language, const ResourceBundle& program, std::vector<LanguageRefusal>& refusals) {
  for (auto it = language.dialogs.begin(); it != language.dialogs.end();) {
    const DialogTemplate* own = program.find_dialog(it->first);
    if (!own) {
      refusals.push_back({LanguageRefusal::Kind::unknown_dialog, it->first, 0});
    } else if (addressed_controls(it->second) != addressed_controls(*own)) {
      refusals.push_back({LanguageRefusal::Kind::controls, it->first, 0});
    } else {
      ++it;
      continue;
    }
    it = language.dialogs.erase(it);
  }
}

}  // namespace

std::string LanguageRefusal::describe() const {
  switch (kind) {
    case Kind::conversions: return format_string(kStrLanguageConversions, id);
    case Kind::unknown_menu: return format_string(kStrLanguageUnknownMenu, name.c_str());
    case Kind::unknown_command: return format_string(kStrLanguageUnknownCommand, name.c_str(), id);
    case Kind::unknown_dialog: return format_string(kStrLanguageUnknownDialog, name.c_str());
    case Kind::controls: return format_string(kStrLanguageControls, name.c_str());
  }
  // Reached only if `kind` holds a value outside the enumerators.
  return {};
}

bool conversions_match(const std::string& translated, const std::string& own) {
  return printf_argument_kinds(translated) == printf_argument_kinds(own);
}

// Takes the bundle by value because the passes edit it in place; callers that no longer need
// theirs can move it in.
CheckedLanguage check_language(ResourceBundle language, const ResourceBundle& program) {
  CheckedLanguage checked;
  check_strings(language, program, checked.refusals);
  check_menus(language, program, checked.refusals);
  check_dialogs(language, program, checked.refusals);
  // The program never uses a language file's names.
  language.string_names.clear();
  checked.usable = std::move(language);
  return checked;
}

LanguageFileRead read_language_file(const std::filesystem::path& path) {
  LanguageFileRead result;
  // A pipe or device under the name would never end (or never start) the read.
  std::error_code ec;
  // With the error_code overload a missing or inaccessible path gives false instead of an
  // exception, and ends in the same refusal.
  if (!std::filesystem::is_regular_file(path, ec)) {
    result.error = "the file cannot be read";
    return result;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    result.error = "the file cannot be read";
    return result;
  }
  // One byte past the limit is enough for the parser to refuse the size.
  const std::size_t limit = ResourceLimits{}.max_input_bytes + 1;
  std::string text;
  char buffer[65536];
  // The limit stops the loop but does not trim the text: the last block can carry it up to 65535
  // bytes past `limit`.
  while (text.size() < limit) {
    in.read(buffer, sizeof buffer);
    // A short last block sets the stream's fail state yet still reports its bytes in gcount(), so
    // the count decides, not the state.
    if (in.gcount() <= 0) break;
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
  }
  // Reaching the end sets eof and fail in normal use; only bad() means that reading itself broke
  // off.
  if (in.bad()) {
    result.error = "the file cannot be read";
    return result;
  }
  result.bundle = parse_resources(text, &result.error);
  return result;
}

}  // namespace zenfir
