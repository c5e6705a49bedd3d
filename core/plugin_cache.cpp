/*
 * Keeps plug-in descriptions in sections of the settings file. store() writes one together with a
 * check text made from the file's present state; lookup() returns it only when the path and a
 * freshly made check text both match. Sections are named by file name alone, so plug-ins of the
 * same name in different folders share a section, and the path comparison tells them apart.
 */
#include "core/plugin_cache.h"

#include <algorithm>
#include <array>

#include "platform/file.h"
#include "platform/path.h"
#include "platform/settings.h"

namespace zenfir {

std::string plugin_check_text(const std::filesystem::path& path) {
  const auto stamp = file_stamp(path);
  return stamp ? file_check_text(*stamp) : std::string();
}

std::string encode_filefilter(std::string_view filter) {
  std::string stored(filter);
  // The view carries its length, so NULs inside the list are replaced and do not end it: "AVI",
  // NUL, "*.avi", NUL is stored as AVI\*.avi\.
  std::replace(stored.begin(), stored.end(), '\0', '\\');
  return stored;
}

std::string decode_filefilter(std::string_view stored) {
  std::string filter(stored);
  std::replace(filter.begin(), filter.end(), '\\', '\0');
  return filter;
}

std::string PluginCache::section_of(const std::filesystem::path& path) { return path_filename(path.string()); }

std::optional<PluginCacheEntry> PluginCache::lookup(const std::filesystem::path& path) const {
  const std::string section = section_of(path);
  if (section.empty()) return std::nullopt;
  const auto file = ini_.find(section, "file");
  if (!file || !path_equal(*file, path.string())) return std::nullopt;
  const auto check = ini_.find(section, "check");
  const std::string fresh = plugin_check_text(path);
  // An empty fresh text means that the file has no stamp; it is refused outright, or it would
  // match an empty stored check.
  if (!check || fresh.empty() || ini_.get_string(section, "check", "") != fresh) return std::nullopt;
  PluginCacheEntry entry;
  entry.file = *file;
  entry.flag = ini_.get_int(section, "flag", 0);
  entry.name = ini_.get_string(section, "name", "");
  entry.filefilter = decode_filefilter(ini_.get_string(section, "filefilter", ""));
  entry.information = ini_.get_string(section, "information", "");
  return entry;
}

bool PluginCache::store(const std::filesystem::path& path, const PluginCacheEntry& entry) {
  const std::string section = section_of(path);
  if (section.empty()) return false;
  const std::string file = path.string();
  const std::string filefilter = encode_filefilter(entry.filefilter);
  const std::string check = plugin_check_text(path);
  // These are views into the strings above, which must stay alive and unchanged until the test
  // below is done.
  const std::array<std::string_view, 5> texts{file, entry.name, filefilter, entry.information, check};
  IniFile::Batch batch(ini_);
  // An entry missing some of its values would pass the check later and hand out
  // the wrong information, so either all of it goes in or none.
  bool ok = ini_.remove_section(section);
  // The old section is already removed at this point, so a refused entry leaves the plug-in
  // without cached data instead of with outdated data.
  if (check.empty() || !std::all_of(texts.begin(), texts.end(), IniFile::value_allowed)) {
    batch.finish();
    return false;
  }
  ok = ini_.set_string(section, "file", file) && ok;
  ok = ini_.set_int(section, "flag", entry.flag) && ok;
  ok = ini_.set_string(section, "name", entry.name) && ok;
  ok = ini_.set_string(section, "filefilter", filefilter) && ok;
  ok = ini_.set_string(section, "information", entry.information) && ok;
  // The check goes last: an entry cut short by a failed write never validates.
  ok = ini_.set_string(section, "check", check) && ok;
  return batch.finish() && ok;
}

}  // namespace zenfir
