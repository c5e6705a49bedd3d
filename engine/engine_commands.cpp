// The main window's commands that belong to the engine (loading, history, projects,
// profiles, codec options, reader settings, chain order) and the command line's actions.

#include "engine/engine.h"

#include <cstdio>
#include <filesystem>

#include "core/system_settings.h"
#include "edit/edit_session.h"
#include "edit/history.h"
#include "edit/profile_menu.h"
#include "edit/profile_name.h"
#include "edit/profiles.h"
#include "filter/chain.h"
#include "filter/chain_order.h"
#include "input/input_priority_dialog.h"
#include "input/reader_table.h"
#include "output/compression_dialogs.h"
#include "output/save_output.h"
#include "platform/path.h"
#include "platform/program_folder.h"
#include "resources/message_box.h"
#include "resources/resource_ids.h"

namespace zenfir {
namespace {

constexpr std::string_view kProjectExtension = ".zfp";

bool is_project(std::string_view path) { return extension_equal(path_extension(path), kProjectExtension); }

bool is_profile_command(int id) {
  return id == kCmdProfileReset || id == kCmdProfileNew || id == kCmdProfileDelete ||
         profile_index_of_command(id) >= 0;
}

bool is_reader_settings_command(int id) {
  return id >= kReaderSettingsCommandBase && id < kReaderSettingsPlaceholder;
}

RecentFiles stored_history() {
  RecentFiles history(system_settings().loadhistory);
  history.assign(edit_settings().history);
  return history;
}

}  // namespace

bool Engine::handle_command(int id) {
  const ZF_HWND owner = ui_.owner ? ui_.owner() : nullptr;
  if (is_profile_command(id)) {
    if (profiles_ && profiles_->handle_command(id)) render_current_frame();
    return true;
  }
  switch (id) {
    case kCmdCodecOptions:
      codec_options_dialog();
      return true;
    case kCmdInputPriority:
      run_input_priority_dialog(owner);
      return true;
    case kCmdVideoFilterOrder:
    case kCmdAudioFilterOrder:
      if (filters_loaded_ &&
          run_chain_order_dialog(id == kCmdVideoFilterOrder ? ChainKind::video : ChainKind::audio, filter_chain()))
        render_current_frame();
      return true;
    case kCmdOpen:
      if (confirm_discard()) load("", 0);
      return true;
    case kCmdAppend:
      load("", kLoadAppend);
      return true;
    case kCmdAudioLoad:
      load("", kLoadAudio);
      return true;
    case kCmdClearHistory:
      clear_history();
      return true;
    case kCmdOpenProject:
      if (!edit_) return true;
      if (edit_->is_open() && !edit_->is_busy() && system_settings().closedialog &&
          message_box(kStrDiscardEdit, MessageStyle::ok_cancel | MessageStyle::icon_question) != kIdOk)
        return true;
      open_project("", 0);
      return true;
    case kCmdSaveProject:
      save_project("");
      return true;
    case kCmdOverwriteProject:
      if (edit_) save_project(std::string(edit_->project_path()));
      return true;
    default:
      break;
  }
  if (is_reader_settings_command(id) && input_run_settings_command(id, owner)) return true;
  if (id >= kHistoryCommandBase && id < kHistoryCommandBase + kMaxHistoryEntries) {
    const auto path = stored_history().entry_for_command(id);
    if (path && confirm_discard()) load(*path, is_project(*path) ? kLoadProject : 0);
    return true;
  }
  return false;
}

bool Engine::set_profile(const std::string& name) {
  if (!profiles_) return false;
  if (!profile_name_valid(name)) {
    std::fprintf(stderr, "zenfir: \"%s\" cannot be a profile name\n", name.c_str());
    const std::string forbidden(kProfileForbiddenList);
    message_box(kStrProfileNameRefused, MessageStyle::ok | MessageStyle::icon_warning, forbidden.c_str());
    return false;
  }
  if (!same_profile_name(name, profiles_->current())) {
    profiles_->save_current();
    if (!profiles_->switch_to(name)) return false;
  }
  render_current_frame();
  return true;
}

CommandLineActions Engine::command_line_actions() {
  CommandLineActions a;
  a.set_profile = [this](const std::string& name) { return set_profile(name); };
  // A name that is not there at all gets a message that names it.
  a.open_file = [this](const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
      std::fprintf(stderr, "zenfir: cannot open \"%s\": no such file\n", path.c_str());
      message_box(kStrReadFailed, MessageStyle::ok | MessageStyle::icon_stop);
      return false;
    }
    return load(path, 0) == 1;
  };
  a.load_project = [this](const std::string& path) { return open_project(path) == 1; };
  a.load_audio = [this](const std::string& path) { return load(path, kLoadAudio) == 1; };
  a.frame_count = [this] { return edit_ && edit_->is_open() ? edit_->frame_count() : 0; };
  a.select_range = [this](const FrameSpan& span) {
    if (!edit_ || !edit_->is_open()) return false;
    edit_->image().select_start = span.start;
    edit_->image().select_end = span.end;
    return true;
  };
  // The output runs at once, without the save dialog, with the stored output settings, to
  // exactly the file named.
  a.output = [this](OutputKind kind, const std::string& path) {
    if (!edit_ || !edit_->is_open() || !edit_->set_output_path(path)) return false;
    // The output settings are the edit's: read from zenfir.sav at start-up, or brought in by
    // a project or a profile since.
    uint32_t mode = 0;
    if (kind == OutputKind::wav) mode |= SAVE_WAV;
    if (kind == OutputKind::plugin) mode |= SAVE_PLUGIN;
    SaveServices services = program_save_services();
    services.skip_dialog = true;
    services.console_progress = true;
    return save_output(*edit_, mode, services) == 1;
  };
  // What the run has read besides the files its command lines name.
  a.files_read = [this] {
    std::vector<std::string> paths;
    for (const char* name : {"zenfir.ini", "zenfir.sav", "zenfir.key"}) paths.push_back(settings_file(name).string());
    if (profiles_) {
      for (const std::string& name : profiles_->list())
        for (const ProfileFileKind kind : {ProfileFileKind::config, ProfileFileKind::compression})
          if (const auto path = profiles_->path_of(name, kind)) paths.push_back(path->string());
    }
    if (edit_) {
      if (!edit_->project_path().empty()) paths.emplace_back(edit_->project_path());
      for (int i = 0; i < kMaxSourceFiles; ++i)
        if (!edit_->source_path(i).empty()) paths.emplace_back(edit_->source_path(i));
    }
    return paths;
  };
  return a;
}

}  // namespace zenfir
