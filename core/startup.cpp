/*
 * Brings the program up and takes it down in a fixed order, handing the work of other subsystems
 * to hooks and keeping the decisions between them here. initialise() detects the processor, fills
 * the shared system_settings() record from the settings file, derives the frame geometry from it
 * and then runs the hooks that build on those values. Only its success sets the flag without which
 * shutdown() does nothing. request_close() stops playback or output if need be and returns a
 * decision; acting on it is left to the caller.
 */
#include "core/startup.h"

#include <algorithm>
#include <cfenv>
#include <cstdio>
#include <system_error>
#include <xmmintrin.h>

#include "platform/program_folder.h"
#include "platform/settings.h"
#include "resources/message_box.h"
#include "resources/resource_ids.h"

namespace zenfir {

void mask_floating_point_exceptions() {
  // Both the x87 control word and MXCSR: plug-ins may use either unit.
  fedisableexcept(FE_ALL_EXCEPT);
  // 0x1F80 sets the six exception mask bits of MXCSR; the OR leaves the rounding mode and the
  // other bits as they were.
  _mm_setcsr(_mm_getcsr() | 0x1F80);
}

// With 8 processors a setting of 0 gives 8 and a setting of 3 gives 3. The clamp covers both
// sources: 128 processors give 64 threads, and a processor count of 0 still gives one.
int Startup::worker_count(int multithread, int processors) {
  const int count = multithread > 0 ? multithread : processors;
  return std::clamp(count, 1, kMaxThreads);
}

// Keeps a reference to the settings file, which must therefore outlive this object. The body reads
// options_ because the parameter has been moved from, and qualifies zenfir::settings_file because
// the parameter of that name hides the function.
Startup::Startup(IniFile& settings_file, StartupHooks hooks, StartupOptions options)
    : ini_(settings_file), hooks_(std::move(hooks)), options_(std::move(options)) {
  resume_path_ = options_.resume_path ? *options_.resume_path : zenfir::settings_file("zenfir.zfp");
}

// Does not run shutdown(); the owner has to call it before the object goes away.
Startup::~Startup() = default;

void Startup::trace(std::string_view name) {
  if (hooks_.trace) hooks_.trace(name);
}

void Startup::report(const std::string& text) {
  if (hooks_.report) {
    hooks_.report(text);
  } else {
    std::fprintf(stderr, "zenfir: %s\n", text.c_str());
  }
}

// The name is traced before the hook runs, so the last name traced is the step that was running.
// `fatal` changes only the wording of the report: the caller must test the result and return by
// itself.
bool Startup::step(std::string_view name, const StartupStep& fn, bool fatal) {
  trace(name);
  if (!fn || fn()) return true;
  report(std::string(fatal ? "start-up failed: " : "step failed: ") + std::string(name));
  return false;
}

PriorityResult Startup::apply_priority(int level) {
  if (level < kPriorityLowest || level > kPriorityHighest) level = 0;
  // Recorded before the system is asked, so a refused level stays in the "edit" record. A level
  // out of range, such as 9, has already become 0 here.
  edit_settings().priority = level;
  const PriorityResult result = hooks_.set_priority ? hooks_.set_priority(level) : set_process_priority(level);
  if (result == PriorityResult::not_permitted) {
    report("raising the process priority is not permitted; the priority is left as it was");
  } else if (result == PriorityResult::failed) {
    report("the process priority could not be changed");
  }
  return result;
}

bool Startup::initialise() {
  if (initialise_result_) return *initialise_result_;
  // Counts as failed until the last line is reached, so each early return below, and a call made
  // from inside a hook, yields false without running the steps again.
  initialise_result_ = false;

  // 1. The edit session.
  if (!step("allocate_edit_session", hooks_.allocate_edit_session, true)) return false;

  // 2. The processor.
  trace("detect_processor");
  // Comes before the settings are read, because their normalisation turns sse and sse2 off
  // according to cpu_.
  cpu_ = options_.cpu ? *options_.cpu : cpu_features();
  processors_ = zenfir::processor_count();

  // 3. Section "system".
  trace("read_system_settings");
  SystemSettings& settings = system_settings();
  settings = read_system_settings(ini_, cpu_);
  // Replaces the size in memory only, and before the geometry is computed from it. For example
  // 1921x1081 becomes 1928x1088, which gives buffers of 1936x1096 pixels.
  if (options_.max_size) {
    settings.width = normalise_image_side(options_.max_size->width, kMinWidth);
    settings.height = normalise_image_side(options_.max_size->height, kMinHeight);
  }
  geometry_ = frame_geometry(settings);
  trace("parse_resizelist");
  if (hooks_.parse_resizelist) hooks_.parse_resizelist(settings.resizelist);
  trace("parse_fpslist");
  if (hooks_.parse_fpslist) hooks_.parse_fpslist(settings.fpslist);

  // 4. Frame server and workers.
  trace("register_frame_server");
  if (hooks_.register_frame_server) hooks_.register_frame_server(settings.vfplugin != 0);
  trace("start_workers");
  // A failure here is reported but does not end start-up. The thread count passed is already
  // resolved, so the hook does not see the 0 that stands for one per processor.
  if (hooks_.start_workers &&
      !hooks_.start_workers(worker_count(settings.multithread, processors_), settings.threadcpuseparate != 0)) {
    report("the worker threads could not be started");
  }

  // 5. Language and font.
  step("load_language", hooks_.load_language);
  step("create_ui_font", hooks_.create_ui_font);

  // 6. Colour plug-ins, readers, codecs.
  step("load_color_plugins", hooks_.load_color_plugins);
  step("start_file_services", hooks_.start_file_services);
  step("load_input_readers", hooks_.load_input_readers);
  step("list_video_codecs", hooks_.list_video_codecs);
  step("list_audio_codecs", hooks_.list_audio_codecs);

  // 7. Edit state, section "edit", priority, output configuration.
  trace("create_edit_state");
  // Not run through step() because the hook takes the settings as an argument; an empty hook
  // counts as done here too.
  if (hooks_.create_edit_state && !hooks_.create_edit_state(settings)) {
    report("start-up failed: create_edit_state");
    return false;
  }
  trace("read_edit_settings");
  // loadhistory has been normalised to 0..10 by now, so it can serve as the number of history
  // entries.
  edit_settings() = read_edit_settings(ini_, settings.loadhistory);
  trace("set_priority");
  // Normal is what the process was started with: a priority chosen by whoever
  // started us (nice) is kept rather than undone.
  if (edit_settings().priority != 0) apply_priority(edit_settings().priority);
  step("load_output_config", hooks_.load_output_config);
  step("accept_dropped_files", hooks_.accept_dropped_files);

  // 8. Main window, filters, profiles, output plug-ins, keys.
  if (!step("create_main_window", hooks_.create_main_window, true)) return false;
  step("load_filters", hooks_.load_filters);
  step("build_profile_menu", hooks_.build_profile_menu);
  step("load_output_plugins", hooks_.load_output_plugins);
  step("init_common_controls", hooks_.init_common_controls);
  step("load_shortcut_keys", hooks_.load_shortcut_keys);

  // 9. Plug-ins compiled with other defaults must not trap on a division by zero.
  trace("mask_floating_point_exceptions");
  // Placed after the plug-in loading steps, so that masks changed while they ran are set again
  // before a project is loaded.
  mask_floating_point_exceptions();

  // 10. Edit resume.
  if (settings.editresume && options_.user_interface) {
    trace("load_resume_project");
    std::error_code ec;
    // The error_code overload does not throw, so a path that cannot be examined does not break off
    // start-up.
    if (std::filesystem::exists(resume_path_, ec) && hooks_.load_resume_project) {
      if (hooks_.load_resume_project(resume_path_)) {
        step("refresh_display", hooks_.refresh_display);
      }
    }
  }

  initialised_ = true;
  initialise_result_ = true;
  return true;
}

void Startup::shutdown() {
  if (!initialised_ || shut_down_) return;
  // Set before the first step, so that a hook calling shutdown() again returns at once.
  shut_down_ = true;
  const SystemSettings& settings = system_settings();

  // 1. Edit resume.
  if (settings.editresume && options_.user_interface) {
    trace("save_resume_project");
    // Asked before close_edit, while the answer still tells whether there is something to save. A
    // missing hook counts as no open edit.
    const bool open = hooks_.edit_is_open && hooks_.edit_is_open();
    if (open) {
      if (!hooks_.save_resume_project || !hooks_.save_resume_project(resume_path_)) {
        report("the edit could not be saved for the next start");
      }
    } else {
      std::error_code ec;
      // Without an open edit the old project is removed; otherwise the next start would bring back
      // an edit that had been closed.
      std::filesystem::remove(resume_path_, ec);
    }
  }
  // 2.-3.
  step("close_edit", hooks_.close_edit);
  step("end_output_plugins", hooks_.end_output_plugins);
  // 4. Current profile and key "config".
  step("write_current_profile", hooks_.write_current_profile);
  trace("write_edit_config");
  // Key "config" is written without a user interface too, unlike the rest of section "edit"
  // further down.
  if (hooks_.current_profile_name) edit_settings().config = hooks_.current_profile_name();
  if (!write_edit_config(ini_, edit_settings().config)) report("the settings file could not be written");
  // 5.
  step("end_filters", hooks_.end_filters);
  // 6. Edit state.
  step("write_output_config", hooks_.write_output_config);
  // Has to run before free_edit_state, since it copies the state of the edit into the record that
  // is written below.
  if (hooks_.capture_edit_settings) hooks_.capture_edit_settings(edit_settings());
  step("free_edit_state", hooks_.free_edit_state);
  if (options_.user_interface) {
    trace("write_edit_settings");
    EditSettings& edit = edit_settings();
    // Brings the list to exactly loadhistory entries: with 8, a list of 10 loses its last two and
    // a list of 3 gains five default ones. The lower bound of 0 keeps a negative count from
    // turning into a huge size.
    edit.history.resize(static_cast<std::size_t>(std::max(settings.loadhistory, 0)));
    if (!write_edit_settings(ini_, edit)) report("the settings file could not be written");
  }
  // 7. Readers, codecs, colour plug-ins, language, display, workers.
  step("end_input_readers", hooks_.end_input_readers);
  step("end_codec_lists", hooks_.end_codec_lists);
  step("end_file_services", hooks_.end_file_services);
  step("end_color_plugins", hooks_.end_color_plugins);
  step("release_language", hooks_.release_language);
  step("free_display_objects", hooks_.free_display_objects);
  step("stop_workers", hooks_.stop_workers);
  // 8.
  step("free_edit_session", hooks_.free_edit_session);
  step("delete_ui_font", hooks_.delete_ui_font);
  ini_.flush();
}

// Running work is dealt with first: playback, then output, each ending the request before a
// question is asked. A missing state hook counts as not running.
CloseDecision Startup::request_close(CloseQuestions questions) {
  if (hooks_.playback_running && hooks_.playback_running()) {
    step("stop_playback", hooks_.stop_playback);
    return CloseDecision::retry_later;
  }
  if (hooks_.output_running && hooks_.output_running()) {
    step("post_abort_output", hooks_.post_abort_output);
    return CloseDecision::output_aborted;
  }
  const bool batch_ending = hooks_.batch_ending_program && hooks_.batch_ending_program();
  const bool open = hooks_.edit_is_open && hooks_.edit_is_open();
  // The question needs all four conditions: a caller that allows it, no batch run ending the
  // program, closedialog switched on and an open edit. If one fails, the close goes ahead unasked.
  if (questions == CloseQuestions::ask && !batch_ending && system_settings().closedialog && open) {
    const bool ok = hooks_.confirm_discard ? hooks_.confirm_discard()
                                           : message_box(kStrDiscardEdit, MessageStyle::ok_cancel |
                                                                              MessageStyle::icon_question) == kIdOk;
    if (!ok) return CloseDecision::keep_running;
  }
  return CloseDecision::close;
}

}  // namespace zenfir
