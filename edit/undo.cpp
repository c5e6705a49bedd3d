/*
 * Records the frame entries an edit is about to change and puts them back on request. A recording
 * operation calls begin_undo and save_for_undo, or mark_for_undo for both, before it touches the
 * table, and finish_undo_recording afterwards. That last call notes the frame count that undo_edit
 * must find later; if the table has another count by then, the record is thrown away unused. An
 * undo also uses the record up, so a second undo_edit in a row returns nothing.
 */
#include "edit/undo.h"

#include "edit/frame_flags.h"
#include "edit/session_ops.h"

namespace zenfir {
namespace {

// A saved entry back at `destination`, fields as they were saved.
void restore_entry(EditSession& edit, int destination, int saved_index) {
  copy_entry(edit, destination, saved_index);
}

// Keeps the view's anchors on the frame that moves from `from` to `to`.
void follow_move(EditSessionImage& image, int from, int to) {
  if (image.current_frame == from) image.current_frame = to;
  if (image.select_start == from) image.select_start = to;
  if (image.select_end == from) image.select_end = to;
}

}  // namespace

void begin_undo(EditSession& edit, int offset) {
  UndoRecord& undo = edit.undo();
  undo.saved_count = 0;
  undo.recorded_frame_count = edit.frame_count();
  undo.frame_count_after = edit.frame_count();
  undo.offset = offset;
  // Ten slots stay out of use. With 1500 slots and 1000 frames, 490 entries can be saved; with
  // 1495 frames the result is -5, which becomes 0.
  undo.capacity = edit.max_frames() - edit.frame_count() - 10;
  if (undo.capacity < 0) undo.capacity = 0;
}

void save_for_undo(EditSession& edit, int first, int count) {
  UndoRecord& undo = edit.undo();
  FrameColumns& c = edit.columns();
  for (int frame = first; frame < first + count; ++frame) {
    if (frame < 0 || frame >= edit.frame_count()) continue;
    if (undo.saved_count >= undo.capacity) {
      // A partial record could not undo the edit, so it is emptied. Capacity 0 also makes further
      // saves into this record end here.
      undo.capacity = 0;
      undo.saved_count = 0;
      return;
    }
    const int slot = edit.undo_entry_index(undo.saved_count);
    copy_entry(edit, slot, frame);
    // Set after copy_entry, so that the copy cannot overwrite the frame number.
    c.analysis_a[slot] = static_cast<uint32_t>(frame);
    ++undo.saved_count;
  }
}

void mark_for_undo(EditSession& edit, int offset, int first, int count) {
  begin_undo(edit, offset);
  save_for_undo(edit, first, count);
}

void finish_undo_recording(EditSession& edit) { edit.undo().frame_count_after = edit.frame_count(); }

void undo_follow_frame_count(EditSession& edit, int new_count) {
  UndoRecord& undo = edit.undo();
  if (!undo.has_undo()) return;
  const bool whole_table = undo.offset == 0 && undo.saved_count == undo.recorded_frame_count;
  // With 1000 slots and 300 saved entries, a new count of up to 700 keeps the record.
  if (whole_table && new_count >= 0 && new_count <= edit.max_frames() - undo.saved_count) {
    undo.frame_count_after = new_count;
    return;
  }
  undo.discard();
}

UndoResult undo_edit(EditSession& edit) {
  UndoRecord& undo = edit.undo();
  if (!edit.is_open() || !undo.has_undo()) return UndoResult::nothing;
  const int recorded = undo.recorded_frame_count;
  const int saved = undo.saved_count;
  const int now = edit.frame_count();
  // Frames were added or removed since the record was made (an append, a plug-in): the
  // saved indexes no longer describe this table.
  if (now != undo.frame_count_after || recorded > edit.max_frames()) {
    undo.discard();
    return UndoResult::nothing;
  }
  FrameColumns& c = edit.columns();
  EditSessionImage& image = edit.image();
  auto original_index = [&](int k) { return static_cast<int>(c.analysis_a[edit.undo_entry_index(k)]); };

  if (recorded <= now) {
    for (int k = 0; k < saved; ++k) {
      const int at = original_index(k);
      if (at >= 0 && at < now) restore_entry(edit, at, edit.undo_entry_index(k));
    }
    undo.discard();
    return UndoResult::restored;
  }

  if (saved == recorded) {
    for (int k = 0; k < saved; ++k) {
      const int at = original_index(k);
      if (at >= 0 && at < recorded) restore_entry(edit, at, edit.undo_entry_index(k));
    }
    image.current_frame += undo.offset;
    image.select_start += undo.offset;
    image.select_end += undo.offset;
  } else {
    // A deleted range: open the gap from the top down and write the saved entries into it.
    int d = recorded - 1;
    // Working from the end keeps frames from being overwritten before they move. Say frames 3 and
    // 4 of 10 were deleted: d starts at 9 and s at 7, frames 7 to 3 move to 9 to 5, and the saved
    // entries land in 4 and 3.
    int s = now - 1;
    for (int k = saved - 1; k >= 0; --k) {
      const int at = original_index(k);
      while (d > at && s >= 0) {
        copy_entry(edit, d, s);
        // Later values of s are lower than any d already written, so an anchor moves at most once.
        follow_move(image, s, d);
        --d;
        --s;
      }
      if (d < 0) break;
      restore_entry(edit, d, edit.undo_entry_index(k));
      --d;
    }
  }
  edit.set_frame_count(recorded);
  undo.discard();
  return UndoResult::frames_back;
}

}  // namespace zenfir
