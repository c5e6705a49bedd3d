/*
 * Fills and copies pictures one line at a time, stepping by the stride, so padded or negative
 * strides work and bytes beyond the picture width stay untouched.
 */
#include "filter/frame_image.h"

#include <cstring>

namespace zenfir {

void fill_black(void* image, int width, int height, std::ptrdiff_t line_bytes, int pixel_size) {
  if (!image || width <= 0 || height <= 0) return;
  auto* row = static_cast<std::uint8_t*>(image);
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(pixel_size);
  for (int y = 0; y < height; ++y, row += line_bytes) {
    if (pixel_size == 2) {
      // YUY2 alternates luma and colour bytes, so zeros would show as green instead of black; a
      // pixel becomes the byte pair 16, 128.
      for (std::size_t i = 0; i < bytes; i += 2) {
        row[i] = 16;
        row[i + 1] = 128;
      }
    } else {
      std::memset(row, 0, bytes);
    }
  }
}

void copy_image(void* destination, std::ptrdiff_t destination_stride, const void* source,
                std::ptrdiff_t source_stride, int width, int height, int pixel_size) {
  if (!destination || !source || width <= 0 || height <= 0 || destination == source) return;
  auto* to = static_cast<std::uint8_t*>(destination);
  const auto* from = static_cast<const std::uint8_t*>(source);
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(pixel_size);
  // memmove, because a source row may overlap the destination row it is copied to.
  for (int y = 0; y < height; ++y, to += destination_stride, from += source_stride) std::memmove(to, from, bytes);
}

}  // namespace zenfir
