/*
 * Keeps the list of profiles, the current one and the one before it, and moves filter settings
 * between the filters and the profiles' files. The list is a fixed row of slots in which an empty
 * string is a free slot; lookups ignore letter case and give back the listed spelling, from which
 * the file path is made. start_up fills the list and loads a first profile, and shut_down saves
 * and cleans up. Between them, switch_to loads a profile over the filters' settings without
 * saving, so callers that want to keep those settings call save_current first. Changes to the list
 * or to the current profile are reported through the list_changed hook.
 */
#include "edit/profiles.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "edit/edit_session.h"
#include "edit/filter_config_file.h"
#include "edit/profile_name.h"
#include "platform/file.h"
#include "platform/settings.h"
#include "resources/dialog.h"
#include "resources/resource_ids.h"
#include "resources/strings.h"

namespace zenfir {

namespace {

constexpr std::string_view kEditSection = "edit";
constexpr std::string_view kConfigKey = "config";
constexpr std::string_view kSystemSection = "system";
constexpr std::string_view kCompressionKey = "compprofile";
constexpr std::uintmax_t kMaxCompressionFileSize = 1u << 20;

// Not owned: the manager's destructor clears it when it still points to that manager, so it does
// not dangle.
ProfileManager* g_program_profiles = nullptr;

std::uintmax_t max_file_size(ProfileFileKind kind) {
  return kind == ProfileFileKind::config ? kMaxFilterConfigFileSize : kMaxCompressionFileSize;
}

std::string default_profile_name() {
  std::string name = string_text(kStrDefault);
  // A language file could carry a name the rule refuses; the program's own text is sound.
  if (!profile_name_valid(name)) name = program_string_text(kStrDefault);
  // Last resort that keeps the naming rule, so switch_to accepts whatever this function returns.
  if (!profile_name_valid(name)) name = "Default";
  return name;
}

// The name a ".cfg" file gives, or "" when the file's name cannot be a profile name.
std::string profile_name_of_file(const std::filesystem::path& file) {
  // Cuts the extension by length without comparing it, so callers pass only files already listed
  // by that extension. "Soft.cfg" gives "Soft"; a bare ".cfg" gives "", which add_to_list refuses.
  std::string name = file.filename().string();
  if (name.size() <= kConfigExtension.size()) return {};
  name.resize(name.size() - kConfigExtension.size());
  return name;
}

bool file_exists(const std::filesystem::path& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a link whose target is missing still counts as
  // existing.
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

bool remove_file(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  // Removing a file that is not there sets no error, so the result is true for it as well.
  return !ec;
}

// A folder profile's folder inside "profiles" is made when a profile is first written
// into it; nothing else is ever created.
void make_folder_of(const std::filesystem::path& file, const std::filesystem::path& profiles_folder) {
  const std::filesystem::path parent = file.parent_path();
  std::error_code ec;
  // For profiles/Day/Soft.cfg the parent is profiles/Day and its parent matches, so Day is made.
  // For profiles/Soft.cfg the parent's parent is the settings folder, so nothing is made.
  if (parent.parent_path() == profiles_folder && !std::filesystem::exists(parent, ec)) {
    std::filesystem::create_directory(parent, ec);
  }
}

}  // namespace

ProfileManager* program_profiles() { return g_program_profiles; }
void set_program_profiles(ProfileManager* profiles) { g_program_profiles = profiles; }

ProfileManager::ProfileManager(std::filesystem::path program_folder, ProfileHooks hooks,
                               std::filesystem::path temporary_base)
    : hooks_(std::move(hooks)), locations_(std::move(program_folder), std::move(temporary_base)) {}

ProfileManager::~ProfileManager() {
  if (g_program_profiles == this) g_program_profiles = nullptr;
}

IniFile& ProfileManager::settings() { return hooks_.settings ? *hooks_.settings : program_settings(); }

int ProfileManager::count() const {
  return static_cast<int>(std::count_if(list_.begin(), list_.end(), [](const std::string& n) { return !n.empty(); }));
}

int ProfileManager::find(std::string_view name) const {
  // An empty name would otherwise stand for the free slots; previous_ is empty until a first
  // switch away from a profile.
  if (name.empty()) return -1;
  for (int i = 0; i < kMaxProfiles; ++i) {
    if (!list_[i].empty() && same_profile_name(list_[i], name)) return i;
  }
  return -1;
}

// The listed spelling matters where file names are case-sensitive: asking for "soft" when "Soft"
// is listed must lead to Soft.cfg.
std::string ProfileManager::canonical(std::string_view name) const {
  const int index = find(name);
  return index >= 0 ? list_[index] : std::string(name);
}

// Takes the first free slot. False for a refused name, a name already listed or a full list, and
// the hook is told only when a slot was filled.
bool ProfileManager::add_to_list(std::string_view name) {
  if (!profile_name_valid(name) || find(name) >= 0) return false;
  for (std::string& entry : list_) {
    if (entry.empty()) {
      entry = std::string(name);
      notify();
      return true;
    }
  }
  return false;
}

std::vector<ProfileMenuEntry> ProfileManager::menu_entries() const { return build_profile_menu(list_, current_); }

void ProfileManager::notify() {
  if (hooks_.list_changed) hooks_.list_changed();
}

std::optional<std::filesystem::path> ProfileManager::path_of(std::string_view name, ProfileFileKind kind) {
  return locations_.path_of(name, kind);
}

// --- start and end ---

void ProfileManager::start_up() {
  compression_in_profiles_ = settings().get_int(kSystemSection, kCompressionKey, 1) != 0;
  for (std::string& entry : list_) entry.clear();
  current_.clear();
  previous_.clear();

  // Names that break the rule and names that differ only in case from a listed one are dropped by
  // add_to_list; the first one found keeps the slot.
  const auto take = [this](std::string name) {
    if (count() < kMaxProfiles) add_to_list(name);
  };
  if (locations_.has_profiles_folder()) {
    const std::filesystem::path profiles = locations_.profiles_folder();
    std::vector<std::string> folders;
    std::error_code ec;
    // The error_code forms do not throw: a folder that cannot be read ends the loop with what was
    // found so far.
    for (std::filesystem::directory_iterator it(profiles, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code type_ec;
      if (!it->is_directory(type_ec)) continue;
      std::string folder = it->path().filename().string();
      if (check_profile_name_part(folder) == ProfileNameProblem::none) folders.push_back(std::move(folder));
    }
    // Directory iteration has no defined order. Sorting keeps the slots, and which folders get in
    // when the list fills up, the same from run to run.
    std::sort(folders.begin(), folders.end());
    for (const std::string& folder : folders) {
      for (const auto& file : list_files_with_extension(profiles / folder, kConfigExtension)) {
        const std::string name = profile_name_of_file(file);
        // Both parts are checked before they are joined: folder "Day" and file "Soft.cfg" become
        // "<Day>Soft".
        if (check_profile_name_part(name) == ProfileNameProblem::none && !is_temporary_profile(name)) {
          take(folder_profile_name(folder, name));
        }
      }
    }
    for (const auto& file : list_files_with_extension(profiles, kConfigExtension)) take(profile_name_of_file(file));
  } else {
    // Here a folder profile is a plain file whose name carries the brackets, so "<Day>Soft.cfg" is
    // listed as "<Day>Soft".
    for (const auto& file : list_files_with_extension(locations_.program_folder(), kConfigExtension)) {
      take(profile_name_of_file(file));
    }
  }

  const std::string fallback = default_profile_name();
  std::string name = settings().get_string(kEditSection, kConfigKey, fallback);
  // The remembered name counts only if its file was just listed; otherwise the first listed
  // profile is taken, or the default name when the list is empty.
  if (!profile_name_valid(name) || find(name) < 0) {
    const auto first = std::find_if(list_.begin(), list_.end(), [](const std::string& n) { return !n.empty(); });
    name = first != list_.end() ? *first : fallback;
  }
  switch_to(name);
}

// The temporary folder goes last: delete_files asks path_of for temporary names, and that makes
// the folder again if it is gone.
void ProfileManager::shut_down() {
  save_current();
  for (std::string& entry : list_) {
    if (is_temporary_profile(entry)) {
      delete_files(entry);
      entry.clear();
    }
  }
  // Covers a temporary profile that became current while the list was full and so has no slot.
  if (is_temporary_profile(current_)) delete_files(current_);
  if (!current_.empty()) settings().set_string(kEditSection, kConfigKey, current_);
  locations_.remove_temporary_folder();
  notify();
}

// --- operations ---

void ProfileManager::load_current() {
  if (!hooks_.filters.complete()) return;
  // Stays empty when the file is missing or cannot be read. The filters are still given settings,
  // resolved from their declarations, so nothing of the former profile is carried over;
  // reset_current depends on this.
  std::vector<std::byte> bytes;
  if (const auto path = path_of(current_, ProfileFileKind::config)) {
    if (auto read = read_whole_file(*path, kMaxFilterConfigFileSize)) bytes = std::move(*read);
  }
  const FilterConfigView view = FilterConfigView::parse(bytes);
  const std::vector<FilterConfigShape> shapes = hooks_.filters.shapes();
  const std::vector<FilterConfigSettings> settings = resolve_all_filter_settings(view, shapes);
  hooks_.filters.apply(settings);
}

bool ProfileManager::switch_to(std::string_view requested) {
  if (!profile_name_valid(requested)) return false;
  const std::string name = canonical(requested);
  // previous_ skips temporary profiles: going from "A" to "#t" and then to "B" leaves "A" as the
  // previous one, so remove has a lasting profile to return to.
  if (!current_.empty() && !is_temporary_profile(current_) && !same_profile_name(current_, name)) {
    previous_ = current_;
  }
  // The result is ignored on purpose of the flow below: a profile that is already listed, or finds
  // no free slot, still becomes current.
  add_to_list(name);
  current_ = name;
  // Reads the file that current_ names, so current_ is set first.
  load_current();
  notify();
  return true;
}

bool ProfileManager::save_current() {
  // Without a user interface nothing is written; create relies on the false result to keep the
  // filters' settings in memory.
  if (!hooks_.user_interface || current_.empty() || !hooks_.filters.complete()) return false;
  const auto path = path_of(current_, ProfileFileKind::config);
  if (!path) return false;
  const std::vector<FilterConfigRecord> records = hooks_.filters.current();
  make_folder_of(*path, locations_.profiles_folder());
  return write_file_atomically(*path, encode_filter_config(records));
}

bool ProfileManager::copy_file(ProfileFileKind kind, std::string_view from, std::string_view to) {
  const auto source = path_of(from, kind);
  const auto target = path_of(to, kind);
  if (!source || !target) return false;
  // One file under both names needs no copy, and going on with a missing source would reach the
  // branch that deletes the target.
  if (*source == *target) return true;
  auto bytes = read_whole_file(*source, max_file_size(kind));
  if (!bytes) {
    // No source file: the copy is "no file" too, so the new profile cannot inherit the
    // stale file of an earlier profile of that name.
    if (file_exists(*source)) return false;
    // True only when nothing is left at the target, so the caller can count "no file" as a
    // finished copy.
    return remove_file(*target) && !file_exists(*target);
  }
  make_folder_of(*target, locations_.profiles_folder());
  return write_file_atomically(*target, *bytes);
}

bool ProfileManager::create(std::string_view requested) {
  if (!profile_name_valid(requested)) return false;
  if (same_profile_name(requested, current_)) return false;
  if (count() >= kMaxProfiles) {
    hooks_.messages.tell(user_message(kStrTooManyProfiles, MessageStyle::ok | MessageStyle::icon_warning, kMaxProfiles));
    return false;
  }
  const std::string name = canonical(requested);
  // Saving comes before copying, so the new file starts from the filters' present settings and not
  // from what was last on disk.
  const bool saved = save_current();
  const bool copied = copy_file(ProfileFileKind::config, current_, name);
  if (!is_temporary_profile(name)) copy_file(ProfileFileKind::compression, current_, name);
  // Both steps must have worked, because switch_to replaces the filters' settings with what the
  // new file holds.
  if (saved && copied) return switch_to(name);
  // The current settings are not on disk (no user interface, or the file could not be
  // written): the filters already hold the new profile's settings, so it becomes current
  // without reading a file that would replace them.
  if (!current_.empty() && !is_temporary_profile(current_)) previous_ = current_;
  add_to_list(name);
  current_ = name;
  notify();
  return true;
}

void ProfileManager::delete_files(std::string_view name) {
  if (const auto cfg = path_of(name, ProfileFileKind::config)) remove_file(*cfg);
  // Temporary profiles have no compression file: create does not copy one and save_compression
  // does not write one.
  if (!is_temporary_profile(name)) {
    if (const auto sav = path_of(name, ProfileFileKind::compression)) remove_file(*sav);
  }
}

bool ProfileManager::remove(std::string_view requested) {
  if (!profile_name_valid(requested)) return false;
  const std::string name = canonical(requested);
  delete_files(name);
  // The slot is emptied and the others stay put, so command ids do not shift: with slot 3 cleared,
  // slot 4 is still 8006 + 4 = 8010. add_to_list fills such a gap later.
  if (const int index = find(name); index >= 0) list_[index].clear();
  if (same_profile_name(name, current_)) {
    std::string next;
    // The slot was cleared above, so a previous_ that names the removed profile is not found and
    // the first listed profile is used.
    if (const int index = find(previous_); index >= 0) {
      next = list_[index];
    } else {
      const auto first = std::find_if(list_.begin(), list_.end(), [](const std::string& n) { return !n.empty(); });
      next = first != list_.end() ? *first : default_profile_name();
    }
    // The deleted profile is gone: it must not become the "previous" one.
    current_.clear();
    // Does not save first, since that would write the deleted file again. switch_to notifies by
    // itself, so only the other branch has to.
    switch_to(next);
  } else {
    notify();
  }
  return true;
}

bool ProfileManager::reset_current() {
  if (current_.empty()) return false;
  // The files go first so that load_current finds none. The profile keeps its slot and stays
  // current.
  delete_files(current_);
  load_current();
  notify();
  return true;
}

// True means the id belongs to profiles, even if the slot is empty or the dialog was cancelled;
// false leaves the command to others.
bool ProfileManager::handle_command(int command_id) {
  if (const int index = profile_index_of_command(command_id); index >= 0) {
    if (list_[index].empty()) return true;
    const std::string name = list_[index];
    save_current();
    switch_to(name);
    return true;
  }
  switch (command_id) {
    case kCmdProfileNew: new_profile_dialog(); return true;
    case kCmdProfileDelete: if (!current_.empty()) remove(current_); return true;
    case kCmdProfileReset: reset_current(); return true;
    default: return false;
  }
}

bool ProfileManager::new_profile_dialog() {
  DialogSlots slots;
  slots.set_text(kNewProfileNameSlot, profile_name_without_folder(current_));
  if (run_dialog(kDlgStrings, slots) != kDialogOk) return false;
  // Read after the dialog has closed, so what counts is whether Shift is down at that moment.
  const bool same_folder = hooks_.shift_held && hooks_.shift_held();
  const std::string typed = slots.text[kNewProfileNameSlot];
  if (typed.empty()) return false;
  const std::string forbidden(kProfileForbiddenList);
  const auto refuse = [&] {
    hooks_.messages.tell(
        user_message(kStrProfileNameRefused, MessageStyle::ok | MessageStyle::icon_warning, forbidden.c_str()));
    return false;
  };
  const ProfileNameProblem problem = check_profile_name_part(typed);
  if (problem != ProfileNameProblem::none) return refuse();
  std::string name = typed;
  const std::string_view folder = profile_folder_prefix(current_);
  if (same_folder && !folder.empty()) name = std::string(folder) + typed;
  // The joined name is checked again because of its length: the prefix "<Day>" with a typed name
  // of 255 bytes makes 260, one more than allowed.
  if (!profile_name_valid(name)) return refuse();
  return create(name);
}

// --- per-frame switching ---

void ProfileManager::make_profile_current(std::string_view name) {
  // Asking for the profile that is already current returns before any file is touched, so repeated
  // calls along frames of one profile cost little.
  if (name.empty() || same_profile_name(name, current_) || !profile_name_valid(name)) return;
  save_current();
  switch_to(name);
}

void ProfileManager::make_frame_profile_current(EditSession& edit, int frame) {
  // An edit without frames must leave here, since the clamp below would get an upper bound of -1
  // under its lower bound of 0. In an edit of 100 frames, frame 120 becomes 99.
  if (!edit.is_open() || edit.frame_count() <= 0) return;
  frame = std::clamp(frame, 0, edit.frame_count() - 1);
  const int index = edit.columns().profile_index[frame];
  make_profile_current(edit.profile_name(index));
}

// --- files for projects ---

std::optional<std::vector<std::byte>> ProfileManager::read_config_bytes(std::string_view name) {
  if (!profile_name_valid(name)) return std::nullopt;
  // The current profile's newest settings may exist only in the filters, so they are written out
  // before the file is read.
  if (same_profile_name(name, current_)) save_current();
  const auto path = path_of(canonical(name), ProfileFileKind::config);
  if (!path) return std::nullopt;
  return read_whole_file(*path, kMaxFilterConfigFileSize);
}

bool ProfileManager::write_config_bytes(std::string_view name, std::span<const std::byte> bytes) {
  // Changes only the file: the filters and the list stay as they are, and for the current profile
  // a later save_current writes over these bytes.
  const auto path = path_of(canonical(name), ProfileFileKind::config);
  if (!path) return false;
  make_folder_of(*path, locations_.profiles_folder());
  return write_file_atomically(*path, bytes);
}

// --- compression settings ---

bool ProfileManager::load_compression(EditSession& edit) {
  // Compression settings follow the edit's own profile index 0, which need not be the manager's
  // current profile.
  const std::string_view name = edit.profile_name(0);
  if (!compression_in_profiles_ || name.empty() || is_temporary_profile(name)) return false;
  const auto path = path_of(canonical(name), ProfileFileKind::compression);
  if (!path || !hooks_.apply_output_config) return false;
  const auto bytes = read_whole_file(*path, kMaxCompressionFileSize);
  // The size is tested first, so the header and the zero byte that must follow it are not looked
  // at in a file that is too short.
  const bool usable = bytes && bytes->size() >= kOutputConfigFileSize &&
                      std::memcmp(bytes->data(), kOutputConfigHeader.data(), kOutputConfigHeader.size()) == 0 &&
                      (*bytes)[kOutputConfigHeader.size()] == std::byte{0};
  if (!usable) {
    // An unusable or missing file still calls the hook, with no bytes, while the early returns
    // above leave the edit untouched.
    hooks_.apply_output_config(edit, {});
    return false;
  }
  hooks_.apply_output_config(edit, *bytes);
  return true;
}

bool ProfileManager::save_compression(const EditSession& edit) {
  const std::string_view name = edit.profile_name(0);
  if (!compression_in_profiles_ || name.empty() || is_temporary_profile(name)) return false;
  const auto path = path_of(canonical(name), ProfileFileKind::compression);
  if (!path || !hooks_.output_config_bytes) return false;
  const std::vector<std::byte> bytes = hooks_.output_config_bytes(edit);
  // No bytes means nothing to store, and a file already there is kept.
  if (bytes.empty()) return false;
  make_folder_of(*path, locations_.profiles_folder());
  return write_file_atomically(*path, bytes);
}

}  // namespace zenfir
