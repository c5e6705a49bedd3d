/*
 * Works out where the program lives and, from that, where its settings and plug-ins are. The
 * executable's folder decides whether an installed layout applies, and that answer steers both the
 * choice of settings folder and the list of plug-in folders. The executable path and the layout
 * are computed at first use and kept for the run, while settings and plug-in folders are worked
 * out afresh on each call. The functions that take their folders as arguments hold the rules; thin
 * wrappers feed them the environment and the build's install folders.
 */
#include "platform/program_folder.h"

#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace zenfir {

namespace {

// An unset variable and an empty one look the same to callers.
std::string env_text(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// An empty HOME counts as unset; the password database is asked next, and /tmp is the last resort,
// so the result is not empty for want of HOME.
std::string user_home() {
  std::string home = env_text("HOME");
  if (!home.empty()) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

// The path is returned even when the folder could not be made; a caller notices only on using it.
std::filesystem::path created(std::filesystem::path folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return folder.lexically_normal();
}

// Creating a file in a folder needs search permission as well as write permission, hence both
// bits.
bool writable_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  return !folder.empty() && std::filesystem::is_directory(folder, ec) && access(folder.c_str(), W_OK | X_OK) == 0;
}

// This code also runs inside other programs, from the frame-server library (.vfp): there
// the program is our executable, whose place holds the plug-ins and settings the served
// project was made with, not the host that loaded the library.
std::filesystem::path program_of_own_library() {
  Dl_info info{};
  // Looking up an address of our own code names the module that contains it: the .vfp library
  // inside a host, otherwise a file without that extension, which gives the empty path.
  if (dladdr(reinterpret_cast<void*>(&program_of_own_library), &info) == 0 || !info.dli_fname) return {};
  const std::filesystem::path file = info.dli_fname;
  if (file.extension() != ".vfp") return {};
  std::error_code ec;
  // Links are resolved first, because the folder names above the real file are what gets matched
  // against the install layout.
  const std::filesystem::path real = std::filesystem::canonical(file, ec);
  if (ec) return {};
  return program_of_frame_server_library(real, ZENFIR_INSTALL_BINDIR, ZENFIR_INSTALL_LIBDIR);
}

// The folders of a relative path, "." and empty parts left out.
std::vector<std::filesystem::path> parts_of(const std::filesystem::path& relative) {
  std::vector<std::filesystem::path> parts;
  for (const auto& part : relative.lexically_normal())
    if (!part.empty() && part != ".") parts.push_back(part);
  return parts;
}

}  // namespace

// With bindir "bin" and libdir "lib", /usr/lib/zenfir/x.vfp leads up to /usr and gives /usr/bin/x
// if that exists. In every other case the answer is the library's own path without its extension.
std::filesystem::path program_of_frame_server_library(const std::filesystem::path& library,
                                                      const std::filesystem::path& relative_bindir,
                                                      const std::filesystem::path& relative_libdir) {
  std::filesystem::path beside = library;
  beside.replace_extension();
  if (relative_bindir.is_absolute() || relative_libdir.is_absolute()) return beside;
  // PREFIX/LIBDIR/zenfir/X.vfp: up through "zenfir" and LIBDIR's parts, each matching.
  std::filesystem::path prefix = library.parent_path();
  if (prefix.filename() != "zenfir") return beside;
  prefix = prefix.parent_path();
  const auto parts = parts_of(relative_libdir);
  // Walks from the innermost part outwards, since the prefix loses its last name at each step.
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
    if (prefix.filename() != *part) return beside;
    prefix = prefix.parent_path();
  }
  const std::filesystem::path program = prefix / relative_bindir / beside.filename();
  std::error_code ec;
  return std::filesystem::exists(program, ec) ? program : beside;
}

// The reverse mapping: /usr/bin/x becomes x.vfp in the layout's library folder, or sits beside the
// executable without a layout.
std::filesystem::path frame_server_library_of(const std::filesystem::path& executable,
                                              const std::optional<InstalledLayout>& layout) {
  if (layout) return layout->library_folder / executable.filename().replace_extension(".vfp");
  std::filesystem::path beside = executable;
  return beside.replace_extension(".vfp");
}

std::filesystem::path executable_path() {
  static const std::filesystem::path path = [] {
    // Must come before /proc/self/exe, which inside a host names the host's executable.
    if (auto program = program_of_own_library(); !program.empty()) return program;
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) exe = std::filesystem::current_path(ec) / "zenfir";
    return exe;
  }();
  return path;
}

std::filesystem::path program_folder() { return executable_path().parent_path(); }

std::optional<InstalledLayout> installed_layout_for(const std::filesystem::path& program_folder,
                                                   const std::filesystem::path& relative_bindir,
                                                   const std::filesystem::path& relative_datadir,
                                                   const std::filesystem::path& relative_libdir) {
  if (program_folder.empty() || relative_bindir.empty() || relative_bindir.is_absolute()) return std::nullopt;
  // PREFIX is as many folders up as the binary folder has parts, each of them matching.
  std::filesystem::path prefix = program_folder.lexically_normal();
  // A trailing slash leaves an empty last name that would match no part; "/usr/bin/" becomes
  // "/usr/bin".
  if (!prefix.has_filename()) prefix = prefix.parent_path();
  std::vector<std::filesystem::path> parts;
  for (const auto& part : relative_bindir.lexically_normal())
    if (!part.empty() && part != ".") parts.push_back(part);
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
    if (prefix.filename() != *part) return std::nullopt;
    prefix = prefix.parent_path();
  }
  InstalledLayout layout;
  layout.prefix = prefix;
  layout.data_folder = (relative_datadir.is_absolute() ? relative_datadir : prefix / relative_datadir) / "zenfir";
  layout.library_folder = (relative_libdir.is_absolute() ? relative_libdir : prefix / relative_libdir) / "zenfir";
  layout.plugin_folder = layout.library_folder / "plugins";
  std::error_code ec;
  // Matching names alone prove little, as any folder called "bin" would pass; the data folder must
  // exist too.
  if (!std::filesystem::is_directory(layout.data_folder, ec)) return std::nullopt;
  return layout;
}

const std::optional<InstalledLayout>& installed_layout() {
  static const std::optional<InstalledLayout> layout =
      installed_layout_for(program_folder(), ZENFIR_INSTALL_BINDIR, ZENFIR_INSTALL_DATADIR, ZENFIR_INSTALL_LIBDIR);
  return layout;
}

std::filesystem::path user_plugin_folder() {
  std::filesystem::path data = env_text("XDG_DATA_HOME");
  if (data.empty() || !data.is_absolute()) data = std::filesystem::path(user_home()) / ".local" / "share";
  return data / "zenfir" / "plugins";
}

// The first rule that applies wins: an explicit home, then the program's own folder if it is
// writable and not an installation, then the user's configuration folder. The first and last are
// created when absent.
std::filesystem::path resolve_settings_folder(const SettingsFolderSources& sources) {
  if (!sources.zenfir_home.empty()) {
    std::error_code ec;
    auto home = std::filesystem::absolute(sources.zenfir_home, ec);
    return created(ec ? std::filesystem::path(sources.zenfir_home) : home);
  }
  if (!sources.installed && writable_folder(sources.program_folder)) return sources.program_folder.lexically_normal();
  // A relative XDG_CONFIG_HOME is to be ignored: it would depend on the current folder.
  std::filesystem::path config = sources.xdg_config_home;
  if (config.empty() || !config.is_absolute()) config = std::filesystem::path(sources.home) / ".config";
  return created(config / "zenfir");
}

// May create the folder as a side effect, so even asking for a path can touch the disk.
std::filesystem::path settings_folder() {
  return resolve_settings_folder({
      .zenfir_home = env_text("ZENFIR_HOME"),
      .program_folder = program_folder(),
      .xdg_config_home = env_text("XDG_CONFIG_HOME"),
      .home = user_home(),
      .installed = installed_layout().has_value(),
  });
}

// The name should be relative: an absolute one would replace the folder when joined.
std::filesystem::path settings_file(std::string_view name) { return settings_folder() / name; }

// Folders come in search order, and missing ones are left out. When settings live in the program
// folder, its "plugins" turns up twice and only the first is kept.
std::vector<std::filesystem::path> plugin_folders() {
  std::vector<std::filesystem::path> candidates{program_folder(), program_folder() / "plugins"};
  if (const auto& layout = installed_layout()) {
    candidates.push_back(layout->plugin_folder);
    candidates.push_back(user_plugin_folder());
  }
  candidates.push_back(settings_folder() / "plugins");
  std::vector<std::filesystem::path> folders;
  std::vector<std::filesystem::path> resolved;
  for (const auto& candidate : candidates) {
    std::error_code ec;
    if (!candidate.is_absolute() || !std::filesystem::is_directory(candidate, ec)) continue;
    // Duplicates are recognised by resolved path, so a link to a listed folder is dropped too, but
    // the list keeps the path as it was first spelled, normalised.
    auto real = std::filesystem::canonical(candidate, ec);
    if (ec) continue;
    bool seen = false;
    for (const auto& r : resolved) seen = seen || r == real;
    if (seen) continue;
    resolved.push_back(real);
    folders.push_back(candidate.lexically_normal());
  }
  return folders;
}

}  // namespace zenfir
