// BMP files as plug-ins hand them to the image service, from any bytes: what is accepted
// must convert into a frame image of the limits without touching anything beyond it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "color/bmp_file.h"
#include "color/color_convert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  constexpr zenfir::BmpLimits limits{256, 256};
  const std::span<const uint8_t> file(data, size);
  const auto header = zenfir::read_bmp_header(file, limits);
  const auto picture = zenfir::parse_bmp(file, limits);
  if (header.has_value() != picture.has_value()) __builtin_trap();
  if (!picture) return 0;
  if (picture->width < 1 || picture->width > limits.max_width || picture->height < 1 ||
      picture->height > limits.max_height)
    __builtin_trap();
  static std::vector<YC48_PIXEL> image(static_cast<std::size_t>(limits.max_width + 8) * limits.max_height);
  const zenfir::Yc48Image out{image.data(), static_cast<std::ptrdiff_t>((limits.max_width + 8) * sizeof(YC48_PIXEL)),
                              picture->width, picture->height};
  zenfir::rgb_to_yc48(picture->bitmap(), out);
  return 0;
}
