#pragma once

// Pixel buffers handed to windows and the clipboard.  Qt-free.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zenfir::gui {

enum class PixelLayout {
  bgr24_bottom_up,  // device-independent bitmap rows: B,G,R bytes, last row first, rows padded to 4 bytes
  rgb32,            // 32-bit words 0x00RRGGBB in native order, first row first
  argb32,           // as rgb32 with alpha in the top byte (icons)
};

// Bytes per row of a 24-bit bitmap of that width (rows are padded to 4 bytes).
constexpr int bgr24_stride(int width) { return (width * 3 + 3) & ~3; }

// A view of pixels owned by somebody else; valid while they live.
struct ImageView {
  const std::byte* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;  // bytes per row; 0 = the natural stride of the layout
  PixelLayout layout = PixelLayout::bgr24_bottom_up;

  int row_bytes() const {
    if (stride > 0) return stride;
    return layout == PixelLayout::bgr24_bottom_up ? bgr24_stride(width) : width * 4;
  }
  // Enough bytes for every row, and sensible dimensions.
  bool valid() const { return pixels != nullptr && width > 0 && height > 0 && row_bytes() >= min_row_bytes(); }
  int min_row_bytes() const { return layout == PixelLayout::bgr24_bottom_up ? width * 3 : width * 4; }
};

// A 24-bit bottom-up bitmap that owns its pixels (clipboard images).
struct OwnedImage {
  int width = 0;
  int height = 0;
  std::vector<std::byte> pixels;  // bgr24_stride(width) * height bytes

  ImageView view() const { return {pixels.data(), width, height, bgr24_stride(width), PixelLayout::bgr24_bottom_up}; }
};

}  // namespace zenfir::gui
