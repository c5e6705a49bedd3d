#pragma once

// The program's language: the table of available languages, the one chosen at start-up
// and the lookups that ask it before the program's own resources. Owned by the Engine
// from start-up to shutdown. A language file is read as text; nothing in it runs.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lang/language_check.h"
#include "lang/language_table.h"
#include "lang/string_cache.h"
#include "resources/user_messages.h"

namespace zenfir {

class IniFile;

inline constexpr std::string_view kLanguageSection = "system";
inline constexpr std::string_view kLanguageKey = "resource";

struct LanguageOptions {
  // Holds the setting "resource" and the information cache; required.
  IniFile* settings = nullptr;
  bool plugin_cache = true;  // setting "plugincache"
  // Default: language_folders().
  std::optional<std::vector<std::filesystem::path>> folders;
  // Default: system_language_tag(locale_environment()).
  std::optional<std::string> system_tag;
  // Where refused files and refused parts are told.
  UserMessages messages;
};

class Language {
 public:
  Language();
  ~Language();
  Language(const Language&) = delete;
  Language& operator=(const Language&) = delete;

  // Lists the languages, chooses one and makes its texts, dialogs and menus current.
  // Always succeeds: whatever cannot be used leaves the program's own resources.
  bool load(const LanguageOptions& options);
  // The program's own resources again.
  void release();

  const LanguageTable& table() const { return table_; }
  // The entry in use (0: the program's own resources).
  std::size_t current() const { return current_; }
  bool file_in_use() const { return bundle_ != nullptr; }
  // What of the chosen file was left out when it was loaded.
  const std::vector<LanguageRefusal>& refusals() const { return refusals_; }

  // String 2 of the language in use: the interface font it asks for, if any.
  std::optional<std::string> interface_font() const;
  // The text of "言語拡張リソース情報".
  std::string information_text() const;
  // A text as a C string that stays valid for the run (lang/string_cache.h).
  const char* text(int id) { return cache_.text(id); }

 private:
  void use_file(const LanguageEntry& entry, const UserMessages& messages);

  LanguageTable table_;
  std::size_t current_ = 0;
  std::shared_ptr<const ResourceBundle> bundle_;
  std::vector<LanguageRefusal> refusals_;
  StringCache cache_;
};

// Dialog "LANG": "自動" then one line per language; OK writes the setting "resource"
// (the chosen entry's name, "" for automatic), which takes effect at the next start.
// Returns kDialogOk or kDialogCancel.
int run_language_dialog(const LanguageTable& table, IniFile& settings);

// The dialog's lines and the line preselected for a setting (tests and the dialog).
struct LanguageDialogChoice {
  std::vector<std::string> lines;
  int selected = 0;
};
LanguageDialogChoice language_dialog_choice(const LanguageTable& table, std::string_view setting);

}  // namespace zenfir
