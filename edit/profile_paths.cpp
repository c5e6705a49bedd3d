#include "edit/profile_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "edit/profile_name.h"

namespace zenfir {

namespace {

std::filesystem::path system_temporary_folder() {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  if (ec || folder.empty()) folder = "/tmp";
  return folder;
}

// The folder must be ours alone: a real folder (not a link), owned by us, mode 0700.
bool private_folder_ok(const std::filesystem::path& folder) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 0777) == 0700;
}

}  // namespace

std::string_view profile_file_extension(ProfileFileKind kind) {
  return kind == ProfileFileKind::config ? kConfigExtension : kCompressionExtension;
}

ProfileLocations::ProfileLocations(std::filesystem::path program_folder, std::filesystem::path temporary_base)
    : program_folder_(std::move(program_folder)), temporary_base_(std::move(temporary_base)) {
  if (temporary_base_.empty()) temporary_base_ = system_temporary_folder();
}

ProfileLocations::~ProfileLocations() { remove_temporary_folder(); }

bool ProfileLocations::has_profiles_folder() const {
  std::error_code ec;
  return std::filesystem::is_directory(profiles_folder(), ec);
}

std::optional<std::filesystem::path> ProfileLocations::temporary_folder() {
  if (temporary_folder_) {
    if (private_folder_ok(*temporary_folder_)) return temporary_folder_;
    // Somebody removed or changed it: never reuse a folder we cannot vouch for.
    temporary_folder_.reset();
  }
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "zenfir_%08x_", static_cast<unsigned>(::getpid()));
  std::string pattern = (temporary_base_ / (std::string(prefix) + "XXXXXX")).string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data())) return std::nullopt;  // mkdtemp makes it with mode 0700
  std::filesystem::path made(buffer.data());
  if (!private_folder_ok(made)) {
    std::error_code ec;
    std::filesystem::remove(made, ec);
    return std::nullopt;
  }
  temporary_folder_ = made;
  return temporary_folder_;
}

void ProfileLocations::remove_temporary_folder() {
  if (!temporary_folder_) return;
  // Only a folder that is still the one we made is emptied.
  if (private_folder_ok(*temporary_folder_)) {
    std::error_code ec;
    std::filesystem::remove_all(*temporary_folder_, ec);
  }
  temporary_folder_.reset();
}

std::optional<std::filesystem::path> ProfileLocations::path_of(std::string_view name, ProfileFileKind kind) {
  const auto parts = parse_profile_name(name);
  if (!parts) return std::nullopt;
  std::string file_name(parts->name);
  file_name += profile_file_extension(kind);
  if (parts->temporary) {
    const auto folder = temporary_folder();
    if (!folder) return std::nullopt;
    return *folder / file_name;
  }
  if (!has_profiles_folder()) {
    // Without a profiles folder every profile, a folder profile too, is a file of P itself.
    return program_folder_ / (std::string(name) + std::string(profile_file_extension(kind)));
  }
  if (!parts->folder.empty()) return profiles_folder() / std::string(parts->folder) / file_name;
  return profiles_folder() / file_name;
}

}  // namespace zenfir
