#pragma once

// The batch window ("BATCH", "バッチ出力リスト"): the job list with its buttons, the
// "batchdelete" check box, the end action and the run. The logic works on the dialog's
// slots, so that it runs (and is tested) without the toolkit; show_batch_window puts it on
// screen.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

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
  BatchEndHooks end;
};

class BatchWindow {
 public:
  BatchWindow(std::filesystem::path folder, BatchHooks run_hooks, BatchWindowHooks hooks);

  // The list as the window opens: loaded from the job files and "batchlist".
  void open(std::string_view order_text, bool delete_finished);
  // The slots of the controls.
  void fill(DialogSlots& slots) const;
  // A command of the dialog; true when the slots changed.
  bool command(int id, DialogSlots& slots);

  BatchList& list() { return list_; }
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

// Opens the window over the main window (menu command 1025) and runs it until it is closed;
// "batchlist" and "batchdelete" are stored when it closes.
void show_batch_window(Engine& engine, BatchWindowHooks hooks);

// The program's hooks: file dialogs, message boxes, logind, and quitting by closing the
// main window, after which `after_quit` holds the power action still to run.
BatchWindowHooks program_batch_window_hooks(gui::Window& main_window, std::optional<PowerAction>& after_quit);

}  // namespace zenfir
