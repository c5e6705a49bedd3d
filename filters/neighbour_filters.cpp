/*
 * Runs the noise, blur and sharpen filters along one path: track values become a parameter record,
 * the frame's two image pointers are swapped so the old picture becomes the source, and a row
 * kernel writes the new picture in parallel bands. Since each row also reads lines above and
 * below, the source first gets replicated edges, in place for YC48 and in a widened 16-bit copy
 * for YUY2. A frame or track list that cannot be used leaves the picture alone and still returns
 * true.
 */
#include "filters/neighbour_filters.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <utility>
#include <vector>

#include "color/fixed_point.h"
#include "filter/worker_pool.h"

namespace zenfir::neighbour {

namespace {

constexpr int kMaxMargin = 3;

int neighbour_count(int range) {
  constexpr int counts[] = {4, 8, 20, 36};
  return counts[std::clamp(range, 0, 3)];
}

std::uint8_t* line_at(void* image, int line_bytes, int y) {
  return static_cast<std::uint8_t*>(image) + static_cast<std::ptrdiff_t>(line_bytes) * y;
}

// YUY2 samples run Y, U, Y, V, so odd lanes hold the chroma value. The kernel picks its lane by
// sample index modulo the lane count, which keeps this pattern aligned along the row.
void fill_lanes(std::int16_t (&lanes)[kLanes], int luma, int chroma, bool yuy2) {
  for (int i = 0; i < kLanes; ++i) lanes[i] = static_cast<std::int16_t>(yuy2 && i % 2 ? chroma : luma);
}

// A widened copy of a YUY2 picture, `margin` groups and lines around it.
struct WideFrame {
  // The stride counts 16-bit samples, not bytes, and a group is the four samples Y, U, Y, V of one
  // pixel pair.
  int groups = 0, height = 0, margin = 0, stride = 0;
  std::vector<std::int16_t> samples;
  // Accepts lines from -margin to height - 1 + margin and points at the first real group, past the
  // left margin.
  std::int16_t* line(int y) { return samples.data() + static_cast<std::ptrdiff_t>(y + margin) * stride + 4 * margin; }
};

WideFrame widen(const FILTER_FRAME_INFO& frame, const void* source, int margin) {
  WideFrame w;
  w.groups = (frame.width + 1) / 2;
  w.height = frame.height;
  w.margin = margin;
  w.stride = 4 * (w.groups + 2 * margin);
  w.samples.resize(static_cast<std::size_t>(w.stride) * (frame.height + 2 * margin));
  for (int y = 0; y < frame.height; ++y) {
    const std::uint8_t* in = line_at(const_cast<void*>(source), frame.line_bytes, y);
    std::int16_t* out = w.line(y);
    for (int i = 0; i < 4 * w.groups; ++i) out[i] = in[i];
    for (int g = 1; g <= margin; ++g) {
      std::memcpy(out - 4 * g, out, 4 * sizeof(std::int16_t));
      std::memcpy(out + 4 * (w.groups - 1 + g), out + 4 * (w.groups - 1), 4 * sizeof(std::int16_t));
    }
  }
  const std::size_t row_bytes = static_cast<std::size_t>(w.stride) * sizeof(std::int16_t);
  // Has to follow the side extension: whole strides are copied, so the corners take the values
  // already placed beside the first and last lines.
  for (int m = 1; m <= margin; ++m) {
    std::memcpy(w.line(-m) - 4 * margin, w.line(0) - 4 * margin, row_bytes);
    std::memcpy(w.line(frame.height - 1 + m) - 4 * margin, w.line(frame.height - 1) - 4 * margin, row_bytes);
  }
  return w;
}

std::span<const std::int32_t> tracks_of(const FILTER& f, int count) {
  // Too few tracks give an empty span, which the callers take as nothing to do.
  if (!f.track_values || f.track_count < count) return {};
  return {f.track_values, static_cast<std::size_t>(count)};
}

// The picture and the edge extension fit the buffers: four lines above and below, four pixels
// on the left and buffer_width - width on the right (YUY2 extends in a scratch frame).
bool usable(const FILTER_FRAME_INFO* fi) {
  // The right-hand room is tested for the largest margin, so the answer does not depend on the
  // chosen range.
  return fi && fi->image && fi->work_image && fi->width > 0 && fi->height > 0 && fi->height <= fi->buffer_height &&
         (fi->pixel_size == 2 || fi->width + kMaxMargin <= fi->buffer_width);
}

ZF_BOOL unsharp_proc(Kind kind, FILTER* fp, FILTER_FRAME_INFO* fi) {
  const auto t = tracks_of(*fp, 4);
  if (t.empty() || !usable(fi)) return ZF_TRUE;
  const auto params = unsharp_params(kind, t[0], t[1], t[2], t[3], fi->pixel_size == 2);
  if (!params) return ZF_TRUE;
  // Swapped only after all checks, so a skipped frame keeps its picture in image. From here
  // work_image is the source, and image is the buffer to fill.
  std::swap(fi->image, fi->work_image);
  run_neighbourhood(*fi, fi->work_image, fi->image, *params);
  return ZF_TRUE;
}

}  // namespace

NeighbourParams noise_params(int strength, int range, int threshold, bool yuy2) {
  NeighbourParams p;
  p.kind = Kind::noise;
  p.range = std::clamp(range, 1, 3);
  p.yuy2 = yuy2;
  // The kernel keeps the high 16 bits of sum times k, so k is a fraction of 65536. Full strength
  // at range 1 gives 65536 / 9 = 7281, one ninth: the eight neighbours and the pixel itself weigh
  // the same.
  p.k = static_cast<std::int16_t>(std::clamp(strength, 0, 256) * 256 / (neighbour_count(p.range) + 1));
  // Half the neighbour count, added to the sum so that small 8-bit corrections are rounded instead
  // of cut off.
  constexpr int biases[] = {0, 4, 10, 18};
  p.bias = static_cast<std::int16_t>(yuy2 ? biases[p.range] : 0);
  const int t = std::clamp(threshold, 0, 256);
  // YUY2 thresholds are scaled to the 8-bit spans of 219 for luma and 224 for chroma. Threshold
  // 256 becomes 54 and 56 there, but 1024 in YC48.
  if (yuy2)
    fill_lanes(p.threshold, 219 * t / 1020, 224 * t / 1020, true);
  else
    fill_lanes(p.threshold, 4 * t, 4 * t, false);
  return p;
}

std::optional<NeighbourParams> unsharp_params(Kind kind, int strength, int range, int lower, int upper, bool yuy2) {
  // Compared before clamping: 1100 and 1200 pass, both become 1024, and the kernel's correction is
  // then zero.
  if (lower >= upper) return std::nullopt;
  NeighbourParams p;
  p.kind = kind;
  p.range = std::clamp(range, kind == Kind::blur ? 0 : 1, 3);
  p.yuy2 = yuy2;
  const int n = neighbour_count(p.range);
  // The kernel shifts the difference left by two before multiplying, hence 64 instead of 256. Full
  // strength at range 1 gives 14563, which moves the pixel 8/9 of the way to its neighbours' mean,
  // the same as averaging all nine.
  p.k = static_cast<std::int16_t>(std::clamp(strength, 0, 256) * 64 * n / (n + 1));
  lower = std::clamp(lower, 0, 1024);
  upper = std::clamp(upper, 0, 1024);
  for (int i = 0; i < kLanes; ++i) {
    const bool chroma = yuy2 && i % 2;
    const int tl = yuy2 ? (chroma ? 224 : 219) * lower / 1020 : 4 * lower;
    const int tu = yuy2 ? (chroma ? 224 : 219) * upper / 1020 : 4 * upper;
    // Saturating arithmetic with these two values yields min(a, tu) - tl, never below 0, for a
    // difference of magnitude a. In YC48 with limits 10 and 100, tl is 40 and tu is 400: a = 30
    // gives 0, 100 gives 60 and 1000 gives 360.
    p.low[i] = static_cast<std::uint16_t>(65535 - tu);
    p.high[i] = static_cast<std::uint16_t>(65535 - tu + tl);
  }
  return p;
}

void edge_extend_yc48(void* image, int width, int height, int line_bytes, int buffer_width, int buffer_height,
                      int margin) {
  // Four lines above and below, four pixels left and buffer_width - width right.
  assert(margin >= 0 && margin <= 4);
  // The copies below write outside the picture, so the image has to sit in a buffer with room on
  // all sides.
  assert(width + margin <= buffer_width && height <= buffer_height);
  (void)buffer_width;
  (void)buffer_height;
  constexpr int kPixel = 6;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* line = line_at(image, line_bytes, y);
    for (int m = 1; m <= margin; ++m) {
      std::memcpy(line - m * kPixel, line, kPixel);
      std::memcpy(line + (width - 1 + m) * kPixel, line + (width - 1) * kPixel, kPixel);
    }
  }
  // The span includes the side margins filled above, so copying the first and last lines also
  // fills the corners.
  const std::size_t span = static_cast<std::size_t>(width + 2 * margin) * kPixel;
  for (int m = 1; m <= margin; ++m) {
    std::memcpy(line_at(image, line_bytes, -m) - margin * kPixel, line_at(image, line_bytes, 0) - margin * kPixel, span);
    std::memcpy(line_at(image, line_bytes, height - 1 + m) - margin * kPixel,
                line_at(image, line_bytes, height - 1) - margin * kPixel, span);
  }
}

void run_neighbourhood(const FILTER_FRAME_INFO& frame, void* source, void* target, const NeighbourParams& params) {
  // Range 0 uses the four direct neighbours and so still needs one line and one column around the
  // picture.
  const int margin = std::max(params.range, 1);
  assert(margin <= kMaxMargin);
  const NeighbourRow kernel = current_neighbour_kernels().row;
  if (frame.pixel_size == 2) {
    WideFrame wide = widen(frame, source, margin);
    worker_pool().for_rows(frame.height, [&](RowBand band) {
      // Each band has its own output row, while the widened frame is shared and only read.
      std::vector<std::int16_t> out(static_cast<std::size_t>(4 * wide.groups));
      const std::int16_t* rows[7];
      for (int y = band.begin; y < band.end; ++y) {
        for (int dy = -margin; dy <= margin; ++dy) rows[3 + dy] = wide.line(y + dy);
        // The step of 4 makes a horizontal neighbour the same sample of the next group, so chroma
        // is never mixed with luma.
        kernel(out.data(), rows, 4 * wide.groups, 4, params);
        std::uint8_t* line = line_at(target, frame.line_bytes, y);
        // Corrections can push a sample outside 0 to 255, so it is clamped before being stored as
        // a byte.
        for (int i = 0; i < 4 * wide.groups; ++i) line[i] = fixed::clamp8(out[static_cast<std::size_t>(i)]);
      }
    });
    return;
  }
  // Must be complete before the workers start, because a band also reads lines belonging to its
  // neighbours. Source and target have to be different buffers for the same reason.
  edge_extend_yc48(source, frame.width, frame.height, frame.line_bytes, frame.buffer_width, frame.buffer_height, margin);
  worker_pool().for_rows(frame.height, [&](RowBand band) {
    const std::int16_t* rows[7];
    for (int y = band.begin; y < band.end; ++y) {
      for (int dy = -margin; dy <= margin; ++dy)
        rows[3 + dy] = reinterpret_cast<const std::int16_t*>(line_at(source, frame.line_bytes, y + dy));
      kernel(reinterpret_cast<std::int16_t*>(line_at(target, frame.line_bytes, y)), rows, 3 * frame.width, 3, params);
    }
  });
}

ZF_BOOL ZF_API noise_proc(FILTER* fp, FILTER_FRAME_INFO* fi) {
  const auto t = tracks_of(*fp, 3);
  if (t.empty() || !usable(fi)) return ZF_TRUE;
  const NeighbourParams params = noise_params(t[0], t[1], t[2], fi->pixel_size == 2);
  std::swap(fi->image, fi->work_image);
  run_neighbourhood(*fi, fi->work_image, fi->image, params);
  return ZF_TRUE;
}

ZF_BOOL ZF_API blur_proc(FILTER* fp, FILTER_FRAME_INFO* fi) { return unsharp_proc(Kind::blur, fp, fi); }
ZF_BOOL ZF_API sharpen_proc(FILTER* fp, FILTER_FRAME_INFO* fi) { return unsharp_proc(Kind::sharpen, fp, fi); }

bool noise_keeps_frame(const FILTER& f) {
  const auto t = tracks_of(f, 3);
  // At strength 0 the factor k is 0, so the filter would only copy the picture.
  return !t.empty() && t[0] == 0;
}

bool unsharp_keeps_frame(const FILTER& f) {
  const auto t = tracks_of(f, 4);
  // The limits test matches the case in which unsharp_params gives no parameters. With too few
  // tracks the answer is false.
  return !t.empty() && (t[0] == 0 || t[2] >= t[3]);
}

}  // namespace zenfir::neighbour
