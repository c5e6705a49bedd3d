/*
 * Turns BMP bytes into 24-bit bottom-up rows in two steps. probe_bmp reads the header fields from
 * the start of the file, refuses what cannot be converted and records sizes, offsets, masks and
 * palette extent in a BmpInfo. decode_bmp takes depth, stride and masks from that record without
 * checking them again; it tests just that the input and output are long enough, so the record has
 * to come from a successful probe. Pixels of 16 and 32 bits go through Channel, those of 1, 4 and
 * 8 bits through the palette.
 */
#include "input/bmp_image.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

namespace zenfir {

namespace {

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;

// Little-endian value of up to 4 bytes, built from the highest byte down, so 28 00 00 00 (hex)
// gives 40. The caller makes sure that the bytes lie inside b.
std::uint32_t le(std::span<const std::byte> b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

std::optional<BmpInfo> refuse(std::string* error, const char* why) {
  if (error) *error = why;
  return std::nullopt;
}

// A mask's component widened to 8 bits by repeating its bits (5-bit 0x1F gives 0xFF).
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  std::uint8_t take(std::uint32_t pixel) const {
    if (bits == 0) return 0;
    const std::uint32_t v = (pixel & mask) >> shift;
    if (bits >= 8) return static_cast<std::uint8_t>(v >> (bits - 8));
    std::uint32_t out = 0;
    // Copies of v are laid from the top bit down until 8 bits are filled. For 5 bits, at runs 3,
    // then -2: 0x10 gives 0x80 | 0x04 = 0x84.
    for (int at = 8 - bits; at > -bits; at -= bits) out |= at >= 0 ? v << at : v >> -at;
    return static_cast<std::uint8_t>(out);
  }
};

Channel channel_of(std::uint32_t mask) {
  Channel c;
  // A zero mask keeps bits at 0, and take() then returns 0; counting its trailing zeros would give
  // a shift of 32, which is undefined.
  if (mask == 0) return c;
  c.mask = mask;
  c.shift = std::countr_zero(mask);
  c.bits = std::popcount(mask >> c.shift);
  return c;
}

bool contiguous(std::uint32_t mask) {
  if (mask == 0) return true;
  const std::uint32_t m = mask >> std::countr_zero(mask);
  // A single run of ones plus 1 shares no bit with the run: 0x1F & 0x20 is 0, while 0x05 & 0x06
  // leaves 4.
  return (m & (m + 1)) == 0;
}

}  // namespace

std::optional<BmpInfo> probe_bmp(std::span<const std::byte> head, std::int64_t file_size, BmpLimits limits,
                                 std::string* error) {
  if (head.size() < 14 + 40 || file_size < 14 + 40) return refuse(error, "shorter than a BMP header");
  if (static_cast<char>(head[0]) != 'B' || static_cast<char>(head[1]) != 'M') return refuse(error, "not a BMP file");
  const std::uint32_t off_bits = le(head, 10, 4);
  const std::uint32_t header_size = le(head, 14, 4);
  if (header_size < 40) return refuse(error, "info header shorter than 40 bytes");
  const auto width = static_cast<std::int32_t>(le(head, 18, 4));
  const auto raw_height = static_cast<std::int32_t>(le(head, 22, 4));
  const std::uint32_t planes = le(head, 26, 2);
  const std::uint32_t bits = le(head, 28, 2);
  const std::uint32_t compression = le(head, 30, 4);
  const std::uint32_t clr_used = le(head, 46, 4);
  if (planes != 1) return refuse(error, "plane count is not 1");
  // INT32_MIN has no positive counterpart, so negating it on the next line would overflow.
  if (width <= 0 || raw_height == 0 || raw_height == INT32_MIN) return refuse(error, "zero or negative size");
  const std::int32_t height = raw_height < 0 ? -raw_height : raw_height;
  // Limits left at their default of 0 refuse every picture.
  if (width > limits.max_width || height > limits.max_height) return refuse(error, "larger than the largest frame");

  BmpInfo info;
  info.width = width;
  info.height = height;
  info.top_down = raw_height < 0;
  info.bits = static_cast<int>(bits);
  info.compression = compression;
  const bool palette = bits == 1 || bits == 4 || bits == 8;
  if (compression == kBiRgb) {
    if (!palette && bits != 16 && bits != 24 && bits != 32) return refuse(error, "unsupported bit depth");
  } else if (compression == kBiBitfields) {
    if (bits != 16 && bits != 32) return refuse(error, "bit fields other than 16 or 32 bits");
  } else {
    return refuse(error, "compressed BMP");
  }

  // Colour masks lie in the V2+ header, or right after a 40-byte one.
  std::int64_t table_start = 14 + static_cast<std::int64_t>(header_size);
  if (compression == kBiBitfields) {
    const std::size_t at = 14 + 40;
    if (head.size() < at + 12 || file_size < static_cast<std::int64_t>(at + 12)) return refuse(error, "masks cut short");
    info.masks = {le(head, at, 4), le(head, at + 4, 4), le(head, at + 8, 4)};
    // The masks are read at byte 54 in either case. After a 40-byte header they push the table to
    // byte 66; a V2 or later header already counts them in its size.
    if (header_size == 40) table_start += 12;
    for (std::uint32_t m : info.masks)
      if (!contiguous(m)) return refuse(error, "colour mask with gaps");
  } else if (bits == 16) {
    info.masks = {0x7C00, 0x03E0, 0x001F};
  } else if (bits == 32) {
    info.masks = {0xFF0000, 0x00FF00, 0x0000FF};
  }
  if (off_bits < table_start) return refuse(error, "pixels start inside the headers");
  info.pixel_offset = off_bits;

  // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, which gives 16 bytes.
  info.source_stride = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
  const std::int64_t pixel_bytes = static_cast<std::int64_t>(info.source_stride) * height;
  // The sum is made in 64 bits, so an offset near 4 GiB cannot wrap round and pass.
  if (info.pixel_offset + pixel_bytes > file_size) return refuse(error, "pixel rows run past the end of the file");

  if (palette) {
    const std::uint32_t full = 1u << bits;
    if (clr_used > full) return refuse(error, "more palette entries than the bit depth allows");
    // A count of 0 stands for the full table, 256 entries at 8 bits. If the pixels start just 200
    // bytes after the table does, the next step cuts that to 50.
    std::int64_t entries = clr_used ? clr_used : full;
    // Entries that would overlap the pixels are not read; they stay black.
    entries = std::min<std::int64_t>(entries, (info.pixel_offset - table_start) / 4);
    if (entries <= 0) return refuse(error, "no palette");
    info.palette_entries = static_cast<std::uint32_t>(entries);
    info.palette_offset = table_start;
  }
  if (error) error->clear();
  return info;
}

bool decode_bmp(std::span<const std::byte> file, const BmpInfo& info, std::span<std::byte> out) {
  const std::size_t out_stride = info.output_stride();
  if (out.size() < info.output_size()) return false;
  // The offsets count from the start of the bytes passed in, which may be a compact copy instead
  // of the whole file.
  const auto rows_end = static_cast<std::uint64_t>(info.pixel_offset) + info.source_stride * static_cast<std::size_t>(info.height);
  if (rows_end > file.size()) return false;

  // All 256 entries start black, so a pixel index beyond the stored entries is still in range and
  // comes out black.
  std::array<std::uint32_t, 256> palette{};
  if (info.palette_entries > 0) {
    const std::uint64_t table_end = static_cast<std::uint64_t>(info.palette_offset) + info.palette_entries * 4ull;
    if (table_end > file.size()) return false;
    for (std::uint32_t i = 0; i < info.palette_entries; ++i)
      palette[i] = le(file, static_cast<std::size_t>(info.palette_offset) + i * 4, 4) & 0xFFFFFF;
  }
  const Channel red = channel_of(info.masks[0]);
  const Channel green = channel_of(info.masks[1]);
  const Channel blue = channel_of(info.masks[2]);
  // These masks match the stored byte order blue, green, red, so the bytes can be copied without
  // shifting.
  const bool plain32 = info.bits == 32 && info.masks == std::array<std::uint32_t, 3>{0xFF0000, 0xFF00, 0xFF};

  const std::size_t pad = out_stride - static_cast<std::size_t>(info.width) * 3;
  for (int y = 0; y < info.height; ++y) {
    // Output rows are bottom-up; so are the file's unless it is top-down.
    const int source_row = info.top_down ? info.height - 1 - y : y;
    const std::byte* src = file.data() + info.pixel_offset + info.source_stride * static_cast<std::size_t>(source_row);
    auto* dst = reinterpret_cast<std::uint8_t*>(out.data() + out_stride * static_cast<std::size_t>(y));
    const auto* s = reinterpret_cast<const std::uint8_t*>(src);
    switch (info.bits) {
      case 24:
        std::memcpy(dst, s, static_cast<std::size_t>(info.width) * 3);
        break;
      case 32:
        for (int x = 0; x < info.width; ++x) {
          if (plain32) {
            dst[x * 3] = s[x * 4];
            dst[x * 3 + 1] = s[x * 4 + 1];
            dst[x * 3 + 2] = s[x * 4 + 2];
          } else {
            std::uint32_t p;
            std::memcpy(&p, s + x * 4, 4);
            dst[x * 3] = blue.take(p);
            dst[x * 3 + 1] = green.take(p);
            dst[x * 3 + 2] = red.take(p);
          }
        }
        break;
      case 16:
        for (int x = 0; x < info.width; ++x) {
          const std::uint32_t p = s[x * 2] | static_cast<std::uint32_t>(s[x * 2 + 1]) << 8;
          dst[x * 3] = blue.take(p);
          dst[x * 3 + 1] = green.take(p);
          dst[x * 3 + 2] = red.take(p);
        }
        break;
      default: {
        const int bits = info.bits;
        const int per_byte = 8 / bits;
        const unsigned mask = (1u << bits) - 1;
        for (int x = 0; x < info.width; ++x) {
          const unsigned byte = s[x / per_byte];
          // The leftmost pixel sits in the highest bits: at 4 bits, x = 0 shifts by 4 and x = 1 by
          // 0.
          const int shift = 8 - bits * (x % per_byte + 1);
          const std::uint32_t c = palette[(byte >> shift) & mask];
          // A palette entry was read as 0xRRGGBB, so its lowest byte is blue.
          dst[x * 3] = static_cast<std::uint8_t>(c);
          dst[x * 3 + 1] = static_cast<std::uint8_t>(c >> 8);
          dst[x * 3 + 2] = static_cast<std::uint8_t>(c >> 16);
        }
      }
    }
    // Zeroed so that the padding does not keep what the buffer held before; a row 5 pixels wide
    // has 1 such byte.
    std::memset(dst + static_cast<std::size_t>(info.width) * 3, 0, pad);
  }
  return true;
}

}  // namespace zenfir
