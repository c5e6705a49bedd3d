#pragma once

// The running program: the edit session, the main window and start-up, tied
// together by the main window's procedure.

#include <memory>
#include <string>
#include <vector>

#include "app/engine_wiring.h"
#include "app/project_wiring.h"
#include "app/save_dialog_wiring.h"
#include "app/window_snap_binding.h"
#include "core/command_line.h"
#include "core/startup.h"
#include "platform/gui/main_window.h"

namespace zenfir {

class EditSession;

// Command numbers handled here.
inline constexpr int kCommandProcessCommandLine = 5180;
inline constexpr int kCommandExit = 1002;
inline constexpr int kCommandSystemSettings = 108;
inline constexpr int kCommandPriorityFirst = 1037;  // "Lowest"; 1039 is "Normal"
inline constexpr int kCommandPriorityLast = 1042;   // "Realtime"

class Program {
 public:
  explicit Program(std::vector<std::string> arguments);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Start-up, the message loop, shutdown; the process's exit status.
  int run();

 private:
  StartupHooks startup_hooks();
  CommandLineActions command_line_actions();
  intptr_t procedure(gui::Window& window, uint32_t msg, uintptr_t wparam, intptr_t lparam);
  void on_command(gui::Window& window, int id);
  void process_command_line(const std::vector<std::string>& tokens);
  void close_request(gui::Window& window);
  bool create_main_window();

  std::vector<std::string> arguments_;
  std::unique_ptr<Startup> startup_;
  std::unique_ptr<EditSession> edit_;
  std::unique_ptr<gui::MainWindow> main_window_;
  WindowSnapBinding snap_;
  ProjectWiring projects_{[this] { return edit_.get(); }};
  EngineWiring engine_{[this] { return edit_.get(); }};
  OutputCommands outputs_{[this] { return edit_.get(); }};
  int exit_code_ = 0;
};

// Whether a token list asks for "-q" (decided before any window exists).
bool arguments_ask_to_quit(const std::vector<std::string>& arguments);

}  // namespace zenfir
