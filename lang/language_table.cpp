/*
 * Gathers descriptions of the available languages and picks one of them. build() starts with the
 * program's own entry and adds one for each usable file, taken from the cache record if there is
 * one, otherwise from the parsed file, whose description is then stored for later.
 * choose_language() searches the finished table, first by name and then by tag. An entry keeps
 * only the description and path, so whoever uses the language has to read the file again.
 */
#include "lang/language_table.h"

#include <algorithm>

#include "core/plugin_cache.h"
#include "core/plugin_loader.h"
#include "lang/language_check.h"
#include "lang/language_tag.h"
#include "platform/program_folder.h"

namespace zenfir {
namespace {

std::string string_of(const ResourceBundle& bundle, int id) {
  const std::string* text = bundle.find_string(id);
  return text ? *text : std::string();
}

// A language file keeps its tag in the record's file filter, the one text of the record
// that has no other use for it.
PluginCacheEntry cache_entry_of(const LanguageEntry& entry) {
  PluginCacheEntry cached;
  cached.file = entry.path.string();
  cached.name = entry.name;
  cached.filefilter = entry.language;
  cached.information = entry.information;
  return cached;
}

LanguageEntry entry_of(const PluginCacheEntry& cached, const std::filesystem::path& path) {
  LanguageEntry entry;
  entry.source = LanguageSource::cache;
  entry.language = cached.filefilter;
  entry.name = cached.name;
  // The path is the one just scanned, not the one in the record.
  entry.path = path;
  entry.information = cached.information;
  return entry;
}

}  // namespace

std::vector<std::filesystem::path> language_folders(const std::filesystem::path& program_folder,
                                                    const std::filesystem::path& settings_folder) {
  std::vector<std::filesystem::path> folders;
  for (std::filesystem::path folder :
       {program_folder, program_folder / "lang", program_folder / kPluginsFolderName,
        program_folder / ".." / "share" / "zenfir" / "lang", settings_folder / kPluginsFolderName}) {
    // Normalised before the comparison so that different spellings of a folder count as one:
    // /opt/app/bin/../share becomes /opt/app/share. This works on the text alone, so folders that
    // are the same only through a symbolic link both stay.
    folder = folder.lexically_normal();
    // A repeated folder keeps its earlier place, for instance the "plugins" folder when settings
    // and program share one folder.
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
  }
  return folders;
}

std::vector<std::filesystem::path> language_folders() { return language_folders(program_folder(), settings_folder()); }

std::optional<LanguageEntry> describe_language(const ResourceBundle& bundle, const std::filesystem::path& path) {
  const std::string* name = bundle.find_string(0);
  // The name is what the setting stores and find_by_name() looks for, so a file without one could
  // not be chosen; a missing string 1 only leaves the information empty.
  if (!name || name->empty()) return std::nullopt;
  LanguageEntry entry;
  entry.source = LanguageSource::file;
  entry.language = bundle.language;
  entry.name = *name;
  entry.path = path;
  entry.information = string_of(bundle, 1);
  return entry;
}

LanguageTable LanguageTable::build(const ResourceBundle& program, std::span<const std::filesystem::path> files,
                                   PluginCache* cache, const LanguageFileRefused& refused) {
  LanguageTable table;
  LanguageEntry own;
  own.language = program.language;
  own.name = string_of(program, 0);
  own.information = string_of(program, 1);
  table.entries_.push_back(std::move(own));
  for (const std::filesystem::path& path : files) {
    // Counts accepted entries including the program's, so refused files use up no place: of 20
    // files with 5 refused, the other 15 all fit.
    if (table.entries_.size() >= kLanguageTableSize) break;
    if (cache) {
      if (std::optional<PluginCacheEntry> cached = cache->lookup(path)) {
        // A cache hit skips reading altogether, so faults in the file's contents show up only when
        // the language is put to use.
        table.entries_.push_back(entry_of(*cached, path));
        continue;
      }
    }
    LanguageFileRead read = read_language_file(path);
    if (!read.bundle) {
      if (refused) refused(path, read.error);
      continue;
    }
    std::optional<LanguageEntry> entry = describe_language(*read.bundle, path);
    if (!entry) {
      if (refused) refused(path, {});
      continue;
    }
    // Has to come before the next line, which moves the entry's texts away.
    if (cache) cache->store(path, cache_entry_of(*entry));
    table.entries_.push_back(std::move(*entry));
  }
  return table;
}

std::optional<std::size_t> LanguageTable::find_by_name(std::string_view name) const {
  // Without this, an empty setting would match an entry whose name is empty, such as the program's
  // when it lacks string 0.
  if (name.empty()) return std::nullopt;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].name == name) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> LanguageTable::find_by_system_language(std::string_view system_tag) const {
  std::optional<std::size_t> same_language;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const LanguageMatch match = match_language(entries_[i].language, system_tag);
    if (match == LanguageMatch::exact) return i;
    // Only remembered, since an exact match may still follow. With tags ja_JP, en_GB, en_US, the
    // system tag en_US passes over entry 1 and returns 2, while en_AU returns 1.
    if (match == LanguageMatch::same_language && !same_language) same_language = i;
  }
  return same_language;
}

std::string LanguageTable::information_text(std::string_view none) const {
  if (entries_.size() <= 1) return std::string(none);
  std::string text;
  // Starts at 1 because entry 0 is the program, which has no file name to show.
  for (std::size_t i = 1; i < entries_.size(); ++i) {
    text += entries_[i].information + " ( " + entries_[i].path.filename().string() + " )\n";
  }
  return text;
}

LanguageChoice choose_language(const LanguageTable& table, std::string_view setting, std::string_view system_tag) {
  // Entry 0 can be named as well, which keeps the program's own language whatever the system's is.
  if (const auto named = table.find_by_name(setting)) return {*named, false};
  LanguageChoice choice;
  // The name search has failed by now, so a non-empty setting names no entry in the table.
  choice.clear_setting = !setting.empty();
  // A user whose language has no file of its own reads English sooner than Japanese; so
  // does one whose locale names no language at all ("C", "POSIX", unset).
  std::optional<std::size_t> found = table.find_by_system_language(system_tag);
  // Uses the same loose match, so a French system without a French file also gets en_GB when there
  // is no en_US.
  if (!found) found = table.find_by_system_language(kFallbackLanguageTag);
  choice.entry = found.value_or(0);
  return choice;
}

}  // namespace zenfir
