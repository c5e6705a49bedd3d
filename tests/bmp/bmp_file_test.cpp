/*
 * Checks the BMP reader with small files built in memory, then the host service that loads such
 * files from disk. make_bmp turns a BmpShape into bytes with a known pattern, so tests can compare
 * pixels and palette entries by position. A shape can also contradict itself, with a short
 * palette, a wrong offset or a cut end, and each such file must be refused with its own reason.
 * The last test sets up the shared filter chain before it uses the service and resets it
 * afterwards.
 */
#include "color/bmp_file.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "filter/chain.h"
#include "filter/host_services.h"
#include "color/color_services.h"
#include "support/temp_dir.h"

namespace zenfir::test {
namespace {

// Stores little-endian, as BMP headers need on any host: 0x01020304 becomes 04 03 02 01. The
// buffer isn't grown, so at + 4 must not exceed its size.
void put32(std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void put16(std::vector<uint8_t>& b, std::size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Describes the file to build, including ones whose header and content disagree. The defaults give
// a valid 4 × 3 picture of 24 bits: 54 header bytes and 3 rows of 12, 90 bytes in all.
struct BmpShape {
  int32_t width = 4;
  int32_t height = 3;  // negative: top-down
  uint16_t bits = 24;
  uint32_t compression = 0;
  uint32_t colours_used = 0;   // biClrUsed
  uint32_t palette_entries = 0;  // written to the file (default: as the header says)
  int32_t gap = 0;             // bytes between the palette and the pixels (negative: bfOffBits too small)
  int64_t cut = 0;             // bytes cut off the end
};

// BMP rows are padded to whole 32-bit words. Width 5 at 24 bits is 120 bits, which rounds up to 4
// words or 16 bytes; at 1 bit it is one word, 4 bytes.
std::size_t stride(int width, int bits) { return (static_cast<std::size_t>(width) * bits + 31) / 32 * 4; }

// A BMP whose pixel byte at row r (file order), byte i is (r * 31 + i * 7) & 0xFF, and
// whose palette entry k is (k, 255 - k, k / 2).
std::vector<uint8_t> make_bmp(const BmpShape& s) {
  // A nonzero palette_entries sets only what is stored, while the header keeps its own count. That
  // is how a file can claim 257 colours and hold 2.
  uint32_t entries = s.palette_entries;
  if (!entries && s.bits <= 8) entries = s.colours_used ? s.colours_used : (1u << s.bits);
  // The most negative height can't be negated in 32 bits, so a test that needs it patches the
  // header afterwards.
  const int rows = s.height < 0 ? -s.height : s.height;
  const std::size_t row = stride(s.width, s.bits);
  const std::size_t pixels_at = 14 + 40 + entries * 4 + static_cast<std::size_t>(std::max(0, s.gap));
  std::vector<uint8_t> b(pixels_at + row * static_cast<std::size_t>(rows), 0);
  b[0] = 'B';
  b[1] = 'M';
  // Written before the end is cut off, so a truncated file still states its full size.
  put32(b, 2, static_cast<uint32_t>(b.size()));
  // A positive gap moves the pixels themselves, a negative one only the stated offset. At 4 bits
  // the palette ends at 54 + 64 = 118, so a gap of -2 states 116, inside the palette.
  put32(b, 10, static_cast<uint32_t>(static_cast<int64_t>(pixels_at) + std::min(0, s.gap)));
  put32(b, 14, 40);
  put32(b, 18, static_cast<uint32_t>(s.width));
  put32(b, 22, static_cast<uint32_t>(s.height));
  put16(b, 26, 1);
  put16(b, 28, s.bits);
  put32(b, 30, s.compression);
  put32(b, 46, s.colours_used);
  for (uint32_t k = 0; k < entries; ++k) {
    b[54 + 4 * k] = static_cast<uint8_t>(k);
    b[54 + 4 * k + 1] = static_cast<uint8_t>(255 - k);
    b[54 + 4 * k + 2] = static_cast<uint8_t>(k / 2);
  }
  for (int r = 0; r < rows; ++r)
    for (std::size_t i = 0; i < row; ++i) b[pixels_at + r * row + i] = static_cast<uint8_t>((r * 31 + i * 7) & 0xFF);
  b.resize(b.size() - static_cast<std::size_t>(s.cut));
  return b;
}

const BmpLimits kLimits{64, 48};

TEST(BmpFile, EveryDepthReadsItsRowsAndPalette) {
  for (uint16_t bits : {1, 4, 8, 24, 32}) {
    SCOPED_TRACE(bits);
    BmpShape shape;
    // At width 5 the rows of every depth but 32 bits need padding, so the stride is tested too.
    shape.width = 5;
    shape.bits = bits;
    const auto file = make_bmp(shape);
    const auto picture = parse_bmp(file, kLimits);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 5);
    EXPECT_EQ(picture->height, 3);
    const std::size_t row = stride(5, bits);
    ASSERT_EQ(picture->bits.size(), row * 3);
    // The pixels are the last thing in the file. With a positive height they are already
    // bottom-up, so they must come out unchanged, padding included.
    const std::size_t at = file.size() - row * 3;
    EXPECT_EQ(std::memcmp(picture->bits.data(), file.data() + at, row * 3), 0);
    if (bits <= 8) {
      // 4 bytes for each of the 2^bits colours: 8 bytes at 1 bit, 1024 at 8 bits.
      ASSERT_EQ(picture->palette.size(), 4u << bits);
      EXPECT_EQ(picture->palette[4 * 1 + 1], 254);
    }
  }
}

TEST(BmpFile, TopDownRowsComeOutBottomUp) {
  BmpShape up;
  BmpShape down;
  // Both files hold the same bytes in file order, so only the sign of the height can make the
  // parser turn the rows round: row y of one equals row 2 - y of the other.
  down.height = -3;
  const auto a = parse_bmp(make_bmp(up), kLimits);
  const auto b = parse_bmp(make_bmp(down), kLimits);
  ASSERT_TRUE(a && b);
  const std::size_t row = stride(4, 24);
  for (int y = 0; y < 3; ++y)
    EXPECT_EQ(std::memcmp(a->bits.data() + row * y, b->bits.data() + row * (2 - y), row), 0) << y;
}

TEST(BmpFile, TheColourCountAndThePixelOffsetAreHonoured) {
  BmpShape few;
  few.bits = 8;
  few.colours_used = 2;
  const auto picture = parse_bmp(make_bmp(few), kLimits);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->palette.size(), 1024u) << "padded to the depth's colours";
  EXPECT_EQ(picture->palette[4 * 1 + 1], 254);
  // The file's palette ends after 2 entries and the pixels follow at once. Reading on as if there
  // were a third entry would give the pixel byte 7 here, not 0.
  EXPECT_EQ(picture->palette[4 * 2 + 1], 0) << "entries the file does not list are black";

  BmpShape odd;
  odd.gap = 3;  // the pixels start at an odd offset after a gap
  const auto file = make_bmp(odd);
  const auto shifted = parse_bmp(file, kLimits);
  ASSERT_TRUE(shifted);
  // Pixels start at 54 + 3 = 57, directly given by the header's offset.
  EXPECT_EQ(shifted->bits[0], file[54 + 3]);
}

TEST(BmpFile, HostileFilesAreRefusedWithTheirReason) {
  struct Case {
    const char* what;
    BmpShape shape;
    BmpRefusal expected;
  };
  auto shape = [](auto change) {
    BmpShape s;
    change(s);
    return s;
  };
  // Sizes sit one past the limits of 64 × 48, so the edge itself is tested. "palette past the
  // file" has a colour count of 0, which at 8 bits means 256 entries or 1024 bytes, far more than
  // the file holds.
  const std::vector<Case> cases = {
      {"truncated pixels", shape([](BmpShape& s) { s.cut = 1; }), BmpRefusal::truncated},
      {"cut inside the header", shape([](BmpShape& s) { s.cut = static_cast<int64_t>(make_bmp(s).size()) - 30; }),
       BmpRefusal::not_bmp},
      {"wider than the largest picture", shape([](BmpShape& s) { s.width = 65; }), BmpRefusal::bad_size},
      {"taller than the largest picture", shape([](BmpShape& s) { s.height = -49; }), BmpRefusal::bad_size},
      {"huge width", shape([](BmpShape&) {}), BmpRefusal::bad_size},
      {"most negative height", shape([](BmpShape& s) { s.height = 1; }), BmpRefusal::bad_size},
      {"zero width", shape([](BmpShape& s) { s.width = 0; }), BmpRefusal::bad_size},
      {"negative width", shape([](BmpShape&) {}), BmpRefusal::bad_size},
      {"run-length compression", shape([](BmpShape& s) { s.bits = 8; s.compression = 1; }), BmpRefusal::unsupported},
      {"bit fields", shape([](BmpShape& s) { s.bits = 32; s.compression = 3; }), BmpRefusal::unsupported},
      {"16 bits", shape([](BmpShape& s) { s.bits = 16; }), BmpRefusal::unsupported},
      {"more colours than 8 bits hold", shape([](BmpShape& s) { s.bits = 8; s.colours_used = 257; s.palette_entries = 2; }),
       BmpRefusal::bad_palette},
      {"palette past the file", shape([](BmpShape& s) { s.bits = 8; s.palette_entries = 1; }), BmpRefusal::bad_palette},
      {"pixels inside the palette", shape([](BmpShape& s) { s.bits = 4; s.gap = -2; }), BmpRefusal::bad_offset},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> file = make_bmp(c.shape);
    // These three headers are patched after building, because make_bmp can't build them: the
    // height can't be negated, the huge width would need 3 GiB per row, and a negative width has
    // no row size. The patch is chosen by the case's text, so renaming a case here means renaming
    // it in the table too.
    if (std::string(c.what) == "most negative height") put32(file, 22, 0x80000000u);
    if (std::string(c.what) == "huge width") put32(file, 18, 0x40000000u);
    if (std::string(c.what) == "negative width") put32(file, 18, static_cast<uint32_t>(-4));
    BmpRefusal why{};
    EXPECT_FALSE(parse_bmp(file, kLimits, &why)) << c.what;
    EXPECT_EQ(why, c.expected) << c.what;
    // Reading only the header must refuse the same files, even those whose fault lies in the
    // palette or in missing pixels.
    EXPECT_FALSE(read_bmp_header(file, kLimits)) << c.what;
  }
  std::vector<uint8_t> not_bmp = make_bmp({});
  not_bmp[0] = 'X';
  EXPECT_FALSE(parse_bmp(not_bmp, kLimits));
  std::vector<uint8_t> far_offset = make_bmp({});
  // In 32 bits, this offset plus the 36 pixel bytes would wrap round to 20 and seem to lie inside
  // the 90-byte file.
  put32(far_offset, 10, 0xFFFFFFF0u);
  BmpRefusal why{};
  EXPECT_FALSE(parse_bmp(far_offset, kLimits, &why));
  EXPECT_EQ(why, BmpRefusal::bad_offset);
}

TEST(BmpService, LoadsIntoAFrameImageOrTellsTheSizeAndRefusesTheRest) {
  ChainGeometry geometry;
  geometry.max_width = 64;
  geometry.max_height = 48;
  FilterChain& chain = filter_chain();
  // The chain is shared by the whole process; its geometry sets the largest picture and the row
  // length of the image used below.
  ASSERT_TRUE(chain.configure(geometry, filter_table()));
  install_color_host_services(host_services_for_update());
  HOST_SERVICES* services = host_services();
  TempDir dir;
  BmpShape shape;
  shape.bits = 8;
  const std::string good = dir.file("good.bmp");
  // The data and the size come from two separate calls. Both temporaries live until write_file
  // returns, and equal shapes give equal bytes.
  write_file(good, std::string_view(reinterpret_cast<const char*>(make_bmp(shape).data()), make_bmp(shape).size()));
  int32_t w = 0, h = 0;
  // Without an image the service only reports the size.
  EXPECT_EQ(services->host_bmp_load(nullptr, good.c_str(), &w, &h), 1);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 3);
  // Rows are buffer_width() pixels apart, not 64, and every pixel starts as -1 so that untouched
  // ones can be told from written ones.
  std::vector<YC48_PIXEL> image(static_cast<std::size_t>(geometry.buffer_width()) * 48, YC48_PIXEL{-1, -1, -1});
  EXPECT_EQ(services->host_bmp_load(image.data(), good.c_str(), &w, &h), 1);
  // The first bottom-up row becomes the last image row; palette entry 0 is (0, 255, 0) in
  // blue-green-red order: green-ish, not the fill value.
  EXPECT_NE(image[static_cast<std::size_t>(geometry.buffer_width()) * 2].y, -1);
  EXPECT_EQ(image[4].y, -1) << "nothing is written beside the picture";

  shape.cut = 5;
  const std::string cut = dir.file("cut.bmp");
  const auto bytes = make_bmp(shape);
  write_file(cut, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  // The same image and size variables are passed again; a cut file, a missing file and a null name
  // all give 0.
  EXPECT_EQ(services->host_bmp_load(image.data(), cut.c_str(), &w, &h), 0);
  EXPECT_EQ(services->host_bmp_load(image.data(), dir.file("missing.bmp").c_str(), &w, &h), 0);
  EXPECT_EQ(services->host_bmp_load(image.data(), nullptr, &w, &h), 0);
  chain.reset();
}

}  // namespace
}  // namespace zenfir::test
