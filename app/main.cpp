// The zenfir executable.

#include <cstdio>
#include <string>
#include <vector>

#include "app/program.h"
#include "core/command_line.h"
#include "platform/gui/gui_application.h"
#include "platform/gui/message_boxes.h"
#include "platform/guard.h"
#include "resources/message_box.h"

int main(int argc, char** argv) {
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

  zenfir::gui::GuiApplication application(argc, argv);
  const bool unattended = application.unattended() || zenfir::arguments_ask_to_quit(arguments);
  zenfir::set_message_box_unattended(unattended);
  zenfir::guard_set_main_thread();
  // Unattended, the guard's own rule applies: the report goes to stderr and the call is abandoned.
  if (!unattended) zenfir::set_fault_report_hook(zenfir::gui::show_fault_report);

  zenfir::Program program(std::move(arguments));
  return program.run();
}
