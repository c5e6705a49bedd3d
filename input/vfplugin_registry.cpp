/*
 * Keeps the user's reader list in an ini file that each call opens anew, so no state is shared
 * between calls. The overloads without a file argument look the path up and pass it on. An empty
 * path then yields an empty list, or false from a change.
 */
#include "input/vfplugin_registry.h"

#include <cstdlib>

#include "platform/settings.h"

namespace zenfir {

namespace {

bool name_allowed(std::string_view name) {
  // "=" would end the value name early in the file; blanks around it would be lost.
  if (name.empty() || name.find('=') != std::string_view::npos) return false;
  // front() and back() need the empty check above to come first. In ini syntax a leading ";"
  // starts a comment and "[" a section.
  if (name.front() == ' ' || name.back() == ' ' || name.front() == ';' || name.front() == '[') return false;
  return IniFile::value_allowed(name);
}

}  // namespace

std::filesystem::path vfplugin_registry_path() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && *config && std::filesystem::path(config).is_absolute())
    return std::filesystem::path(config) / "VFPlugin.ini";
  const char* home = std::getenv("HOME");
  if (home && *home) return std::filesystem::path(home) / ".config" / "VFPlugin.ini";
  return {};
}

std::vector<VfpluginEntry> vfplugin_entries(const std::filesystem::path& file) {
  std::vector<VfpluginEntry> entries;
  if (file.empty()) return entries;
  IniFile ini;
  // A file that fails to open looks the same to the caller as an empty list.
  if (!ini.open(file)) return entries;
  for (const std::string& key : ini.key_names(kVfpluginSection)) {
    std::string path = ini.get_string(kVfpluginSection, key, "");
    if (!path.empty()) entries.push_back({key, std::move(path)});
  }
  return entries;
}

std::vector<VfpluginEntry> vfplugin_entries() { return vfplugin_entries(vfplugin_registry_path()); }

bool vfplugin_register(const std::filesystem::path& file, std::string_view name, std::string_view path) {
  if (file.empty() || !name_allowed(name) || path.empty() || !IniFile::value_allowed(path)) return false;
  std::error_code error;
  // The error_code form keeps a failure from throwing; the result depends only on the steps below.
  std::filesystem::create_directories(file.parent_path(), error);
  IniFile ini;
  if (!ini.open(file)) return false;
  // flush runs only once the value has been accepted.
  return ini.set_string(kVfpluginSection, name, path) && ini.flush();
}

bool vfplugin_register(std::string_view name, std::string_view path) {
  return vfplugin_register(vfplugin_registry_path(), name, path);
}

bool vfplugin_unregister(const std::filesystem::path& file, std::string_view name) {
  if (file.empty()) return false;
  std::error_code error;
  // Without a file there is no value to remove, so this succeeds without writing anything.
  if (!std::filesystem::exists(file, error)) return true;
  IniFile ini;
  if (!ini.open(file)) return false;
  return ini.remove_key(kVfpluginSection, name) && ini.flush();
}

bool vfplugin_unregister(std::string_view name) { return vfplugin_unregister(vfplugin_registry_path(), name); }

}  // namespace zenfir
