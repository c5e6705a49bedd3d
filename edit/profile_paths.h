#pragma once

// Where the files of a profile are:
//   "#name"          <private temporary folder>/#name.ext
//   any other name   P/name.ext                 when P has no "profiles" folder
//   "<folder>name"   P/profiles/folder/name.ext
//   "name"           P/profiles/name.ext
// P is the settings folder. The private temporary folder is made on first use inside the
// system's temporary folder, named "zenfir_%08x_" with the process id and a random tail,
// with mode 0700 so that no other user can read, replace or plant a profile of this run;
// it is removed with everything in it when the locations object goes away.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zenfir {

enum class ProfileFileKind { config, compression };  // ".cfg", ".sav"

inline constexpr std::string_view kProfilesFolderName = "profiles";
inline constexpr std::string_view kConfigExtension = ".cfg";
inline constexpr std::string_view kCompressionExtension = ".sav";

std::string_view profile_file_extension(ProfileFileKind kind);

class ProfileLocations {
 public:
  // temporary_base: where the private folder is made (the system's temporary folder
  // when empty: TMPDIR, else /tmp).
  explicit ProfileLocations(std::filesystem::path program_folder, std::filesystem::path temporary_base = {});
  ~ProfileLocations();
  ProfileLocations(const ProfileLocations&) = delete;
  ProfileLocations& operator=(const ProfileLocations&) = delete;

  const std::filesystem::path& program_folder() const { return program_folder_; }
  std::filesystem::path profiles_folder() const { return program_folder_ / kProfilesFolderName; }
  bool has_profiles_folder() const;

  // The file of a profile; nullopt for a name that breaks the naming rule (profile_name.h)
  // or, for a temporary profile, when the private folder cannot be made.
  std::optional<std::filesystem::path> path_of(std::string_view name, ProfileFileKind kind);

  // The private folder, made now if needed; nullopt when that fails.
  std::optional<std::filesystem::path> temporary_folder();
  // The private folder if it was made, without making it.
  const std::optional<std::filesystem::path>& existing_temporary_folder() const { return temporary_folder_; }
  // Removes the private folder and its files (made again on next use).
  void remove_temporary_folder();

 private:
  std::filesystem::path program_folder_;
  std::filesystem::path temporary_base_;
  std::optional<std::filesystem::path> temporary_folder_;
};

}  // namespace zenfir
