#pragma once

// BMP files read by our own code. Every field is checked before a pixel is touched: the
// info header is at least 40 bytes (V4 and V5 headers are taken), sizes are positive and
// within the largest frame, only uncompressed rows (and bit fields for 16 and 32 bits)
// of 1, 4, 8, 16, 24 or 32 bits are taken, the rows are read from bfOffBits and must lie
// inside the file, and a palette has only the entries the file holds before the pixels
// (biClrUsed honoured; missing entries are black, never pixel bytes).
//
// Every depth is delivered as a 24-bit bottom-up BGR bitmap, rows padded to 4 bytes, so
// that the host's frame buffer never needs room for a colour table.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace zenfir {

// Bytes from the start of the file that probe_bmp needs at most (file header + V5 header
// + three masks).
inline constexpr std::size_t kBmpProbeBytes = 14 + 124 + 12;

struct BmpLimits {
  int max_width = 0;
  int max_height = 0;
};

struct BmpInfo {
  int width = 0;
  int height = 0;         // always positive
  bool top_down = false;  // the file's rows run top first (a negative biHeight)
  int bits = 0;
  std::uint32_t compression = 0;
  std::int64_t pixel_offset = 0;
  std::size_t source_stride = 0;
  std::array<std::uint32_t, 3> masks{};  // red, green, blue for 16 and 32 bits
  // The colour table of 1-, 4- and 8-bit images: where it starts and how many of its
  // entries lie before the pixels.
  std::int64_t palette_offset = 0;
  std::uint32_t palette_entries = 0;

  // Size of the delivered 24-bit image.
  std::size_t output_stride() const { return (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3}; }
  std::size_t output_size() const { return output_stride() * static_cast<std::size_t>(height); }
};

// head: the first bytes of the file (up to kBmpProbeBytes); file_size: the whole file's.
// nullopt with a one-line reason when the file is not a BMP this reader takes.
std::optional<BmpInfo> probe_bmp(std::span<const std::byte> head, std::int64_t file_size, BmpLimits limits,
                                 std::string* error);

// Converts the rows of a probed file (all its bytes) into out (at least output_size()).
// False when the bytes or the buffer are too short.
bool decode_bmp(std::span<const std::byte> file, const BmpInfo& info, std::span<std::byte> out);

}  // namespace zenfir
