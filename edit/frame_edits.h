#pragma once

// The edit commands that change the frame table: delete and cut of the selection, the
// copied picture and its paste, the per-frame flags, deinterlace modes, profiles and
// compression settings. Questions and side effects that belong to other subsystems come
// through the context.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "edit/edit_session.h"

namespace zenfir {

// What "copy the current frame's picture" remembered; reset after every open.
struct CopiedPicture {
  uint32_t video_ref = 0;
  uint8_t image_slot = 0;
};

struct FrameEditContext {
  // "すべて削除しますがよろしいですか？": true to go on. Empty: go on.
  std::function<bool()> confirm_delete_all;
  // Every filter's frame cache is stale (a deinterlace mode changed).
  std::function<void()> discard_filter_caches;
  // A new temporary profile at `index` named `name`, a copy of the current settings.
  std::function<bool(EditSession&, int index, const std::string& name)> create_profile;
  // The video compression dialog for slot `index` (1..63); true for OK.
  std::function<bool(EditSession&, int index)> compression_dialog;
};

enum class EditChange {
  none,       // nothing changed
  frames,     // per-frame data changed
  structure,  // frames removed or put back: frame bar range, selection and current frame
  closed,     // no frame was left: the edit was closed
};

EditChange delete_selection(EditSession& edit, const FrameEditContext& context);
EditChange cut_selection(EditSession& edit);

// 1020: the current frame's reference and image slot.
std::optional<CopiedPicture> copy_picture(const EditSession& edit);
// 5117 / 5184: the copied picture into the current frame / every selected frame.
EditChange paste_picture(EditSession& edit, const CopiedPicture& picture);
EditChange paste_picture_to_selection(EditSession& edit, const CopiedPicture& picture);

// 5129, 5130, 5132, 5156: toggles one of FRAME_KEYFRAME, FRAME_MARK,
// FRAME_DECIMATE_FIRST, FRAME_COPY of the current frame.
EditChange toggle_frame_flag(EditSession& edit, uint8_t flag);
// 5196..5201 and the "INTER" dialog: a deinterlace mode 0..5.
EditChange set_frame_deinterlace(EditSession& edit, int mode, const FrameEditContext& context);
EditChange set_selection_deinterlace(EditSession& edit, int mode, const FrameEditContext& context);
// 5206..5215: profile 0..9 of the current frame, when that profile exists.
EditChange set_frame_profile(EditSession& edit, int index);
// 5109: a new temporary profile "#temp%d" for the selection.
EditChange selection_to_new_profile(EditSession& edit, const FrameEditContext& context);
// 5126: a new compression slot for the selection.
EditChange selection_to_new_compression(EditSession& edit, const FrameEditContext& context);

// The lowest compression index 1..63 no frame uses; nullopt when all are taken.
std::optional<int> free_compression_index(const EditSession& edit);

// 5123: a pasted image (a 40-byte bitmap header and 24-bit bottom-up rows of the edit's
// size) for the current frame in the first free slot; no undo.
EditChange paste_image_into_current_frame(EditSession& edit, std::vector<std::byte> image);

// A pasted image as the edit keeps it: the 40-byte header of a 24-bit bottom-up bitmap
// of that size, then its rows (each padded to 4 bytes).
std::vector<std::byte> pasted_image_bytes(int width, int height, std::span<const std::byte> rows);

}  // namespace zenfir
