#pragma once

// The languages the program can show: entry 0 the program itself, then up to 15 language
// files (.zfl) in the order they were found. A file is described by its strings 0 and 1
// and its language tag, from the plug-in information cache when it holds a valid record,
// else by reading the file (which is then recorded there).

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "resources/resource_types.h"

namespace zenfir {

class PluginCache;

inline constexpr std::size_t kLanguageTableSize = 16;

enum class LanguageSource {
  program,  // entry 0: the program's own resources
  cache,    // described by the information cache; the file was not read
  file,     // the file was read to describe it
};

struct LanguageEntry {
  LanguageSource source = LanguageSource::program;
  std::string language;   // tag ("en_US"); may be empty
  std::string name;       // string 0: the language's own name ("日本語")
  std::filesystem::path path;  // empty for the program
  std::string information;     // string 1: a one-line description

  bool operator==(const LanguageEntry&) const = default;
};

// The folders language files are looked for in, in this order: the program folder, its
// "lang" folder (where the build puts the shipped files), its "plugins" folder, the "share/zenfir/lang" folder beside the program's "bin" folder
// (where an installed program keeps them) and the settings folder's "plugins" folder
// (where a user without write access to the program adds them). Each folder once.
std::vector<std::filesystem::path> language_folders(const std::filesystem::path& program_folder,
                                                    const std::filesystem::path& settings_folder);
// The same for this program: program_folder() and settings_folder().
std::vector<std::filesystem::path> language_folders();

// The entry of a parsed language file; nullopt when it has no string 0.
std::optional<LanguageEntry> describe_language(const ResourceBundle& bundle, const std::filesystem::path& path);

// A file that could not be described: its path and why.
using LanguageFileRefused = std::function<void(const std::filesystem::path& path, const std::string& reason)>;

class LanguageTable {
 public:
  // Entry 0 from `program`, then `files` while fewer than 16 entries exist. `cache` may be
  // null (setting "plugincache" off).
  static LanguageTable build(const ResourceBundle& program, std::span<const std::filesystem::path> files,
                             PluginCache* cache, const LanguageFileRefused& refused = {});

  const std::vector<LanguageEntry>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  const LanguageEntry& operator[](std::size_t i) const { return entries_[i]; }

  // The entry the setting "resource" names, by `name`; nullopt when none does.
  std::optional<std::size_t> find_by_name(std::string_view name) const;
  // The entry for the system's language: the first of the same tag, else the first of the
  // same language; nullopt when none.
  std::optional<std::size_t> find_by_system_language(std::string_view system_tag) const;

  // The list of "言語拡張リソース情報": "information ( file name )" per language file,
  // each followed by a line break; `none` when there is no file.
  std::string information_text(std::string_view none) const;

 private:
  std::vector<LanguageEntry> entries_;
};

// The language taken for a system whose language has no file, when a file speaks it.
inline constexpr std::string_view kFallbackLanguageTag = "en_US";

// What the choice settled: the entry to use and whether the setting must be emptied
// (it named no entry).
struct LanguageChoice {
  std::size_t entry = 0;
  bool clear_setting = false;
};

// By the setting first, else by the system's language (the program itself speaks
// Japanese), else English, else the program itself.
LanguageChoice choose_language(const LanguageTable& table, std::string_view setting, std::string_view system_tag);

}  // namespace zenfir
