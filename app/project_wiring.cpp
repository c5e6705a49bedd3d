/*
 * Connects project loading and saving to the dialogs, profiles, filters and caches of the running
 * program. context() gathers the settings and callbacks that load_project and save_project work
 * with, and the resume steps, menu commands and open() all pass one. The session is fetched
 * through edit_ at each use, because it can still be null. Callbacks made by install() and
 * context() capture this object, so it must outlive them.
 */
#include "app/project_wiring.h"

#include "color/source_frame_cache.h"
#include "core/system_settings.h"
#include "edit/edit_session.h"
#include "edit/load.h"
#include "edit/profiles.h"
#include "edit/project_filter_blocks.h"
#include "filter/chain.h"
#include "filter/filter_project.h"
#include "filter/filter_registry.h"
#include "input/reader_table.h"
#include "platform/gui/file_dialogs.h"
#include "resources/message_box.h"
#include "resources/resource_ids.h"

namespace zenfir {
namespace {

// The explicit length keeps the embedded NULs: 13 characters, a NUL, 3 characters and a NUL make
// 18. Built from the pointer alone, the view would stop after 13 and lose the pattern.
constexpr std::string_view kAllFiles{"AllFile (*.*)\0*.*\0", 18};

std::optional<std::string> open_dialog(std::string_view title, std::string_view proposal, std::string filters) {
  gui::FileDialogOptions options;
  options.title = std::string(title);
  options.filters = std::move(filters);
  options.initial_path = std::string(proposal);
  const auto chosen = gui::open_file_dialog(options);
  if (!chosen) return std::nullopt;
  return chosen->path;
}

std::string project_filters() { return std::string(kProjectFileFilter) + std::string(kAllFiles); }

ProjectHooks program_hooks() {
  ProjectHooks h;
  h.choose_open_path = [](std::string_view title, std::string_view proposal) {
    return open_dialog(title, proposal, project_filters());
  };
  h.choose_save_path = [](std::string_view title, std::string_view proposal) -> std::optional<std::string> {
    gui::FileDialogOptions options;
    options.title = std::string(title);
    options.filters = project_filters();
    options.initial_path = std::string(proposal);
    options.default_extension = "zfp";
    const auto chosen = gui::save_file_dialog(options);
    if (!chosen) return std::nullopt;
    return chosen->path;
  };
  h.choose_replacement_source = [](std::string_view old_path) {
    return open_dialog({}, old_path, input_reader_table().build_open_filter(1));
  };

  // program_profiles() can be null, so each profile hook has its own answer for that: an empty
  // name here, no save, no config bytes, or false.
  h.current_profile = [] {
    ProfileManager* profiles = program_profiles();
    return profiles ? profiles->current() : std::string();
  };
  h.save_current_profile = [] {
    if (ProfileManager* profiles = program_profiles()) profiles->save_current();
  };
  h.read_profile_config = [](std::string_view name) -> std::optional<std::vector<std::byte>> {
    ProfileManager* profiles = program_profiles();
    if (!profiles) return std::nullopt;
    return profiles->read_config_bytes(name);
  };
  h.write_temporary_profile = [](std::string_view name, std::span<const std::byte> config) {
    ProfileManager* profiles = program_profiles();
    // The name joins the list only after its bytes were written, so a failed write leaves no entry
    // without a config.
    if (!profiles || !profiles->write_config_bytes(name, config)) return false;
    profiles->add_to_list(name);
    return true;
  };

  // The filters save as one run of data, which is split here into blocks. The hook below joins a
  // single block back into that form, so blocks can be loaded one at a time.
  h.collect_filter_blocks = [](EditSession& edit) { return split_filter_blocks(save_filter_project_blocks(&edit)); };
  h.deliver_filter_block = [](EditSession& edit, const ProjectFilterBlock& block) {
    load_filter_project_blocks(join_filter_block(block), &edit);
  };
  return h;
}

}  // namespace

ProjectWiring::ProjectWiring(std::function<EditSession*()> edit) : edit_(std::move(edit)) {}

ProjectContext ProjectWiring::context(bool quiet) const {
  ProjectContext context;
  context.settings.projectonfig = system_settings().projectonfig != 0;
  context.settings.quiet = quiet;
  context.hooks = program_hooks();
  context.hooks.discard_caches = [] {
    source_cache_clear();
    filter_chain().discard_all_caches();
  };
  // Filters hear of the opened file first, then of the changed edit, and on_loaded runs last. It
  // is looked up when the load ends, so it may be set after the context was made, unlike
  // add_to_history, which is copied below and must be set before.
  context.hooks.loaded = [this](EditSession& edit) {
    broadcast_filter_message(kFilterMessageFileOpened, 0, 0, &edit);
    broadcast_filter_message(kFilterMessageEditChanged, 0, 0, &edit);
    if (on_loaded) on_loaded(edit);
  };
  context.hooks.add_to_history = add_to_history;
  return context;
}

void ProjectWiring::install(StartupHooks& hooks) {
  hooks.load_resume_project = [this](const std::filesystem::path& path) {
    EditSession* edit = edit_();
    // Only a result of 1 counts as loaded; a missing session also gives false.
    return edit && load_project(*edit, path.string(), kProjectResume, context(true)) == 1;
  };
  hooks.save_resume_project = [this](const std::filesystem::path& path) {
    EditSession* edit = edit_();
    return edit && save_project(*edit, path.string(), context()) == 1;
  };
}

bool ProjectWiring::handle_command(int command_id) {
  EditSession* edit = edit_();
  switch (command_id) {
    case kCmdOpenProject:
      if (!edit) return true;
      // The question appears only for an open session that is not busy, and only with closedialog
      // set. Any answer but OK drops the load, yet the command still counts as handled.
      if (edit->is_open() && !edit->is_busy() && system_settings().closedialog &&
          message_box(kStrDiscardEdit, MessageStyle::ok_cancel | MessageStyle::icon_question) != kIdOk)
        return true;
      load_project(*edit, "", 0, context());
      return true;
    case kCmdSaveProject:
      if (edit) save_project(*edit, "", context());
      return true;
    case kCmdOverwriteProject:
      // The path is copied first, so the argument does not depend on text held by the session
      // being saved.
      if (edit) save_project(*edit, std::string(edit->project_path()), context());
      return true;
    default:
      return false;
  }
}

int ProjectWiring::open(std::string_view path, uint32_t flags) {
  EditSession* edit = edit_();
  return edit ? load_project(*edit, path, flags, context()) : 0;
}

}  // namespace zenfir
