/*
 * The reduction runs in one pass over the source: precomputed column spans, then for each output
 * row a line of channel totals that is divided by the pixel count. An invalid source or an
 * enlargement yields an empty image.
 */
#include "ui/playback_picture.h"

#include <cstdint>
#include <vector>

namespace zenfir {

void shrink_picture_into(const gui::ImageView& source, int width, int height, gui::OwnedImage& out) {
  // Zeroed first, so that a rejected call leaves an empty image and not the size of the last one.
  out.width = out.height = 0;
  if (!source.valid() || source.layout != gui::PixelLayout::bgr24_bottom_up || width < 1 || height < 1 ||
      width > source.width || height > source.height) {
    out.pixels.clear();
    return;
  }
  const int stride = gui::bgr24_stride(width);
  out.pixels.resize(static_cast<std::size_t>(stride) * height);
  out.width = width;
  out.height = height;
  // Column spans of every output pixel; rows are summed into one line of totals.
  std::vector<int> first(width + 1);
  // Shrinking 5 columns to 2 gives the bounds 0, 2, 5, so the outputs cover 2 and 3 columns.
  // Because width is at most source.width, no span is empty and the division below has a nonzero
  // n.
  for (int x = 0; x <= width; ++x) first[x] = static_cast<int>(int64_t{x} * source.width / width);
  std::vector<uint32_t> sums(static_cast<std::size_t>(width) * 3);
  const auto* src = reinterpret_cast<const uint8_t*>(source.pixels);
  auto* dst = reinterpret_cast<uint8_t*>(out.pixels.data());
  for (int y = 0; y < height; ++y) {
    const int row0 = static_cast<int>(int64_t{y} * source.height / height);
    const int row1 = static_cast<int>(int64_t{y + 1} * source.height / height);
    std::fill(sums.begin(), sums.end(), 0u);
    for (int r = row0; r < row1; ++r) {
      const uint8_t* line = src + static_cast<std::ptrdiff_t>(r) * source.row_bytes();
      for (int x = 0; x < width; ++x) {
        uint32_t b = 0, g = 0, rr = 0;
        for (int sx = first[x]; sx < first[x + 1]; ++sx) {
          b += line[sx * 3];
          g += line[sx * 3 + 1];
          rr += line[sx * 3 + 2];
        }
        sums[x * 3] += b;
        sums[x * 3 + 1] += g;
        sums[x * 3 + 2] += rr;
      }
    }
    const uint32_t rows = static_cast<uint32_t>(row1 - row0);
    uint8_t* o = dst + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      const uint32_t n = rows * static_cast<uint32_t>(first[x + 1] - first[x]);
      // Adding n / 2 rounds to nearest: a sum of 11 over 4 pixels gives 3, not 2.
      for (int c = 0; c < 3; ++c) o[x * 3 + c] = static_cast<uint8_t>((sums[x * 3 + c] + n / 2) / n);
    }
  }
}

gui::OwnedImage shrink_picture(const gui::ImageView& source, int width, int height) {
  gui::OwnedImage out;
  shrink_picture_into(source, width, height, out);
  return out;
}

}  // namespace zenfir
