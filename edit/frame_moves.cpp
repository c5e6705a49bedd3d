/*
 * Turns move and selection commands into a new current frame and selection. run_move_command
 * filters the id, asks move_target for a frame and passes it to set_current_frame, which clamps it
 * and extends the selection while Shift is held. Targets may therefore lie outside the edit until
 * that last step. The selection commands change the session inside move_target itself, and the
 * Shift anchor kept in the session image links one Shift move to the next.
 */
#include "edit/frame_moves.h"

#include <algorithm>

#include "edit/frame_ref.h"
#include "edit/session_ops.h"
#include "resources/resource_ids.h"

namespace zenfir {
namespace {

int last_frame(const EditSession& edit) { return edit.frame_count() - 1; }

// The nearest frame from `from` in `direction` (exclusive) for which `test` holds, within
// the edit; nullopt when there is none.
template <class Test>
std::optional<int> find_from(EditSession& edit, int from, int direction, Test test) {
  for (int f = from + direction; f >= 0 && f <= last_frame(edit); f += direction)
    if (test(f)) return f;
  return std::nullopt;
}

// Reads the entry before `frame`, so callers pass 1 or more. With references 10, 11, 40 the third
// frame does not continue the second.
bool continues_previous(const EditSession& edit, int frame) {
  const FrameColumns& c = edit.columns();
  return c.video_ref[frame] == c.video_ref[frame - 1] + 1;
}

std::optional<int> step_to_edit_point(EditSession& edit, int from, int direction) {
  const auto found = find_from(edit, from, direction, [&](int f) { return is_edit_point(edit, f); });
  return found ? found : std::optional<int>(direction > 0 ? last_frame(edit) : 0);
}

// Without a predicate the result is not clamped and may be -1 or one past the end. With one,
// nullopt means no written frame lies that way, and the current frame stays.
std::optional<int> step_to_written(EditSession& edit, int from, int direction, const MoveContext& context) {
  if (!context.frame_is_written) return from + direction;
  return find_from(edit, from, direction, [&](int f) { return context.frame_is_written(edit, f); });
}

}  // namespace

bool set_current_frame(EditSession& edit, int n, const MoveContext& context) {
  if (!edit.is_open()) return false;
  EditSessionImage& image = edit.image();
  n = clamp_frame(edit, n);
  const int old = image.current_frame;
  image.current_frame = n;
  if (!edit.is_busy() && context.shift_held && context.shift_select) {
    // The anchor is stored plus one so that 0 can mean none. A Shift move from 10 to 15 stores 11
    // and selects 10..15; a further one to 7 keeps the anchor and selects 7..10.
    if (image.shift_anchor == 0) image.shift_anchor = old + 1;
    const int anchor = image.shift_anchor - 1;
    image.select_start = std::min(anchor, n);
    image.select_end = std::max(anchor, n);
  } else {
    // A move without Shift, or while the edit is busy, ends the run, so the next Shift move
    // anchors at the frame it starts from.
    image.shift_anchor = 0;
  }
  return true;
}

bool is_edit_point(EditSession& edit, int frame) {
  const EditSessionImage& image = edit.image();
  // Both ends count as edit points, which also ensures that the keyframe test below has a previous
  // frame to look at.
  if (frame < 1 || frame >= edit.frame_count() - 1) return true;
  if (frame == image.select_start || frame == image.select_end) return true;
  if (is_marked(edit, frame) || is_setting_change(edit, frame)) return true;
  // Only the start of a run of keyframes counts: if 30, 31 and 32 are all keyframes, just 30 is a
  // stop.
  return is_source_keyframe(edit, frame) && !is_source_keyframe(edit, frame - 1);
}

// Must list the same ids as the switch in move_target; an id missing here is turned away by
// run_move_command before it gets there.
bool is_move_command(int id) {
  switch (id) {
    case kCmdNextFrame: case kCmdPreviousFrame: case kCmdNextWrittenFrame: case kCmdPreviousWrittenFrame:
    case kCmdFirstFrame: case kCmdLastFrame: case kCmdSetSelectionStart: case kCmdSetSelectionEnd:
    case kCmdGoToSelectionStart: case kCmdGoToSelectionEnd: case kCmdNextKeyframe: case kCmdPreviousKeyframe:
    case kCmdNextMark: case kCmdPreviousMark: case kCmdNextSettingChange: case kCmdPreviousSettingChange:
    case kCmdNextDiscontinuity: case kCmdPreviousDiscontinuity: case kCmdForwardA: case kCmdBackA:
    case kCmdForwardB: case kCmdBackB: case kCmdForwardC: case kCmdBackC: case kCmdForwardD: case kCmdBackD:
    case kCmdSelectAll:
      return true;
    default:
      return false;
  }
}

std::optional<int> move_target(EditSession& edit, int id, const MoveContext& context) {
  if (!edit.is_open() || edit.frame_count() < 1) return std::nullopt;
  EditSessionImage& image = edit.image();
  const int current = image.current_frame;
  // The sum may leave the edit: with the default steps, kCmdBackC from frame 100 gives -799, which
  // set_current_frame clamps to the first frame.
  auto step = [&](int index, int sign) { return current + sign * context.steps[static_cast<std::size_t>(index)]; };
  switch (id) {
    case kCmdNextFrame:
      return context.ctrl_held ? step_to_edit_point(edit, current, 1) : std::optional<int>(current + 1);
    case kCmdPreviousFrame:
      return context.ctrl_held ? step_to_edit_point(edit, current, -1) : std::optional<int>(current - 1);
    case kCmdNextWrittenFrame: return step_to_written(edit, current, 1, context);
    case kCmdPreviousWrittenFrame: return step_to_written(edit, current, -1, context);
    case kCmdFirstFrame: return 0;
    case kCmdLastFrame: return last_frame(edit);
    case kCmdSetSelectionStart:
      image.select_start = current;
      // Moving one end past the other pulls the other along, leaving one frame: start 40 on a
      // selection 10..20 gives 40..40.
      if (image.select_end < image.select_start) image.select_end = image.select_start;
      return current;
    case kCmdSetSelectionEnd:
      image.select_end = current;
      if (image.select_end < image.select_start) image.select_start = image.select_end;
      return current;
    case kCmdGoToSelectionStart:
      // A reversed selection is repaired in favour of the end being visited, so the frame returned
      // is the one stored for it.
      if (image.select_end < image.select_start) image.select_end = image.select_start;
      return image.select_start;
    case kCmdGoToSelectionEnd:
      if (image.select_start > image.select_end) image.select_start = image.select_end;
      return image.select_end;
    case kCmdNextKeyframe:
      return find_from(edit, current, 1, [&](int f) { return is_source_keyframe(edit, f); });
    case kCmdPreviousKeyframe:
      return find_from(edit, current, -1, [&](int f) { return is_source_keyframe(edit, f); });
    case kCmdNextMark: return find_from(edit, current, 1, [&](int f) { return is_marked(edit, f); });
    case kCmdPreviousMark: return find_from(edit, current, -1, [&](int f) { return is_marked(edit, f); });
    case kCmdNextSettingChange:
      return find_from(edit, current, 1, [&](int f) { return is_setting_change(edit, f); });
    case kCmdPreviousSettingChange:
      return find_from(edit, current, -1, [&](int f) { return is_setting_change(edit, f); });
    case kCmdNextDiscontinuity: {
      // Stops at the first frame whose reference is not its predecessor's plus one, or at the last
      // frame. With references 10, 11, 12, 40, 41, frame 0 leads to frame 3.
      int f = current + 1;
      while (f < last_frame(edit) && f >= 1 && continues_previous(edit, f)) ++f;
      return std::min(f, last_frame(edit));
    }
    case kCmdPreviousDiscontinuity: {
      int f = current - 1;
      while (f > 0 && f <= last_frame(edit) && continues_previous(edit, f)) --f;
      return std::max(f, 0);
    }
    case kCmdForwardA: return step(0, 1);
    case kCmdBackA: return step(0, -1);
    case kCmdForwardB: return step(1, 1);
    case kCmdBackB: return step(1, -1);
    case kCmdForwardC: return step(2, 1);
    case kCmdBackC: return step(2, -1);
    case kCmdForwardD: return step(3, 1);
    case kCmdBackD: return step(3, -1);
    case kCmdSelectAll:
      image.select_start = 0;
      image.select_end = last_frame(edit);
      // No target, so selecting everything leaves the current frame and the Shift anchor alone.
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

bool run_move_command(EditSession& edit, int id, const MoveContext& context) {
  if (!is_move_command(id)) return false;
  if (const auto target = move_target(edit, id, context)) {
    // Setting a selection end is not a move: it keeps the Shift anchor out of it.
    const bool selection_only = id == kCmdSetSelectionStart || id == kCmdSetSelectionEnd;
    if (selection_only) {
      edit.image().shift_anchor = 0;
    } else {
      set_current_frame(edit, *target, context);
    }
  }
  // The id was recognised, so the result is true even if the edit is closed or no target was
  // found.
  return true;
}

void set_selection_as_shown(EditSession& edit, int start_shown, int end_shown, int base) {
  if (!edit.is_open()) return;
  EditSessionImage& image = edit.image();
  // `base` is the number shown for frame 0. With base 1 and 500 frames, 10 and 900 become 9..499,
  // while 10 and 5 become 9..9.
  image.select_start = clamp_frame(edit, start_shown - base);
  image.select_end = clamp_frame(edit, end_shown - base);
  if (image.select_end < image.select_start) image.select_end = image.select_start;
}

}  // namespace zenfir
