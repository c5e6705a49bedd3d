#include "filters/border_fill.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "filter/worker_pool.h"
#include "filters/builtin_frame.h"

namespace zenfir::border {

namespace {

std::uint8_t* line_at(void* image, int line_bytes, int y) {
  return static_cast<std::uint8_t*>(image) + static_cast<std::ptrdiff_t>(line_bytes) * y;
}

// Bytes of a line of `width` pixels: YUY2 lines hold whole pairs.
std::size_t line_bytes_of(int width, int pixel_size) {
  return pixel_size == 2 ? 4 * static_cast<std::size_t>((width + 1) / 2) : 6 * static_cast<std::size_t>(width);
}

void paint_black(std::uint8_t* line, int from, int to, int pixel_size) {
  if (to <= from) return;
  if (pixel_size == 6) {
    std::memset(line + 6 * from, 0, 6 * static_cast<std::size_t>(to - from));
    return;
  }
  // Y 0 (not 16) and colour 128 in either place of a pair.
  for (int x = from; x < to; ++x) {
    line[2 * x] = 0;
    line[2 * x + 1] = 128;
  }
}

// Pixels [from, to) of a line become copies of pixel `source` (YC48), or of the 2-pixel group
// starting at the even pixel `source` (YUY2: each pixel takes the group's pixel of its own
// parity, so aligned groups are copied whole).
void paint_edge(std::uint8_t* line, int from, int to, int source, int pixel_size) {
  for (int x = from; x < to; ++x) {
    if (pixel_size == 6) {
      std::memcpy(line + 6 * x, line + 6 * source, 6);
    } else {
      const int s = source + (x & 1);
      line[2 * x] = line[2 * s];
      line[2 * x + 1] = line[2 * s + 1];
    }
  }
}

}  // namespace

BorderPlan plan_border(const BorderSettings& s, int W, int H, int MW, int MH, bool yuy2) {
  int L = std::min(s.left, W), T = std::min(s.top, H), R = std::min(s.right, W), B = std::min(s.bottom, H);
  if (L + R > W) R = W - L;
  if (T + B > H) B = H - T;
  if (W - L > MW) L = W - MW;
  if (H - T > MH) T = H - MH;
  if (W - R > MW) R = W - MW;
  if (H - B > MH) B = H - MH;
  if (W - R - L > MW) R = W - MW - L;
  if (H - B - T > MH) B = H - MH - T;
  if (yuy2) {
    L &= ~1;
    R &= ~1;
  }
  BorderPlan p;
  p.cut_left = std::max(L, 0);
  p.cut_top = std::max(T, 0);
  p.cut_right = std::max(R, 0);
  p.cut_bottom = std::max(B, 0);
  p.band_left = std::abs(L);
  p.band_top = std::abs(T);
  p.band_right = std::abs(R);
  p.band_bottom = std::abs(B);
  p.kept_width = W - p.cut_left - p.cut_right;
  p.kept_height = H - p.cut_top - p.cut_bottom;
  if (s.centre) {
    const int across = p.band_left + p.band_right;
    p.band_left = across / 2;
    if (yuy2) p.band_left &= ~1;
    p.band_right = across - p.band_left;
    const int down = p.band_top + p.band_bottom;
    p.band_top = down / 2;
    p.band_bottom = down - p.band_top;
  }
  p.moves = (p.band_left != p.cut_left || p.band_top != p.cut_top) && p.kept_width >= 1 && p.kept_height >= 1;
  p.width = p.kept_width + p.band_left + p.band_right;
  p.height = p.kept_height + p.band_top + p.band_bottom;
  return p;
}

ZF_BOOL ZF_API border_fill_proc(FILTER* fp, FILTER_FRAME_INFO* fi) {
  if (!fp->track_values || fp->track_count < 4 || !fi || !fi->image || !fi->work_image) return ZF_TRUE;
  const std::int32_t* t = fp->track_values;
  BorderSettings s{t[0], t[1], t[2], t[3]};
  s.centre = fp->check_values && fp->check_count > 0 && fp->check_values[0] != 0;
  s.edge_colour = fp->check_values && fp->check_count > 1 && fp->check_values[1] != 0;
  const int ps = fi->pixel_size == 2 ? 2 : 6;
  const ImageSize max = max_size_of(fi);
  const BorderPlan p = plan_border(s, fi->width, fi->height, max.width, max.height, ps == 2);
  assert(p.width <= max.width && p.height <= max.height);
  if (p.moves) {
    // YUY2 cuts and bands are even, so the kept pixels start on a pair.
    const std::size_t bytes = line_bytes_of(p.kept_width, ps);
    worker_pool().for_rows(p.kept_height, [&](RowBand band) {
      for (int y = band.begin; y < band.end; ++y)
        std::memcpy(line_at(fi->work_image, fi->line_bytes, y + p.band_top) + static_cast<std::size_t>(ps) * p.band_left,
                    line_at(fi->image, fi->line_bytes, y + p.cut_top) + static_cast<std::size_t>(ps) * p.cut_left, bytes);
    });
    std::swap(fi->image, fi->work_image);
  }
  if (p.band_left == 0 && p.band_right == 0 && p.band_top == 0 && p.band_bottom == 0 && !p.moves &&
      p.width == fi->width && p.height == fi->height)
    return ZF_TRUE;
  fi->width = p.width;
  fi->height = p.height;
  const int right_from = p.width - p.band_right;
  const int bottom_from = p.height - p.band_bottom;
  // Without a kept picture there is no edge to take a colour from.
  const bool edges = s.edge_colour && p.kept_width >= 1 && p.kept_height >= 1;
  const std::size_t full_line = line_bytes_of(p.width, ps);
  // Every line is painted on its own, so the lines are shared out over the pool.
  if (!edges) {
    worker_pool().for_rows(p.height, [&](RowBand band) {
      for (int y = band.begin; y < band.end; ++y) {
        std::uint8_t* line = line_at(fi->image, fi->line_bytes, y);
        if (y < p.band_top || y >= bottom_from) {
          paint_black(line, 0, p.width, ps);
        } else {
          paint_black(line, 0, p.band_left, ps);
          paint_black(line, right_from, p.width, ps);
        }
      }
    });
    return ZF_TRUE;
  }
  const int right_source = ps == 2 ? (right_from - 1) & ~1 : right_from - 1;
  // The side bands first: the top and bottom bands copy the finished first and last lines.
  worker_pool().for_rows(bottom_from - p.band_top, [&](RowBand band) {
    for (int y = p.band_top + band.begin; y < p.band_top + band.end; ++y) {
      std::uint8_t* line = line_at(fi->image, fi->line_bytes, y);
      paint_edge(line, 0, p.band_left, p.band_left, ps);
      paint_edge(line, right_from, p.width, right_source, ps);
    }
  });
  worker_pool().for_rows(p.band_top + p.band_bottom, [&](RowBand band) {
    for (int i = band.begin; i < band.end; ++i) {
      const bool top = i < p.band_top;
      const int y = top ? i : bottom_from + (i - p.band_top);
      std::memcpy(line_at(fi->image, fi->line_bytes, y),
                  line_at(fi->image, fi->line_bytes, top ? p.band_top : bottom_from - 1), full_line);
    }
  });
  return ZF_TRUE;
}

bool border_fill_keeps_frame(const FILTER& f) {
  if (!f.track_values || f.track_count < 4) return false;
  return std::all_of(f.track_values, f.track_values + 4, [](std::int32_t v) { return v == 0; });
}

}  // namespace zenfir::border
