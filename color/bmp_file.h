#pragma once

// BMP files as plug-ins hand them to the host (service slot 54). The file is treated as
// hostile: every size and offset is checked against the file and the largest picture
// before anything is read, and whatever the reader cannot honour exactly is refused.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "color/color_convert.h"
#include "sdk/zenfir_filter.h"

namespace zenfir {

struct BmpLimits {
  int max_width = 0;
  int max_height = 0;
};

// A decoded BMP: bottom-up rows padded to 4 bytes, in its own depth (1, 4, 8, 24 or 32
// bits), with a palette of 2^bits entries for the palette depths (entries the file does
// not list are black).
struct BmpPicture {
  int width = 0;
  int height = 0;
  int bit_count = 0;
  std::vector<std::uint8_t> bits;
  std::vector<std::uint8_t> palette;  // 4 bytes per entry (blue, green, red, unused)

  RgbBitmap bitmap() const { return {bits.data(), width, height, bit_count, palette}; }
};

enum class BmpRefusal {
  not_bmp,           // no "BM", or headers cut short
  unsupported,       // a depth, compression or header this reader does not take
  bad_size,          // width or height zero or negative (width), or beyond the limits
  bad_palette,       // more colours than the depth has, or a palette outside the file
  bad_offset,        // bfOffBits inside the headers or past the file
  truncated,         // fewer pixel bytes than the size needs
};

struct BmpHeader {
  int width = 0;
  int height = 0;  // always positive
  bool top_down = false;
  int bit_count = 0;
};

// The header alone (what the size query needs), checked as parse_bmp checks it.
std::optional<BmpHeader> read_bmp_header(std::span<const std::uint8_t> file, const BmpLimits& limits,
                                         BmpRefusal* why = nullptr);
std::optional<BmpPicture> parse_bmp(std::span<const std::uint8_t> file, const BmpLimits& limits,
                                    BmpRefusal* why = nullptr);

// The most bytes a file within the limits can need (headers, the largest palette, a gap
// before the pixels, the rows); larger files are not read.
std::uint64_t bmp_file_size_limit(const BmpLimits& limits);

// Fills host_bmp_load of the service table.
void install_bmp_host_service(HOST_SERVICES& table);

}  // namespace zenfir
