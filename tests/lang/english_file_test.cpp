// The English translation shipped with the program: it passes the checks every language
// file must pass, and it covers every string, menu item and dialog control of the
// program's own resources, so that a new resource cannot land without its English.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "lang/language_check.h"
#include "lang/language_table.h"
#include "lang/language_tag.h"
#include "resources/program_resources.h"
#include "resources/resource_names.h"

namespace zenfir {
namespace {

const ResourceBundle& english() {
  static const ResourceBundle bundle = [] {
    LanguageFileRead read = read_language_file(ZENFIR_ENGLISH_ZFL);
    EXPECT_TRUE(read.bundle) << read.error;
    return read.bundle ? std::move(*read.bundle) : ResourceBundle{};
  }();
  return bundle;
}

// The menu's shape without its texts: one line per command and popup, by its path of
// positions among the popups ("3.16 command 5170", "3.16 popup"), separators left out.
std::vector<std::string> menu_outline(const MenuResource& menu) {
  std::vector<std::string> lines;
  const std::function<void(const std::vector<MenuItem>&, const std::string&)> walk =
      [&](const std::vector<MenuItem>& items, const std::string& path) {
        int popup = 0;
        for (const MenuItem& item : items) {
          if (item.kind == MenuItemKind::command) lines.push_back(path + " command " + std::to_string(item.id));
          if (item.kind != MenuItemKind::popup) continue;
          const std::string inner = path + (path.empty() ? "" : ".") + std::to_string(popup++);
          lines.push_back(inner + " popup");
          walk(item.items, inner);
        }
      };
  walk(menu.items, "");
  return lines;
}

std::string control_key(const DialogControl& control) {
  return std::string(control_type_keyword(control.type)) + " " + std::to_string(control.id);
}

TEST(EnglishFile, IsAnEnglishLanguageFile) {
  const std::optional<LanguageEntry> entry = describe_language(english(), ZENFIR_ENGLISH_ZFL);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->language, "en_US");
  EXPECT_EQ(entry->name, "English");
  EXPECT_FALSE(entry->information.empty());
  // The language dialog names the file's language and the program's own in words.
  EXPECT_EQ(language_display_name(entry->language), "English (en_US)");
  EXPECT_EQ(language_display_name(program_resources().language), "Japanese (ja_JP)");
}

TEST(EnglishFile, EveryPartPassesTheChecks) {
  const CheckedLanguage checked = check_language(english(), program_resources());
  for (const LanguageRefusal& refusal : checked.refusals) ADD_FAILURE() << refusal.describe();
  EXPECT_TRUE(resource_name_conflicts(english(), program_resources()).empty());
}

// Every text of the program has its English one: a string missing here shows in Japanese,
// and a translated menu or dialog replaces the program's whole, so an item or control it
// lacks cannot be reached in English.
TEST(EnglishFile, TranslatesEveryStringMenuItemAndDialogControl) {
  const ResourceBundle& program = program_resources();
  const ResourceBundle& translation = english();
  std::vector<std::string> missing;
  for (const auto& [id, text] : program.strings) {
    if (!translation.find_string(id)) missing.push_back("string " + std::to_string(id) + " \"" + text + "\"");
  }
  for (const auto& [name, menu] : program.menus) {
    const MenuResource* translated = translation.find_menu(name);
    if (!translated) {
      missing.push_back("menu " + name);
      continue;
    }
    const std::vector<std::string> own = menu_outline(menu);
    const std::vector<std::string> have = menu_outline(*translated);
    for (const std::string& entry : own) {
      if (std::find(have.begin(), have.end(), entry) == have.end()) missing.push_back("menu " + name + ": " + entry);
    }
  }
  for (const auto& [name, dialog] : program.dialogs) {
    const DialogTemplate* translated = translation.find_dialog(name);
    if (!translated) {
      missing.push_back("dialog " + name);
      continue;
    }
    std::multiset<std::string> have;
    for (const DialogControl& control : translated->controls) have.insert(control_key(control));
    for (const DialogControl& control : dialog.controls) {
      const auto found = have.find(control_key(control));
      if (found == have.end()) {
        missing.push_back("dialog " + name + ": " + control_key(control) + " \"" + control.text + "\"");
      } else {
        have.erase(found);
      }
    }
    if (!dialog.title.empty() && translated->title.empty()) missing.push_back("dialog " + name + ": title");
  }
  for (const std::string& line : missing) ADD_FAILURE() << "lang/english.zfl lacks " << line;
}

// The same commands in the same places: a user who switches languages finds every item
// where it was, and shortcut paths name the same commands.
TEST(EnglishFile, MenusCarryTheProgramsCommandsInItsOrder) {
  const ResourceBundle& program = program_resources();
  for (const auto& [name, menu] : english().menus) {
    const MenuResource* own = program.find_menu(name);
    ASSERT_NE(own, nullptr) << name;
    EXPECT_EQ(menu_outline(menu), menu_outline(*own)) << name;
  }
}

}  // namespace
}  // namespace zenfir
