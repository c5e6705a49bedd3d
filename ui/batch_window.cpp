#include "ui/batch_window.h"

#include "edit/project_file.h"
#include "engine/engine.h"
#include "platform/gui/file_dialogs.h"
#include "platform/gui/window.h"
#include "platform/settings.h"
#include "resources/message_box.h"
#include "resources/resource_ids.h"
#include "resources/strings.h"

namespace zenfir {
namespace {

constexpr int kListSlot = kCtlBatchJobs - kDialogListBase;
constexpr int kComboSlot = kCtlBatchEndAction - kDialogComboBase;
constexpr int kCheckSlot = kCtlBatchDeleteFinished - kDialogCheckBase;
constexpr int kStatusSlot = kCtlBatchStatus - kDialogTextBase;

}  // namespace

BatchWindow::BatchWindow(std::filesystem::path folder, BatchHooks run_hooks, BatchWindowHooks hooks)
    : list_(folder), notifier_(folder), run_hooks_(std::move(run_hooks)), hooks_(std::move(hooks)) {}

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
  jobs.selected = selected_ < static_cast<int>(jobs.items.size()) ? selected_ : -1;
  DialogChoice& end = slots.combo[kComboSlot];
  end.items.clear();
  for (int id : batch_end_action_strings()) end.items.push_back(string_text(id));
  end.selected = end_action_;
  slots.check[kCheckSlot] = delete_finished_ ? 1 : 0;
  slots.set_text(kStatusSlot, status_);
}

int BatchWindow::selected_number(const DialogSlots& slots) const {
  const int position = slots.list[kListSlot].selected;
  if (position < 0 || position >= list_.listed_count()) return -1;
  return list_.at(position).number;
}

bool BatchWindow::command(int id, DialogSlots& slots) {
  // The run keeps the window's events going (the output's abort check dispatches them):
  // only the abort gets through then.
  if (running_) {
    if (id == kCtlBatchAbort) abort_ = true;
    return false;
  }
  selected_ = slots.list[kListSlot].selected;
  end_action_ = std::max(0, slots.combo[kComboSlot].selected);
  delete_finished_ = slots.check[kCheckSlot] > 0;
  const int position = selected_;
  const int number = selected_number(slots);
  switch (id) {
    case kDialogOpened:
      break;
    case kCtlBatchUp:
      if (position > 0 && list_.swap(position, position - 1)) selected_ = position - 1;
      break;
    case kCtlBatchDown:
      if (position >= 0 && list_.swap(position, position + 1)) selected_ = position + 1;
      break;
    case kCtlBatchAdd: {
      const auto chosen = hooks_.choose_project ? hooks_.choose_project() : std::nullopt;
      if (chosen) batch_add(list_, notifier_, run_hooks_, std::filesystem::path(*chosen));
      break;
    }
    case kCtlBatchDelete:
      if (number >= 0 && list_.remove(number)) notifier_.post(number);
      break;
    case kCtlBatchDeleteAll:
      if (list_.listed_count() > 0 && hooks_.confirm && hooks_.confirm(string_text(kStrBatchDeleteAll))) {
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

void BatchWindow::start(DialogSlots& slots) {
  if (!list_.any_with_status(kBatchListed)) return;
  running_ = true;
  abort_ = false;
  BatchHooks hooks = run_hooks_;
  const auto aborted = run_hooks_.abort_requested;
  hooks.abort_requested = [this, aborted] { return abort_ || (aborted && aborted()); };
  hooks.status = [this](std::string_view text) { status_ = std::string(text); };
  const BatchRunResult result = batch_run(list_, notifier_, hooks, delete_finished_);
  running_ = false;
  if (result.aborted) {
    status_ = string_text(kStrBatchPressStart);
    return;
  }
  const bool all_done = !result.pending_left && result.failed == 0;
  status_ = string_text(all_done ? kStrBatchAllDone : kStrBatchSomeFailed);
  fill(slots);
  last_end_ = carry_out_end_action(static_cast<BatchEndAction>(end_action_), result.failed > 0, hooks_.end);
  if (last_end_ == BatchEndResult::quitting) slots.end_with = kDialogCancel;
}

void show_batch_window(Engine& engine, BatchWindowHooks hooks) {
  BatchHooks run_hooks = engine.batch_hooks();
  run_hooks.tell = [](std::string_view text) { message_box_text(text, kMessageTitle, MessageStyle::ok | MessageStyle::icon_stop); };
  BatchWindow window(batch_jobs_folder(), std::move(run_hooks), std::move(hooks));
  window.open(batch_order_setting(), batch_delete_finished());
  DialogSlots slots;
  window.fill(slots);
  run_dialog(kDlgBatch, slots, string_text(kStrBatchTitle),
             [&window](int id, DialogSlots& s) { return window.command(id, s); });
  store_batch_order(window.list());
  program_settings().set_int("system", "batchdelete", window.delete_finished() ? 1 : 0);
}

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
  hooks.end.quit = [&main_window, &after_quit](std::optional<PowerAction> then) {
    after_quit = then;
    gui::post_message(main_window, gui::kWmClose);
  };
  return hooks;
}

}  // namespace zenfir
