#pragma once

// The filter order dialog ("PRIORITYLIST", "フィルタの順序"): the chainable filters of one kind
// listed by chain position, moved up, down, dragged or reset, and applied on OK.

#include <vector>

#include "filter/filter_table.h"

namespace zenfir {

class FilterChain;

enum class ChainKind { video, audio };

// Told by the list besides the dialog's buttons: drag and drop, edit slot 0 = from,
// edit slot 1 = to.
inline constexpr int kOrderCmdDrag = 1103;

// Chainable filters of the kind ordered by chain position (ties in master-list order).
std::vector<FilterRecord*> order_entries(ChainKind kind, FilterTable& table = filter_table());

// The dialog commands; `selected` follows the moved entry. Out-of-range selections do nothing.
void order_move_up(std::vector<FilterRecord*>& entries, int& selected);
void order_move_down(std::vector<FilterRecord*>& entries, int& selected);
void order_drag(std::vector<FilterRecord*>& entries, int from, int to);
// FF_CHAIN_FIRST filters, then those with neither flag, then FF_CHAIN_LAST, each in master order.
void order_reset(std::vector<FilterRecord*>& entries, FilterTable& table = filter_table());

// OK: every listed filter takes its list position, then the chain order is rebuilt.
void apply_order(const std::vector<FilterRecord*>& entries, FilterChain& chain);

// Shows the dialog and applies it on OK; true when applied.
bool run_chain_order_dialog(ChainKind kind, FilterChain& chain);

}  // namespace zenfir
