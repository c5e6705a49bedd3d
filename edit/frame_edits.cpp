/*
 * Carries out the editing commands on the per-frame columns: removing frames, pasting pictures,
 * and assigning flags, deinterlace modes, profiles, compression slots and images. A command first
 * checks that the edit has frames, clamps the current frame or the selection, writes the columns
 * and reports the extent of the change as an EditChange. Delete, cut and the two picture pastes
 * also refuse a busy edit and keep their writes between mark_for_undo and finish_undo_recording.
 * Confirmation, new profiles and compression settings come from callbacks that run before the
 * columns are written, so a refusal assigns nothing.
 */
#include "edit/frame_edits.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "edit/frame_flags.h"
#include "edit/session_ops.h"
#include "edit/undo.h"

namespace zenfir {
namespace {

bool has_frames(const EditSession& edit) { return edit.is_open() && edit.frame_count() > 0; }

// The selection, clamped into the edit (a damaged project may hold anything).
struct Span {
  int first;
  int last;
  int count() const { return last - first + 1; }
};

// Callers check has_frames first, since there must be a frame to clamp to. An end below the start
// gives one frame: 50 and 20 become 50..50.
Span selection(const EditSession& edit) {
  int first = clamp_frame(edit, edit.image().select_start);
  int last = clamp_frame(edit, edit.image().select_end);
  if (last < first) last = first;
  return {first, last};
}

void select_all(EditSession& edit) {
  edit.image().select_start = 0;
  edit.image().select_end = edit.frame_count() - 1;
}

EditChange after_removal(EditSession& edit) {
  if (edit.frame_count() > 0) return EditChange::structure;
  close_edit(edit);
  return EditChange::closed;
}

}  // namespace

EditChange delete_selection(EditSession& edit, const FrameEditContext& context) {
  if (!has_frames(edit) || edit.is_busy()) return EditChange::none;
  const Span span = selection(edit);
  if (span.count() == edit.frame_count() && context.confirm_delete_all && !context.confirm_delete_all())
    return EditChange::none;
  mark_for_undo(edit, 0, span.first, span.count());
  const int c = span.count();
  const int count = edit.frame_count();
  // Ascending order matters because source and target can overlap: each entry is read before a
  // later copy overwrites it. With 10..19 of 100 frames selected, entry 20 goes to 10 and 99 to
  // 89.
  for (int f = span.last + 1; f < count; ++f) copy_entry(edit, f - c, f);
  edit.set_frame_count(count - c);
  EditSessionImage& image = edit.image();
  // Behind the selection the current frame keeps its picture (50 becomes 40 after deleting
  // 10..19); inside it, it falls to where the gap closed.
  if (image.current_frame > span.last) {
    image.current_frame -= c;
  } else if (image.current_frame > span.first) {
    image.current_frame = span.first;
  }
  // Deleting the tail puts span.first one past the new end: without 90..99, frame 95 becomes 90,
  // then 89. The bound 0 covers an edit with no frames left.
  if (image.current_frame >= edit.frame_count()) image.current_frame = std::max(edit.frame_count() - 1, 0);
  select_all(edit);
  finish_undo_recording(edit);
  return after_removal(edit);
}

// Keeps the selection and drops the rest. A selection of the whole edit would remove nothing, so
// it returns before an undo record is made.
EditChange cut_selection(EditSession& edit) {
  if (!has_frames(edit) || edit.is_busy()) return EditChange::none;
  const Span span = selection(edit);
  if (span.count() == edit.frame_count()) return EditChange::none;
  mark_for_undo(edit, span.first, 0, edit.frame_count());
  for (int f = span.first; f <= span.last; ++f) copy_entry(edit, f - span.first, f);
  edit.set_frame_count(span.count());
  EditSessionImage& image = edit.image();
  // The current frame follows its picture if that was kept, else goes to the nearer end: after
  // cutting to 20..49, frame 35 becomes 15, 10 becomes 0 and 70 becomes 29.
  if (image.current_frame < span.first) {
    image.current_frame = 0;
  } else if (image.current_frame <= span.last) {
    image.current_frame -= span.first;
  } else {
    image.current_frame = span.count() - 1;
  }
  select_all(edit);
  finish_undo_recording(edit);
  return after_removal(edit);
}

std::optional<CopiedPicture> copy_picture(const EditSession& edit) {
  if (!has_frames(edit)) return std::nullopt;
  const int frame = clamp_frame(edit, edit.image().current_frame);
  return CopiedPicture{edit.columns().video_ref[frame], edit.columns().image_slot[frame]};
}

EditChange paste_picture(EditSession& edit, const CopiedPicture& picture) {
  if (!has_frames(edit) || edit.is_busy()) return EditChange::none;
  const int frame = clamp_frame(edit, edit.image().current_frame);
  mark_for_undo(edit, 0, frame, 1);
  edit.columns().video_ref[frame] = picture.video_ref;
  edit.columns().image_slot[frame] = picture.image_slot;
  finish_undo_recording(edit);
  return EditChange::frames;
}

EditChange paste_picture_to_selection(EditSession& edit, const CopiedPicture& picture) {
  if (!has_frames(edit) || edit.is_busy()) return EditChange::none;
  const Span span = selection(edit);
  mark_for_undo(edit, 0, span.first, span.count());
  for (int f = span.first; f <= span.last; ++f) {
    edit.columns().video_ref[f] = picture.video_ref;
    edit.columns().image_slot[f] = picture.image_slot;
  }
  finish_undo_recording(edit);
  return EditChange::frames;
}

EditChange toggle_frame_flag(EditSession& edit, uint8_t flag) {
  if (!has_frames(edit)) return EditChange::none;
  const int frame = clamp_frame(edit, edit.image().current_frame);
  // The mask confines the toggle to the edit bits, so the cached analysis above them survives:
  // 0x12 with FRAME_MARK becomes 0x10.
  edit.columns().flags[frame] ^= static_cast<uint8_t>(flag & kFrameEditBits);
  return EditChange::frames;
}

EditChange set_frame_deinterlace(EditSession& edit, int mode, const FrameEditContext& context) {
  // The range is checked on the int, before narrowing; 256 would otherwise be stored as 0.
  if (!has_frames(edit) || mode < kDeinterlaceStandard || mode > kDeinterlaceAutomatic) return EditChange::none;
  edit.columns().deinterlace[clamp_frame(edit, edit.image().current_frame)] = static_cast<uint8_t>(mode);
  if (context.discard_filter_caches) context.discard_filter_caches();
  return EditChange::frames;
}

EditChange set_selection_deinterlace(EditSession& edit, int mode, const FrameEditContext& context) {
  if (!has_frames(edit) || mode < kDeinterlaceStandard || mode > kDeinterlaceAutomatic) return EditChange::none;
  const Span span = selection(edit);
  for (int f = span.first; f <= span.last; ++f) edit.columns().deinterlace[f] = static_cast<uint8_t>(mode);
  if (context.discard_filter_caches) context.discard_filter_caches();
  return EditChange::frames;
}

EditChange set_frame_profile(EditSession& edit, int index) {
  if (!has_frames(edit) || index < 0 || index >= kMaxProfiles) return EditChange::none;
  // An empty name marks an unused slot, which no frame may be given.
  if (edit.profile_name(index).empty()) return EditChange::none;
  edit.columns().profile_index[clamp_frame(edit, edit.image().current_frame)] = static_cast<uint8_t>(index);
  return EditChange::frames;
}

EditChange selection_to_new_profile(EditSession& edit, const FrameEditContext& context) {
  if (!has_frames(edit) || !context.create_profile) return EditChange::none;
  int index = -1;
  for (int i = 0; i < kMaxProfiles && index < 0; ++i)
    if (edit.profile_name(i).empty()) index = i;
  if (index < 0) return EditChange::none;
  char name[32];
  std::snprintf(name, sizeof name, "#temp%d", index);
  if (!context.create_profile(edit, index, name)) return EditChange::none;
  // The callback may have named the slot already. A slot left unnamed would be taken for free by
  // the next search, although frames refer to it.
  if (edit.profile_name(index).empty() && !edit.set_profile_name(index, name)) return EditChange::none;
  const Span span = selection(edit);
  for (int f = span.first; f <= span.last; ++f) edit.columns().profile_index[f] = static_cast<uint8_t>(index);
  return EditChange::frames;
}

std::optional<int> free_compression_index(const EditSession& edit) {
  std::vector<bool> used(kCompressionSettingCount, false);
  for (int f = 0; f < edit.frame_count(); ++f) {
    const int index = edit.columns().compression_index[f];
    // The column is a byte and can hold values past the table; the test keeps them from indexing
    // outside the vector.
    if (index < kCompressionSettingCount) used[static_cast<std::size_t>(index)] = true;
  }
  // Starts at 1, so index 0 is never handed out even when no frame uses it. With 0, 1, 2 and 4 in
  // use the result is 3.
  for (int i = 1; i < kCompressionSettingCount; ++i)
    if (!used[static_cast<std::size_t>(i)]) return i;
  return std::nullopt;
}

EditChange selection_to_new_compression(EditSession& edit, const FrameEditContext& context) {
  if (!has_frames(edit) || !context.compression_dialog) return EditChange::none;
  const auto index = free_compression_index(edit);
  // A slot counts as taken only through the frames that refer to it, so after a cancelled dialog
  // the same index is offered again.
  if (!index || !context.compression_dialog(edit, *index)) return EditChange::none;
  const Span span = selection(edit);
  for (int f = span.first; f <= span.last; ++f) edit.columns().compression_index[f] = static_cast<uint8_t>(*index);
  return EditChange::frames;
}

EditChange paste_image_into_current_frame(EditSession& edit, std::vector<std::byte> image) {
  if (!has_frames(edit)) return EditChange::none;
  const int slot = edit.add_pasted_image(std::move(image));
  if (slot == 0) return EditChange::none;
  edit.columns().image_slot[clamp_frame(edit, edit.image().current_frame)] = static_cast<uint8_t>(slot);
  return EditChange::frames;
}

// The rows are copied as given and must already be padded. A 2 x 2 image has 6-byte rows padded to
// 8, so 16 bytes follow the 40-byte header, 56 in all.
std::vector<std::byte> pasted_image_bytes(int width, int height, std::span<const std::byte> rows) {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biSizeImage = static_cast<uint32_t>(rows.size());
  std::vector<std::byte> bytes(sizeof header + rows.size());
  std::memcpy(bytes.data(), &header, sizeof header);
  // An empty span may have a null pointer, which memcpy does not allow even for zero bytes.
  if (!rows.empty()) std::memcpy(bytes.data() + sizeof header, rows.data(), rows.size());
  return bytes;
}

}  // namespace zenfir
