// Project files: open and save, the edit-resume file, and the hooks that tie the project
// code to the dialogs, the profiles and the filters.

#include "engine/engine.h"

#include "color/source_frame_cache.h"
#include "core/system_settings.h"
#include "edit/edit_session.h"
#include "edit/profiles.h"
#include "edit/project_filter_blocks.h"
#include "filter/chain.h"
#include "filter/filter_project.h"
#include "filter/filter_registry.h"
#include "input/reader_table.h"
#include "resources/message_box.h"
#include "resources/message_box.h"

namespace zenfir {
namespace {

// The length is given because the text contains NULs, at which a plain C string would end: 13
// characters, a NUL, 3 characters and a NUL make 18.
constexpr std::string_view kAllFiles{"AllFile (*.*)\0*.*\0", 18};

std::string project_filters() { return std::string(kProjectFileFilter) + std::string(kAllFiles); }

}  // namespace

// As with load_context, the settings are read at the time of the call and hooks capture `this`, so
// the context must not outlive the Engine. A path hook gives nullopt when the user interface
// supplies no dialog.
ProjectContext Engine::project_context(bool quiet) {
  ProjectContext context;
  context.settings.projectonfig = system_settings().projectonfig != 0;
  context.settings.quiet = quiet;
  ProjectHooks& h = context.hooks;
  h.choose_open_path = [this](std::string_view title, std::string_view proposal) -> std::optional<std::string> {
    if (!ui_.choose_open_path) return std::nullopt;
    return ui_.choose_open_path(title, proposal, project_filters());
  };
  h.choose_save_path = [this](std::string_view title, std::string_view proposal) -> std::optional<std::string> {
    if (!ui_.choose_save_path) return std::nullopt;
    return ui_.choose_save_path(title, proposal, project_filters());
  };
  // Asks for a media file in place of the one at old_path, so the file types come from the input
  // readers, not from project_filters().
  h.choose_replacement_source = [this](std::string_view old_path) -> std::optional<std::string> {
    if (!ui_.choose_open_path) return std::nullopt;
    return ui_.choose_open_path({}, old_path, input_reader_table().build_open_filter(1));
  };
  h.current_profile = [this] { return profiles_ ? profiles_->current() : std::string(); };
  h.save_current_profile = [this] {
    if (profiles_) profiles_->save_current();
  };
  h.read_profile_config = [this](std::string_view name) -> std::optional<std::vector<std::byte>> {
    if (!profiles_) return std::nullopt;
    return profiles_->read_config_bytes(name);
  };
  // The name joins the profile list only after its bytes are written, so a failed write adds no
  // entry.
  h.write_temporary_profile = [this](std::string_view name, std::span<const std::byte> config) {
    if (!profiles_ || !profiles_->write_config_bytes(name, config)) return false;
    profiles_->add_to_list(name);
    return true;
  };
  // The filter code saves its blocks as one piece while the project code handles them singly: they
  // are split here, and each is joined again before delivery below.
  h.collect_filter_blocks = [](EditSession& edit) { return split_filter_blocks(save_filter_project_blocks(&edit)); };
  h.deliver_filter_block = [](EditSession& edit, const ProjectFilterBlock& block) {
    load_filter_project_blocks(join_filter_block(block), &edit);
  };
  h.discard_caches = [] {
    source_cache_clear();
    filter_chain().discard_all_caches();
  };
  // Runs once the project is in the edit. The broadcasts come before the rendering, so the filters
  // can take in the new edit before its current frame passes through them.
  h.loaded = [this](EditSession& edit) {
    broadcast_filter_message(kFilterMessageFileOpened, 0, 0, &edit);
    broadcast_filter_message(kFilterMessageEditChanged, 0, 0, &edit);
    if (ui_.edit_loaded) ui_.edit_loaded();
    // As after loading a file: the current frame is shown at once, except unattended.
    if (filters_loaded_ && !message_box_unattended()) filter_chain().render_current_frame(edit);
    if (ui_.refresh_view) ui_.refresh_view();
  };
  h.add_to_history = [this](const std::string& path) { add_to_history(path); };
  h.messages = messages_;
  return context;
}

int Engine::open_project(std::string_view path, uint32_t flags) {
  if (!edit_) return 0;
  // Kept in a variable because the failure report needs the same context, with its quiet setting
  // and messages, as the load itself.
  const ProjectContext context = project_context();
  const ProjectResult result = try_load_project(*edit_, path, flags, context);
  tell_project_failure(result, context);
  return result.done() ? 1 : 0;
}

// Returns 1 when the project was saved, 0 on failure or without an edit. A message in the result
// is told in both outcomes.
int Engine::save_project(std::string_view path) {
  if (!edit_) return 0;
  const ProjectResult result = try_save_project(*edit_, path, project_context());
  if (result.message) messages_.tell(*result.message);
  return result.done() ? 1 : 0;
}

}  // namespace zenfir
