#pragma once

// Project files in the running program: the File-menu commands that open and save
// projects, the edit-resume file at start-up and shutdown, and the hooks that tie the
// project code to the file dialogs, the profiles and the filters.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/startup.h"
#include "edit/project_file.h"

namespace zenfir {

class EditSession;

class ProjectWiring {
 public:
  // edit: the program's edit session (null before start-up has made it).
  explicit ProjectWiring(std::function<EditSession*()> edit);

  // The context of a load or save in this program; quiet: no boxes (edit resume).
  ProjectContext context(bool quiet = false) const;

  // Start-up and shutdown steps of the edit-resume file.
  void install(StartupHooks& hooks);

  // 5118 open (after the discard question), 1023 save with the dialog, 1024 save to the
  // project path. False for other commands.
  bool handle_command(int command_id);

  // Loads a project named on the command line, dropped or chosen elsewhere.
  int open(std::string_view path, uint32_t flags = 0);

  // Told after every successful load, once the filters have heard of it (display, menus).
  std::function<void(EditSession&)> on_loaded;
  // The recent-file history, when the program keeps one.
  std::function<void(const std::string& path)> add_to_history;

 private:
  std::function<EditSession*()> edit_;
};

}  // namespace zenfir
