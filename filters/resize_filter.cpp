/*
 * Works out the new size or cut rectangle for the two size-changing filters and applies it to a
 * frame. Two parsers turn user text into sizes; the frame functions clamp what they are given,
 * then scale through the YC48 or YUY2 engine according to the pixel size. A clip without a target
 * copies rows instead. The result can land in either buffer, so after a change the image pointer
 * must name the buffer that holds it, and width and height must describe it.
 */
#include "filters/resize_filter.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace zenfir {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads a decimal number at pos; none when there is no digit. Saturates instead of overflowing.
std::optional<int> read_number(std::string_view text, std::size_t& pos) {
  if (pos >= text.size() || !is_digit(text[pos])) return std::nullopt;
  long long v = 0;
  while (pos < text.size() && is_digit(text[pos])) {
    // Capping at every digit keeps v * 10 + 9 near 10^10, well inside long long, and lets the
    // result fit an int. The remaining digits are still consumed.
    v = std::min<long long>(v * 10 + (text[pos] - '0'), 1'000'000'000);
    ++pos;
  }
  return static_cast<int>(v);
}

void skip_blanks(std::string_view text, std::size_t& pos) {
  while (pos < text.size() && is_blank(text[pos])) ++pos;
}

void* pixel_at(void* origin, std::ptrdiff_t line_bytes, int pixel_size, int x, int y) {
  return static_cast<std::uint8_t*>(origin) + line_bytes * y + static_cast<std::ptrdiff_t>(pixel_size) * x;
}

// Scales w x h at (x, y) of frame.image to W x H and makes frame.image the result.
bool scale_frame(FrameBuffers& frame, int x, int y, int w, int h, int W, int H, const ResizeContext& context) {
  void* result = nullptr;
  if (frame.pixel_size == 2) {
    result = resize_yuy2(static_cast<std::uint8_t*>(frame.image), static_cast<std::uint8_t*>(frame.work_image),
                         frame.line_bytes, W, H, x, y, w, h, context);
  } else {
    ResizeRequest request{static_cast<YC48_PIXEL*>(frame.image), static_cast<YC48_PIXEL*>(frame.work_image),
                          frame.line_bytes, W, H, x, y, w, h};
    result = resize_yc48(request, context);
  }
  // A refused request leaves the frame's size and buffer roles as they were.
  if (result == nullptr) return false;
  // The YC48 engine can also return the source buffer, for example when the cut already has the
  // target size and only moves to the origin; a swap would then show the wrong buffer.
  if (result == frame.work_image) std::swap(frame.image, frame.work_image);
  frame.width = W;
  frame.height = H;
  return true;
}

}  // namespace

// Entries read before an error are kept: "640x480,0x10,320x240" gives just 640x480, and a trailing
// separator merely ends the loop.
std::vector<ImageSize> parse_resize_list(std::string_view text) {
  std::vector<ImageSize> list;
  std::size_t pos = 0;
  while (list.size() < kMaxResizeListEntries) {
    skip_blanks(text, pos);
    const auto w = read_number(text, pos);
    if (!w) break;
    skip_blanks(text, pos);
    if (pos >= text.size() || (text[pos] != 'x' && text[pos] != 'X' && text[pos] != '*')) break;
    ++pos;
    skip_blanks(text, pos);
    const auto h = read_number(text, pos);
    if (!h || *w == 0 || *h == 0) break;
    list.push_back({*w, *h});
    skip_blanks(text, pos);
    if (pos >= text.size() || (text[pos] != ',' && text[pos] != ';')) break;
    ++pos;
  }
  if (list.empty()) list = {{640, 480}, {352, 240}, {320, 240}};
  return list;
}

// Blanks are not skipped here, so a blank counts as the one separator: "640x480" gives 640 and
// 480, while "640 x 480" gives 640 and 0.
ImageSize parse_clip_target_text(std::string_view text, ImageSize max_size) {
  std::size_t pos = 0;
  const int w = read_number(text, pos).value_or(0);
  if (pos < text.size()) ++pos;  // one separator of any kind
  const int h = read_number(text, pos).value_or(0);
  // With a maximum of 1920, 31 becomes 0, 32 stays and 5000 becomes 1920. plan_clip_resize takes a
  // 0 on either side as no scaling.
  auto fit = [](int v, int max) { return v < kMinResizeSide ? 0 : std::min(v, max); };
  return {fit(w, max_size.width), fit(h, max_size.height)};
}

// The minimum is applied last, so it wins if the maximum is below 32.
ResizeFilterData clamp_specified_size(ImageSize entered, ImageSize max_size) {
  return {std::max(std::min(entered.width, max_size.width), kMinResizeSide),
          std::max(std::min(entered.height, max_size.height), kMinResizeSide)};
}

bool resize_filter_proc(FrameBuffers& frame, int item, const std::vector<ImageSize>& list, ResizeFilterData& data,
                        ImageSize max_size, ImageSize source_size, const ResizeContext& context) {
  const int specified_item = static_cast<int>(list.size()) + 1;
  if (item <= 0 || item > specified_item) {
    // "なし" (and any item the menu does not have): the dialog will propose the source size.
    data = {source_size.width, source_size.height};
    return false;
  }
  ImageSize target = item == specified_item ? ImageSize{data.width, data.height} : list[static_cast<std::size_t>(item - 1)];
  // The clamped size is written back even when the frame already has it and false is returned.
  data = clamp_specified_size(target, max_size);
  int W = data.width, H = data.height;
  if (W == frame.width && H == frame.height) return false;
  // Two YUY2 pixels share one colour pair, so 641 becomes 640 here; data keeps the odd number.
  if (frame.pixel_size == 2) W &= ~1;
  return scale_frame(frame, 0, 0, frame.width, frame.height, W, H, context);
}

ClipPlan plan_clip_resize(int w, int h, const ClipTracks& tracks, const ClipResizeData& data, ImageSize max_size,
                          bool yuy2_mode) {
  ClipPlan plan;
  int W = 0, H = 0;
  if (data.width != 0 && data.height != 0) {
    // std::clamp needs a lower bound no greater than the upper one, hence the raised maximum.
    W = std::clamp(data.width, kMinResizeSide, std::max(max_size.width, kMinResizeSide));
    H = std::clamp(data.height, kMinResizeSide, std::max(max_size.height, kMinResizeSide));
    if (yuy2_mode) W &= ~1;
    plan.target = ImageSize{W, H};
  }
  // Frames narrower than 32 keep what they have instead of getting a negative cut.
  const int room_x = std::max(w - kMinResizeSide, 0), room_y = std::max(h - kMinResizeSide, 0);
  // Left and top are honoured first, and right and bottom give way: for w = 100 the room is 68, so
  // left 50 and right 40 become 50 and 18, leaving 32 pixels.
  int left = std::clamp(tracks.left, 0, room_x), top = std::clamp(tracks.top, 0, room_y);
  int right = std::max(tracks.right, 0), bottom = std::max(tracks.bottom, 0);
  if (right + left > room_x) right = room_x - left;
  if (bottom + top > room_y) bottom = room_y - top;
  if (yuy2_mode) {
    left &= ~1;
    right &= ~1;
  }
  int cw = w - left - right, ch = h - top - bottom;
  // Shrinks the cut to the target's shape, one side at a time with rounding; the second line
  // relies on the cw just computed. A 640x480 cut for 1280x720 keeps cw at min(640, 853) and gets
  // ch = min(480, 360). The corner stays, so the excess goes at the right and bottom.
  if (plan.target && data.keep_aspect != 0) {
    cw = static_cast<int>(std::min<long long>(cw, (H / 2 + static_cast<long long>(ch) * W) / H));
    ch = static_cast<int>(std::min<long long>(ch, (W / 2 + static_cast<long long>(cw) * H) / W));
    // A very flat target could round the cut to nothing, which no step can scale up from.
    cw = std::max(cw, yuy2_mode ? 2 : 1);
    ch = std::max(ch, 1);
    if (left + cw > w) left = w - cw;
    if (top + ch > h) top = h - ch;
    // The minimum of 2 above keeps cw positive when its low bit is cleared.
    if (yuy2_mode) {
      left &= ~1;
      cw &= ~1;
    }
  }
  plan.left = left;
  plan.top = top;
  plan.width = cw;
  plan.height = ch;
  return plan;
}

void clip_resize_proc(FrameBuffers& frame, const ClipTracks& tracks, const ClipResizeData& data, ImageSize max_size,
                      const ResizeContext& context) {
  if (frame.width <= 0 || frame.height <= 0) return;
  const ClipPlan plan = plan_clip_resize(frame.width, frame.height, tracks, data, max_size, frame.pixel_size == 2);
  if (plan.width <= 0 || plan.height <= 0) return;
  if (plan.target) {
    scale_frame(frame, plan.left, plan.top, plan.width, plan.height, plan.target->width, plan.target->height, context);
    return;
  }
  // Without a target the cut moves to the origin of the second buffer, row by row because both
  // buffers keep the full line pitch; the swap then makes it the image.
  const std::size_t row_bytes = static_cast<std::size_t>(plan.width) * static_cast<std::size_t>(frame.pixel_size);
  for (int y = 0; y < plan.height; ++y) {
    std::memcpy(pixel_at(frame.work_image, frame.line_bytes, frame.pixel_size, 0, y),
                pixel_at(frame.image, frame.line_bytes, frame.pixel_size, plan.left, plan.top + y), row_bytes);
  }
  std::swap(frame.image, frame.work_image);
  frame.width = plan.width;
  frame.height = plan.height;
}

}  // namespace zenfir
