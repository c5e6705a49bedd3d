#pragma once

// The list of VFAPI readers registered for every program of the user: the settings file
// "VFPlugin.ini" in $XDG_CONFIG_HOME (else ~/.config), section "VFPlugin", one value per
// reader (value name = reader name, value = the reader's path). Every change is written
// atomically.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zenfir {

inline constexpr std::string_view kVfpluginSection = "VFPlugin";

// $XDG_CONFIG_HOME/VFPlugin.ini when XDG_CONFIG_HOME is an absolute path, else
// $HOME/.config/VFPlugin.ini; empty when neither is known.
std::filesystem::path vfplugin_registry_path();

struct VfpluginEntry {
  std::string name;
  std::string path;
  bool operator==(const VfpluginEntry&) const = default;
};

// The registered readers in file order (values with empty paths left out).
std::vector<VfpluginEntry> vfplugin_entries(const std::filesystem::path& file);
std::vector<VfpluginEntry> vfplugin_entries();

// Adds or replaces the value `name`; false when the name or path cannot be stored (empty,
// control characters, "=" in the name) or the file cannot be written.
bool vfplugin_register(const std::filesystem::path& file, std::string_view name, std::string_view path);
bool vfplugin_register(std::string_view name, std::string_view path);
// Removes the value `name` (succeeds when there is none).
bool vfplugin_unregister(const std::filesystem::path& file, std::string_view name);
bool vfplugin_unregister(std::string_view name);

}  // namespace zenfir
