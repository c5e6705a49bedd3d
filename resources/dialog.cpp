#include "resources/dialog.h"

#include <memory>
#include <mutex>

#include "resources/program_resources.h"

namespace zenfir {
namespace {

std::mutex& runner_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<const DialogRunner>& runner_slot() {
  static std::shared_ptr<const DialogRunner> slot;
  return slot;
}

// Keeps what the UI handed back within the limits callers rely on.
void normalise(DialogSlots& slots) {
  for (std::string& text : slots.text) {
    if (text.size() >= kDialogTextCapacity) text = fit_dialog_text(text);
  }
  for (auto* choices : {&slots.combo, &slots.list}) {
    for (DialogChoice& choice : *choices) {
      const int count = static_cast<int>(choice.items.size());
      if (choice.selected < -1 || choice.selected >= count) choice.selected = -1;
    }
  }
  slots.end_with = 0;
}

}  // namespace

std::optional<SlotAddress> dialog_slot_of(int control_id) {
  struct Range {
    int base;
    SlotKind kind;
  };
  static constexpr Range kRanges[] = {
      {kDialogEditBase, SlotKind::edit},   {kDialogTextBase, SlotKind::text},
      {kDialogCheckBase, SlotKind::check}, {kDialogComboBase, SlotKind::combo},
      {kDialogListBase, SlotKind::list},
  };
  for (const Range& range : kRanges) {
    if (control_id >= range.base && control_id < range.base + kDialogSlotCount) {
      return SlotAddress{range.kind, control_id - range.base};
    }
  }
  return std::nullopt;
}

std::string fit_dialog_text(std::string_view value, std::size_t capacity) {
  if (capacity == 0) return {};
  if (value.size() < capacity) return std::string(value);
  std::size_t end = capacity - 1;
  // Step back over continuation bytes so that no character is cut in half.
  while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80) --end;
  return std::string(value.substr(0, end));
}

void DialogSlots::set_text(int index, std::string_view value) {
  if (index < 0 || index >= kDialogSlotCount) return;
  text[static_cast<std::size_t>(index)] = fit_dialog_text(value);
}

void set_dialog_runner(DialogRunner runner) {
  auto next = runner ? std::make_shared<const DialogRunner>(std::move(runner)) : nullptr;
  std::lock_guard lock(runner_mutex());
  runner_slot() = std::move(next);
}

int run_dialog(std::string_view name, DialogSlots& slots, std::string_view title,
               DialogCommandHook hook) {
  std::shared_ptr<const DialogRunner> runner;
  {
    std::lock_guard lock(runner_mutex());
    runner = runner_slot();
  }
  if (!runner) return kDialogCancel;
  const DialogTemplate* tmpl = dialog_template(name);
  if (!tmpl) return kDialogCancel;
  // The UI works on a copy, so that Cancel leaves the caller's values as they were
  // whatever the controls or the hook did in between.
  DialogSlots working = slots;
  working.end_with = 0;
  const int result = (*runner)(*tmpl, working, title, hook);
  if (result != kDialogOk) return kDialogCancel;
  normalise(working);
  slots = std::move(working);
  return kDialogOk;
}

}  // namespace zenfir
