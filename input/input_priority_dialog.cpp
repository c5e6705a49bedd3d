/*
 * Holds an editable permutation of the readers and connects it to a list dialog. The table's
 * readers are copied into a snapshot that stays fixed, and each edit rearranges only a vector of
 * indices into that snapshot. The dialog works on names, so before each command, and once more
 * after OK, the shown names are matched back to the indices. Priorities are written to the table
 * only after OK, so any other result leaves them as they were.
 */
#include "input/input_priority_dialog.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "input/reader_table.h"
#include "resources/dialog.h"
#include "resources/resource_ids.h"

namespace zenfir {

// Readers of equal priority keep their table order, since each pass scans the table from the
// front: priorities 1, 0, 1 give the order 1, 0, 2. The stored numbers are positions in readers_,
// not reader table indices.
InputPriorityOrder::InputPriorityOrder(std::vector<Reader> readers) : readers_(std::move(readers)) {
  for (int priority = 0; priority <= kMaxSearchedPriority; ++priority)
    for (int i = 0; i < static_cast<int>(readers_.size()); ++i)
      if (readers_[i].priority == priority) order_.push_back(i);
  // A priority outside the searched range (a hand-edited settings file) would leave the
  // reader out of the list and out of reach of the dialog that can repair it: such readers
  // follow the others, in table order.
  for (int i = 0; i < static_cast<int>(readers_.size()); ++i)
    if (readers_[i].priority < 0 || readers_[i].priority > kMaxSearchedPriority) order_.push_back(i);
}

std::vector<int> InputPriorityOrder::order() const {
  std::vector<int> indices;
  for (int i : order_) indices.push_back(readers_[i].index);
  return indices;
}

std::vector<std::string> InputPriorityOrder::names() const {
  std::vector<std::string> list;
  for (int i : order_) list.push_back(readers_[i].name);
  return list;
}

// `to` is the final position, because the entry is erased before it is inserted: moving 0 to 2 in
// A B C D leaves B C D, then B C A D. An out-of-range argument, such as -1 for no selection,
// changes nothing.
int InputPriorityOrder::move(int from, int to) {
  if (from < 0 || from >= size() || to < 0 || to >= size()) return from;
  const int moved = order_[from];
  order_.erase(order_.begin() + from);
  order_.insert(order_.begin() + to, moved);
  return to;
}

int InputPriorityOrder::move_up(int position) { return position > 0 ? move(position, position - 1) : position; }

int InputPriorityOrder::move_down(int position) {
  return position >= 0 && position + 1 < size() ? move(position, position + 1) : position;
}

// Back to table order; the priorities the readers came with are not consulted.
void InputPriorityOrder::reset() {
  order_.resize(readers_.size());
  std::iota(order_.begin(), order_.end(), 0);
}

bool InputPriorityOrder::adopt(const std::vector<std::string>& names) {
  if (names.size() != order_.size()) return false;
  // Equal names are matched in their present order, so that dragging one of two readers of
  // the same name moves the one that was dragged.
  std::vector<bool> used(order_.size(), false);
  std::vector<int> adopted;
  for (const std::string& name : names) {
    bool found = false;
    for (std::size_t position = 0; position < order_.size(); ++position) {
      if (used[position] || readers_[order_[position]].name != name) continue;
      used[position] = true;
      adopted.push_back(order_[position]);
      found = true;
      break;
    }
    if (!found) return false;
  }
  // Equal sizes and one use per position make this a full permutation; order_ is untouched until
  // here, so a failed match changes nothing.
  order_ = std::move(adopted);
  return true;
}

InputPriorityOrder input_priority_order(const ReaderTable& table) {
  std::vector<InputPriorityOrder::Reader> readers;
  for (int index = 0; index < table.reader_count(); ++index) {
    const InputReaderEntry& entry = table.reader(index);
    if (entry.by_name_only()) continue;
    // The table index is stored because skipped readers make list positions and table indices
    // differ.
    readers.push_back({index, entry.name, entry.priority, entry.has_config()});
  }
  return InputPriorityOrder(std::move(readers));
}

int run_input_priority_dialog(ReaderTable& table, ZF_HWND owner) {
  InputPriorityOrder order = input_priority_order(table);
  DialogSlots slots;
  DialogChoice& list = slots.list[kCtlInputlistList - kDialogListBase];
  list.items = order.names();
  list.selected = order.size() > 0 ? 0 : -1;

  const auto hook = [&](int command, DialogSlots& current) {
    DialogChoice& shown = current.list[kCtlInputlistList - kDialogListBase];
    // The list may have been reordered by dragging since the last command.
    order.adopt(shown.items);
    int selected = shown.selected;
    switch (command) {
      case kCtlInputlistUp:
        selected = order.move_up(selected);
        break;
      case kCtlInputlistDown:
        selected = order.move_down(selected);
        break;
      case kCtlInputlistReset:
        order.reset();
        break;
      case kCtlInputlistSettings:
        if (selected >= 0 && selected < order.size() && order.at(selected).has_config)
          table.config(owner, order.at(selected).index);
        return false;
      default:
        return false;
    }
    // The names are written back after each reordering; after a reset the selection stays on the
    // same row, whichever reader is now there.
    shown.items = order.names();
    shown.selected = selected;
    return true;
  };

  const int result = run_dialog(kDlgInputlist, slots, {}, hook);
  if (result != kDialogOk) return result;
  // Picks up a drag made after the last command, which the hook has not seen.
  order.adopt(list.items);
  const std::vector<int> indices = order.order();
  for (int position = 0; position < static_cast<int>(indices.size()); ++position)
    table.set_priority(indices[static_cast<std::size_t>(position)], position);
  return result;
}

int run_input_priority_dialog(ZF_HWND owner) { return run_input_priority_dialog(input_reader_table(), owner); }

}  // namespace zenfir
