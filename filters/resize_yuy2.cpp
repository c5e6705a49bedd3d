// The resize engine for the YUY2 filter mode: the rectangle is spread into 16-bit samples
// (luma and the pair's colour for both pixels, scaled by 16 for head-room and precision), run
// through the same steps and weights as YC48, and packed back with rounding and clamping; a
// pair's colour is the mean of its two pixels.

#include <algorithm>
#include <mutex>
#include <vector>

#include "color/fixed_point.h"
#include "filters/resize_engine.h"

namespace zenfir {

namespace {

struct Scratch {
  std::mutex mutex;
  std::vector<YC48_PIXEL> a, b;
};

Scratch& scratch() {
  static Scratch s;
  return s;
}

}  // namespace

std::uint8_t* resize_yuy2(std::uint8_t* src, std::uint8_t* work, std::ptrdiff_t line_bytes, int W, int H, int x0, int y0,
                          int w0, int h0, const ResizeContext& context) {
  if (src == nullptr || work == nullptr || line_bytes <= 0 || W <= 0 || H <= 0 || w0 <= 0 || h0 <= 0 || x0 < 0 ||
      y0 < 0) {
    return nullptr;
  }
  W &= ~1;
  if (W == 0) return nullptr;
  const int line_pixels = std::max(w0, W) + 8, rows = std::max(h0, H) + 8;
  const std::size_t size = static_cast<std::size_t>(line_pixels) * static_cast<std::size_t>(rows) + 3;
  const std::ptrdiff_t line = static_cast<std::ptrdiff_t>(line_pixels) * 6;
  const std::size_t origin = static_cast<std::size_t>(4 * line_pixels + 4);

  Scratch& s = scratch();
  std::lock_guard lock(s.mutex);
  if (s.a.size() < size) {
    s.a.resize(size);
    s.b.resize(size);
  }
  YC48_PIXEL* a = s.a.data() + origin;
  YC48_PIXEL* b = s.b.data() + origin;
  for (int y = 0; y < h0; ++y) {
    const std::uint8_t* row = src + line_bytes * (y0 + y);
    YC48_PIXEL* out = a + static_cast<std::ptrdiff_t>(line_pixels) * y;
    for (int x = 0; x < w0; ++x) {
      const int p = x0 + x;
      const std::uint8_t* pair = row + 4 * (p / 2);
      out[x] = {static_cast<std::int16_t>(16 * pair[p % 2 ? 2 : 0]), static_cast<std::int16_t>(16 * pair[1]),
                static_cast<std::int16_t>(16 * pair[3])};
    }
  }
  const YC48_PIXEL* result = resize_yc48({a, b, line, W, H, 0, 0, w0, h0}, context);
  if (result == nullptr) return nullptr;
  for (int y = 0; y < H; ++y) {
    const YC48_PIXEL* in = result + static_cast<std::ptrdiff_t>(line_pixels) * y;
    std::uint8_t* out = work + line_bytes * y;
    for (int x = 0; x < W; x += 2, out += 4) {
      out[0] = fixed::clamp8((in[x].y + 8) >> 4);
      out[1] = fixed::clamp8((in[x].cb + in[x + 1].cb + 16) >> 5);
      out[2] = fixed::clamp8((in[x + 1].y + 8) >> 4);
      out[3] = fixed::clamp8((in[x].cr + in[x + 1].cr + 16) >> 5);
    }
  }
  return work;
}

}  // namespace zenfir
