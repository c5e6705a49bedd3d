#pragma once

// Project files (".zfp"): the whole edit stored so that it can be reopened exactly as it
// was — the session image, the frame columns, the configuration of every profile the
// edit uses, the pasted images and one block per filter. The same format is the
// edit-resume file, the batch jobs and what the frame server opens.
//
// A project file comes from users, batch folders and other programs, so the loader
// reads it into a scratch copy, checks every field and size, and only then closes the
// open edit and takes the new one in; a damaged file leaves the open edit as it was.
// Saving writes a temporary file beside the target and renames it over the target
// once every write has succeeded.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "edit/edit_session.h"
#include "resources/user_messages.h"

namespace zenfir {

class File;
class ReaderTable;

inline constexpr std::string_view kProjectHeader = "Zenfir ProjectFile version 0.18";
inline constexpr std::size_t kProjectHeaderSize = 32;  // the text and its NUL
inline constexpr std::size_t kProjectHeadOffset = 36;  // header and the record size word
inline constexpr std::string_view kProjectExtensionText = ".zfp";
// File dialog filter list.
inline constexpr std::string_view kProjectFileFilter{"ProjectFile (*.zfp)\0*.zfp\0", 27};
inline constexpr std::string_view kFilterBlockTag{"FilterProject 0.1\0", 18};

// Load flags of projects (shared with loading).
inline constexpr uint32_t kProjectShowDialog = 0x10000;
inline constexpr uint32_t kProjectResume = 0x10000000;          // keeps the stored project path
inline constexpr uint32_t kProjectRestoreProfiles = 0x20000000; // regardless of "projectonfig"
inline constexpr uint32_t kProjectNotRemembered = 0x30000012;   // not added to the history

// Sizes a stored field may declare; anything larger is refused before it is allocated.
inline constexpr uint32_t kMaxProfileBlockSize = 16u << 20;
inline constexpr uint32_t kMaxImageBlockSize = 64u << 20;
inline constexpr uint32_t kMaxFilterDataSize = 64u << 20;
inline constexpr uint32_t kMaxFilterNameSize = 256;
inline constexpr uint32_t kMaxPluginSettingsSize = 16384;
inline constexpr std::size_t kPluginSettingsSizeOffset = 16640;  // inside `plugin_output`
inline constexpr std::size_t kPluginNameSize = 256;

// One filter's data in a project (decoded).
struct ProjectFilterBlock {
  std::string name;
  std::vector<std::byte> data;
  bool operator==(const ProjectFilterBlock&) const = default;
};

struct ProjectSettings {
  // "projectonfig": frames of an ordinarily named profile use the user's current
  // settings of that profile instead of the stored ones.
  bool projectonfig = false;
  // No boxes at all (edit resume at start-up): every question takes Cancel.
  bool quiet = false;
};

// Steps of other subsystems; every hook may be empty.
struct ProjectHooks {
  // File dialogs: the chosen path or nullopt for Cancel.
  std::function<std::optional<std::string>(std::string_view title, std::string_view proposal)> choose_open_path;
  std::function<std::optional<std::string>(std::string_view title, std::string_view proposal)> choose_save_path;
  // A replacement for a source file that cannot be opened (video file types).
  std::function<std::optional<std::string>(std::string_view old_path)> choose_replacement_source;

  // Profiles.
  std::function<std::string()> current_profile;
  // The current filter settings into the current profile's configuration file.
  std::function<void()> save_current_profile;
  // A profile's configuration file as stored; nullopt when it cannot be read.
  std::function<std::optional<std::vector<std::byte>>(std::string_view name)> read_profile_config;
  // Stores a project's profile as the temporary profile `name` (and lists it).
  std::function<bool(std::string_view name, std::span<const std::byte> config)> write_temporary_profile;

  // Filters: the blocks of every filter that stores one, and one block back to the
  // first filter of its name.
  std::function<std::vector<ProjectFilterBlock>(EditSession&)> collect_filter_blocks;
  std::function<void(EditSession&, const ProjectFilterBlock&)> deliver_filter_block;

  // After a load: every cached image is stale; then frame bar, menus, filter messages.
  std::function<void()> discard_caches;
  std::function<void(EditSession&)> loaded;
  std::function<void(const std::string& path)> add_to_history;

  // The question of a missing source, and the failures load_project and save_project
  // tell (none with settings.quiet); empty: nothing is shown.
  UserMessages messages;
};

struct ProjectContext {
  ProjectSettings settings;
  ProjectHooks hooks;
  ReaderTable* readers = nullptr;  // nullptr: the program's reader table
};

enum class ProjectFailure {
  none,
  cancelled,       // no path chosen, the edit busy or not given up: nothing to tell
  unreadable,      // the file cannot be opened or read (1001)
  refused,         // not a project of this version, or a field beyond its limits
  source_missing,  // a source could not be opened again and no replacement was chosen
  not_created,     // the project file cannot be written (1002)
};

struct ProjectResult {
  ProjectFailure failure = ProjectFailure::none;
  std::optional<UserMessage> message;  // what the caller tells the user about the failure
  bool done() const { return failure == ProjectFailure::none; }
};

// Saves the edit. Without a path the save dialog chooses one (and it becomes the
// project path); with one, the project path is left as it is.
ProjectResult try_save_project(EditSession& edit, std::string_view path, const ProjectContext& context);
// The same, telling the failure (1002): 1 saved; 0 cancelled or failed.
int save_project(EditSession& edit, std::string_view path, const ProjectContext& context);

// Loads a project into the edit. Without a path, or with kProjectShowDialog, the open
// dialog chooses one. `handle`: read from that open file (from its beginning) instead
// of opening the path. A failure's message is left to the caller; the missing-source
// question is asked on the way.
ProjectResult try_load_project(EditSession& edit, std::string_view path, uint32_t flags,
                               const ProjectContext& context, File* handle = nullptr);
// The same, telling the failure: 1 loaded; 0 failed or cancelled.
int load_project(EditSession& edit, std::string_view path, uint32_t flags, const ProjectContext& context,
                 File* handle = nullptr);
// Tells a load's failure as load_project does (nothing with settings.quiet).
void tell_project_failure(const ProjectResult& result, const ProjectContext& context);

// The first 524 bytes of a project's record (flags, `file_path`, `output_path`), for
// lists that show a project's source without loading it.
std::optional<std::array<std::byte, kProjectHeadSize>> read_project_head(const std::filesystem::path& path);

// Writes those bytes back in place (offset 36) of an open project file; refused for a
// file that is not a project of this version.
bool rewrite_project_head(File& file, std::span<const std::byte, kProjectHeadSize> head);

// The path the save dialog proposes: the project path, else the first file's path with
// the extension ".zfp".
std::string proposed_project_path(const EditSession& edit);

}  // namespace zenfir
