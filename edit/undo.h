#pragma once

// The one-level undo of structural edits. Entries are saved into the unused tail of the
// frame columns; `analysis_a` of a saved entry holds the frame it came from.

#include "edit/edit_session.h"

namespace zenfir {

// Starts a new record (the old one is lost) for an edit of the present frame count.
void begin_undo(EditSession& edit, int offset);
// Saves frames first .. first + count − 1; past the capacity the whole record is lost.
void save_for_undo(EditSession& edit, int first, int count);
// begin_undo, then save_for_undo.
void mark_for_undo(EditSession& edit, int offset, int first, int count);
// Called by the recording operation once it has changed the table.
void finish_undo_recording(EditSession& edit);

// The frame count is about to become `new_count` by something that does not record (a
// plug-in). A record of the whole table still describes the edit afterwards as long as
// the frames leave its saved entries alone, and follows the count; any other record is
// discarded.
void undo_follow_frame_count(EditSession& edit, int new_count);

enum class UndoResult {
  nothing,        // no record, no open edit, or a record the table has outgrown
  restored,       // entries put back in place; frame count, selection and current frame kept
  frames_back,    // removed frames are back: frame count, selection and current frame changed
};
UndoResult undo_edit(EditSession& edit);

}  // namespace zenfir
