#pragma once

// Start-up and shutdown of the program in their fixed order. The steps that
// belong to other subsystems are hook points filled by the executable; this
// class owns the order, the settings and the decisions in between.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/command_line.h"
#include "core/edit_settings.h"
#include "core/system_settings.h"
#include "platform/cpu.h"
#include "platform/process.h"

namespace zenfir {

class IniFile;

// A step of another subsystem. An empty step counts as done; a step that
// returns false is reported, and ends start-up only where noted.
using StartupStep = std::function<bool()>;

struct StartupHooks {
  // --- initialise, in order ---
  StartupStep allocate_edit_session;                    // fatal on failure
  std::function<void(const std::string&)> parse_resizelist;
  std::function<void(const std::string&)> parse_fpslist;
  std::function<void(bool on)> register_frame_server;   // on = `vfplugin`
  std::function<bool(int threads, bool separate_cpus)> start_workers;  // threads >= 1
  StartupStep load_language;
  StartupStep create_ui_font;
  StartupStep load_color_plugins;
  StartupStep start_file_services;
  StartupStep load_input_readers;
  StartupStep list_video_codecs;
  StartupStep list_audio_codecs;
  std::function<bool(const SystemSettings&)> create_edit_state;  // fatal on failure
  StartupStep load_output_config;
  StartupStep accept_dropped_files;
  StartupStep create_main_window;                       // fatal on failure
  StartupStep load_filters;
  StartupStep build_profile_menu;
  StartupStep load_output_plugins;
  StartupStep init_common_controls;
  StartupStep load_shortcut_keys;
  std::function<bool(const std::filesystem::path&)> load_resume_project;
  StartupStep refresh_display;

  // --- shutdown, in order ---
  std::function<bool()> edit_is_open;
  std::function<bool(const std::filesystem::path&)> save_resume_project;
  StartupStep close_edit;
  StartupStep end_output_plugins;
  StartupStep write_current_profile;
  std::function<std::string()> current_profile_name;    // for key "config"
  StartupStep end_filters;
  StartupStep write_output_config;
  // Lets the edit put its present state (file, project, history...) into the record
  // before section "edit" is written.
  std::function<void(EditSettings&)> capture_edit_settings;
  StartupStep free_edit_state;
  StartupStep end_input_readers;
  StartupStep end_codec_lists;
  StartupStep end_file_services;
  StartupStep end_color_plugins;
  StartupStep release_language;
  StartupStep free_display_objects;
  StartupStep stop_workers;
  StartupStep free_edit_session;
  StartupStep delete_ui_font;

  // --- close request ---
  std::function<bool()> playback_running;
  StartupStep stop_playback;
  std::function<bool()> output_running;
  StartupStep post_abort_output;     // posts command 1009
  std::function<bool()> batch_ending_program;
  // The discard question; default: message 1046 with OK/Cancel, true = OK.
  std::function<bool()> confirm_discard;

  // Process priority; default: the platform's set_process_priority.
  std::function<PriorityResult(int level)> set_priority;

  // Told the name of every step as it runs (tracing, tests).
  std::function<void(std::string_view step)> trace;
  // A problem worth telling (default: standard error).
  std::function<void(const std::string& text)> report;
};

struct StartupOptions {
  // False for the frame server: no boxes, no edit resume, section "edit" not written.
  bool user_interface = true;
  // The processor as detected; tests pass their own.
  std::optional<CpuFeatures> cpu;
  // The largest picture for this run ("--max-size"), normalised as the settings are; the
  // settings file keeps its own values.
  std::optional<PictureSize> max_size;
  // Edit-resume project; default "zenfir.zfp" in the settings folder.
  std::optional<std::filesystem::path> resume_path;
};

enum class CloseDecision {
  close,          // shut down and destroy the window
  retry_later,    // playback was stopped; post the close request again in 100 ms
  output_aborted, // output runs: its abort command was posted instead
  keep_running,   // the user cancelled
};

// Whether a close request may ask before the edit is discarded ("closedialog"). A close
// the user asked for from outside (a signal, the end of an unattended run) does not.
enum class CloseQuestions { ask, none };

class Startup {
 public:
  Startup(IniFile& settings_file, StartupHooks hooks, StartupOptions options = {});
  ~Startup();
  Startup(const Startup&) = delete;
  Startup& operator=(const Startup&) = delete;

  // Runs once; later calls do nothing and repeat the first result.
  bool initialise();
  // Runs once after a successful initialise; later calls do nothing.
  void shutdown();
  CloseDecision request_close(CloseQuestions questions = CloseQuestions::ask);

  bool initialised() const { return initialised_; }
  bool user_interface() const { return options_.user_interface; }
  const CpuFeatures& cpu() const { return cpu_; }
  int processor_count() const { return processors_; }
  const FrameGeometry& geometry() const { return geometry_; }
  const std::filesystem::path& resume_path() const { return resume_path_; }
  StartupHooks& hooks() { return hooks_; }

  // Sets the process priority level (start-up and the priority menu); a level
  // outside -2..3 counts as normal. Stored in the "edit" record.
  PriorityResult apply_priority(int level);

  // The worker thread count for a `multithread` value: 0 = one per processor.
  static int worker_count(int multithread, int processors);

 private:
  bool step(std::string_view name, const StartupStep& fn, bool fatal = false);
  void trace(std::string_view name);
  void report(const std::string& text);

  IniFile& ini_;
  StartupHooks hooks_;
  StartupOptions options_;
  CpuFeatures cpu_;
  int processors_ = 1;
  FrameGeometry geometry_;
  std::filesystem::path resume_path_;
  std::optional<bool> initialise_result_;
  bool initialised_ = false;
  bool shut_down_ = false;
};

// Masks every floating-point exception of the calling thread.
void mask_floating_point_exceptions();

}  // namespace zenfir
