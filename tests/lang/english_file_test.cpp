// The English translation shipped with the program. Its menus must carry only the
// program's commands (a hard rule: a menu that breaks it would be refused); what the
// program has and the translation lacks is listed for the translator, not failed, so that
// new program texts can land before their translation.

#include <gtest/gtest.h>

#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "lang/language_check.h"
#include "lang/language_table.h"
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

std::set<int> commands_of(const MenuResource& menu) {
  std::set<int> ids;
  for_each_menu_item(menu.items, [&ids](const MenuItem& item, int) {
    if (item.kind == MenuItemKind::command) ids.insert(item.id);
  });
  return ids;
}

TEST(EnglishFile, IsAnEnglishLanguageFile) {
  const std::optional<LanguageEntry> entry = describe_language(english(), ZENFIR_ENGLISH_ZFL);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->language, "en_US");
  EXPECT_EQ(entry->name, "English");
  EXPECT_FALSE(entry->information.empty());
}

TEST(EnglishFile, EveryPartPassesTheChecks) {
  const CheckedLanguage checked = check_language(english(), program_resources());
  for (const LanguageRefusal& refusal : checked.refusals) ADD_FAILURE() << refusal.describe();
  EXPECT_TRUE(resource_name_conflicts(english(), program_resources()).empty());
}

TEST(EnglishFile, ListsWhatIsNotTranslatedYet) {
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
    const std::set<int> have = commands_of(*translated);
    for (int id : commands_of(menu)) {
      if (!have.contains(id)) missing.push_back("menu " + name + ": command " + std::to_string(id));
    }
  }
  for (const auto& [name, dialog] : program.dialogs) {
    if (!translation.find_dialog(name)) missing.push_back("dialog " + name);
  }
  if (missing.empty()) return;
  // Information for the translator: a translated menu replaces the program's whole, so a
  // command missing from it cannot be reached in English until it is added.
  std::cout << "lang/english.zfl lacks " << missing.size() << " of the program's entries:\n";
  for (const std::string& line : missing) std::cout << "  " << line << "\n";
  RecordProperty("untranslated", static_cast<int>(missing.size()));
}

}  // namespace
}  // namespace zenfir
