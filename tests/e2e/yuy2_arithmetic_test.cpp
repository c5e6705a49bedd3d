// YUY2 files reach 24-bit RGB output through YC48 with exactly the documented integer
// arithmetic (BT.601 form, the default colour conversion).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "support/required_tools.h"

namespace zenfir::e2e {
namespace {

// Saturates to the signed 16-bit range, as each intermediate sum below needs.
int sat(int v) { return std::clamp(v, -32768, 32767); }
// High 16 bits of the product. The shift rounds towards minus infinity, so mulhi(-1, 1) is -1 and
// not 0; a division by 65536 would give other results for negative colour.
int mulhi(int a, int c) { return (a * c) >> 16; }
int clamp8(int v) { return std::clamp(v, 0, 255); }

struct Yc { int y, cb, cr; };

// One row of YUY2 pairs to YC48, the odd pixel taking the mean colour of its pair and the next.
std::vector<Yc> yuy2_row_to_yc48(const unsigned char* row, int width) {
  // An odd width still stores a whole last pair: 63 pixels take 32 pairs.
  const int pairs = (width + 1) / 2;
  std::vector<Yc> pair_colour(pairs);
  // Bytes of a pair are luma, Cb, luma, Cr. Neutral colour 128 gives 8192 * 18725 >> 16 = 2340,
  // and so exactly 0 after the subtraction.
  for (int p = 0; p < pairs; ++p)
    pair_colour[p] = {0, sat(mulhi(64 * row[4 * p + 1], 18725) - 2340), sat(mulhi(64 * row[4 * p + 3], 18725) - 2340)};
  std::vector<Yc> out(width);
  for (int x = 0; x < width; ++x) {
    const int p = x / 2;
    const int luma = row[4 * p + (x % 2 ? 2 : 0)];
    // Luma 16 becomes 299 - 299 = 0 and luma 235 becomes 4395 - 299 = 4096.
    Yc pixel{sat(mulhi(64 * luma, 19152) - 299), pair_colour[p].cb, pair_colour[p].cr};
    // The last pair has no neighbour, so its odd pixel keeps the pair's own colour. At width 63
    // the last pair supplies only its even pixel, but its colour still enters the mean of pixel
    // 61.
    if (x % 2 == 1 && p + 1 < pairs) {
      pixel.cb = sat(pair_colour[p].cb + pair_colour[p + 1].cb) >> 1;
      pixel.cr = sat(pair_colour[p].cr + pair_colour[p + 1].cr) >> 1;
    }
    out[x] = pixel;
  }
  return out;
}

// B, G, R of one YC48 pixel.
void yc48_to_bgr(const Yc& p, unsigned char* bgr) {
  // The sums carry two extra bits, dropped by the final shift: y = 4096 gives 1020 + 3 = 1023, and
  // 1023 >> 2 = 255. Clamping to 8 bits comes last, so a sum may leave the range on the way and
  // return.
  const int t = sat(mulhi(p.y, 16320) + 3);
  bgr[0] = static_cast<unsigned char>(clamp8(sat(t + mulhi(p.cb, 28919)) >> 2));
  bgr[1] = static_cast<unsigned char>(clamp8(sat(sat(t + mulhi(p.cb, -5616)) + mulhi(p.cr, -11655)) >> 2));
  bgr[2] = static_cast<unsigned char>(clamp8(sat(t + mulhi(p.cr, 22881)) >> 2));
}

class Yuy2Arithmetic : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(zenfir::test::tools_present({"ffmpeg", "timeout"}));
  }
  test::TempDir home_;
  test::TempDir out_;
};

TEST_P(Yuy2Arithmetic, OutputEqualsDocumentedConversion) {
  const int width = GetParam(), height = 32, frames = 4;
  const int row_bytes = (width + 1) / 2 * 4;
  // Every level 0..255 in every byte position, luma and colour apart, including the
  // levels outside the video range that must survive the intermediate sums.
  std::string yuy2(static_cast<std::size_t>(row_bytes) * height * frames, '\0');
  // The fixed seed gives the same bytes on every run, so a reported difference can be reproduced.
  uint32_t seed = 12345;
  for (std::size_t i = 0; i < yuy2.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    yuy2[i] = static_cast<char>(i < 1024 ? (i * 37) & 0xFF : (seed >> 16) & 0xFF);
  }
  const std::string raw = out_.file("source.yuv");
  test::write_file(raw, yuy2);
  const std::string source = out_.file("source.avi");
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const auto made = test::run_tool({"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "yuyv422", "-s", size,
                                    "-r", "25", "-i", raw, "-c:v", "copy", source});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  // Checked before the conversion runs; otherwise a change made by ffmpeg would look like an
  // arithmetic error.
  ASSERT_EQ(stored_video(source), yuy2) << "the fixture does not hold the bytes we generated";

  const std::string output = out_.file("out.avi");
  const auto run = run_zenfir(home_.path(), {source, "-o", output});
  ASSERT_TRUE(ended_normally(run)) << run.err;
  ASSERT_EQ(run.exit_code, 0) << run.err;

  std::string expected(static_cast<std::size_t>(width) * height * 3 * frames, '\0');
  auto* bgr = reinterpret_cast<unsigned char*>(expected.data());
  for (int f = 0; f < frames; ++f)
    for (int y = 0; y < height; ++y) {
      // Rows are packed without padding: at width 65 a row takes 132 bytes, so row 2 of frame 1
      // starts at 34 * 132 = 4488.
      const auto* row = reinterpret_cast<const unsigned char*>(yuy2.data()) +
                        (static_cast<std::size_t>(f) * height + y) * row_bytes;
      const auto pixels = yuy2_row_to_yc48(row, width);
      for (int x = 0; x < width; ++x)
        yc48_to_bgr(pixels[x], bgr + ((static_cast<std::size_t>(f) * height + y) * width + x) * 3);
    }
  const std::string written = decode_bgr24(output);
  // Equal sizes keep the index valid in both strings in the loop below. The message, which reads
  // the differing byte, is evaluated only on failure, when the index is still inside them.
  ASSERT_EQ(written.size(), expected.size());
  std::size_t first_difference = 0;
  while (first_difference < written.size() && written[first_difference] == expected[first_difference])
    ++first_difference;
  EXPECT_EQ(first_difference, written.size())
      << "first difference at frame " << first_difference / (width * height * 3) << " pixel "
      << first_difference % (width * height * 3) / 3 << " byte " << first_difference % 3 << ": got "
      << int(static_cast<unsigned char>(written[first_difference])) << ", expected "
      << int(static_cast<unsigned char>(expected[first_difference]));
}

// A 24-bit row of 64 pixels is 192 bytes, a multiple of four; 66, 63 and 65 pixels give 198, 189
// and 195. The odd widths also leave the last YUY2 pair half used.
INSTANTIATE_TEST_SUITE_P(Widths, Yuy2Arithmetic, ::testing::Values(64, 66, 63, 65),
                         [](const auto& info) { return "width" + std::to_string(info.param); });

}  // namespace
}  // namespace zenfir::e2e
