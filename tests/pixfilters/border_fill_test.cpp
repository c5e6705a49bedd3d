// "縁塗りつぶし": the limits as a table of plans, and frames painted as the cases say.

#include "filters/border_fill.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "filter/worker_pool.h"
#include "test_image.h"

namespace zenfir::border {
namespace {

using test::TestFilter;
using test::TestImage;

// Settings go in as top, bottom, left, right and the centring flag. A positive side covers that
// much of the picture and a negative one adds a band outside it, limited by the maximum size. Left
// is served before right: with W 64 and L = R = 50, right gets 64 - 50 = 14, and with both at -10
// and a maximum of 80, right gets 80 - 64 - 10 = 6. In YUY2 the sides are rounded to even columns.
TEST(BorderFill, LimitsAndSplits) {
  struct Case {
    const char* what;
    BorderSettings s;
    int W, H, MW, MH;
    bool yuy2;
    // The band fields count painted columns or lines of the new frame, the cut fields count source
    // columns that are lost. They differ when centring: L 10 cuts 10 on the left but paints 5 on
    // each side.
    int width, height, band_left, band_top, band_right, band_bottom, cut_left, cut_right;
    // True when the kept picture lands somewhere other than where it came from. L 16 keeps column
    // 16 at column 16, so nothing moves; with nothing kept, a larger frame still reports false.
    bool moves;
  };
  const Case cases[] = {
      {"all zero", {}, 64, 48, 64, 48, false, 64, 48, 0, 0, 0, 0, 0, 0, false},
      {"L 16 paints over", {0, 0, 16, 0}, 64, 48, 64, 48, false, 64, 48, 16, 0, 0, 0, 16, 0, false},
      {"L -16 adds a band", {0, 0, -16, 0}, 64, 48, 128, 48, false, 80, 48, 16, 0, 0, 0, 0, 0, true},
      {"L 10 centred", {0, 0, 10, 0, true}, 64, 48, 64, 48, false, 64, 48, 5, 0, 5, 0, 10, 0, true},
      {"L -100 at the maximum width adds nothing", {0, 0, -100, 0}, 64, 48, 64, 48, false, 64, 48, 0, 0, 0, 0, 0, 0, false},
      {"L -100 limited to the room left", {0, 0, -100, 0}, 64, 48, 72, 48, false, 72, 48, 8, 0, 0, 0, 0, 0, true},
      {"L + R beyond W: R takes the rest", {0, 0, 50, 50}, 64, 48, 64, 48, false, 64, 48, 50, 0, 14, 0, 50, 14, false},
      {"L beyond W", {0, 0, 2000, 0}, 64, 48, 64, 48, false, 64, 48, 64, 0, 0, 0, 64, 0, false},
      {"both negative: R limited by W - MW - L", {0, 0, -10, -10}, 64, 48, 80, 48, false, 80, 48, 10, 0, 6, 0, 0, 0, true},
      {"T and B: nothing kept", {-1024, 1024, 0, 0}, 64, 48, 64, 64, false, 64, 64, 0, 16, 0, 48, 0, 0, false},
      {"T -8, B 8", {-8, 8, 0, 0}, 64, 48, 64, 64, false, 64, 56, 0, 8, 0, 8, 0, 0, true},
      {"YUY2 L -3 becomes -4", {0, 0, -3, 0}, 64, 48, 128, 48, true, 68, 48, 4, 0, 0, 0, 0, 0, true},
      {"YUY2 L 3, R -3", {0, 0, 3, -3}, 64, 48, 128, 48, true, 68, 48, 2, 0, 4, 0, 2, 0, false},
      {"YUY2 centred band stays even", {0, 0, 6, 0, true}, 64, 48, 64, 48, true, 64, 48, 2, 0, 4, 0, 6, 0, true},
  };
  for (const auto& c : cases) {
    const BorderPlan p = plan_border(c.s, c.W, c.H, c.MW, c.MH, c.yuy2);
    EXPECT_EQ(p.width, c.width) << c.what;
    EXPECT_EQ(p.height, c.height) << c.what;
    EXPECT_EQ(p.band_left, c.band_left) << c.what;
    EXPECT_EQ(p.band_top, c.band_top) << c.what;
    EXPECT_EQ(p.band_right, c.band_right) << c.what;
    EXPECT_EQ(p.band_bottom, c.band_bottom) << c.what;
    EXPECT_EQ(p.cut_left, c.cut_left) << c.what;
    EXPECT_EQ(p.cut_right, c.cut_right) << c.what;
    EXPECT_EQ(p.moves, c.moves) << c.what;
  }
}

// A YC48 picture whose pixel (x, y) is (x, y, 1000 + x + 100 y).
void number(TestImage& image) {
  // Each pixel carries its own source position, so a check after the filter can tell which pixel
  // arrived, not only that something was painted.
  for (int y = 0; y < image.info().height; ++y)
    for (int x = 0; x < image.info().width; ++x) {
      image.at(x, y, 0) = static_cast<std::int16_t>(x);
      image.at(x, y, 1) = static_cast<std::int16_t>(y);
      // The 1000 keeps source pixel (0, 0) distinct from black {0, 0, 0}. The largest frame
      // numbered here, 70 x 90, reaches 1000 + 69 + 8900 = 9969, well within 16 bits.
      image.at(x, y, 2) = static_cast<std::int16_t>(1000 + x + 100 * y);
    }
}

struct Px {
  int a, b, c;
  bool operator==(const Px&) const = default;
};
Px px(TestImage& i, int x, int y) { return {i.at(x, y, 0), i.at(x, y, 1), i.at(x, y, 2)}; }
// The value number() stored at (x, y); the two formulas must change together.
Px source(int x, int y) { return {x, y, 1000 + x + 100 * y}; }

TEST(BorderFill, AllZeroChangesNothing) {
  // Both checkboxes are on while the four sides are 0, so neither centring nor edge colour may
  // cause work by itself.
  TestFilter f({0, 0, 0, 0}, {1, 1});
  TestImage image(20, 10);
  number(image);
  const auto before = image.pixels();
  YC48_PIXEL* buffer = image.info().image;
  EXPECT_TRUE(border_fill_proc(&f.table, &image.info()));
  EXPECT_EQ(image.info().image, buffer);
  EXPECT_EQ(image.pixels(), before);
  // The keeps-frame query has to agree with what the filter just did: same buffer, same pixels.
  EXPECT_TRUE(border_fill_keeps_frame(f.table));
}

TEST(BorderFill, PaintsOverAddsAroundAndCentres) {
  {  // L = 16: the 16 leftmost columns black, the size kept.
    TestFilter f({0, 0, 16, 0});
    TestImage image(40, 6);
    number(image);
    border_fill_proc(&f.table, &image.info());
    EXPECT_EQ(image.info().width, 40);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 40; ++x) EXPECT_EQ(px(image, x, y), (x < 16 ? Px{0, 0, 0} : source(x, y))) << x;
  }
  {  // L = -16: 16 wider, a black band on the left.
    TestFilter f({0, 0, -16, 0});
    // The fourth and fifth arguments are the maximum size. Without a maximum above 40 the filter
    // would have no room and would add no band.
    TestImage image(40, 6, 6, 64, 6);
    number(image);
    border_fill_proc(&f.table, &image.info());
    // An assertion that stops the test, because the loops below read 56 columns and would make no
    // sense on a frame of another width.
    ASSERT_EQ(image.info().width, 56);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 56; ++x) EXPECT_EQ(px(image, x, y), (x < 16 ? Px{0, 0, 0} : source(x - 16, y))) << x;
  }
  {  // L = 10 centred: columns 10.. go to 5.., 5-column bands on both sides.
    // Of 40 columns the first 10 are cut and 30 remain; source columns 10..39 land at 5..34, which
    // is why black starts again at 35.
    TestFilter f({0, 0, 10, 0}, {1, 0});
    TestImage image(40, 6);
    number(image);
    border_fill_proc(&f.table, &image.info());
    ASSERT_EQ(image.info().width, 40);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 40; ++x)
        EXPECT_EQ(px(image, x, y), (x < 5 || x >= 35 ? Px{0, 0, 0} : source(x + 5, y))) << x;
  }
}

TEST(BorderFill, EdgeColourFillsBandsAndCorners) {
  // Bands of 2 left, 1 top, 1 right outside; 1 bottom over the picture.
  TestFilter f({-1, 1, -2, -1}, {0, 1});
  TestImage image(4, 3, 6, 8, 8);
  number(image);
  border_fill_proc(&f.table, &image.info());
  ASSERT_EQ(image.info().width, 7);
  ASSERT_EQ(image.info().height, 4);
  // New picture: kept columns 0..3 at 2..5, kept lines 0..1 at 1..2, bottom line 3 a copy of line 2.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 7; ++x) {
      const int sx = std::clamp(x - 2, 0, 3), sy = std::clamp(y - 1, 0, 1);
      EXPECT_EQ(px(image, x, y), source(sx, sy)) << x << "," << y;
    }
}

TEST(BorderFill, Yuy2BandsAreBlackPairsAndEdgeGroups) {
  // The -3 is widened to -4, so the 6-pixel line becomes 10 pixels, or 20 bytes.
  TestFilter black({0, 0, -3, 0});
  TestImage image(6, 2, 2, 16, 2);
  for (int y = 0; y < 2; ++y)
    for (int i = 0; i < 12; ++i) image.line(y)[i] = static_cast<std::uint8_t>(10 + i);
  border_fill_proc(&black.table, &image.info());
  ASSERT_EQ(image.info().width, 10);
  // Two black groups of luma 0 and chroma 128 cover the four new pixels, then the 12 source bytes
  // follow unchanged.
  const std::vector<int> expected_black{0, 128, 0, 128, 0, 128, 0, 128, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
  for (int i = 0; i < 20; ++i) EXPECT_EQ(image.line(1)[i], expected_black[i]) << i;

  TestFilter edge({0, 0, -4, -2}, {0, 1});
  TestImage other(6, 2, 2, 16, 2);
  for (int y = 0; y < 2; ++y)
    for (int i = 0; i < 12; ++i) other.line(y)[i] = static_cast<std::uint8_t>(10 + i);
  border_fill_proc(&edge.table, &other.info());
  ASSERT_EQ(other.info().width, 12);
  // The edge is repeated as a whole 4-byte group, since two pixels share one chroma pair. The left
  // band of 4 pixels is 10..13 twice, the right band of 2 pixels is 18..21 once.
  const std::vector<int> expected_edge{10, 11, 12, 13, 10, 11, 12, 13, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 18, 19, 20, 21};
  for (int i = 0; i < 24; ++i) EXPECT_EQ(other.line(0)[i], expected_edge[i]) << i;
}

TEST(BorderFill, NothingKeptPaintsTheWholeFrame) {
  // L equals the width, so no column is left to take an edge colour from; the result is black
  // although the edge option is on.
  TestFilter f({0, 0, 40, 0}, {0, 1});
  TestImage image(40, 4);
  number(image);
  border_fill_proc(&f.table, &image.info());
  EXPECT_EQ(image.info().width, 40);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 40; ++x) EXPECT_EQ(px(image, x, y), (Px{0, 0, 0}));
}

// The lines are shared out over the pool: a frame tall enough to be cut into bands comes out
// the same as on one thread, black or edge-coloured, moved or not, in both pixel formats.
TEST(BorderFill, PoolBandsGiveTheOneThreadResult) {
  struct Case {
    std::vector<std::int32_t> tracks;
    std::vector<std::int32_t> checks;
    int pixel_size;
  };
  const std::vector<Case> cases{
      {{-7, -9, -16, -5}, {0, 1}, 6}, {{-7, -9, -16, -5}, {0, 0}, 6}, {{12, 3, 8, -6}, {1, 1}, 6},
      {{-7, 9, -16, -5}, {0, 1}, 2},  {{4, -3, -6, 10}, {1, 0}, 2},
  };
  for (const Case& c : cases) {
    // Each run starts and stops the pool by itself, so the two calls in the comparison below do
    // not depend on which is evaluated first, and the next case begins without a running pool.
    auto run = [&](int threads) {
      if (threads > 1) worker_pool().start({.threads = threads});
      TestFilter f(c.tracks, c.checks);
      TestImage image(70, 90, c.pixel_size, 128, 128);
      if (c.pixel_size == 6)
        number(image);
      else
        for (int y = 0; y < 90; ++y)
          for (int i = 0; i < 140; ++i) image.line(y)[i] = static_cast<std::uint8_t>(i * 7 + y * 3);
      border_fill_proc(&f.table, &image.info());
      if (threads > 1) worker_pool().stop();
      std::vector<std::uint8_t> bytes;
      // Only the bytes that belong to pixels are compared, not what may follow them in a line. An
      // odd YUY2 width still fills a whole group: 91 pixels take 4 * 46 = 184 bytes.
      const int line = c.pixel_size == 2 ? 4 * ((image.info().width + 1) / 2) : 6 * image.info().width;
      for (int y = 0; y < image.info().height; ++y)
        bytes.insert(bytes.end(), image.line(y), image.line(y) + line);
      // The size is returned along with the bytes, so a wrong shape shows up even if the byte
      // sequence happens to match.
      return std::make_pair(std::make_pair(image.info().width, image.info().height), bytes);
    };
    EXPECT_EQ(run(1), run(4)) << c.tracks[0] << " " << c.pixel_size;
  }
}

}  // namespace
}  // namespace zenfir::border
