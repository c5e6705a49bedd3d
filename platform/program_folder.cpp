#include "platform/program_folder.h"

#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace zenfir {

namespace {

std::string env_text(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string user_home() {
  std::string home = env_text("HOME");
  if (!home.empty()) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

std::filesystem::path created(std::filesystem::path folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return folder.lexically_normal();
}

bool writable_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  return !folder.empty() && std::filesystem::is_directory(folder, ec) && access(folder.c_str(), W_OK | X_OK) == 0;
}

// This code also runs inside other programs, from the frame-server library (.vfp) beside
// our executable: there the program is that executable, whose folder holds the plug-ins and
// settings the served project was made with, not the host that loaded the library.
std::filesystem::path program_beside_own_library() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&program_beside_own_library), &info) == 0 || !info.dli_fname) return {};
  const std::filesystem::path file = info.dli_fname;
  if (file.extension() != ".vfp") return {};
  std::error_code ec;
  std::filesystem::path real = std::filesystem::canonical(file, ec);
  if (ec) return {};
  return real.replace_extension();
}

}  // namespace

std::filesystem::path executable_path() {
  static const std::filesystem::path path = [] {
    if (auto program = program_beside_own_library(); !program.empty()) return program;
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) exe = std::filesystem::current_path(ec) / "zenfir";
    return exe;
  }();
  return path;
}

std::filesystem::path program_folder() { return executable_path().parent_path(); }

std::filesystem::path resolve_settings_folder(const SettingsFolderSources& sources) {
  if (!sources.zenfir_home.empty()) {
    std::error_code ec;
    auto home = std::filesystem::absolute(sources.zenfir_home, ec);
    return created(ec ? std::filesystem::path(sources.zenfir_home) : home);
  }
  if (writable_folder(sources.program_folder)) return sources.program_folder.lexically_normal();
  // A relative XDG_CONFIG_HOME is to be ignored: it would depend on the current folder.
  std::filesystem::path config = sources.xdg_config_home;
  if (config.empty() || !config.is_absolute()) config = std::filesystem::path(sources.home) / ".config";
  return created(config / "zenfir");
}

std::filesystem::path settings_folder() {
  return resolve_settings_folder({
      .zenfir_home = env_text("ZENFIR_HOME"),
      .program_folder = program_folder(),
      .xdg_config_home = env_text("XDG_CONFIG_HOME"),
      .home = user_home(),
  });
}

std::filesystem::path settings_file(std::string_view name) { return settings_folder() / name; }

std::vector<std::filesystem::path> plugin_folders() {
  const std::filesystem::path candidates[] = {program_folder(), program_folder() / "plugins",
                                               settings_folder() / "plugins"};
  std::vector<std::filesystem::path> folders;
  std::vector<std::filesystem::path> resolved;
  for (const auto& candidate : candidates) {
    std::error_code ec;
    if (!candidate.is_absolute() || !std::filesystem::is_directory(candidate, ec)) continue;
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
