// BMP files as plug-ins hand them to the image service, from any bytes: the file is read
// as the service reads it (only headers, colour table and rows), and what is accepted must
// convert into a frame image of the limits without touching anything beyond it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "color/color_convert.h"
#include "input/bmp_file_load.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/fuzz_bmp_service." + std::to_string(getpid()) + ".bmp";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  constexpr zenfir::BmpLimits limits{256, 256};
  const auto info = zenfir::probe_bmp_file(path, limits);
  const auto bitmap = zenfir::load_bmp_file(path, limits);
  if (info.has_value() != bitmap.has_value()) __builtin_trap();
  if (!bitmap) return 0;
  const int w = bitmap->info.width, h = bitmap->info.height;
  if (w < 1 || w > limits.max_width || h < 1 || h > limits.max_height) __builtin_trap();
  if (bitmap->bits.size() != bitmap->info.output_size()) __builtin_trap();
  // Exactly the rows of the picture at the frame line size, so a write past it is caught.
  const std::ptrdiff_t line = (limits.max_width + 8) * static_cast<std::ptrdiff_t>(sizeof(YC48_PIXEL));
  std::vector<YC48_PIXEL> image(static_cast<std::size_t>(limits.max_width + 8) * (h - 1) + w);
  const zenfir::RgbBitmap rgb{reinterpret_cast<const uint8_t*>(bitmap->bits.data()), w, h, 24, {}};
  if (!zenfir::rgb_to_yc48(rgb, zenfir::Yc48Image{image.data(), line, w, h})) __builtin_trap();
  return 0;
}
