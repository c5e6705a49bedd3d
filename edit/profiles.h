#pragma once

// Profiles: named, complete sets of filter settings, one configuration file (".cfg") each,
// optionally with the compression settings in a second file (".sav"). Exactly one profile
// is current; the filters always hold its values. The list of known profiles is
// program-wide (96 entries, names compared without regard to letter case).
//
// Every name that reaches this class is checked against the naming rule of
// profile_name.h before it touches the list or a file; refused names change nothing.
// Everything here runs on the main thread, between filter runs.

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "edit/profile_filters.h"
#include "edit/profile_menu.h"
#include "edit/profile_paths.h"
#include "edit/session_image.h"
#include "resources/dialog.h"
#include "resources/resource_ids.h"
#include "resources/user_messages.h"

namespace zenfir {

class EditSession;
class IniFile;

inline constexpr int kNewProfileNameSlot = kCtlStringsName - kDialogTextBase;

// The output configuration file (".sav"): header and three records.
inline constexpr std::string_view kOutputConfigHeader = "Zenfir OutputConfigFile version 0.2";
inline constexpr std::size_t kOutputConfigFileSize = 49964;

struct ProfileHooks {
  ProfileFilterAccess filters;
  // The edit's output configuration as the whole ".sav" file, and back. The reader gets an
  // empty span when the file is missing or foreign (the records are then cleared).
  std::function<std::vector<std::byte>(const EditSession&)> output_config_bytes;
  std::function<void(EditSession&, std::span<const std::byte> file)> apply_output_config;
  // The list or the current profile changed: the menu is rebuilt from menu_entries().
  std::function<void()> list_changed;
  // Whether Shift is held (the new-profile dialog's "same folder" choice).
  std::function<bool()> shift_held;
  // The settings file for the "edit" / "config" and "system" / "compprofile" keys;
  // the program's settings when null.
  IniFile* settings = nullptr;
  // Without user interface (frame server) the configuration files are never written.
  bool user_interface = true;
  // Where a refused name or a full list is told; empty: nothing is shown.
  UserMessages messages;
};

class ProfileManager {
 public:
  // program_folder: P, where "profiles" is looked for (the settings folder).
  ProfileManager(std::filesystem::path program_folder, ProfileHooks hooks,
                 std::filesystem::path temporary_base = {});
  ~ProfileManager();
  ProfileManager(const ProfileManager&) = delete;
  ProfileManager& operator=(const ProfileManager&) = delete;

  ProfileHooks& hooks() { return hooks_; }
  ProfileLocations& locations() { return locations_; }

  // --- the list ---
  std::span<const std::string> list() const { return list_; }
  int count() const;
  // List index of a name (any letter case), -1 when absent.
  int find(std::string_view name) const;
  // Puts a name into the first free entry; false when refused, already present or full.
  bool add_to_list(std::string_view name);
  const std::string& current() const { return current_; }
  const std::string& previous() const { return previous_; }
  std::vector<ProfileMenuEntry> menu_entries() const;

  // --- start and end of the run ---
  // Lists the profiles found on disk, takes the name of key "config" of section "edit"
  // (or the first listed, or "デフォルト") and switches to it.
  void start_up();
  // Saves the current settings, deletes every temporary profile, writes key "config".
  void shut_down();

  // --- operations ---
  // Makes a profile current and loads its settings into the filters; false (nothing
  // changed) for a refused name.
  bool switch_to(std::string_view name);
  // Writes the current profile's ".cfg" from the filters; false when not written.
  bool save_current();
  // Saves the current settings, copies the current profile's files to the new name and
  // switches to it. Refused: the current name (any letter case), a full list (message
  // "環境は%d個までです。" with 96), a name breaking the rule.
  bool create(std::string_view name);
  // Deletes a profile's files and list entry; if it was current, switches to the previous
  // profile, else the first listed one, else a new "デフォルト".
  bool remove(std::string_view name);
  // Deletes the current profile's files and loads it again: every filter gets its defaults.
  bool reset_current();
  // The menu's commands: 8006.. choose, 8001 new, 8002 delete, 8000 reset. False for
  // other commands.
  bool handle_command(int command_id);
  // The new-profile dialog ("STRINGS"); true when a profile was created.
  bool new_profile_dialog();

  // --- per-frame switching and nested runs ---
  // The profile named by the frame's profile index becomes current (saving the current
  // settings first) when it differs from the current one.
  void make_frame_profile_current(EditSession& edit, int frame);
  // The same for a name (going back after a nested run).
  void make_profile_current(std::string_view name);

  // --- files of a profile, for projects and closing the edit ---
  std::optional<std::filesystem::path> path_of(std::string_view name, ProfileFileKind kind);
  // A profile's ".cfg" as it is on disk (the current one saved first); nullopt when the
  // name is refused or the file cannot be read.
  std::optional<std::vector<std::byte>> read_config_bytes(std::string_view name);
  // Stores bytes as a profile's ".cfg" (a project's stored profile).
  bool write_config_bytes(std::string_view name, std::span<const std::byte> bytes);
  // Deletes the ".cfg" and, unless temporary, the ".sav" of a name.
  void delete_files(std::string_view name);

  // --- compression settings kept in a profile ---
  bool compression_in_profiles() const { return compression_in_profiles_; }
  void set_compression_in_profiles(bool on) { compression_in_profiles_ = on; }
  // Read or write the ".sav" of the edit's profile_names[0] (nothing for "#" names or
  // without the setting). True when the file was read or written.
  bool load_compression(EditSession& edit);
  bool save_compression(const EditSession& edit);

 private:
  IniFile& settings();
  // The listed spelling of a name, or the name itself.
  std::string canonical(std::string_view name) const;
  void load_current();
  void notify();
  bool copy_file(ProfileFileKind kind, std::string_view from, std::string_view to);

  ProfileHooks hooks_;
  ProfileLocations locations_;
  std::array<std::string, kMaxProfiles> list_{};
  std::string current_;
  std::string previous_;
  bool compression_in_profiles_ = true;
};

// The profile list of the running program (set up by start-up).
ProfileManager* program_profiles();
void set_program_profiles(ProfileManager* profiles);

}  // namespace zenfir
