// Service slot 54 on a fixture set made here: every depth, top-down rows, short palettes,
// odd pixel offsets, and hostile files that must be refused without a pixel written.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "color/color_convert.h"
#include "color/color_services.h"
#include "filter/chain.h"
#include "filter/filter_table.h"
#include "filter/host_services.h"
#include "input/bmp_file_load.h"
#include "support/temp_dir.h"

namespace zenfir::test {
namespace {

// Stores the value low byte first whatever the host's byte order, as BMP fields are. The caller
// has to make sure that at + 4 lies within the buffer, since nothing is checked here.
void put32(std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void put16(std::vector<uint8_t>& b, std::size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// The defaults describe a valid bottom-up file of 4 x 3 pixels at 24 bits, so a case only sets
// what it is about. make_bmp and expected_bgr both read the same shape, one to write the file and
// the other to predict its pixels.
struct BmpShape {
  int32_t width = 4;
  int32_t height = 3;  // negative: top-down
  uint16_t bits = 24;
  uint32_t compression = 0;
  uint32_t colours_used = 0;     // biClrUsed
  uint32_t palette_entries = 0;  // written to the file (default: as the header says)
  int32_t gap = 0;               // bytes between the palette and the pixels (negative: bfOffBits too small)
  int64_t cut = 0;               // bytes cut off the end
};

// Rows are padded to whole 4-byte units. 13 pixels at 1 bit give (13 + 31) / 32 * 4 = 4 bytes, and
// 5 pixels at 24 bits give (120 + 31) / 32 * 4 = 16 for 15 bytes of pixels.
std::size_t stride(int width, int bits) { return (static_cast<std::size_t>(width) * bits + 31) / 32 * 4; }

// Pixel byte i of file row r is (r * 31 + i * 7) & 0xFF; palette entry k is (k, 255 - k, k / 2).
std::vector<uint8_t> make_bmp(const BmpShape& s) {
  // An explicit entry count lets the file hold fewer colours than its header claims, such as 2
  // entries under a biClrUsed of 257.
  uint32_t entries = s.palette_entries;
  if (!entries && s.bits <= 8) entries = s.colours_used ? s.colours_used : (1u << s.bits);
  const int rows = s.height < 0 ? -s.height : s.height;
  const std::size_t row = stride(s.width, s.bits);
  // Only a positive gap moves the rows. A gap of 3 at 24 bits puts them at 14 + 40 + 3 = 57, an
  // offset that is not a multiple of 4.
  const std::size_t pixels_at = 14 + 40 + entries * 4 + static_cast<std::size_t>(std::max(0, s.gap));
  std::vector<uint8_t> b(pixels_at + row * static_cast<std::size_t>(rows), 0);
  b[0] = 'B';
  b[1] = 'M';
  put32(b, 2, static_cast<uint32_t>(b.size()));
  // A negative gap falsifies just the header field: with -20 bfOffBits says 34, which points into
  // the info header, while the rows stay at 54.
  put32(b, 10, static_cast<uint32_t>(static_cast<int64_t>(pixels_at) + std::min(0, s.gap)));
  put32(b, 14, 40);
  put32(b, 18, static_cast<uint32_t>(s.width));
  put32(b, 22, static_cast<uint32_t>(s.height));
  put16(b, 26, 1);
  put16(b, 28, s.bits);
  put32(b, 30, s.compression);
  put32(b, 46, s.colours_used);
  // File order is B, G, R and a reserved byte that stays 0. Entries start at 54, straight after
  // the two headers.
  for (uint32_t k = 0; k < entries; ++k) {
    b[54 + 4 * k] = static_cast<uint8_t>(k);
    b[54 + 4 * k + 1] = static_cast<uint8_t>(255 - k);
    b[54 + 4 * k + 2] = static_cast<uint8_t>(k / 2);
  }
  // The padding bytes at the end of a row get the pattern too, so a loader that steps by the wrong
  // stride picks up wrong pixels instead of harmless zeros.
  for (int r = 0; r < rows; ++r)
    for (std::size_t i = 0; i < row; ++i) b[pixels_at + r * row + i] = static_cast<uint8_t>((r * 31 + i * 7) & 0xFF);
  // The cut comes last, so the size field still states the full length. It must not exceed the
  // file size, or the unsigned subtraction would wrap.
  b.resize(b.size() - static_cast<std::size_t>(s.cut));
  return b;
}

// B, G, R of pixel x of file row r as the shape describes it.
std::array<uint8_t, 3> expected_bgr(const BmpShape& s, int r, int x) {
  // Has to stay the same formula as the one in make_bmp, since no file is read back here.
  auto byte = [&](std::size_t i) { return static_cast<uint8_t>((r * 31 + i * 7) & 0xFF); };
  if (s.bits == 24) return {byte(x * 3), byte(x * 3 + 1), byte(x * 3 + 2)};
  if (s.bits == 32) return {byte(x * 4), byte(x * 4 + 1), byte(x * 4 + 2)};
  const int per_byte = 8 / s.bits;
  // The leftmost pixel sits in the highest bits of its byte. At 4 bits, pixels 2 and 3 of row 0
  // share byte 1, which is 7: pixel 2 shifts by 4 and gets index 0, pixel 3 shifts by 0 and gets
  // index 7.
  const unsigned index = (byte(x / per_byte) >> (8 - s.bits * (x % per_byte + 1))) & ((1u << s.bits) - 1);
  const uint32_t listed = s.colours_used ? s.colours_used : (1u << s.bits);
  // An index past the listed colours is expected as black. With two colours listed at 8 bits,
  // pixel 1 of row 0 has index 7 and so becomes (0, 0, 0).
  if (index >= listed) return {0, 0, 0};
  return {static_cast<uint8_t>(index), static_cast<uint8_t>(255 - index), static_cast<uint8_t>(index / 2)};
}

constexpr int kMaxWidth = 64;
constexpr int kMaxHeight = 48;
// Marks buffer pixels that nobody wrote. The counts rely on no loaded pixel having this value in
// all three channels at once.
constexpr int16_t kUntouched = -7;

// The load service is handed neither a line pitch nor a size limit, so the fixture configures the
// filter chain first and the tests expect that geometry to apply. The image buffer has a margin
// around the largest picture, which makes stray writes countable.
class BmpService : public ::testing::Test {
 protected:
  void SetUp() override {
    ChainGeometry geometry;
    geometry.max_width = kMaxWidth;
    geometry.max_height = kMaxHeight;
    ASSERT_TRUE(filter_chain().configure(geometry, filter_table()));
    install_color_host_services(host_services_for_update());
    // 72 pixels by 56 lines, all set to the marker. Calling SetUp again therefore wipes an earlier
    // picture.
    image_.assign(static_cast<std::size_t>(line()) * (kMaxHeight + 8), YC48_PIXEL{kUntouched, kUntouched, kUntouched});
  }
  void TearDown() override { filter_chain().reset(); }

  // Pitch in pixels, not bytes. It has to agree with the pitch that the chain derives from
  // max_width, or rows after the first would be looked for in the wrong place.
  static int line() { return kMaxWidth + 8; }
  // Pixel (0, 0) four lines into the buffer, as frame buffers have it.
  YC48_PIXEL* origin() { return image_.data() + 4 * line() + 4; }

  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = dir_.file(name);
    write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return path;
  }

  // Covers the whole buffer with its margins, so a write beside the picture lowers the count as
  // much as one inside it.
  int untouched() const {
    int n = 0;
    for (const YC48_PIXEL& p : image_) n += p.y == kUntouched && p.cb == kUntouched && p.cr == kUntouched;
    return n;
  }

  HOST_SERVICES& services() { return *host_services(); }
  TempDir dir_;
  std::vector<YC48_PIXEL> image_;
};

TEST_F(BmpService, EveryDepthAndRowOrderLoadsItsPixels) {
  struct Case {
    const char* what;
    BmpShape shape;
  };
  auto shape = [](std::function<void(BmpShape&)> change) {
    BmpShape s;
    change(s);
    return s;
  };
  const std::vector<Case> cases = {
      {"1 bit", shape([](BmpShape& s) { s.bits = 1; s.width = 13; })},
      {"4 bits", shape([](BmpShape& s) { s.bits = 4; s.width = 5; })},
      {"8 bits", shape([](BmpShape& s) { s.bits = 8; s.width = 7; })},
      {"24 bits", shape([](BmpShape& s) { s.width = 5; })},
      {"32 bits", shape([](BmpShape& s) { s.bits = 32; })},
      {"top-down 24 bits", shape([](BmpShape& s) { s.height = -5; s.width = 3; })},
      {"top-down 4 bits", shape([](BmpShape& s) { s.bits = 4; s.height = -4; s.width = 9; })},
      {"8 bits, two colours listed", shape([](BmpShape& s) { s.bits = 8; s.colours_used = 2; })},
      {"odd bfOffBits after a gap", shape([](BmpShape& s) { s.gap = 3; s.width = 6; })},
      {"8 bits, odd bfOffBits", shape([](BmpShape& s) { s.bits = 8; s.gap = 5; })},
      {"the largest picture", shape([](BmpShape& s) { s.width = kMaxWidth; s.height = -kMaxHeight; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // gtest runs SetUp once per test, not per case. Without this call the pixels of the previous
    // case would still be in the buffer and upset the counts.
    SetUp();
    const std::string path = write("in.bmp", make_bmp(c.shape));
    const int w = c.shape.width, h = std::abs(c.shape.height);
    int32_t qw = 0, qh = 0;
    // A null pixel pointer asks for the size only. The full load below must then report the same
    // size.
    ASSERT_EQ(services().host_bmp_load(nullptr, path.c_str(), &qw, &qh), ZF_TRUE);
    EXPECT_EQ(qw, w);
    EXPECT_EQ(qh, h);
    EXPECT_EQ(untouched(), static_cast<int>(image_.size())) << "a size query writes nothing";
    int32_t lw = 0, lh = 0;
    ASSERT_EQ(services().host_bmp_load(origin(), path.c_str(), &lw, &lh), ZF_TRUE);
    EXPECT_EQ(lw, w);
    EXPECT_EQ(lh, h);
    for (int y = 0; y < h; ++y) {
      // Image rows run top first; the file's run bottom first unless it is top-down.
      const int file_row = c.shape.height < 0 ? y : h - 1 - y;
      std::vector<uint8_t> bgr(static_cast<std::size_t>(w) * 3);
      for (int x = 0; x < w; ++x) {
        const auto p = expected_bgr(c.shape, file_row, x);
        std::memcpy(&bgr[static_cast<std::size_t>(x) * 3], p.data(), 3);
      }
      std::vector<YC48_PIXEL> want(static_cast<std::size_t>(w));
      // The expected row goes through the project's own converter, so this test judges how the
      // file is decoded and placed and not the colour arithmetic.
      rgb24_row_to_yc48(bgr.data(), want.data(), w);
      const YC48_PIXEL* got = origin() + static_cast<std::ptrdiff_t>(y) * line();
      for (int x = 0; x < w; ++x) {
        ASSERT_EQ(got[x].y, want[x].y) << "row " << y << " pixel " << x;
        ASSERT_EQ(got[x].cb, want[x].cb) << "row " << y << " pixel " << x;
        ASSERT_EQ(got[x].cr, want[x].cr) << "row " << y << " pixel " << x;
      }
    }
    // For the 5 x 3 case 4032 - 15 = 4017 pixels must still hold the marker.
    EXPECT_EQ(untouched(), static_cast<int>(image_.size()) - w * h) << "nothing is written beside the picture";
  }
}

TEST_F(BmpService, HostileFilesAreRefusedWithoutAPixelWritten) {
  struct Case {
    const char* what;
    BmpShape shape;
    // Edits the finished bytes for header values that the shape cannot express sensibly: a width
    // of 0x40000000 given to make_bmp would make it allocate the rows.
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  auto shape = [](std::function<void(BmpShape&)> change) {
    BmpShape s;
    change(s);
    return s;
  };
  auto none = [](std::vector<uint8_t>&) {};
  // The default file is 54 + 3 * 12 = 90 bytes long, which explains several cases. The cut inside
  // the header leaves 30 bytes, and a bfOffBits of 60 needs 60 + 36 = 96 bytes, 6 more than there
  // are.
  const std::vector<Case> cases = {
      {"truncated pixels", shape([](BmpShape& s) { s.cut = 1; }), none},
      {"truncated 1-bit rows", shape([](BmpShape& s) { s.bits = 1; s.cut = 4; }), none},
      {"cut inside the header", shape([](BmpShape& s) { s.cut = static_cast<int64_t>(make_bmp(s).size()) - 30; }), none},
      {"empty file", shape([](BmpShape& s) { s.cut = static_cast<int64_t>(make_bmp(s).size()); }), none},
      {"wider than the largest picture", shape([](BmpShape& s) { s.width = kMaxWidth + 1; }), none},
      {"taller than the largest picture", shape([](BmpShape& s) { s.height = -(kMaxHeight + 1); }), none},
      {"huge width", BmpShape{}, [](std::vector<uint8_t>& b) { put32(b, 18, 0x40000000u); }},
      {"huge height", BmpShape{}, [](std::vector<uint8_t>& b) { put32(b, 22, 0x7FFFFFFFu); }},
      {"most negative height", BmpShape{}, [](std::vector<uint8_t>& b) { put32(b, 22, 0x80000000u); }},
      {"zero width", shape([](BmpShape& s) { s.width = 0; }), none},
      {"negative width", BmpShape{}, [](std::vector<uint8_t>& b) { put32(b, 18, static_cast<uint32_t>(-4)); }},
      {"run-length compression", shape([](BmpShape& s) { s.bits = 8; s.compression = 1; }), none},
      {"4-bit run-length compression", shape([](BmpShape& s) { s.bits = 4; s.compression = 2; }), none},
      {"JPEG inside", shape([](BmpShape& s) { s.compression = 4; }), none},
      {"more colours than 8 bits hold",
       shape([](BmpShape& s) { s.bits = 8; s.colours_used = 257; s.palette_entries = 2; }), none},
      {"pixels inside the headers", shape([](BmpShape& s) { s.bits = 24; s.gap = -20; }), none},
      {"bfOffBits past the file", BmpShape{}, [](std::vector<uint8_t>& b) { put32(b, 10, 0xFFFFFFF0u); }},
      {"bfOffBits so late the rows run out", BmpShape{}, [](std::vector<uint8_t>& b) { put32(b, 10, 60); }},
      {"not BM", BmpShape{}, [](std::vector<uint8_t>& b) { b[0] = 'X'; }},
      {"two planes", BmpShape{}, [](std::vector<uint8_t>& b) { put16(b, 26, 2); }},
      {"info header shorter than 40 bytes", BmpShape{}, [](std::vector<uint8_t>& b) { put32(b, 14, 12); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> file = make_bmp(c.shape);
    c.damage(file);
    const std::string path = write("bad.bmp", file);
    // Starts at -1 to show that a refusal leaves the size outputs alone, for the query as well as
    // for the load.
    int32_t w = -1, h = -1;
    EXPECT_EQ(services().host_bmp_load(nullptr, path.c_str(), &w, &h), ZF_FALSE);
    EXPECT_EQ(services().host_bmp_load(origin(), path.c_str(), &w, &h), ZF_FALSE);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
    // The buffer is not refilled between cases, so one stray pixel would make the later cases fail
    // as well; look at the first failure.
    EXPECT_EQ(untouched(), static_cast<int>(image_.size()));
  }
  int32_t w = 0, h = 0;
  EXPECT_EQ(services().host_bmp_load(origin(), dir_.file("missing.bmp").c_str(), &w, &h), ZF_FALSE);
  EXPECT_EQ(services().host_bmp_load(origin(), nullptr, &w, &h), ZF_FALSE);
}

TEST_F(BmpService, AFarPixelOffsetReadsOnlyTheRows) {
  // A megabyte of gap before the rows: accepted, and the loaded picture holds just the rows.
  BmpShape s;
  s.gap = 1 << 20;
  const std::string path = write("far.bmp", make_bmp(s));
  // Calls the loader directly because the service does not show how much it read into memory.
  const auto bitmap = load_bmp_file(path, BmpLimits{kMaxWidth, kMaxHeight});
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->bits.size(), bitmap->info.output_size());
  // The gap is zero-filled, so a 0 here proves little by itself; the 7 that follows shows that the
  // rows were reached. File row 0 comes first in the bits although the picture is bottom-up: row 2
  // would start with 62.
  EXPECT_EQ(static_cast<uint8_t>(bitmap->bits[0]), 0) << "first byte of the first row";
  EXPECT_EQ(static_cast<uint8_t>(bitmap->bits[1]), 7);
  int32_t w = 0, h = 0;
  EXPECT_EQ(services().host_bmp_load(origin(), path.c_str(), &w, &h), ZF_TRUE);
}

TEST_F(BmpService, InYuy2ModeThePictureArrivesAsYuy2Pairs) {
  // Replaces the geometry that SetUp configured, because this test needs a chain with 2-byte
  // pixels.
  filter_chain().reset();
  ChainGeometry geometry;
  geometry.max_width = kMaxWidth;
  geometry.max_height = kMaxHeight;
  geometry.pixel_size = 2;
  ASSERT_TRUE(filter_chain().configure(geometry, filter_table()));
  BmpShape shape;
  shape.width = 7;
  // Top-down, so image row y is file row y and no flip is needed when the expected row is built.
  shape.height = -4;
  const std::string path = write("yuy2.bmp", make_bmp(shape));
  std::vector<std::uint8_t> image(geometry.buffer_bytes(), 0xCD);
  std::uint8_t* origin = image.data() + geometry.origin_offset();
  int32_t w = 0, h = 0;
  // The service takes a YC48 pointer in both modes. Here it only carries the address, and the
  // bytes behind it are YUY2.
  ASSERT_EQ(services().host_bmp_load(reinterpret_cast<YC48_PIXEL*>(origin), path.c_str(), &w, &h), ZF_TRUE);
  EXPECT_EQ(w, 7);
  EXPECT_EQ(h, 4);
  for (int y = 0; y < 4; ++y) {
    std::vector<uint8_t> bgr(7 * 3);
    for (int x = 0; x < 7; ++x) {
      const auto p = expected_bgr(shape, y, x);
      std::memcpy(&bgr[static_cast<std::size_t>(x) * 3], p.data(), 3);
    }
    // Two YUY2 pixels share their chroma, so 7 pixels take 4 pairs or 16 bytes. The comparison
    // includes the eighth pixel, which must be filled just as the row converter fills it.
    std::vector<uint8_t> want(8 * 2);
    rgb24_row_to_yuy2(bgr.data(), want.data(), 7);
    EXPECT_EQ(std::memcmp(origin + static_cast<std::ptrdiff_t>(y) * geometry.line_bytes(), want.data(), want.size()), 0)
        << "row " << y;
  }
}

}  // namespace
}  // namespace zenfir::test
