#pragma once

// Loading files into the edit: open (a new edit from one file), append (its frames at the
// end of the edit or over the selection) and audio load (the edit's audio from another
// file). The load chooses the source reader's open flags, checks the file against the
// edit's limits and fills the frame table.
//
// An open checks the new file before the current edit is closed: a file that cannot be
// read or does not fit leaves the current edit as it was.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "edit/edit_session.h"
#include "edit/fps_list.h"
#include "resources/dialog.h"
#include "resources/resource_ids.h"
#include "resources/user_messages.h"

namespace zenfir {

class ReaderTable;

// Load flags.
inline constexpr uint32_t kLoadAppend = 0x2;
inline constexpr uint32_t kLoadAudio = 0x10;          // implies kLoadAppend
inline constexpr uint32_t kLoadIntoSelection = 0x100; // append only
inline constexpr uint32_t kLoadProject = 0x200;       // hand over to project loading
inline constexpr uint32_t kLoadShowDialog = 0x10000;  // the file dialog even with a name
inline constexpr uint32_t kLoadProjectMarks = 0x10000000 | 0x20000000;
// Loads with any of these bits are not added to the recent-file history.
inline constexpr uint32_t kLoadNotRemembered = 0x30000012;

// Edit-frame notifications to the filters after a load.
inline constexpr uint32_t kFilterMessageFileOpened = 1125;
inline constexpr uint32_t kFilterMessageEditChanged = 1136;
inline constexpr uint32_t kFilterMessageEditAltered = 1138;

enum class LoadKind { open, append, audio };

// What the file dialog is asked to show.
struct LoadDialogRequest {
  LoadKind kind = LoadKind::open;
  std::string title;           // empty: the dialog's default title
  std::string proposal;        // proposed file (its extension preselects the file type)
  int filter_kind = 1;         // reader list: 1 video, 2 audio
  DialogSlots options;         // the "LOAD_OPTION" controls, filled as the kind wants
};
// Shows the dialog; the chosen path with `options` read back, or nullopt for Cancel.
using LoadDialogHook = std::function<std::optional<std::string>(LoadDialogRequest& request)>;

// The "LOAD_OPTION" slots for a kind: every box unchecked, the boxes the kind cannot use
// disabled, the frame-rate box offering `rates` with entry 0 selected (disabled but for
// an open).
DialogSlots load_option_slots(LoadKind kind, std::span<const FrameRateEntry> rates);

// The choices read back from the slots.
struct LoadChoice {
  uint32_t open_flags = 0;  // double rate, sequence reader, fit rate to audio
  bool into_selection = false;
  int rate_entry = 0;
};
LoadChoice load_choice_from_slots(const DialogSlots& slots, int rate_count);

// The settings loading follows.
struct LoadSettings {
  bool fpsnoconvert = false;
  bool load30fps = false;
  bool loadfpsadjust = false;
  bool tempconfig = false;
  bool openprojectzfp = true;
  bool compprofile = true;
};

// Steps of other subsystems. Every hook may be empty.
struct LoadHooks {
  LoadDialogHook choose_file;
  // Project loading of `path` with the load flags; its result is the load's.
  std::function<bool(const std::string& path, uint32_t flags)> load_project;
  // The field-order setting: 0 bottom field first, 1 top field first.
  std::function<int()> field_order;
  // The remembered extension of audio files ("audioext"), read and written.
  std::function<std::string()> audio_extension;
  std::function<void(const std::string& extension)> remember_audio_extension;
  // The current profile's name (profile index 0 of a new edit).
  std::function<std::string()> current_profile;
  // tempconfig: reads the profile's compression file into the edit.
  std::function<void(EditSession&)> load_compression_settings;
  // tempconfig: copies the current settings into a temporary profile of that name.
  std::function<bool(const std::string& name)> create_temporary_profile;
  // Every cached image is stale: the source frame cache and the filters' caches.
  std::function<void()> discard_caches;
  // After a successful load (frame bar, menus, filter notifications, display).
  std::function<void(EditSession&, LoadKind)> loaded;
  // The recent-file history.
  std::function<void(const std::string& path)> add_to_history;
  // The notes of a load that goes on (frames beyond the maximum) and the failure that
  // load_file tells; empty: nothing is shown.
  UserMessages messages;
};

struct LoadContext {
  LoadSettings settings;
  LoadHooks hooks;
  std::span<const FrameRateEntry> rates;  // empty: the program's frame_rate_list()
  ReaderTable* readers = nullptr;         // nullptr: the program's reader table
};

enum class LoadFailure {
  none,
  cancelled,      // no file chosen, the edit busy or not given up: nothing to tell
  no_reader,      // no reader takes the file (1038)
  not_supported,  // the file lacks what the load needs, or the edit would be left without a rate
  path_too_long,  // the full path does not fit the edit's records
  source_limit,   // the picture's size or the number of files is beyond the edit's limits
  project,        // handed over to project loading, which failed and told its own message
};

struct LoadResult {
  LoadFailure failure = LoadFailure::none;
  std::optional<UserMessage> message;  // what the caller tells the user about the failure
  bool loaded() const { return failure == LoadFailure::none; }
};

// The load operation. A failure's message is left to the caller; the load itself only
// tells what does not stop it.
LoadResult try_load_file(EditSession& edit, std::string_view name, uint32_t flags, const LoadContext& context);
// The same, telling the failure through the hooks' reporter: 1 on success, 0 on failure
// or cancel.
int load_file(EditSession& edit, std::string_view name, uint32_t flags, const LoadContext& context);

// The rate of a file opened without a rate of its own, or of an open with a chosen entry:
// adjusts `media`'s video rate as an open does. False when the edit would be left
// without a frame rate.
bool choose_edit_rate(SourceReaderImage& media, std::span<const FrameRateEntry> rates, int entry,
                      bool load30fps);

}  // namespace zenfir
