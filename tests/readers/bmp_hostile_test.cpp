// BMP headers made by hand: every field the probe checks, one case each, and palettes
// that are shorter than the bit depth allows.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "input/bmp_image.h"
#include "readers/reader_fixtures.h"

namespace zenfir {
namespace {

// The defaults describe a valid 4 x 2 picture of 24 bits, so each test case names only the fields
// it bends. What the header claims and what is written are separate: clr_used is the claim,
// palette_entries the actual count.
struct BmpSpec {
  std::int32_t width = 4;
  std::int32_t height = 2;
  std::uint16_t planes = 1;
  std::uint16_t bits = 24;
  std::uint32_t compression = 0;
  // Only the number in the header shrinks below 40; the full 40 bytes are still written. Above 40
  // the header really grows.
  std::uint32_t header_size = 40;
  std::uint32_t clr_used = 0;
  std::uint32_t palette_entries = 0;  // written after the header
  std::uint32_t masks[3] = {0, 0, 0};
  // Matters only for a header of up to 40 bytes, since a longer one always contains the masks.
  bool write_masks = false;
  std::int64_t off_bits_delta = 0;    // added to the right offset
  std::int64_t pixel_bytes = -1;      // -1: exactly the rows
  // At 8 bits this byte is also the palette index of each pixel, so 0x11 asks for entry 17.
  std::uint8_t pixel_fill = 0x11;
};

// Writes whatever the spec says without checking it. Header and palette are built first, because
// the file header in front of them needs their size for the pixel offset.
std::string make_bmp(const BmpSpec& s) {
  std::string header;
  test::put32(header, s.header_size);
  test::put32(header, static_cast<std::uint32_t>(s.width));
  // The cast keeps the bit pattern, so a height of -2 is stored as 0xFFFFFFFE and reads back as
  // -2.
  test::put32(header, static_cast<std::uint32_t>(s.height));
  test::put16(header, s.planes);
  test::put16(header, s.bits);
  test::put32(header, s.compression);
  test::put32(header, 0);  // image size
  test::put32(header, 0);
  test::put32(header, 0);
  test::put32(header, s.clr_used);
  test::put32(header, 0);
  // A longer header holds the masks right after its first 40 bytes and is filled up with zeros: at
  // 108 bytes, 12 of masks and 56 of zeros.
  if (s.header_size > 40) {
    std::string rest;
    for (std::uint32_t m : s.masks) test::put32(rest, m);
    rest.resize(s.header_size - 40, '\0');
    header += rest;
  } else if (s.write_masks) {
    // Here the masks follow the 40-byte header and precede the palette. Being part of the header
    // string, they are counted in the pixel offset below.
    for (std::uint32_t m : s.masks) test::put32(header, m);
  }
  std::string palette;
  // Entry 0 is 0x00102030 and entry 1 is 0x00204060. No entry in a short palette is black, so a
  // black pixel cannot come from a wrong lookup.
  for (std::uint32_t i = 0; i < s.palette_entries; ++i) test::put32(palette, 0x00102030u * (i + 1));
  // The 14 bytes are the file header, so a plain 24-bit file has its pixels at 14 + 40 = 54.
  const std::int64_t off = 14 + static_cast<std::int64_t>(header.size() + palette.size()) + s.off_bits_delta;
  // Rows are padded to 32 bits: 4 pixels of 24 bits are 96 bits, or 12 bytes. A negative width
  // counts as 0, because converting it to size_t would ask for an enormous row.
  const std::size_t stride = (static_cast<std::size_t>(std::max(s.width, 0)) * s.bits + 31) / 32 * 4;
  // The height is widened before abs, since INT32_MIN has no positive counterpart in 32 bits.
  const std::int64_t rows = s.pixel_bytes >= 0 ? s.pixel_bytes
                                               : static_cast<std::int64_t>(stride) * std::abs(static_cast<std::int64_t>(s.height));
  std::string file = "BM";
  test::put32(file, 0);
  test::put32(file, 0);
  test::put32(file, static_cast<std::uint32_t>(off));
  file += header + palette;
  // Fills the gap when the offset was moved further out. An offset moved inwards leaves the file
  // as it is and just points into the header or palette.
  if (static_cast<std::int64_t>(file.size()) < off) file.resize(static_cast<std::size_t>(off), '\0');
  file += std::string(static_cast<std::size_t>(std::max<std::int64_t>(rows, 0)), static_cast<char>(s.pixel_fill));
  return file;
}

// The result is a view into the string, so the string must outlive it.
std::span<const std::byte> bytes_of(const std::string& s) { return std::as_bytes(std::span(s.data(), s.size())); }

// Each case goes through the probe, and accepted ones also through the decoder, once with a buffer
// of the exact size and once with one a byte short, which must be refused.
TEST(BmpHostile, ProbeTable) {
  const BmpLimits limits{64, 64};
  // Some cases in numbers: an offset delta of -20 gives 34, inside the header that ends at 54.
  // Rows cut short leave 20 of 24 bytes. A height of 60 needs 720 bytes where 24 exist. The mask
  // 0xF0F000 consists of two separate runs of bits.
  struct Case {
    const char* what;
    BmpSpec spec;
    bool accepted;
  } cases[] = {
      {"plain 24 bits", {}, true},
      {"V4 header", {.header_size = 108}, true},
      {"V5 header", {.header_size = 124}, true},
      {"OS/2 header of 12 bytes", {.header_size = 12}, false},
      {"header of 39 bytes", {.header_size = 39}, false},
      {"zero width", {.width = 0}, false},
      {"negative width", {.width = -4}, false},
      {"zero height", {.height = 0}, false},
      {"top-down", {.height = -2}, true},
      {"height INT32_MIN", {.height = INT32_MIN, .pixel_bytes = 0}, false},
      {"wider than the largest frame", {.width = 65}, false},
      {"taller than the largest frame", {.height = 65}, false},
      {"huge width, small file", {.width = 0x7FFFFFFF, .pixel_bytes = 16}, false},
      {"two planes", {.planes = 2}, false},
      {"2 bits", {.bits = 2, .palette_entries = 4}, false},
      {"RLE8", {.bits = 8, .compression = 1, .palette_entries = 256}, false},
      {"JPEG inside", {.compression = 4}, false},
      {"bit fields at 24 bits", {.compression = 3, .write_masks = true}, false},
      {"bit fields 565", {.bits = 16, .compression = 3, .masks = {0xF800, 0x07E0, 0x001F}, .write_masks = true}, true},
      {"bit fields with a gap", {.bits = 32, .compression = 3, .masks = {0xF0F000, 0xFF00, 0xFF}, .write_masks = true},
       false},
      {"8 bits with a full palette", {.bits = 8, .palette_entries = 256}, true},
      {"8 bits, biClrUsed 2", {.bits = 8, .clr_used = 2, .palette_entries = 2}, true},
      {"8 bits, biClrUsed above 256", {.bits = 8, .clr_used = 257, .palette_entries = 256}, false},
      {"8 bits without any palette", {.bits = 8}, false},
      {"pixels start inside the header", {.off_bits_delta = -20}, false},
      {"rows cut short", {.pixel_bytes = 20}, false},
      {"rows far past the end", {.height = 60, .pixel_bytes = 24}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = make_bmp(c.spec);
    std::string error;
    // The probe sees only the start of the file but is told its full size, which is how it can
    // notice missing rows. The minimum is needed because first() must not ask for more than a
    // small file has.
    const auto head = bytes_of(file).first(std::min(file.size(), kBmpProbeBytes));
    const auto info = probe_bmp(head, static_cast<std::int64_t>(file.size()), limits, &error);
    EXPECT_EQ(info.has_value(), c.accepted) << error;
    if (!info) {
      // A refusal must give its reason, and without an info there is nothing to decode.
      EXPECT_FALSE(error.empty());
      continue;
    }
    std::vector<std::byte> out(info->output_size());
    EXPECT_TRUE(decode_bmp(bytes_of(file), *info, out));
    std::vector<std::byte> small(info->output_size() - 1);
    EXPECT_FALSE(decode_bmp(bytes_of(file), *info, small));
  }
}

// biClrUsed 2: pixel value 0x11 (17) has no entry and must come out black, never from
// the pixel bytes that follow the two entries.
TEST(BmpHostile, IndicesBeyondAShortPaletteAreBlack) {
  BmpSpec spec{.bits = 8, .clr_used = 2, .palette_entries = 2};
  const std::string file = make_bmp(spec);
  const auto info = probe_bmp(bytes_of(file).first(std::min(file.size(), kBmpProbeBytes)),
                              static_cast<std::int64_t>(file.size()), {64, 64}, nullptr);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->palette_entries, 2u);
  // The buffer starts out as 0x77, so a pixel the decoder skipped would not pass for black.
  std::vector<std::byte> out(info->output_size(), std::byte{0x77});
  ASSERT_TRUE(decode_bmp(bytes_of(file), *info, out));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4 * 3; ++x) EXPECT_EQ(out[static_cast<std::size_t>(y) * info->output_stride() + x], std::byte{0});

  // Index 1 is the second entry (0x00204060: B 0x60, G 0x40, R 0x20).
  spec.pixel_fill = 1;
  const std::string ones = make_bmp(spec);
  // The earlier info still fits, since the two files differ in their pixel bytes only and not in
  // header, palette or size.
  ASSERT_TRUE(decode_bmp(bytes_of(ones), *info, out));
  EXPECT_EQ(out[0], std::byte{0x60});
  EXPECT_EQ(out[1], std::byte{0x40});
  EXPECT_EQ(out[2], std::byte{0x20});
}

// A palette that would run into the pixels keeps only the entries before them.
TEST(BmpHostile, APaletteOverlappingThePixelsIsCut) {
  // Three entries take 12 bytes, so the pixels start at 14 + 40 + 12 = 66. The space between the
  // header's end at 54 and there holds 3 entries, whatever the header promises.
  BmpSpec spec{.bits = 8, .palette_entries = 3, .off_bits_delta = 0};
  const std::string file = make_bmp(spec);  // biClrUsed 0 promises 256 entries
  const auto info = probe_bmp(bytes_of(file).first(std::min(file.size(), kBmpProbeBytes)),
                              static_cast<std::int64_t>(file.size()), {64, 64}, nullptr);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->palette_entries, 3u);
}

}  // namespace
}  // namespace zenfir
