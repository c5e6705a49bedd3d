#pragma once

// The "INPUTLIST" dialog that orders the readers chosen by file name: the list shows the
// readers by search order; up, down, dragging and "初期化" reorder it; "設定" opens the
// selected reader's settings; OK makes every listed reader's priority its list position.

#include <string>
#include <vector>

#include "sdk/zenfir_types.h"

namespace zenfir {

class ReaderTable;

// The order being edited, apart from the dialog so that it can be checked on its own.
class InputPriorityOrder {
 public:
  struct Reader {
    int index;      // in the reader table
    std::string name;
    int priority;
    bool has_config;
  };
  // readers: the listed ones (no by-name-only reader), in table order.
  explicit InputPriorityOrder(std::vector<Reader> readers);

  // Reader table indices in list position order.
  std::vector<int> order() const;
  std::vector<std::string> names() const;
  int size() const { return static_cast<int>(order_.size()); }
  const Reader& at(int position) const { return readers_[order_.at(position)]; }

  // Each returns the new position of the moved entry (position unchanged when it cannot move).
  int move_up(int position);
  int move_down(int position);
  int move(int from, int to);
  void reset();
  // Adopts a list the user reordered by dragging: the names in their new order. False (and
  // nothing changed) when it is not a reordering of the present list.
  bool adopt(const std::vector<std::string>& names);

 private:
  std::vector<Reader> readers_;
  std::vector<int> order_;  // positions -> index into readers_
};

// Builds the order from the table's readers.
InputPriorityOrder input_priority_order(const ReaderTable& table);

// Runs the dialog on the table; on OK every listed reader's priority becomes its position.
// Returns the dialog's result (1 OK, 2 Cancel).
int run_input_priority_dialog(ReaderTable& table, ZF_HWND owner);
int run_input_priority_dialog(ZF_HWND owner);  // on the program's table

}  // namespace zenfir
