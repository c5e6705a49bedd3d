#pragma once

// The running program without its windows: the edit session, the settings, the readers,
// codecs, colour plug-ins, filters with their chain and caches, the worker pool and the
// profiles, started and shut down in their fixed order. The executable adds its windows
// through the user-interface hooks; the frame server and the tests run it windowless.
//
// One Engine per process: a second one is refused while the first exists, also when the
// same code is linked into the executable and into a library it loads.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_line.h"
#include "core/startup.h"
#include "edit/load.h"
#include "edit/project_file.h"
#include "engine/program_state.h"
#include "filter/filter_registry.h"
#include "engine/single_engine.h"
#include "lang/language.h"
#include "output/batch_run.h"
#include "resources/user_messages.h"
#include "sdk/zenfir_types.h"

namespace zenfir {

class EditSession;
class IniFile;
class ProfileManager;

// What the user interface contributes. Every hook may be left empty: the engine then
// does without (no dialog is answered, nothing is redrawn).
struct EngineUiHooks {
  // The open dialog of loading (with its option area); nullopt for Cancel.
  std::function<std::optional<std::string>(LoadDialogRequest&)> choose_file;
  // File dialogs of projects; `filters` pairs of NUL-terminated texts.
  std::function<std::optional<std::string>(std::string_view title, std::string_view proposal,
                                           const std::string& filters)>
      choose_open_path;
  std::function<std::optional<std::string>(std::string_view title, std::string_view proposal,
                                           const std::string& filters)>
      choose_save_path;
  // The preview shows a changed frame or setting.
  std::function<void()> refresh_view;
  // A file or project became the edit (what was copied from the previous edit is gone).
  std::function<void()> edit_loaded;
  // The history or the profile list changed.
  std::function<void()> history_changed;
  std::function<void()> profiles_changed;
  // Whether Shift is held (profile commands with Shift save before switching).
  std::function<bool()> shift_held;
  // The owner of plug-in dialogs.
  std::function<ZF_HWND()> owner;
  // A job was added to the batch list by this instance.
  std::function<void()> batch_changed;
  // The output plug-ins were registered (their menu items go in).
  std::function<void()> output_plugins_registered;
  // The filters' setting windows and menu entries; without `create` the filters are
  // registered without a user interface.
  FilterUiHooks filter_windows;
  // A filter was switched on or off, or its values were loaded: its window and menu follow.
  std::function<void(FilterRecord&)> filter_changed;
};

// The name the frame server is registered with in the VFAPI readers list.
inline constexpr std::string_view kFrameServerRegistryName = "Zenfir";

// The real path of `executable` with the extension ".vfp": the frame-server library the
// program registers; empty when there is no such file.
std::filesystem::path frame_server_library_path(const std::filesystem::path& executable);
// Writes (on) or removes (off) the frame server's entry in `registry` for the library
// beside `executable`; false when nothing could be written.
bool register_frame_server(bool on, const std::filesystem::path& registry, const std::filesystem::path& executable);

// The batch jobs' folder (the settings folder) and the settings of the list.
std::filesystem::path batch_jobs_folder();
bool batch_delete_finished();  // "batchdelete"
std::string batch_order_setting();  // "batchlist"
void store_batch_order(const BatchList& list);

struct EngineOptions {
  // False for the frame server: no boxes, no edit resume, section "edit" not written.
  bool user_interface = true;
  // The settings file; default the program's "zenfir.ini".
  IniFile* settings = nullptr;
  // Where language files are looked for; default language_folders().
  std::optional<std::vector<std::filesystem::path>> language_folders;
  // Passed on to start-up (the processor as detected, the edit-resume file).
  StartupOptions startup;
};

enum class EngineRefusal {
  another_engine,  // this process runs an Engine already
};

class Engine {
 public:
  // The process's Engine, or the reason there cannot be one.
  static std::unique_ptr<Engine> create(EngineOptions options = {}, EngineRefusal* refusal = nullptr);
  ~Engine();  // shuts down when started
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The start-up steps: the engine's own are filled; the user interface adds its steps
  // (main window, keys, ...) before start().
  StartupHooks& startup_hooks() { return startup_->hooks(); }
  EngineUiHooks& ui_hooks() { return ui_; }

  // Start-up in its fixed order; false when a fatal step failed.
  bool start();
  // Shutdown in the reverse order; runs once, also from the destructor.
  void stop();
  bool started() const { return started_; }
  CloseDecision request_close(CloseQuestions questions = CloseQuestions::ask) {
    return startup_->request_close(questions);
  }
  Startup& startup() { return *startup_; }
  const EngineOptions& options() const { return options_; }

  // The edit session (null before start-up made it and after shutdown).
  EditSession* edit() const { return edit_.get(); }
  ProfileManager* profiles() const { return profiles_.get(); }
  bool filters_loaded() const { return filters_loaded_; }

  // Loading with the program's settings and hooks: 1 on success, 0 otherwise.
  int load(std::string_view name, uint32_t flags);
  LoadContext load_context();
  // The reporter the engine hands its operations: the program's message boxes (the user
  // interface's hook, the unattended run's stderr lines, or nothing without either).
  const UserMessages& messages() const { return messages_; }
  // Projects: 1 on success, 0 otherwise (the message has been shown).
  int open_project(std::string_view path, uint32_t flags = 0);
  int save_project(std::string_view path);
  // 5118 open (after the discard question), 1023 save with the dialog, 1024 save to the
  // project path; loading, profile, codec-option, reader and language (106, 107) commands. False
  // for others.
  bool handle_command(int command_id);
  // "-p": makes a profile current (the current settings saved first); false for a name
  // that cannot be a profile.
  bool set_profile(const std::string& name);
  // The discard question ("closedialog"); true to go on.
  bool confirm_discard();
  // The recent-file history.
  void add_to_history(const std::string& path);
  void clear_history();
  // The current frame again with the present settings, and a redraw.
  void render_current_frame();

  // The language in use and the ones found at start-up.
  const Language& language() const { return language_; }
  // The interface font the language asks for (its string 2); nullopt: the toolkit's own.
  std::optional<std::string> interface_font() const { return language_.interface_font(); }
  // Menu 106 "言語の設定": the "LANG" dialog; the choice takes effect at the next start.
  int run_language_dialog();

  // The actions of the command line ("-p", a file, "-a", "-r", "-o" ...).
  CommandLineActions command_line_actions();

  // Registers zenfir.vfp for VFAPI clients (`vfplugin` on) or removes it; at start-up and
  // when the setting changes. Only the program registers, not a windowless Engine.
  void register_frame_server(bool on);

  // The batch runner's hooks over this engine's edit: jobs loaded quietly and written
  // silently, the user's edit kept as a project before the first job replaces it.
  BatchHooks batch_hooks();
  // The save dialog's "バッチ登録": the edit saved as the next job; 1 added, 0 not.
  int add_edit_to_batch();
  // Output plug-ins. For the next command-line output only ("-op", or "-o" with a name a
  // plug-in writes): the registered plug-in of exactly this name writes it, given
  // `settings` — "key=value" lines, empty for its stored settings — through
  // func_config_set. The edit's own choice and stored settings are left as they were.
  // False when no plug-in has that name.
  bool use_output_plugin_once(std::string_view name, std::string_view settings = {});
  // The name of the registered plug-in that writes files with this extension (".mp4"),
  // from the plug-ins' file filters; empty when none does.
  std::string output_plugin_for_extension(std::string_view extension) const;

 private:
  Engine(EngineOptions options, SingleEngineClaim claim);
  void install_startup_steps(StartupHooks& hooks);
  bool load_filters();
  bool load_output_plugins();
  bool output_through_plugin(const std::string& plugin, const std::string& path);
  // The plug-in a command-line output goes through: nothing for the built-in writers (or
  // the edit's own choice), an empty name when none can write the file type.
  std::optional<std::string> command_line_output_plugin(OutputKind kind, const std::string& path);
  bool start_profiles();
  void end_profiles();
  void after_load(EditSession& edit, LoadKind kind);
  std::string profile_to_remember() const;
  ProjectContext project_context(bool quiet = false);

  EngineOptions options_;
  SingleEngineClaim claim_;
  ProgramState state_;
  EngineUiHooks ui_;
  UserMessages messages_;
  IniFile* settings_file_ = nullptr;
  Language language_;
  std::unique_ptr<Startup> startup_;
  std::unique_ptr<EditSession> edit_;
  std::unique_ptr<ProfileManager> profiles_;
  bool filters_loaded_ = false;
  bool started_ = false;
  struct OnePluginRun {
    std::string name, settings;
  };
  std::optional<OnePluginRun> one_plugin_run_;
};

}  // namespace zenfir
