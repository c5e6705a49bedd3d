#pragma once

// The frame functions of the two size-changing filters ("サイズの変更" and
// "クリッピング＆リサイズ") with plain parameters, and the parsing of their size texts.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "filters/resize_engine.h"

namespace zenfir {

struct ImageSize {
  int width = 0;
  int height = 0;
  bool operator==(const ImageSize&) const = default;
};

inline constexpr std::size_t kMaxResizeListEntries = 32;
inline constexpr int kMinResizeSide = 32;

// "1280x720,640x480": blanks skipped, "x", "X" or "*" between the numbers, "," or ";" between
// entries; stops at the first malformed or zero entry or after 32 entries; an empty result
// becomes 640x480, 352x240, 320x240.
std::vector<ImageSize> parse_resize_list(std::string_view text);

// The text of the clipping filter's size box: a number, one separator of any kind, a number
// (missing numbers are 0); a value below 32 becomes 0; then clamped to the maximum size.
ImageSize parse_clip_target_text(std::string_view text, ImageSize max_size);

// The frame as the filters see it: the two buffers and the current size.
struct FrameBuffers {
  void* image = nullptr;       // origin of the current image
  void* work_image = nullptr;  // origin of the second buffer
  int width = 0;
  int height = 0;
  std::ptrdiff_t line_bytes = 0;
  int pixel_size = 6;  // 6 = YC48, 2 = YUY2 mode
};

// Extra data of "サイズの変更": the specified size (8 bytes).
struct ResizeFilterData {
  std::int32_t width = 320;
  std::int32_t height = 240;
};
static_assert(sizeof(ResizeFilterData) == 8);

// "サイズの変更" on one frame. item 0 = "なし", 1..list.size() = list entries, list.size() + 1
// = "指定サイズ". Updates `data` as the filter does. Returns true when the frame changed.
bool resize_filter_proc(FrameBuffers& frame, int item, const std::vector<ImageSize>& list, ResizeFilterData& data,
                        ImageSize max_size, ImageSize source_size, const ResizeContext& context = {});

// The size entered in the "SIZE" dialog, clamped to the maximum and to at least 32.
ResizeFilterData clamp_specified_size(ImageSize entered, ImageSize max_size);

// Extra data of "クリッピング＆リサイズ" (12 bytes): target (0, 0 = only clip), keep aspect.
struct ClipResizeData {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t keep_aspect = 0;
};
static_assert(sizeof(ClipResizeData) == 12);

struct ClipTracks {
  int top = 0, bottom = 0, left = 0, right = 0;
};

// The clip rectangle and target for a frame of size w x h.
struct ClipPlan {
  int left = 0, top = 0, width = 0, height = 0;  // the cut rectangle
  std::optional<ImageSize> target;               // scaling target, none = only clip
};
ClipPlan plan_clip_resize(int w, int h, const ClipTracks& tracks, const ClipResizeData& data, ImageSize max_size,
                          bool yuy2_mode);

// "クリッピング＆リサイズ" on one frame; the buffers are exchanged when the result is in the
// second one.
void clip_resize_proc(FrameBuffers& frame, const ClipTracks& tracks, const ClipResizeData& data, ImageSize max_size,
                      const ResizeContext& context = {});

}  // namespace zenfir
