#pragma once

// Where the program finds itself, its settings and its plug-ins.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zenfir {

// The running executable (from /proc/self/exe), and its folder. Inside the frame-server
// library loaded by another program: the executable beside the library.
std::filesystem::path executable_path();
std::filesystem::path program_folder();

// An installed program: the executable in PREFIX/bin (as installed, GNUInstallDirs) with
// PREFIX/share/zenfir beside it. Found from the executable's own place, so that a moved
// tree still finds its parts.
struct InstalledLayout {
  std::filesystem::path prefix;
  std::filesystem::path data_folder;    // PREFIX/share/zenfir (language files in "lang")
  std::filesystem::path plugin_folder;  // PREFIX/lib/zenfir/plugins, the shipped plug-ins
  std::filesystem::path library_folder; // PREFIX/lib/zenfir
};
// `relative_bindir` etc. as the build's install rules put them ("bin", "lib/zenfir/plugins").
std::optional<InstalledLayout> installed_layout_for(const std::filesystem::path& program_folder,
                                                   const std::filesystem::path& relative_bindir,
                                                   const std::filesystem::path& relative_datadir,
                                                   const std::filesystem::path& relative_libdir);
// The program a frame-server library belongs to: installed as PREFIX/LIBDIR/zenfir/X.vfp,
// the executable PREFIX/BINDIR/X; in a build tree (or anywhere else) the file beside it
// without its extension.
std::filesystem::path program_of_frame_server_library(const std::filesystem::path& library,
                                                      const std::filesystem::path& relative_bindir,
                                                      const std::filesystem::path& relative_libdir);
// Where the running program's frame-server library is: PREFIX/LIBDIR/zenfir/zenfir.vfp when
// installed, else beside the executable.
std::filesystem::path frame_server_library_of(const std::filesystem::path& executable,
                                              const std::optional<InstalledLayout>& layout);

// The running program's layout; nullopt when it runs from its build tree.
const std::optional<InstalledLayout>& installed_layout();

// The per-user plug-in folder of an installed program: $XDG_DATA_HOME/zenfir/plugins (an
// absolute XDG_DATA_HOME only), else ~/.local/share/zenfir/plugins. Not created.
std::filesystem::path user_plugin_folder();

// The folder for settings, profiles and projects:
// ZENFIR_HOME when set and not empty (made absolute, created if missing); else, for a
// program run from its build tree, the program folder when it is writable; else
// $XDG_CONFIG_HOME/zenfir (an absolute XDG_CONFIG_HOME only), else ~/.config/zenfir,
// created if missing. An installed program never writes into its own folder.
std::filesystem::path settings_folder();

// The inputs settings_folder() decides from, so that the rule can be checked on its own.
struct SettingsFolderSources {
  std::string zenfir_home;                // value of ZENFIR_HOME, empty when unset
  std::filesystem::path program_folder;   // the executable's folder
  std::string xdg_config_home;            // value of XDG_CONFIG_HOME, empty when unset
  std::string home;                       // the user's home folder
  bool installed = false;                 // the program runs from an installed tree
};
std::filesystem::path resolve_settings_folder(const SettingsFolderSources& sources);

// A file in the settings folder, e.g. settings_file("zenfir.sav").
std::filesystem::path settings_file(std::string_view name);

// Folders searched for plug-ins, in this order: the program folder, its "plugins" folder,
// for an installed program the shipped plug-in folder and the per-user one, the settings
// folder's "plugins" folder. All absolute, each folder once (folders that are
// the same after resolving links count once); folders that do not exist are left out.
std::vector<std::filesystem::path> plugin_folders();

}  // namespace zenfir
