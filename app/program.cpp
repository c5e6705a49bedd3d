#include "app/program.h"

#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <filesystem>

#include "core/about_box.h"
#include "core/system_dialog.h"
#include "edit/edit_session.h"
#include "edit/session_ops.h"
#include "filter/worker_pool.h"
#include "platform/gui/file_dialogs.h"
#include "platform/gui/gui_application.h"
#include "platform/gui/menu.h"
#include "platform/interrupt.h"
#include "platform/settings.h"
#include "resources/message_box.h"
#include "resources/program_resources.h"
#include "resources/resource_ids.h"
#include "ui/batch_window.h"

namespace zenfir {

namespace {

constexpr uintptr_t kCloseRetryTimer = 1;
constexpr uintptr_t kEndRunTimer = 2;
constexpr unsigned kCloseRetryMs = 100;

}  // namespace

bool arguments_ask_to_quit(const std::vector<std::string>& arguments) {
  return parse_command_line(arguments).quit;
}

Program::Program(std::unique_ptr<Engine> engine, std::vector<std::string> arguments)
    : arguments_(std::move(arguments)), engine_(std::move(engine)) {
  engine_->startup_hooks().create_main_window = [this] { return create_main_window(); };
}

Program::~Program() {
  engine_->stop();
  main_window_.reset();
}

bool Program::create_main_window() {
  gui::WindowOptions options;
  options.title = std::string(kProgramName);
  options.accept_files = true;
  main_window_ = gui::MainWindow::create(options, menu_resource(kMenuZenfir),
                                         [this](gui::Window& w, uint32_t msg, uintptr_t wp, intptr_t lp) {
                                           return procedure(w, msg, wp, lp);
                                         });
  if (!main_window_) return false;
  snap_.set_main_window(&main_window_->window());
  binding_.set_main_window(main_window_.get());
  outputs_.set_main_window(main_window_.get());
  snap_.install();
  main_window_->window().show();
  return true;
}

void Program::process_command_line(const std::vector<std::string>& tokens) {
  CommandLineActions actions = engine_->command_line_actions();
  // Nobody reads a window's boxes in an unattended run: a mistyped option stops it.
  actions.problems_are_errors = unattended();
  const CommandLineResult result =
      zenfir::process_command_line(parse_command_line(tokens), actions, system_settings().startframe);
  if (!result.ok) exit_code_ = 1;
  if (!main_window_) return;
  if (result.quit) {
    // The edit goes first, so that closing does not ask about discarding it.
    if (EditSession* edit = engine_->edit()) zenfir::close_edit(*edit);
    gui::post_message(main_window_->window(), gui::kWmClose);
  } else if (gui::GuiApplication::instance()->unattended()) {
    // Nobody can close a window that no display shows.
    end_later();
  }
}

bool Program::unattended() const {
  return gui::GuiApplication::instance()->unattended() || arguments_ask_to_quit(arguments_);
}

bool Program::output_running() const {
  const EditSession* edit = engine_->edit();
  return outputs_.running() || (edit && edit->is_busy());
}

void Program::end_later() {
  if (main_window_) main_window_->window().set_timer(kEndRunTimer, kCloseRetryMs);
}

void Program::end_without_questions(gui::Window& window) {
  // A dialog or box that is open runs a loop of its own: it is closed (as with Esc) and the
  // program ends once control is back in the main loop.
  if (QWidget* modal = QApplication::activeModalWidget()) {
    modal->close();
    end_later();
    return;
  }
  // A running output stops at its next frame (its abort check sees the signal); the
  // program ends once it has closed its file.
  if (output_running()) {
    end_later();
    return;
  }
  switch (engine_->request_close(CloseQuestions::none)) {
    case CloseDecision::close:
      engine_->stop();
      window.destroy();
      break;
    case CloseDecision::retry_later:
    case CloseDecision::output_aborted:
    case CloseDecision::keep_running:
      end_later();
      break;
  }
}

void Program::close_request(gui::Window& window) {
  switch (engine_->request_close()) {
    case CloseDecision::close:
      engine_->stop();
      window.destroy();
      break;
    case CloseDecision::retry_later:
      window.set_timer(kCloseRetryTimer, kCloseRetryMs);
      break;
    case CloseDecision::output_aborted:
    case CloseDecision::keep_running:
      break;
  }
}

void Program::on_command(gui::Window& window, int id) {
  if (outputs_.handle_command(id)) return;
  // While an output runs only its abort is taken (shortcut keys still post commands).
  if (outputs_.running()) return;
  if (engine_->handle_command(id)) return;
  if (id == kCmdExit) {
    gui::post_message(window, gui::kWmClose);
  } else if (id == kCmdBatchOutput) {
    show_batch_window(*engine_, program_batch_window_hooks(window, power_after_quit_));
  } else if (id == kCmdSystemSettings) {
    show_system_settings(window);
  } else if (id >= kCmdPriorityLowest && id <= kCmdPriorityRealtime) {
    engine_->startup().apply_priority(id - kCmdPriorityNormal);
  } else if (info_title_string(id)) {
    show_info_box(id, InfoLists{});
  }
}

void Program::show_system_settings(gui::Window& window) {
  {
    SystemDialogHooks hooks;
    hooks.register_frame_server = [this](bool on) { engine_->register_frame_server(on); };
    hooks.restart_workers = [](int threads, bool separate) {
      WorkerPoolOptions options;
      options.threads = threads;
      options.bind_to_cpus = separate;
      options.guarded = system_settings().multithreadexcept != 0;
      worker_pool().stop();
      worker_pool().start(options);
    };
    hooks.browse_output_file = [](const std::string& current) -> std::optional<std::string> {
      gui::FileDialogOptions options;
      options.initial_path = current;
      options.filters = std::string("AVI File (*.avi)\0*.avi\0All Files (*.*)\0*.*\0", 44);
      options.confirm_overwrite = false;
      const auto chosen = gui::save_file_dialog(options);
      if (!chosen) return std::nullopt;
      return chosen->path;
    };
    hooks.browse_finish_sound = [](const std::string& current) -> std::optional<std::string> {
      gui::FileDialogOptions options;
      options.initial_path = current;
      options.filters = std::string("WAV File (*.wav)\0*.wav\0All Files (*.*)\0*.*\0", 44);
      const auto chosen = gui::open_file_dialog(options);
      if (!chosen) return std::nullopt;
      return chosen->path;
    };
    hooks.refresh_display = [&window] { window.invalidate(); };
    hooks.parse_fpslist = [](const std::string& text) { build_frame_rate_list(text); };
    run_system_dialog(program_settings(), system_settings(), engine_->startup().cpu(),
                      engine_->startup().processor_count(), hooks);
  }
}

intptr_t Program::procedure(gui::Window& window, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  switch (msg) {
    case gui::kWmCommand: {
      const int id = gui::loword(wparam);
      if (id == kCommandProcessCommandLine) {
        if (const auto* tokens = window.payload_as<gui::FileList>()) {
          process_command_line(*tokens);
        } else if (const auto* text = window.payload_as<std::string>()) {
          process_command_line(tokenize_command_line(*text));
        }
        return 0;
      }
      on_command(window, id);
      return 0;
    }
    case gui::kWmTimer:
      if (wparam == kCloseRetryTimer) {
        window.kill_timer(kCloseRetryTimer);
        gui::post_message(window, gui::kWmClose);
        return 0;
      }
      if (wparam == kEndRunTimer) {
        window.kill_timer(kEndRunTimer);
        end_without_questions(window);
        return 0;
      }
      break;
    case gui::kWmKeyDown:
      if (outputs_.key_down(static_cast<int>(wparam))) return 0;
      break;
    case gui::kWmDropFiles:
      if (outputs_.running()) return 0;
      if (const auto* files = window.payload_as<gui::FileList>()) binding_.drop_files(*files);
      return 0;
    case gui::kWmClose:
      close_request(window);
      return 0;
    case gui::kWmDestroy:
      gui::GuiApplication::quit(exit_code_);
      return 0;
    default:
      break;
  }
  return window.default_procedure(msg, wparam, lparam);
}

int Program::run() {
  if (!engine_->start()) return 1;
  // Also a signal that came during start-up is taken once the loop runs.
  interrupts_ = std::make_unique<InterruptWatch>([this](int) {
    if (main_window_) end_without_questions(main_window_->window());
  });
  if (interrupt_signal() != 0) end_later();
  if (!arguments_.empty()) {
    // The loop runs the command line, so that boxes and the window behave as for any command.
    gui::post_command(main_window_->window(), kCommandProcessCommandLine, gui::FileList(arguments_));
  } else if (gui::GuiApplication::instance()->unattended()) {
    end_later();
  }
  const int loop_result = gui::GuiApplication::instance()->run();
  interrupts_.reset();
  engine_->stop();
  if (const int signal_number = interrupt_signal()) return interrupt_exit_status(signal_number);
  // The batch window's "quit and hibernate / suspend" comes after the shutdown sequence.
  if (power_after_quit_) system_power_action(*power_after_quit_);
  return exit_code_ != 0 ? exit_code_ : loop_result;
}

}  // namespace zenfir
