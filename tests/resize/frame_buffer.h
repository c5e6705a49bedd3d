#pragma once

// A pair of frame buffers with the program's geometry: lines of (max width + 8) pixels,
// (max height + 8) lines plus 16 bytes, the origin 4 lines + 4 pixels + 8 bytes in.

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "sdk/zenfir_types.h"

namespace zenfir::test {

class FrameBuffer {
 public:
  FrameBuffer(int max_width, int max_height, int pixel_size = 6)
      : pixel_size_(pixel_size),
        line_bytes_(static_cast<std::ptrdiff_t>(max_width + 8) * pixel_size),
        bytes_(static_cast<std::size_t>(line_bytes_) * (max_height + 8) + 16, 0xCD) {}

  std::uint8_t* origin() { return bytes_.data() + 4 * line_bytes_ + 4 * pixel_size_ + 8; }
  YC48_PIXEL* yc48() { return reinterpret_cast<YC48_PIXEL*>(origin()); }
  std::ptrdiff_t line_bytes() const { return line_bytes_; }
  YC48_PIXEL& at(int x, int y) { return reinterpret_cast<YC48_PIXEL*>(origin() + line_bytes_ * y)[x]; }
  std::uint8_t* row(int y) { return origin() + line_bytes_ * y; }

 private:
  int pixel_size_;
  std::ptrdiff_t line_bytes_;
  std::vector<std::uint8_t> bytes_;
};

// Copies the w x h image at (0, 0) of a buffer (pixel_size bytes per pixel).
inline std::vector<std::uint8_t> image_bytes(const std::uint8_t* origin, std::ptrdiff_t line_bytes, int w, int h,
                                             int pixel_size = 6) {
  std::vector<std::uint8_t> out;
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* r = origin + line_bytes * y;
    out.insert(out.end(), r, r + static_cast<std::ptrdiff_t>(w) * pixel_size);
  }
  return out;
}

}  // namespace zenfir::test
