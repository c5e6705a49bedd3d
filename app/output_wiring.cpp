#include "app/output_wiring.h"

#include "edit/edit_session.h"
#include "output/save_output.h"

namespace zenfir {

std::function<bool(OutputKind kind, const std::string& path)> command_line_output_action(
    std::function<EditSession*()> edit) {
  install_save_pipeline();
  return [edit = std::move(edit)](OutputKind kind, const std::string& path) {
    EditSession* session = edit ? edit() : nullptr;
    if (!session || !session->is_open() || !session->set_output_path(path)) return false;
    // The output settings are the edit's: read from zenfir.sav at start-up, or brought in by a
    // project or a profile since.
    uint32_t mode = 0;
    if (kind == OutputKind::wav) mode |= SAVE_WAV;
    if (kind == OutputKind::plugin) mode |= SAVE_PLUGIN;
    SaveServices services = program_save_services();
    services.skip_dialog = true;
    services.console_progress = true;
    return save_output(*session, mode, services) == 1;
  };
}

}  // namespace zenfir
