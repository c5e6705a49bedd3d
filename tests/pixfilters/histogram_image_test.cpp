// The histogram's graphs: counting, the 64-bit scaling and the drawn pixels.

#include "filters/histogram_image.h"

#include <gtest/gtest.h>

#include <vector>

namespace zenfir::histogram {
namespace {

// Builds the whole expected graph so that the tests can compare the drawn picture byte for byte:
// 256 columns by 80 rows, with a full-height bar in column `at`. Columns in `marked` take
// marked_bg, or marked_bar where the bar stands on one of them. An `at` of -1 matches no column
// and leaves the picture without a bar.
std::vector<std::uint8_t> solid_graph(std::uint32_t bar, std::uint32_t background, int at, std::uint32_t marked_bg,
                                      std::vector<int> marked, std::uint32_t marked_bar) {
  std::vector<std::uint8_t> g(256 * 80 * 3);
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 256; ++x) {
      const bool mark = std::find(marked.begin(), marked.end(), x) != marked.end();
      const std::uint32_t c = x == at ? (mark ? marked_bar : bar) : (mark ? marked_bg : background);
      std::uint8_t* p = g.data() + (y * 256 + x) * 3;
      // Colours are written 0xRRGGBB but stored blue first, so 0xCF0000 becomes the bytes 00 00
      // CF.
      p[0] = c & 0xFF;
      p[1] = (c >> 8) & 0xFF;
      p[2] = (c >> 16) & 0xFF;
    }
  return g;
}

TEST(HistogramImage, OneColourRgbFrameGivesOneFullBarPerGraph) {
  constexpr int w = 63, h = 48;  // rows padded to 192 bytes
  const std::size_t stride = 192;
  // The three padding bytes of each row keep 0xEE; counting them would put samples into bin 238,
  // where the expected graphs have no bar.
  std::vector<std::uint8_t> bgr(stride * h, 0xEE);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      bgr[y * stride + 3 * x] = 77;
      bgr[y * stride + 3 * x + 1] = 200;
      bgr[y * stride + 3 * x + 2] = 10;
    }
  const Tables counts = count_rgb(bgr, w, h);
  EXPECT_EQ(counts[0][10], static_cast<std::uint64_t>(w * h));
  EXPECT_EQ(counts[1][200], static_cast<std::uint64_t>(w * h));
  EXPECT_EQ(counts[2][77], static_cast<std::uint64_t>(w * h));
  const auto graphs = draw(scale(counts, Mode::rgb, w, h), Mode::rgb);
  EXPECT_EQ(graphs[0], solid_graph(0xCF0000, 0xDFDFDF, 10, 0, {}, 0));
  EXPECT_EQ(graphs[1], solid_graph(0x00AF00, 0xDFDFDF, 200, 0, {}, 0));
  EXPECT_EQ(graphs[2], solid_graph(0x0000DF, 0xDFDFDF, 77, 0, {}, 0));
}

TEST(HistogramImage, YCbCrModeMarksTheColumnsOutsideTheNominalRanges) {
  constexpr int w = 8, h = 2;
  std::vector<std::uint8_t> yuy2;
  // A group holds Y, Cb, Y, Cr for two pixels, so 16 pixels give 16 luma samples but 8 of each
  // chroma.
  for (int i = 0; i < w * h / 2; ++i) yuy2.insert(yuy2.end(), {15, 60, 15, 241});
  const Tables counts = count_yuy2(yuy2, w, h);
  EXPECT_EQ(counts[0][15], 16u);
  EXPECT_EQ(counts[1][60], 8u);
  EXPECT_EQ(counts[2][241], 8u);
  const auto graphs = draw(scale(counts, Mode::ycbcr, w, h), Mode::ycbcr);
  EXPECT_EQ(graphs[0], solid_graph(0x6F6F6F, 0xDFDFDF, 15, 0xBFBFBF, {15, 236}, 0x000000));
  EXPECT_EQ(graphs[1], solid_graph(0x0000DF, 0xDFDFDF, 60, 0xBFBFBF, {15, 241}, 0x00006F));
  EXPECT_EQ(graphs[2], solid_graph(0xCF0000, 0xDFDFDF, 241, 0xBFBFBF, {15, 241}, 0x8F0000));
}

TEST(HistogramImage, WithoutDataEverythingIsBackground) {
  for (Mode mode : {Mode::rgb, Mode::ycbcr})
    for (const auto& g : draw(std::nullopt, mode)) EXPECT_EQ(g, solid_graph(0xDFDFDF, 0xDFDFDF, -1, 0xDFDFDF, {}, 0));
}

// The scaling in 64 bits: a frame of 4096 x 2304 and larger puts more samples into one bin
// than 32-bit arithmetic can multiply by 256.
TEST(HistogramImage, ScalingOfLargeFramesIn64Bits) {
  struct Case {
    int w, h;
    std::uint64_t n;
    Mode mode;
    int graph;
    std::uint64_t expected;
  };
  // Expected is n × 80 × 256 / (6 × w × h), rounded down: a whole frame in one bin gives 20480 / 6
  // = 3413. Chroma in YCbCr mode has half as many samples and divides by 3 instead of 6, so the
  // same n gives 80 there and 40 for luma.
  const Case cases[] = {
      {4096, 2304, 4096ull * 2304, Mode::rgb, 0, 3413},
      {8192, 4320, 8192ull * 4320, Mode::rgb, 1, 3413},
      {4096, 2304, 4096ull * 2304 * 6 / 256 / 2, Mode::rgb, 0, 40},  // half of a full bar
      {4096, 2304, 4096ull * 2304 * 3 / 256, Mode::ycbcr, 1, 80},
      {4096, 2304, 4096ull * 2304 * 3 / 256, Mode::ycbcr, 0, 40},
  };
  for (const auto& c : cases) {
    Tables t{};
    t[c.graph][100] = c.n;
    EXPECT_EQ(scale(t, c.mode, c.w, c.h)[c.graph][100], c.expected) << c.w << "x" << c.h << " n " << c.n;
  }
}

}  // namespace
}  // namespace zenfir::histogram
