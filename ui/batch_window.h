#pragma once

// The batch window ("BATCH", "バッチ出力リスト"): the job list with its buttons, the
// "batchdelete" check box, the end action and the run. The logic works on the dialog's
// slots, so that it runs (and is tested) without the toolkit; BatchWindowHost
// (batch_window_host.h) puts it on screen, modeless.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "output/batch_end.h"
#include "output/batch_jobs.h"
#include "output/batch_notify.h"
#include "output/batch_run.h"
#include "resources/dialog.h"

namespace zenfir {

class Engine;

namespace gui {
class Window;
}

struct BatchWindowHooks {
  // The project to add ("追加"); nullopt for Cancel.
  std::function<std::optional<std::string>()> choose_project;
  // A job's new output file ("出力先変更"), starting at the current one.
  std::function<std::optional<std::string>(const std::string& current)> choose_output;
  // OK/Cancel question (message 1037); true for OK.
  std::function<bool(std::string_view text)> confirm;
  // "中断": the output being written is asked to stop (its abort check confirms with 1018).
  std::function<void()> abort_output;
  // The window shows the slots again (the run changed the list or the status).
  std::function<void()> refresh;
  // A run starts (true) or ends (false): the program keeps its other commands locked.
  std::function<void(bool running)> running;
  BatchEndHooks end;
};

// Whether a control can be used in this state of the window: while the list runs only
// "中断" (and "閉じる", which hides the window then); otherwise what needs a selection, a
// listed or a pending job has one.
struct BatchWindowState {
  bool running = false;
  bool selected = false;  // a listed job is selected
  bool listed = false;    // any job is listed
  bool pending = false;   // a job waits to be written
};
bool batch_control_enabled(int control_id, const BatchWindowState& state);
// The controls batch_control_enabled decides on.
const std::vector<int>& batch_window_controls();

class BatchWindow {
 public:
  BatchWindow(std::filesystem::path folder, BatchHooks run_hooks, BatchWindowHooks hooks);

  // The list as the window opens: loaded from the job files and "batchlist".
  void open(std::string_view order_text, bool delete_finished);
  // The slots of the controls.
  void fill(DialogSlots& slots) const;
  // A command of the dialog; true when the slots changed.
  bool command(int id, DialogSlots& slots);
  // Files dropped on the window: each a job where it can be one (a readable project); the
  // number of jobs added. Nothing while the list runs.
  int drop(const std::vector<std::string>& paths, DialogSlots& slots);
  // What other instances noted about the shared folder: their jobs read again and the list
  // shown afresh. True when anything changed. The run takes the notes itself.
  bool take_notes(DialogSlots& slots);
  // The whole list read again (this instance added a job from the save dialog).
  void reload(DialogSlots& slots);
  // The descriptor that becomes readable when another instance noted something; -1: none.
  int notes_descriptor() const { return notifier_.descriptor(); }
  BatchWindowState state(const DialogSlots& slots) const;

  BatchList& list() { return list_; }
  const BatchList& list() const { return list_; }
  bool running() const { return running_; }
  bool delete_finished() const { return delete_finished_; }
  const std::string& status() const { return status_; }
  std::optional<BatchEndResult> last_end() const { return last_end_; }

 private:
  int selected_number(const DialogSlots& slots) const;
  void start(DialogSlots& slots);

  BatchList list_;
  BatchNotifier notifier_;
  BatchHooks run_hooks_;
  BatchWindowHooks hooks_;
  bool delete_finished_ = true;
  int end_action_ = 0;
  int selected_ = -1;
  bool running_ = false;
  bool abort_ = false;
  std::string status_;
  std::optional<BatchEndResult> last_end_;
};

// "batchlist" and "batchdelete" as the window leaves them.
void store_batch_window_settings(const BatchWindow& window);
// The engine's batch hooks as the window runs them: message boxes for what is told, and
// the waits for other instances spent handling the windows' events.
BatchHooks window_batch_hooks(Engine& engine);

// The program's hooks: file dialogs, message boxes, logind, and quitting by closing the
// main window, after which `after_quit` holds the power action still to run.
BatchWindowHooks program_batch_window_hooks(gui::Window& main_window, std::optional<PowerAction>& after_quit);

}  // namespace zenfir
