// The batch list run by the engine: jobs loaded into the edit and written silently.

#include <cstdio>

#include "edit/edit_session.h"
#include "edit/session_ops.h"
#include "engine/engine.h"
#include "output/output_progress.h"
#include "output/save_output.h"
#include "platform/program_folder.h"
#include "platform/settings.h"
#include "resources/message_box.h"

namespace zenfir {

std::filesystem::path batch_jobs_folder() { return settings_folder(); }

bool batch_delete_finished() { return program_settings().get_int("system", "batchdelete", 1) != 0; }
std::string batch_order_setting() { return program_settings().get_string("system", "batchlist", ""); }
void store_batch_order(const BatchList& list) { program_settings().set_string("system", "batchlist", list.order_text()); }

BatchHooks Engine::batch_hooks() {
  BatchHooks h;
  h.load_job = [this](File& job) {
    if (!edit_) return false;
    const std::string path = job.path().string();
    // A job's load asks and tells nobody: a job that cannot be loaded fails on its own.
    ProjectContext context = project_context(true);
    context.hooks.messages = UserMessages{};
    return load_project(*edit_, path, kProjectNotRemembered, context, &job) == 1;
  };
  h.save_edit = [this](const std::filesystem::path& path) {
    return edit_ && edit_->is_open() && zenfir::save_project(*edit_, path.string(), project_context(true)) == 1;
  };
  h.write_output = [this] {
    if (!edit_) return 0;
    edit_->image().current_frame = 0;
    render_current_frame();
    // The job's own output kind decides: a job registered from a plug-in's dialog is
    // written by that plug-in, which learns that it runs from the list.
    SaveServices services = program_save_services();
    services.batch_job = true;
    return save_output(*edit_, SAVE_SILENT, services);
  };
  h.abort_requested = [] { return output_aborted(); };
  h.protect_edit = [this] {
    // The user's edit is kept as a project of its own before a job replaces it; when that
    // cannot be written, the user decides.
    if (!edit_ || !edit_->is_open()) return true;
    if (zenfir::save_project(*edit_, settings_file("batch_saved_edit.zfp").string(), project_context(true)) == 1)
      return true;
    return confirm_discard();
  };
  h.finished = [this] {
    if (edit_) zenfir::close_edit(*edit_);
    if (ui_.refresh_view) ui_.refresh_view();
  };
  return h;
}

int Engine::add_edit_to_batch() {
  const std::filesystem::path folder = batch_jobs_folder();
  BatchList list(folder);
  list.load(batch_order_setting());
  BatchNotifier notifier(folder);
  BatchHooks hooks = batch_hooks();
  hooks.tell = [](std::string_view text) {
    message_box_text(text, kMessageTitle, MessageStyle::ok | MessageStyle::icon_stop);
  };
  const int added = batch_add(list, notifier, hooks);
  if (added && ui_.batch_changed) ui_.batch_changed();
  return added;
}

}  // namespace zenfir
