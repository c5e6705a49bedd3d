// The main window's commands that belong to the engine (loading, history, projects,
// profiles, codec options, reader settings, chain order, language) and the command line's
// actions.

#include "engine/engine.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/about_box.h"
#include "core/system_settings.h"
#include "edit/edit_session.h"
#include "edit/history.h"
#include "edit/keyframe_list.h"
#include "edit/profile_menu.h"
#include "edit/profile_name.h"
#include "edit/profiles.h"
#include "filter/chain.h"
#include "filter/chain_order.h"
#include "filter/host_ui_services.h"
#include "input/input_priority_dialog.h"
#include "input/reader_table.h"
#include "engine/command_line_output.h"
#include "output/avi_copy_commands.h"
#include "output/compression_dialogs.h"
#include "output/output_progress.h"
#include "output/output_plugin_dialog.h"
#include "output/save_output.h"
#include "platform/interrupt.h"
#include "platform/path.h"
#include "platform/program_folder.h"
#include "resources/message_box.h"
#include "resources/resource_ids.h"

namespace zenfir {
namespace {

// Turns menu command ids and parsed command-line requests into calls on the engine's edit,
// profiles, loaders and writers. handle_command offers an id to the plug-in menu first, then the
// profile commands, the fixed ids, and last the reader and history ranges; false means that nobody
// claimed it. command_line_actions returns closures that hold `this`, so the Engine must outlive
// them. Both routes share load, open_project, set_profile and the redraw. A command-line output
// first asks command_line_output_plugin whether a plug-in or a built-in writer gets the file.
constexpr std::string_view kProjectExtension = ".zfp";

bool is_project(std::string_view path) { return extension_equal(path_extension(path), kProjectExtension); }

bool is_profile_command(int id) {
  return id == kCmdProfileReset || id == kCmdProfileNew || id == kCmdProfileDelete ||
         profile_index_of_command(id) >= 0;
}

// The range is half open: kReaderSettingsPlaceholder itself is not a reader command.
bool is_reader_settings_command(int id) {
  return id >= kReaderSettingsCommandBase && id < kReaderSettingsPlaceholder;
}

// Rebuilt from the settings on each call, so a history command is resolved against the list as
// stored at that moment.
RecentFiles stored_history() {
  RecentFiles history(system_settings().loadhistory);
  history.assign(edit_settings().history);
  return history;
}

// The file dialogs of the keyframe lists and of joining and mixing AVI files.
std::function<std::optional<std::string>(const std::string&, std::string_view, bool)> file_chooser(
    const EngineUiHooks& ui) {
  // `ui` is held by reference and must outlive the returned function. The hook is looked up at the
  // call, so one installed later is still found; an empty hook yields nullopt.
  return [&ui](const std::string& proposed, std::string_view filter, bool save) -> std::optional<std::string> {
    const auto& choose = save ? ui.choose_save_path : ui.choose_open_path;
    if (!choose) return std::nullopt;
    // Building the string from the view keeps its full length, including the NULs that separate
    // the filter pairs; going through a C string would stop at the first one.
    return choose({}, proposed, std::string(filter));
  };
}

// File types the shipped MP4/MKV/MOV plug-in writes: "-o" with these names must not
// write an AVI under them when the plug-in is missing.
bool is_plugin_only_extension(std::string_view extension) {
  for (std::string_view known : {".mp4", ".m4v", ".mkv", ".mov"})
    if (extension_equal(extension, known)) return true;
  return false;
}

}  // namespace

int Engine::run_language_dialog() { return zenfir::run_language_dialog(language_.table(), *settings_file_); }

// The three results must stay distinct. For kind avi, "clip.avi" gives nullopt and stays with the
// built-in writer; "clip.mkv" gives the name of the plug-in that writes it, or an empty name when
// there is none; an extension that no plug-in claims and that is not in the list above gives
// nullopt again.
std::optional<std::string> Engine::command_line_output_plugin(OutputKind kind, const std::string& path) {
  if (kind == OutputKind::plugin) {
    if (one_plugin_run_) return one_plugin_run_->name;
    return std::nullopt;  // the edit's own choice
  }
  if (kind != OutputKind::avi) return std::nullopt;
  const std::string extension = path_extension(path);
  if (extension.empty() || extension_equal(extension, ".avi")) return std::nullopt;
  std::string plugin = output_plugin_for_extension(extension);
  // A plug-in named for this one output wins over the one found by extension, also when the search
  // found nothing.
  if (one_plugin_run_) plugin = one_plugin_run_->name;
  if (!plugin.empty()) return plugin;
  if (!is_plugin_only_extension(extension)) return std::nullopt;
  std::fprintf(stderr, "zenfir: no output plug-in writes \"%s\" files\n", extension.c_str());
  messages_.tell(user_message(kStrOutputPluginNotFound, MessageStyle::ok | MessageStyle::icon_stop));
  // An engaged but empty string, not nullopt: the output action stops on it, whereas nullopt would
  // let the built-in writer go ahead under this name.
  return std::string();
}

bool Engine::handle_command(int id) {
  const ZF_HWND owner = ui_.owner ? ui_.owner() : nullptr;
  // Comes before all other tests, so an id claimed by a plug-in's menu item never reaches the code
  // below.
  if (filters_loaded_ && choose_plugin_menu_item(id, edit_.get())) return true;
  if (is_profile_command(id)) {
    // The frame is redrawn only when the manager reports true; the id counts as handled either
    // way, even without a manager.
    if (profiles_ && profiles_->handle_command(id)) render_current_frame();
    return true;
  }
  switch (id) {
    case kCmdLanguageSettings:
      run_language_dialog();
      return true;
    case kCmdLanguageInfo: {
      InfoLists lists;
      lists.languages = [this] { return language_.information_text(); };
      show_info_box(id, lists);
      return true;
    }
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
      // Of the three loading commands here only this one asks the discard question; the next two
      // go straight to load.
      if (confirm_discard()) load("", 0);
      return true;
    case kCmdAppend:
      load("", kLoadAppend);
      return true;
    case kCmdAudioLoad:
      load("", kLoadAudio);
      return true;
    case kCmdKeyframeExport:
    case kCmdKeyframeImport: {
      if (!edit_ || !edit_->is_open()) return true;
      KeyframeListContext context;
      context.choose_file = file_chooser(ui_);
      context.startframe = system_settings().startframe;
      // The settings field itself is passed, not a copy, so it must stay in place while the
      // context is used.
      context.remembered_extension = &edit_settings().keyfrext;
      context.messages = messages_;
      // Only an import that reports done refreshes the view; an export or an import with another
      // result leaves it as it is.
      if (id == kCmdKeyframeExport) {
        keyframe_list_export(*edit_, context);
      } else if (keyframe_list_import(*edit_, context) == KeyframeListResult::done && ui_.refresh_view) {
        ui_.refresh_view();
      }
      return true;
    }
    case kCmdAviJoin:
    case kCmdAviMix: {
      // An edit object is enough here; unlike the keyframe lists, it need not be open.
      if (!edit_) return true;
      AviCopyCommandContext context;
      context.choose_file = file_chooser(ui_);
      context.copy.messages = messages_;
      context.copy.writer_options = program_save_services().writer_options;
      if (id == kCmdAviJoin)
        avi_join(*edit_, context);
      else
        avi_mix(*edit_, context);
      return true;
    }
    case kCmdClearHistory:
      clear_history();
      return true;
    case kCmdOpenProject:
      if (!edit_) return true;
      // The question appears only for an open edit that is not busy, and only with closedialog on;
      // any answer but OK ends the command as handled.
      if (edit_->is_open() && !edit_->is_busy() && system_settings().closedialog &&
          message_box(kStrDiscardEdit, MessageStyle::ok_cancel | MessageStyle::icon_question) != kIdOk)
        return true;
      open_project("", 0);
      return true;
    case kCmdSaveProject:
      save_project("");
      return true;
    case kCmdOverwriteProject:
      // Without a project path this passes an empty text, which is the same call as
      // kCmdSaveProject makes.
      if (edit_) save_project(std::string(edit_->project_path()));
      return true;
    case kCmdOutputPluginSettings:
      if (edit_) run_output_plugin_dialog(edit_->image(), owner);
      return true;
    default:
      break;
  }
  // A reader id that input_run_settings_command declines is not swallowed: it goes on to the
  // history test and may end in false.
  if (is_reader_settings_command(id) && input_run_settings_command(id, owner)) return true;
  if (id >= kHistoryCommandBase && id < kHistoryCommandBase + kMaxHistoryEntries) {
    const auto path = stored_history().entry_for_command(id);
    // An id without an entry asks nothing and loads nothing, yet counts as handled. A ".zfp" entry
    // is loaded with kLoadProject, others with no flags.
    if (path && confirm_discard()) load(*path, is_project(*path) ? kLoadProject : 0);
    return true;
  }
  return false;
}

// The name is checked before anything is saved or switched, so a refused name leaves the current
// profile as it was.
bool Engine::set_profile(const std::string& name) {
  if (!profiles_) return false;
  if (!profile_name_valid(name)) {
    std::fprintf(stderr, "zenfir: \"%s\" cannot be a profile name\n", name.c_str());
    const std::string forbidden(kProfileForbiddenList);
    message_box(kStrProfileNameRefused, MessageStyle::ok | MessageStyle::icon_warning, forbidden.c_str());
    return false;
  }
  if (!same_profile_name(name, profiles_->current())) {
    // Must precede switch_to, which makes another profile current. If the switch then fails, the
    // save has already happened and the frame is not redrawn. Naming the current profile skips
    // both steps but still redraws.
    profiles_->save_current();
    if (!profiles_->switch_to(name)) return false;
  }
  render_current_frame();
  return true;
}

CommandLineActions Engine::command_line_actions() {
  CommandLineActions a;
  a.set_profile = [this](const std::string& name) {
    // A new name makes a new profile; a script should know when that was a typing error.
    if (profiles_ && profile_name_valid(name) && profiles_->find(name) < 0)
      std::fprintf(stderr, "zenfir: -p: there is no profile \"%s\"; it is made\n", name.c_str());
    return set_profile(name);
  };
  // A name that is not there at all gets a message that names it.
  // A file that cannot be read is named with the system's reason before the box's text;
  // one that was read but not loaded is named after it.
  const auto load_named = [](const std::string& path, const auto& run) {
    if (const auto problem = input_problem(path)) {
      std::fprintf(stderr, "zenfir: %s\n", problem->c_str());
      message_box(kStrReadFailed, MessageStyle::ok | MessageStyle::icon_stop);
      return false;
    }
    if (run()) return true;
    // An interrupted load still returns false but is not reported as a file that failed.
    if (interrupt_signal() == 0) std::fprintf(stderr, "zenfir: %s was not loaded\n", path.c_str());
    return false;
  };
  // load_named is copied into the closure because the local one is gone once this function
  // returns; the inner lambda may capture by reference, since it runs before load_named returns.
  a.open_file = [this, load_named](const std::string& path) {
    return load_named(path, [&] { return load(path, 0) == 1; });
  };
  a.load_project = [this, load_named](const std::string& path) {
    return load_named(path, [&] { return open_project(path) == 1; });
  };
  a.load_audio = [this, load_named](const std::string& path) {
    return load_named(path, [&] { return load(path, kLoadAudio) == 1; });
  };
  a.frame_count = [this] { return edit_ && edit_->is_open() ? edit_->frame_count() : 0; };
  a.select_range = [this](const FrameSpan& span) {
    if (!edit_ || !edit_->is_open()) return false;
    // The span is stored as given, without a comparison with the frame count, so the caller has to
    // settle its range first.
    edit_->image().select_start = span.start;
    edit_->image().select_end = span.end;
    return true;
  };
  // The output runs at once, without the save dialog, with the stored output settings, to
  // exactly the file named.
  a.output = [this](OutputKind kind, const std::string& path, const OutputChoices& choices) {
    // The plug-in named for this output is checked before anything is made on the disk.
    if (choices.plugin || !choices.plugin_settings.empty()) {
      std::string settings;
      // Each line gets its own newline: "a=1" and "b=2" become "a=1\nb=2\n".
      for (const std::string& line : choices.plugin_settings) settings += line + "\n";
      const std::string name = choices.plugin ? *choices.plugin : std::string();
      // Settings given without a plug-in name end here too: the empty name is refused before
      // use_output_plugin_once is called.
      if (name.empty() || !use_output_plugin_once(name, settings)) {
        std::fprintf(stderr, "zenfir: --output-plugin: no output plug-in is named \"%s\"\n", name.c_str());
        return false;
      }
    }
    // The built-in path below dereferences edit_ without a test of its own, so it relies on this
    // check to report a null edit.
    if (const auto problem = output_start_problem(edit_.get(), kind, path)) {
      std::fprintf(stderr, "zenfir: %s\n", problem->c_str());
      return false;
    }
    if (auto plugin = command_line_output_plugin(kind, path)) {
      // The empty name was already reported by command_line_output_plugin, so nothing more is
      // printed.
      if (plugin->empty()) return false;
      return output_through_plugin(*plugin, path);
    }
    if (!edit_->set_output_path(path)) {
      std::fprintf(stderr, "zenfir: cannot write to \"%s\": the name is too long\n", path.c_str());
      return false;
    }
    // The output settings are the edit's: read from zenfir.sav at start-up, or brought in by
    // a project or a profile since; the long options change them for this output only.
    OutputChoicesScope stored(*edit_);
    // The scope object above has to exist before the choices are applied. It lives until this
    // lambda returns, so it spans the save and each early return.
    if (const auto problem = apply_output_choices(*edit_, choices)) {
      std::fprintf(stderr, "zenfir: %s\n", problem->c_str());
      return false;
    }
    // Zero stands for AVI. Kind plugin gets this far only when no plug-in was named for this
    // output, so the edit's own choice writes it.
    uint32_t mode = 0;
    if (kind == OutputKind::wav) mode |= SAVE_WAV;
    if (kind == OutputKind::plugin) mode |= SAVE_PLUGIN;
    SaveServices services = program_save_services();
    services.skip_dialog = true;
    services.console_progress = true;
    if (save_output(*edit_, mode, services) != 1) {
      // Only an interruption gets a line here; other failures just return false.
      if (interrupt_signal() != 0) std::fprintf(stderr, "zenfir: the output to %s was interrupted\n", path.c_str());
      return false;
    }
    const OutputProgress& progress = output_progress();
    std::fprintf(stderr, "zenfir: %s\n", output_summary(path, progress.total(), progress.elapsed_ms()).c_str());
    return true;
  };
  // What the run has read besides the files its command lines name.
  a.files_read = [this] {
    std::vector<std::string> paths;
    // These three names are listed whether or not the files exist.
    for (const char* name : {"zenfir.ini", "zenfir.sav", "zenfir.key"}) paths.push_back(settings_file(name).string());
    if (profiles_) {
      for (const std::string& name : profiles_->list())
        for (const ProfileFileKind kind : {ProfileFileKind::config, ProfileFileKind::compression})
          if (const auto path = profiles_->path_of(name, kind)) paths.push_back(path->string());
    }
    if (edit_) {
      if (!edit_->project_path().empty()) paths.emplace_back(edit_->project_path());
      // Walks all slots instead of stopping at the first empty one, so a gap does not hide later
      // sources.
      for (int i = 0; i < kMaxSourceFiles; ++i)
        if (!edit_->source_path(i).empty()) paths.emplace_back(edit_->source_path(i));
    }
    return paths;
  };
  a.interrupted = [] { return interrupt_signal() != 0; };
  return a;
}

}  // namespace zenfir
