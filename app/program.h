#pragma once

// The running program: the engine with the main window, tied together by the main
// window's procedure.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/interrupt_watch.h"
#include "engine/engine.h"
#include "output/batch_end.h"
#include "platform/gui/main_window.h"
#include "ui/batch_window_host.h"
#include "ui/display_windows.h"
#include "ui/editor_commands.h"
#include "ui/filter_windows.h"
#include "ui/main_view.h"
#include "ui/main_window_binding.h"
#include "ui/save_dialog_wiring.h"
#include "ui/shortcut_keys_binding.h"
#include "ui/window_snap_binding.h"

namespace zenfir {

// Posted with a command line to process (from the start or from another instance); not a
// menu item.
inline constexpr int kCommandProcessCommandLine = 5180;

class Program {
 public:
  // `engine`: the process's Engine, not yet started.
  Program(std::unique_ptr<Engine> engine, std::vector<std::string> arguments);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Start-up, the message loop, shutdown; the process's exit status.
  int run();

 private:
  intptr_t procedure(gui::Window& window, uint32_t msg, uintptr_t wparam, intptr_t lparam);
  void on_command(gui::Window& window, int id);
  void show_system_settings(gui::Window& window);
  void open_batch_window(gui::Window& window);
  void process_command_line(const std::vector<std::string>& tokens);
  void close_request(gui::Window& window);
  // A signal, or the end of an unattended run: closes as the window's close does, without
  // questions, once no output runs any more.
  void end_without_questions(gui::Window& window);
  void end_later();
  bool output_running() const;
  bool unattended() const;
  bool create_main_window();
  void create_view();
  void create_display_windows();
  void compression_command(EditSession& edit, int id);
  bool offer_mouse_to_filters(uint32_t msg, uintptr_t wparam, intptr_t lparam);
  bool view_message(gui::Window& window, uint32_t msg, uintptr_t wparam, intptr_t lparam);

  std::vector<std::string> arguments_;
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<gui::MainWindow> main_window_;
  std::unique_ptr<MainView> view_;
  std::unique_ptr<FilterWindows> filter_windows_;
  std::unique_ptr<EditorCommands> editor_;
  std::unique_ptr<ShortcutKeys> keys_;
  std::unique_ptr<DisplayWindows> display_;  // the playback window and the tool window
  WindowSnapBinding snap_;
  MainWindowBinding binding_{*engine_};
  OutputCommands outputs_{[this] { return engine_->edit(); }};
  std::unique_ptr<InterruptWatch> interrupts_;
  std::unique_ptr<BatchWindowHost> batch_window_;
  std::unique_ptr<BatchWindowHost> closed_batch_window_;
  int exit_code_ = 0;
  std::optional<PowerAction> power_after_quit_;
};

// Whether a token list asks for "-q" (decided before any window exists).
bool arguments_ask_to_quit(const std::vector<std::string>& arguments);

}  // namespace zenfir
