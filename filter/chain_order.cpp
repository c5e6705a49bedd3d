/*
 * Puts the chainable video or audio filters into a list the user can rearrange, then writes the
 * result back as chain positions. order_entries collects record pointers, and the move, drag and
 * reset functions permute that vector in place while the records keep their old chain_position.
 * run_chain_order_dialog ties them together: its hook turns a dialog command into one edit of the
 * local vector and redraws the list. The records change in apply_order, which runs after OK, so
 * cancelling leaves the chain as it was.
 */
#include "filter/chain_order.h"

#include <algorithm>

#include "filter/chain.h"
#include "resources/dialog.h"
#include "resources/resource_ids.h"
#include "resources/strings.h"

namespace zenfir {

std::vector<FilterRecord*> order_entries(ChainKind kind, FilterTable& table) {
  std::vector<FilterRecord*> out;
  for (FilterRecord* f : table.filters()) {
    if (!FilterTable::is_chainable(*f) || table.is_invalid(*f)) continue;
    const bool audio = (f->table.flags & FF_AUDIO) != 0;
    if (audio == (kind == ChainKind::audio)) out.push_back(f);
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const FilterRecord* a, const FilterRecord* b) { return a->chain_position < b->chain_position; });
  return out;
}

void order_move_up(std::vector<FilterRecord*>& entries, int& selected) {
  if (selected <= 0 || selected >= static_cast<int>(entries.size())) return;
  std::swap(entries[static_cast<std::size_t>(selected)], entries[static_cast<std::size_t>(selected - 1)]);
  --selected;
}

void order_move_down(std::vector<FilterRecord*>& entries, int& selected) {
  if (selected < 0 || selected + 1 >= static_cast<int>(entries.size())) return;
  std::swap(entries[static_cast<std::size_t>(selected)], entries[static_cast<std::size_t>(selected + 1)]);
  ++selected;
}

void order_drag(std::vector<FilterRecord*>& entries, int from, int to) {
  const int n = static_cast<int>(entries.size());
  if (from < 0 || from >= n || to < 0 || to >= n || from == to) return;
  auto first = entries.begin();
  // Rotating shifts the entries between the two rows by one place and keeps their relative order,
  // which a swap would not. With A B C D, dragging 0 to 2 gives B C A D, and dragging 3 to 1 gives
  // A D B C.
  if (from < to)
    std::rotate(first + from, first + from + 1, first + to + 1);
  else
    std::rotate(first + to, first + from, first + from + 1);
}

void order_reset(std::vector<FilterRecord*>& entries, FilterTable& table) {
  // FF_CHAIN_FIRST is tested first, so it wins if a filter carries both flags.
  auto group = [](const FilterRecord* f) {
    if (f->table.flags & FF_CHAIN_FIRST) return 0;
    if (f->table.flags & FF_CHAIN_LAST) return 2;
    return 1;
  };
  std::stable_sort(entries.begin(), entries.end(), [&](const FilterRecord* a, const FilterRecord* b) {
    if (group(a) != group(b)) return group(a) < group(b);
    return table.index_of(&a->table) < table.index_of(&b->table);
  });
}

void apply_order(const std::vector<FilterRecord*>& entries, FilterChain& chain) {
  // Rows beyond the last chain position share that position, which keeps every stored value below
  // kChainPositionCount. All positions are written before the chain rebuilds its order from them.
  for (std::size_t i = 0; i < entries.size(); ++i)
    entries[i]->chain_position = std::min(static_cast<int>(i), kChainPositionCount - 1);
  chain.rebuild_order();
}

namespace {
constexpr int kOrderList = kCtlPrioritylistList - kDialogListBase;

void show(const std::vector<FilterRecord*>& entries, DialogSlots& slots, int selected) {
  slots.list[kOrderList].items.clear();
  for (const FilterRecord* f : entries) slots.list[kOrderList].items.emplace_back(FilterTable::name(*f));
  slots.list[kOrderList].selected = selected;
}
}  // namespace

bool run_chain_order_dialog(ChainKind kind, FilterChain& chain) {
  auto entries = order_entries(kind, chain.table());
  DialogSlots slots;
  show(entries, slots, -1);
  auto hook = [&](int command, DialogSlots& s) {
    int selected = s.list[kOrderList].selected;
    switch (command) {
      case kCtlPrioritylistUp: order_move_up(entries, selected); break;
      case kCtlPrioritylistDown: order_move_down(entries, selected); break;
      // The selection keeps its row number here, so after the sort it may mark a different filter.
      case kCtlPrioritylistReset: order_reset(entries, chain.table()); break;
      case kOrderCmdDrag:
        order_drag(entries, s.edit[0], s.edit[1]);
        selected = s.edit[1];
        break;
      default: return false;
    }
    show(entries, s, selected);
    return true;
  };
  if (run_dialog(kDlgPrioritylist, slots, string_text(kStrFilterOrderTitle), hook) != kDialogOk) return false;
  apply_order(entries, chain);
  return true;
}

}  // namespace zenfir
