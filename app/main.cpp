// The zenfir executable.

#include <QtGlobal>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "app/program.h"
#include "core/command_line.h"
#include "engine/batch_command_line.h"
#include "platform/gui/gui_application.h"
#include "platform/gui/message_boxes.h"
#include "platform/guard.h"
#include "platform/interrupt.h"
#include "resources/message_box.h"

namespace {

// Whoever debugs the program wants every library's own messages.
bool debugging() {
  const char* value = std::getenv("ZENFIR_DEBUG");
  return value && *value;
}

// Unattended runs are read by scripts: their stderr carries our messages only, not the
// toolkit's remarks about a platform without windows ("This plugin does not support
// raise()", "QStandardPaths: XDG_RUNTIME_DIR not set", ...).
std::atomic<bool> g_toolkit_quiet{false};
QtMessageHandler g_toolkit_handler = nullptr;

void toolkit_message(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  const bool remark = type == QtDebugMsg || type == QtInfoMsg || type == QtWarningMsg;
  if (remark && g_toolkit_quiet.load(std::memory_order_relaxed)) return;
  if (g_toolkit_handler) g_toolkit_handler(type, context, text);
}

void set_library_messages(bool unattended) {
  const bool quiet = unattended && !debugging();
  g_toolkit_quiet.store(quiet, std::memory_order_relaxed);
  av_log_set_level(quiet ? AV_LOG_QUIET : AV_LOG_ERROR);
}

}  // namespace

int main(int argc, char** argv) {
  // Past a file-size limit a write fails (and is reported) instead of ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  // Ctrl+C, kill and a closed terminal end the program in order (see Program::run).
  zenfir::install_interrupt_handlers();

  // Taken before the toolkit sees argv: it removes the options it knows.
  std::vector<std::string> arguments(argv + 1, argv + argc);
  for (const std::string& argument : arguments) {
    if (argument == "--help") {
      std::fputs(zenfir::command_line_help_text().c_str(), stdout);
      return 0;
    }
    if (argument == "--version") {
      std::printf("%s\n", zenfir::version_line().c_str());
      return 0;
    }
  }

  // Batch jobs from the command line need no window and no toolkit.
  if (const auto batch = zenfir::parse_batch_command(arguments)) {
    return zenfir::run_batch_command(*batch, stdout, stderr);
  }

  // The toolkit talks while it starts: whether the run is unattended is guessed before, and
  // settled once the application knows which platform it got.
  const bool asked_to_quit = zenfir::arguments_ask_to_quit(arguments);
  set_library_messages(asked_to_quit || zenfir::gui::needs_offscreen_platform());
  g_toolkit_handler = qInstallMessageHandler(toolkit_message);

  zenfir::gui::GuiApplication application(argc, argv);
  const bool unattended = application.unattended() || asked_to_quit;
  set_library_messages(unattended);
  zenfir::set_message_box_unattended(unattended);
  zenfir::guard_set_main_thread();
  // Unattended, the guard's own rule applies: the report goes to stderr and the call is abandoned.
  if (!unattended) zenfir::set_fault_report_hook(zenfir::gui::show_fault_report);
  // The toolkit and the libraries it loaded are in place; start-up puts ours in front
  // again once the plug-ins are loaded.
  zenfir::guard_install_handlers();

  zenfir::EngineOptions options;
  options.startup.max_size = zenfir::parse_command_line(arguments).max_size;
  auto engine = zenfir::Engine::create(std::move(options));
  if (!engine) {
    std::fprintf(stderr, "zenfir: this process runs the program already\n");
    return 1;
  }
  zenfir::Program program(std::move(engine), std::move(arguments));
  return program.run();
}
