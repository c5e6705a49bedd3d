/*
 * Checks an uncompressed BMP held in memory, turns its pixels into bottom-up rows and offers the
 * result to plug-ins through the host service table. The size query and the full parse both pass
 * through read_layout, which settles the offsets and lengths before a palette or pixel is copied;
 * the copies after it rely on that and test nothing again. The service function takes its limits
 * from the filter chain's geometry, reads the file into memory, and then either reports the size
 * or parses and converts to YC48.
 */
#include "color/bmp_file.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "filter/chain.h"

namespace zenfir {
namespace {

constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::uint32_t kInfoHeaderBytes = 40;
constexpr std::uint32_t kLargestInfoHeader = 124;  // BITMAPV5HEADER
constexpr std::uint32_t kBiRgb = 0;
// A gap between the headers and the pixels beyond the palette is allowed up to this.
constexpr std::uint64_t kLargestGap = 1 << 16;

// Little-endian, so the bytes 36 04 00 00 (hex) give 1078. The caller must make sure that at + 3
// lies inside f, as the span's index isn't checked. Widening before the shift keeps a top byte of
// 128 or more out of a signed int's sign bit.
std::uint32_t u32(std::span<const std::uint8_t> f, std::size_t at) {
  return std::uint32_t{f[at]} | std::uint32_t{f[at + 1]} << 8 | std::uint32_t{f[at + 2]} << 16 |
         std::uint32_t{f[at + 3]} << 24;
}
std::uint16_t u16(std::span<const std::uint8_t> f, std::size_t at) {
  return static_cast<std::uint16_t>(f[at] | f[at + 1] << 8);
}
std::int32_t i32(std::span<const std::uint8_t> f, std::size_t at) { return static_cast<std::int32_t>(u32(f, at)); }

// Rounds a row up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
// words, 16 bytes. The product is 64-bit because a large width times 32 would overflow 32 bits.
std::uint64_t row_bytes(int width, int bits) { return (std::uint64_t{static_cast<std::uint32_t>(width)} * bits + 31) / 32 * 4; }

bool refuse(BmpRefusal* why, BmpRefusal reason) {
  if (why) *why = reason;
  return false;
}

// Filled step by step by read_layout, so the values count only when it returned true.
struct Layout {
  BmpHeader header;
  std::uint32_t info_bytes = 0;
  std::uint32_t offset = 0;       // bfOffBits
  std::uint32_t colours = 0;      // palette entries in the file
  std::uint64_t pixel_bytes = 0;
};

bool read_layout(std::span<const std::uint8_t> f, const BmpLimits& limits, Layout& l, BmpRefusal* why) {
  // With 54 bytes present, the fixed fields read below, the last ending at byte 49, are inside the
  // file. The size test comes first so that f[0] and f[1] exist.
  if (f.size() < kFileHeaderBytes + kInfoHeaderBytes || f[0] != 'B' || f[1] != 'M')
    return refuse(why, BmpRefusal::not_bmp);
  l.offset = u32(f, 10);
  l.info_bytes = u32(f, 14);
  if (l.info_bytes < kInfoHeaderBytes || l.info_bytes > kLargestInfoHeader) return refuse(why, BmpRefusal::unsupported);
  if (f.size() < kFileHeaderBytes + l.info_bytes) return refuse(why, BmpRefusal::not_bmp);
  const std::int32_t width = i32(f, 18), height = i32(f, 22);
  const std::uint16_t planes = u16(f, 26), bits = u16(f, 28);
  const std::uint32_t compression = u32(f, 30), used = u32(f, 46);
  if (planes != 1 || compression != kBiRgb) return refuse(why, BmpRefusal::unsupported);
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return refuse(why, BmpRefusal::unsupported);
  // INT32_MIN has no positive counterpart.
  if (width <= 0 || height == 0 || height == INT32_MIN) return refuse(why, BmpRefusal::bad_size);
  const std::int32_t rows = height < 0 ? -height : height;
  if (width > limits.max_width || rows > limits.max_height) return refuse(why, BmpRefusal::bad_size);
  l.header = {width, rows, height < 0, bits};
  if (bits <= 8) {
    // A count of 0 means the full palette: at 4 bits 0 gives 16 colours, 10 gives 10, and 17 is
    // refused.
    const std::uint32_t most = 1u << bits;
    if (used > most) return refuse(why, BmpRefusal::bad_palette);
    l.colours = used ? used : most;
  } else {
    l.colours = 0;  // a colour list of a true-colour file is never read
  }
  // For 8 bits, a 40-byte header and a full palette this is 14 + 40 + 256 × 4 = 1078. The sum is
  // 64-bit so that it can't wrap.
  const std::uint64_t palette_end = kFileHeaderBytes + std::uint64_t{l.info_bytes} + std::uint64_t{l.colours} * 4;
  if (palette_end > f.size()) return refuse(why, BmpRefusal::bad_palette);
  // The last test also keeps the subtraction below from wrapping. A colour list in a 24 or 32-bit
  // file isn't counted in palette_end, so it passes as part of the gap.
  if (l.offset < palette_end || l.offset > palette_end + kLargestGap || l.offset > f.size())
    return refuse(why, BmpRefusal::bad_offset);
  l.pixel_bytes = row_bytes(width, bits) * static_cast<std::uint64_t>(rows);
  // Bytes left over after the last row are accepted.
  if (f.size() - l.offset < l.pixel_bytes) return refuse(why, BmpRefusal::truncated);
  return true;
}

}  // namespace

// Limits of 1920×1080 give 14 + 124 + 1024 + 65,536 + 8,294,400 = 8,361,098 bytes. Negative limits
// count as 0, since row_bytes would turn a negative width into a huge unsigned one.
std::uint64_t bmp_file_size_limit(const BmpLimits& limits) {
  const std::uint64_t rows = static_cast<std::uint64_t>(std::max(0, limits.max_height));
  return kFileHeaderBytes + kLargestInfoHeader + 256 * 4 + kLargestGap + row_bytes(std::max(0, limits.max_width), 32) * rows;
}

std::optional<BmpHeader> read_bmp_header(std::span<const std::uint8_t> file, const BmpLimits& limits, BmpRefusal* why) {
  Layout layout;
  if (!read_layout(file, limits, layout, why)) return std::nullopt;
  return layout.header;
}

std::optional<BmpPicture> parse_bmp(std::span<const std::uint8_t> file, const BmpLimits& limits, BmpRefusal* why) {
  Layout l;
  if (!read_layout(file, limits, l, why)) return std::nullopt;
  BmpPicture picture;
  picture.width = l.header.width;
  picture.height = l.header.height;
  picture.bit_count = l.header.bit_count;
  if (l.header.bit_count <= 8) {
    // The table gets its full size, 4 << 8 = 1024 bytes at 8 bits, because rgb_to_yc48 refuses a
    // short palette. A file listing 10 colours fills the first 40 bytes and the rest stay zero.
    picture.palette.assign(std::size_t{4} << l.header.bit_count, 0);
    std::memcpy(picture.palette.data(), file.data() + kFileHeaderBytes + l.info_bytes, std::size_t{l.colours} * 4);
  }
  const std::size_t stride = static_cast<std::size_t>(row_bytes(l.header.width, l.header.bit_count));
  picture.bits.resize(static_cast<std::size_t>(l.pixel_bytes));
  const std::uint8_t* pixels = file.data() + l.offset;
  if (!l.header.top_down) {
    std::memcpy(picture.bits.data(), pixels, picture.bits.size());
  } else {
    // Flips the rows: with a height of 3, file row 0 lands in row 2 and file row 2 in row 0.
    for (int y = 0; y < l.header.height; ++y)
      std::memcpy(picture.bits.data() + stride * static_cast<std::size_t>(l.header.height - 1 - y),
                  pixels + stride * static_cast<std::size_t>(y), stride);
  }
  return picture;
}

namespace {

// Opening at the end makes tellg() the file size, which is held against the limit before memory is
// allocated for it.
std::optional<std::vector<std::uint8_t>> read_whole(const char* path, std::uint64_t limit) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const std::streamoff size = in.tellg();
  if (size < 0 || static_cast<std::uint64_t>(size) > limit) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return std::nullopt;
  return bytes;
}

// image NULL: the size only. The picture goes into a frame-buffer image (the program's
// line size) and must fit the largest picture.
ZF_BOOL ZF_API service_bmp_load(YC48_PIXEL* image, const char* path, int32_t* width, int32_t* height) {
  if (!path) return 0;
  const ChainGeometry& geometry = filter_chain().geometry();
  const BmpLimits limits{geometry.max_width, geometry.max_height};
  const auto file = read_whole(path, bmp_file_size_limit(limits));
  if (!file) return 0;
  if (!image) {
    // The size query runs the same checks as a load, so a file with missing pixel rows is refused
    // here too.
    const auto header = read_bmp_header(*file, limits);
    if (!header) return 0;
    if (width) *width = header->width;
    if (height) *height = header->height;
    return 1;
  }
  const auto picture = parse_bmp(*file, limits);
  if (!picture) return 0;
  // In YUY2 mode the frame buffers do not hold YC48.
  if (geometry.pixel_size != static_cast<int>(sizeof(YC48_PIXEL))) return 0;
  const Yc48Image out{image, geometry.line_bytes(), picture->width, picture->height};
  if (!rgb_to_yc48(picture->bitmap(), out)) return 0;
  if (width) *width = picture->width;
  if (height) *height = picture->height;
  return 1;
}

}  // namespace

void install_bmp_host_service(HOST_SERVICES& table) { table.host_bmp_load = service_bmp_load; }

}  // namespace zenfir
