#pragma once

// The operations of the edit session that loading, the edit commands, project files
// and the plug-in services build on.

#include <optional>

#include "edit/edit_session.h"
#include "edit/frame_ref.h"
#include "input/source_reader_image.h"

namespace zenfir {

// Starts a new edit from its first file's reader: the reader becomes `media` (its
// frame count there is 0: the edit counts frames itself), the edit takes its size and
// image header, and the frame table, profile names, compression slots, pasted images,
// info texts, display pointers and undo record are emptied. Sets the open bit.
void reset_for_new_edit(EditSession& edit, const SourceReaderImage& first_reader);

// Closes the edit; false (nothing done) while output runs. The filters, temporary
// profiles and the frame bar are handled through the session's hooks.
bool close_edit(EditSession& edit);

// 0 .. frame_count − 1; negative (and an empty edit) give 0.
int clamp_frame(const EditSession& edit, int frame);

// The source frame shown by / played with an edit frame; nullopt for a frame outside
// the table or a reference that names no valid file index.
std::optional<SourceFrame> video_source(const EditSession& edit, int frame);
std::optional<SourceFrame> audio_source(const EditSession& edit, int frame);

// Copies an entry (every field but the analysis words, flags & 0x0F). Both indexes
// may be any addressable column entry (guards and undo tail included); false if not.
bool copy_entry(EditSession& edit, int destination, int source);

// Whether the source frame behind the (clamped) frame's `video_ref` is a keyframe of
// its file; a reference to a missing file is not.
bool is_source_keyframe(EditSession& edit, int frame);

// The first and the last frame (and anything outside) count as marked / as changes.
bool is_marked(const EditSession& edit, int frame);
bool is_setting_change(const EditSession& edit, int frame);

// Closes every source file that no `video_ref` or `audio_ref` names and discards the
// undo record (whose saved entries may name them). Returns the number closed.
int free_unused_files(EditSession& edit);

// Drops the cached analysis bits (high four bits of `flags`) of every frame.
void clear_analysis_cache(EditSession& edit);

}  // namespace zenfir
