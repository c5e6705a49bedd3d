/*
 * Runs the batch job list behind a dialog without touching a widget: a command reads the choices
 * out of DialogSlots, acts on the BatchList, and fill writes the result back into the same slots.
 * A run takes place inside command, through start, and its status and list callbacks refill the
 * slots and ask for a redraw as it goes. Until it ends, drop, take_notes and reload return early
 * and command passes on only the abort. Jobs removed here are posted through the notifier, so that
 * other instances on the folder can reread them. The functions at the end build the hooks that
 * connect this logic to dialogs, message boxes and the main window.
 */
#include "ui/batch_window.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "edit/project_file.h"
#include "engine/engine.h"
#include "platform/gui/file_dialogs.h"
#include "platform/gui/gui_application.h"
#include "platform/gui/window.h"
#include "platform/settings.h"
#include "resources/message_box.h"
#include "resources/resource_ids.h"
#include "resources/strings.h"

namespace zenfir {
namespace {

// Slots are counted from 0 within each kind of control, so a control's slot is its id less the
// first id of its kind.
constexpr int kListSlot = kCtlBatchJobs - kDialogListBase;
constexpr int kComboSlot = kCtlBatchEndAction - kDialogComboBase;
constexpr int kCheckSlot = kCtlBatchDeleteFinished - kDialogCheckBase;
constexpr int kStatusSlot = kCtlBatchStatus - kDialogTextBase;

}  // namespace

// Built on the first call and kept until the program ends, so the reference stays valid. The
// Cancel button is left out and therefore stays usable during a run; the "delete finished" box is
// left out too, because fill disables it through its slot value.
const std::vector<int>& batch_window_controls() {
  static const std::vector<int> ids{kCtlBatchUp,     kCtlBatchDown,  kCtlBatchAdd,       kCtlBatchDelete,
                                    kCtlBatchDeleteAll, kCtlBatchOutput, kCtlBatchStart,  kCtlBatchAbort,
                                    kCtlBatchEndAction, kCtlBatchJobs};
  return ids;
}

// The abort has to be answered before the running test, which refuses everything else. With a job
// selected, a run gives true for the abort and false for "up"; once idle, the two answers swap.
bool batch_control_enabled(int control_id, const BatchWindowState& state) {
  if (control_id == kCtlBatchAbort) return state.running;
  if (state.running) return false;
  switch (control_id) {
    case kCtlBatchUp:
    case kCtlBatchDown:
    case kCtlBatchDelete:
    case kCtlBatchOutput: return state.selected;
    case kCtlBatchDeleteAll: return state.listed;
    case kCtlBatchStart: return state.pending;
    default: return true;
  }
}

// The folder is handed to both members, so the notes concern the same jobs that the list reads.
BatchWindow::BatchWindow(std::filesystem::path folder, BatchHooks run_hooks, BatchWindowHooks hooks)
    : list_(folder), notifier_(folder), run_hooks_(std::move(run_hooks)), hooks_(std::move(hooks)) {}

// Sets members only; the caller has to call fill afterwards for the slots to show them.
void BatchWindow::open(std::string_view order_text, bool delete_finished) {
  list_.load(order_text);
  delete_finished_ = delete_finished;
  // The end action starts at "何もしない" every time the window is made.
  end_action_ = 0;
  status_ = string_text(kStrBatchPressStart);
}

void BatchWindow::fill(DialogSlots& slots) const {
  DialogChoice& jobs = slots.list[kListSlot];
  jobs.items.clear();
  for (int position = 0; position < list_.listed_count(); ++position) jobs.items.push_back(list_.at(position).line);
  // A row past the end becomes no selection: with 4 rows, 4 gives -1 and 3 stays 3. selected_
  // itself keeps its value, as fill is const.
  jobs.selected = selected_ < static_cast<int>(jobs.items.size()) ? selected_ : -1;
  DialogChoice& end = slots.combo[kComboSlot];
  end.items.clear();
  // The row picked here is later cast to BatchEndAction, so the order of these strings has to
  // match the enum's values.
  for (int id : batch_end_action_strings()) end.items.push_back(string_text(id));
  end.selected = end_action_;
  // A disabled box keeps its value: the run reads the setting it started with.
  slots.check[kCheckSlot] = running_ ? -1 : delete_finished_ ? 1 : 0;
  slots.set_text(kStatusSlot, status_);
}

// The selection is taken from the slots and not from selected_, which catches up only when a
// command is handled outside a run.
BatchWindowState BatchWindow::state(const DialogSlots& slots) const {
  BatchWindowState s;
  s.running = running_;
  s.selected = selected_number(slots) >= 0;
  s.listed = list_.listed_count() > 0;
  s.pending = list_.any_with_status(kBatchListed);
  return s;
}

int BatchWindow::drop(const std::vector<std::string>& paths, DialogSlots& slots) {
  if (running_) return 0;
  int added = 0;
  for (const std::string& path : paths) {
    std::error_code error;
    // The error_code overload keeps a path that cannot be resolved from throwing: that path is
    // skipped and the others are still tried.
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (!error && batch_add(list_, notifier_, run_hooks_, absolute) == 1) ++added;
  }
  fill(slots);
  return added;
}

bool BatchWindow::take_notes(DialogSlots& slots) {
  // During a run the runner takes the notes: it waits for them.
  if (running_) return false;
  const BatchNotifier::Notes notes = notifier_.take(0);
  if (!notes.any) return false;
  // Notes may come faster than they are read (only the last one stays in the file): every
  // job is read again, not only the one named.
  for (int n = 0; n < kBatchJobCount; ++n) list_.reread(n);
  list_.compact();
  fill(slots);
  return true;
}

void BatchWindow::reload(DialogSlots& slots) {
  if (running_) return;
  // The list's own order text is fed back to it, so the jobs are read again without losing the
  // order set in this window.
  list_.load(list_.order_text());
  fill(slots);
}

// Translates a row into a job number. Moving a job changes its row but not its number, so whatever
// acts on the job itself needs the number: job 7 shown in row 2 gives 7. No selection, or a row
// the list no longer has, gives -1.
int BatchWindow::selected_number(const DialogSlots& slots) const {
  const int position = slots.list[kListSlot].selected;
  if (position < 0 || position >= list_.listed_count()) return -1;
  return list_.at(position).number;
}

bool BatchWindow::command(int id, DialogSlots& slots) {
  // The run keeps the window's events going (the output's abort check dispatches them):
  // only the abort gets through then.
  if (running_) {
    if (id == kCtlBatchAbort) {
      // The flag stops the run at its next abort check, while the hook reaches the output being
      // written at this moment.
      abort_ = true;
      if (hooks_.abort_output) hooks_.abort_output();
    }
    return false;
  }
  // The user's choices are read before the switch, because the fill at the end writes these
  // members back over the slots.
  selected_ = slots.list[kListSlot].selected;
  // A combo box without a selection reports -1, which becomes entry 0.
  end_action_ = std::max(0, slots.combo[kComboSlot].selected);
  // The slot holds -1 while a run has the box disabled, which would read as unchecked here; the
  // early return above keeps the setting from being lost that way.
  delete_finished_ = slots.check[kCheckSlot] > 0;
  const int position = selected_;
  const int number = selected_number(slots);
  switch (id) {
    // Needs only the fill below, which puts the current values in the slots.
    case kDialogOpened:
      break;
    case kCtlBatchUp:
      // The selection follows the job: moving row 2 up selects row 1. Row 0 is refused here, while
      // for "down" the end of the list is left to swap's result.
      if (position > 0 && list_.swap(position, position - 1)) selected_ = position - 1;
      break;
    case kCtlBatchDown:
      if (position >= 0 && list_.swap(position, position + 1)) selected_ = position + 1;
      break;
    case kCtlBatchAdd: {
      // An absent hook counts as Cancel.
      const auto chosen = hooks_.choose_project ? hooks_.choose_project() : std::nullopt;
      if (chosen) batch_add(list_, notifier_, run_hooks_, std::filesystem::path(*chosen));
      break;
    }
    case kCtlBatchDelete:
      // The note goes out only after the removal succeeded, so an instance that rereads the job at
      // once finds it gone. selected_ keeps its row, and fill drops it if the list has become too
      // short.
      if (number >= 0 && list_.remove(number)) notifier_.post(number);
      break;
    case kCtlBatchDeleteAll:
      if (list_.listed_count() > 0 && hooks_.confirm && hooks_.confirm(string_text(kStrBatchDeleteAll))) {
        // Walks job numbers rather than rows, since rows can shift as jobs are removed.
        for (int n = 0; n < kBatchJobCount; ++n)
          if ((list_.job(n).status & kBatchListed) && list_.remove(n)) notifier_.post(n);
        selected_ = -1;
      }
      break;
    case kCtlBatchOutput:
      if (number >= 0 && hooks_.choose_output) {
        const auto chosen = hooks_.choose_output(head_output_path(list_.job(number).head));
        if (chosen) batch_change_output(list_, notifier_, number, *chosen);
      }
      break;
    case kCtlBatchStart:
      // Returns only when the whole run is over; the fill below then repeats the final state.
      start(slots);
      break;
    case kDialogCancelled:
      return false;
    default:
      return false;
  }
  fill(slots);
  return true;
}

// Runs the batch on the caller's stack. Events handled meanwhile can enter command again, where
// running_ diverts them, so the list and the settings read at the start stay as they were.
void BatchWindow::start(DialogSlots& slots) {
  if (!list_.any_with_status(kBatchListed)) return;
  // Set before the hook is called, because the host's hook enables the controls according to this
  // flag. It is cleared before the hook in the same way after the run.
  running_ = true;
  // An abort left over from an earlier run would otherwise stop this one at its first check.
  abort_ = false;
  if (hooks_.running) hooks_.running(true);
  BatchHooks hooks = run_hooks_;
  const auto aborted = run_hooks_.abort_requested;
  // The engine's own check is copied beforehand because this lambda replaces it; either source
  // ends the run.
  hooks.abort_requested = [this, aborted] { return abort_ || (aborted && aborted()); };
  // Holds the caller's slots by reference, which is valid because the hooks using it are local and
  // batch_run returns before start does.
  const auto show = [this, &slots] {
    fill(slots);
    if (hooks_.refresh) hooks_.refresh();
  };
  hooks.status = [this, show](std::string_view text) {
    status_ = std::string(text);
    show();
  };
  // Unlike the status hook, which is replaced, this one is chained: the original is told first,
  // then the window is redrawn.
  const auto changed = run_hooks_.list_changed;
  hooks.list_changed = [changed, show] {
    if (changed) changed();
    show();
  };
  show();
  const BatchRunResult result = batch_run(list_, notifier_, hooks, delete_finished_);
  running_ = false;
  if (hooks_.running) hooks_.running(false);
  // An aborted run goes back to the opening prompt and skips the end action, so an abort never
  // quits the program; last_end_ keeps its earlier value.
  if (result.aborted) {
    status_ = string_text(kStrBatchPressStart);
    fill(slots);
    return;
  }
  // Zero failures are not enough: if a job is still pending, the message is the one for an
  // incomplete run.
  const bool all_done = !result.pending_left && result.failed == 0;
  status_ = string_text(all_done ? kStrBatchAllDone : kStrBatchSomeFailed);
  fill(slots);
  // Comes after the final fill, so the result is already in the slots when the end action begins.
  last_end_ = carry_out_end_action(static_cast<BatchEndAction>(end_action_), result.failed > 0, hooks_.end);
  // Marks the dialog as finished; the host sees this once command has returned and closes the
  // window.
  if (last_end_ == BatchEndResult::quitting) slots.end_with = kDialogCancel;
}

void store_batch_window_settings(const BatchWindow& window) {
  store_batch_order(window.list());
  program_settings().set_int("system", "batchdelete", window.delete_finished() ? 1 : 0);
}

BatchHooks window_batch_hooks(Engine& engine) {
  BatchHooks hooks = engine.batch_hooks();
  hooks.tell = [](std::string_view text) { message_box_text(text, kMessageTitle, MessageStyle::ok | MessageStyle::icon_stop); };
  // The windows stay alive while the run waits for another instance: "中断" among them.
  hooks.pause = [](int milliseconds) {
    // A steady clock keeps the wait right when the system time is changed. Events are handled at
    // least once, even for 0 ms, and the 5 ms sleeps let a 12 ms wait end at about 15 ms.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    do {
      gui::GuiApplication::process_pending_events();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < until);
  };
  return hooks;
}

// The hooks keep references to both arguments, so the window and after_quit have to outlive them.
BatchWindowHooks program_batch_window_hooks(gui::Window& main_window, std::optional<PowerAction>& after_quit) {
  BatchWindowHooks hooks;
  hooks.choose_project = []() -> std::optional<std::string> {
    gui::FileDialogOptions options;
    options.title = string_text(kStrOpenProject);
    options.filters = std::string(kProjectFileFilter);
    const auto chosen = gui::open_file_dialog(options);
    if (!chosen) return std::nullopt;
    return chosen->path;
  };
  hooks.choose_output = [](const std::string& current) -> std::optional<std::string> {
    gui::FileDialogOptions options;
    // The length is given because the text contains NULs, and without it the string would end
    // after 15 characters. The count is 15 + 1 for the label, 5 + 1 for the pattern and 1 for the
    // closing NUL: 23.
    options.filters = std::string("AviFile (*.avi)\0*.avi\0", 23);
    options.initial_path = current;
    options.default_extension = "avi";
    const auto chosen = gui::save_file_dialog(options);
    if (!chosen) return std::nullopt;
    return chosen->path;
  };
  hooks.confirm = [](std::string_view text) {
    return message_box_text(text, kMessageTitle, MessageStyle::ok_cancel | MessageStyle::icon_question) == kIdOk;
  };
  // Posted and not called directly, so the output's abort is handled from the main window's queue
  // and not inside the button's command.
  hooks.abort_output = [&main_window] { gui::post_command(main_window, kCmdAbortOutput); };
  hooks.end.quit = [&main_window, &after_quit](std::optional<PowerAction> then) {
    // Stored before the close is posted, so the power action is in place when the window handles
    // it.
    after_quit = then;
    gui::post_message(main_window, gui::kWmClose);
  };
  return hooks;
}

}  // namespace zenfir
