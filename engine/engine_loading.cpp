// Loading files into the edit, the recent-file history and the discard question.

#include "engine/engine.h"

#include "color/source_frame_cache.h"
#include "core/edit_settings.h"
#include "core/system_settings.h"
#include "edit/edit_session.h"
#include "edit/history.h"
#include "edit/profiles.h"
#include "filter/chain.h"
#include "filter/filter_registry.h"
#include "filter/filter_table.h"
#include "platform/settings.h"
#include "resources/message_box.h"
#include "resources/resource_ids.h"

namespace zenfir {

// Settings are copied into plain bools here, so a context reflects the options at the time of the
// call; a later change needs a new context. Most hooks capture `this`, so a context must not
// outlive the Engine. The profile and filter hooks check for their subsystem on each call and give
// an empty or false result without it.
LoadContext Engine::load_context() {
  const SystemSettings& s = system_settings();
  LoadContext context;
  context.settings.fpsnoconvert = s.fpsnoconvert != 0;
  context.settings.load30fps = s.load30fps != 0;
  context.settings.loadfpsadjust = s.loadfpsadjust != 0;
  context.settings.tempconfig = s.tempconfig != 0;
  context.settings.openprojectzfp = s.openprojectzfp != 0;
  context.settings.compprofile = s.compprofile != 0;
  LoadHooks& hooks = context.hooks;
  hooks.choose_file = [this](LoadDialogRequest& request) -> std::optional<std::string> {
    // Unattended runs have nobody to answer a dialog.
    if (message_box_unattended() || !ui_.choose_file) return std::nullopt;
    return ui_.choose_file(request);
  };
  // Goes through open_project, which builds its own ProjectContext and reports its own failure;
  // only success, its return value 1, comes back to the loader as true.
  hooks.load_project = [this](const std::string& path, uint32_t flags) { return open_project(path, flags) == 1; };
  hooks.field_order = [] {
    const FilterRecord* order = filter_table().field_order_filter();
    return order ? FilterTable::selected_item(*order) : 0;
  };
  hooks.audio_extension = [] { return edit_settings().audioext; };
  hooks.remember_audio_extension = [](const std::string& extension) { edit_settings().audioext = extension; };
  // The source cache is cleared in every case, the filter chain's caches only once filters are
  // loaded.
  hooks.discard_caches = [this] {
    source_cache_clear();
    if (filters_loaded_) filter_chain().discard_all_caches();
  };
  hooks.loaded = [this](EditSession& edit, LoadKind kind) { after_load(edit, kind); };
  hooks.add_to_history = [this](const std::string& path) { add_to_history(path); };
  hooks.current_profile = [this] { return profiles_ ? profiles_->current() : std::string(); };
  hooks.load_compression_settings = [this](EditSession& session) {
    if (profiles_) profiles_->load_compression(session);
  };
  hooks.create_temporary_profile = [this](const std::string& name) { return profiles_ && profiles_->create(name); };
  hooks.messages = messages_;
  return context;
}

// Without loaded filters this ends right after ui_.edit_loaded: no broadcast, no rendering and no
// refresh. With them, the filters are told before the frame is rendered, so they can react to the
// new edit before a frame passes through them.
void Engine::after_load(EditSession& edit, LoadKind kind) {
  if (kind == LoadKind::open && ui_.edit_loaded) ui_.edit_loaded();
  if (!filters_loaded_) return;
  if (kind == LoadKind::open) {
    broadcast_filter_message(kFilterMessageFileOpened, 0, 0, &edit);
    broadcast_filter_message(kFilterMessageEditChanged, 0, 0, &edit);
  } else {
    broadcast_filter_message(kFilterMessageEditAltered, 0, 0, &edit);
  }
  // The current frame is shown at once, through every active filter. An unattended run
  // shows nothing: its frames are rendered when an output or a service asks for them.
  if (!message_box_unattended()) filter_chain().render_current_frame(edit);
  if (ui_.refresh_view) ui_.refresh_view();
}

// A message in the result is told whether or not the load succeeded. Returns 1 when the file was
// loaded, 0 otherwise, also when there is no edit.
int Engine::load(std::string_view name, uint32_t flags) {
  if (!edit_) return 0;
  const LoadResult result = try_load_file(*edit_, name, flags, load_context());
  if (result.message) messages_.tell(*result.message);
  return result.loaded() ? 1 : 0;
}

// True means the caller may go on. The question is put only when closedialog is set and an open
// edit is not busy; otherwise the answer is true without asking.
bool Engine::confirm_discard() {
  if (!system_settings().closedialog || !edit_ || !edit_->is_open() || edit_->is_busy()) return true;
  return message_box(kStrDiscardEdit, MessageStyle::ok_cancel | MessageStyle::icon_question) == kIdOk;
}

// Unlike after_load, the view is refreshed even when no filters are loaded or no edit is open.
void Engine::render_current_frame() {
  if (filters_loaded_ && edit_ && edit_->is_open()) filter_chain().render_current_frame(*edit_);
  if (ui_.refresh_view) ui_.refresh_view();
}

namespace {

// A working copy limited by the loadhistory setting; changes to it count only once the caller
// writes entries() back to edit_settings().
RecentFiles stored_history() {
  RecentFiles history(system_settings().loadhistory);
  history.assign(edit_settings().history);
  return history;
}

}  // namespace

// The new list is stored before history_changed runs, so a handler that reads the settings sees
// it.
void Engine::add_to_history(const std::string& path) {
  RecentFiles history = stored_history();
  history.add(path);
  edit_settings().history = history.entries();
  if (ui_.history_changed) ui_.history_changed();
}

void Engine::clear_history() {
  RecentFiles history = stored_history();
  history.clear();
  edit_settings().history = history.entries();
  IniFile& ini = options_.settings ? *options_.settings : program_settings();
  // Every possible key is removed, not just as many as the list held, so entries saved under a
  // longer history do not stay behind in the file.
  for (int i = 0; i < kMaxHistoryEntries; ++i) ini.remove_key(kEditSection, history_key(i));
  if (ui_.history_changed) ui_.history_changed();
}

}  // namespace zenfir
