#pragma once

// Moving the current frame and setting the selection: every move command ends in
// set_current_frame(), which applies the Shift rule.

#include <array>
#include <functional>
#include <optional>

#include "edit/edit_session.h"

namespace zenfir {

struct MoveContext {
  bool shift_held = false;   // Shift selects ("shiftselect")
  bool shift_select = true;  // the setting "shiftselect"
  bool ctrl_held = false;    // arrows step to the next edit point
  std::array<int, 4> steps{5, 30, 899, 8991};  // "moveA" .. "moveD"
  // Whether output writes edit frame `frame` (frame-rate reduction); empty: every frame.
  std::function<bool(EditSession&, int frame)> frame_is_written;
};

// Clamps n into the edit and makes it current. Refused (false) without an open edit.
bool set_current_frame(EditSession& edit, int n, const MoveContext& context);

// Frame f is an edit point: an end of the edit, a selection end, a mark, a setting change,
// or the first source keyframe after a frame that is not one.
bool is_edit_point(EditSession& edit, int frame);

// The frame a move command goes to; nullopt for a command that is not a move or when the
// command stays where it is. Selection commands (5110, 5111, 5103, 5104, 5112) change
// the selection here and return the frame to go to.
std::optional<int> move_target(EditSession& edit, int command_id, const MoveContext& context);

// Runs a move or selection command: true when `command_id` is one (whether or not the
// frame changed).
bool run_move_command(EditSession& edit, int command_id, const MoveContext& context);
bool is_move_command(int command_id);

// The "SELECT" dialog's values as shown: each end clamped to the edit, the end raised
// to the start when below.
void set_selection_as_shown(EditSession& edit, int start_shown, int end_shown, int base);

}  // namespace zenfir
