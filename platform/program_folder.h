#pragma once

// Where the program finds itself, its settings and its plug-ins.

#include <filesystem>
#include <string>
#include <vector>

namespace zenfir {

// The running executable (from /proc/self/exe), and its folder. Inside the frame-server
// library loaded by another program: the executable beside the library.
std::filesystem::path executable_path();
std::filesystem::path program_folder();

// The folder for settings, profiles and projects:
// ZENFIR_HOME when set and not empty (made absolute, created if missing); else the
// program folder when it is writable; else $XDG_CONFIG_HOME/zenfir (an absolute
// XDG_CONFIG_HOME only), else ~/.config/zenfir, created if missing.
std::filesystem::path settings_folder();

// The inputs settings_folder() decides from, so that the rule can be checked on its own.
struct SettingsFolderSources {
  std::string zenfir_home;                // value of ZENFIR_HOME, empty when unset
  std::filesystem::path program_folder;   // the executable's folder
  std::string xdg_config_home;            // value of XDG_CONFIG_HOME, empty when unset
  std::string home;                       // the user's home folder
};
std::filesystem::path resolve_settings_folder(const SettingsFolderSources& sources);

// A file in the settings folder, e.g. settings_file("zenfir.sav").
std::filesystem::path settings_file(std::string_view name);

// Folders searched for plug-ins, in this order: the program folder, its "plugins" folder,
// the settings folder's "plugins" folder. All absolute, each folder once (folders that are
// the same after resolving links count once); folders that do not exist are left out.
std::vector<std::filesystem::path> plugin_folders();

}  // namespace zenfir
