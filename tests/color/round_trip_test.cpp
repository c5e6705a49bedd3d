// Exhaustive round trips and the fixed values of the conversions.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "color/color_convert.h"
#include "color/color_kernels.h"
#include "filter/worker_pool.h"
#include "kernel_variants.h"

namespace zenfir {
namespace {

// Runs the colour kernels over complete sets of input values and over a few hand-picked ones, in
// each variant this processor can run. The exhaustive tests split their rows over the suite's
// worker pool, which must be started before the first and stopped after the last; each band has
// buffers of its own and shares only atomic counters. There the plain kernels give the reference,
// and converting back must restore the original bytes. The other tests call the kernels directly
// and compare with fixed numbers or with a kernel's own result for a single pair.
class RoundTrip : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { pool().start({.threads = resolve_worker_count(0, 16)}); }
  static void TearDownTestSuite() { pool().stop(); }
  // The function-local static is built on first use, so the pool exists by the time the suite
  // set-up starts it.
  static WorkerPool& pool() {
    static WorkerPool p;
    return p;
  }
};

// Every 24-bit colour, 4096 per row (R fixed per 16 rows, G, B varying), through every variant:
// the YC48 values equal the plain ones and the way back gives the original bytes.
TEST_F(RoundTrip, EveryRgbColourSurvivesAndVariantsAgree) {
  const auto variants = test::all_color_variants();
  // Failures are counted, not reported on the spot, which keeps assertions out of the worker
  // threads. One count stands for a whole row in one variant, so it may cover many colours.
  std::atomic<long> mismatches{0}, round_trip_errors{0};
  // 4096 rows of 4096 pixels make 16,777,216 colours, which is all 24-bit values. The lambda
  // captures locals by reference, so for_rows must not return before the last band is done.
  pool().for_rows(4096, [&](RowBand band) {
    std::vector<std::uint8_t> bgr(3 * 4096), back(3 * 4096);
    std::vector<std::int16_t> ref(3 * 4096), yc(3 * 4096);
    for (int row = band.begin; row < band.end; ++row) {
      for (int i = 0; i < 4096; ++i) {
        // Row 16 with i = 5 gives c = 65541 = 0x010005, so blue is 5, green 0 and red 1.
        const unsigned c = static_cast<unsigned>(row) * 4096 + static_cast<unsigned>(i);
        bgr[3 * i] = c & 0xFF;
        bgr[3 * i + 1] = (c >> 8) & 0xFF;
        bgr[3 * i + 2] = (c >> 16) & 0xFF;
      }
      plain_color_kernels().rgb24_to_yc48(bgr.data(), ref.data(), 4096);
      for (const ColorKernels* k : variants) {
        k->rgb24_to_yc48(bgr.data(), yc.data(), 4096);
        if (yc != ref) mismatches++;
        // The way back starts from this variant's own values, not from the reference, so both
        // halves of a variant are tested as a pair.
        k->yc48_to_rgb24(yc.data(), back.data(), 4096);
        if (back != bgr) round_trip_errors++;
      }
    }
  });
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(round_trip_errors.load(), 0);
}

TEST(RgbToYc48, FixedColours) {
  struct Case {
    std::uint8_t b, g, r;
    std::int16_t y, cb, cr;
  };
  // Inputs are in the order blue, green, red, so the third case is pure red. Full scale is 4096
  // for y and 2048 for colour: red has y = 0.299 * 4096 = 1225 and blue 0.114 * 4096 = 467, both
  // rounded.
  const Case cases[] = {{0, 0, 0, 0, 0, 0}, {255, 255, 255, 4096, 0, 0}, {0, 0, 255, 1225, -691, 2048},
                        {255, 0, 0, 467, 2048, -333}};
  for (const ColorKernels* k : test::all_color_variants()) {
    for (const Case& c : cases) {
      const std::uint8_t bgr[3] = {c.b, c.g, c.r};
      std::int16_t yc[3];
      // A width of one leaves no full vector to process, so this reaches the handling of leftover
      // pixels; the arrays hold exactly one pixel.
      k->rgb24_to_yc48(bgr, yc, 1);
      EXPECT_EQ(yc[0], c.y) << kernel_level_name(k->level);
      EXPECT_EQ(yc[1], c.cb) << kernel_level_name(k->level);
      EXPECT_EQ(yc[2], c.cr) << kernel_level_name(k->level);
    }
  }
}

// Every legal YUY2 level (luma 16..235, colour 16..240) at both pixel positions of a pair, in
// both forms and through every variant: YUY2 -> YC48 -> YUY2 gives the original bytes, with and
// without the range limit (legal levels are inside it).
TEST_F(RoundTrip, EveryLegalYuy2LevelSurvives) {
  const auto variants = test::all_color_variants();
  // 235 - 16 + 1 = 220 luma levels, one for each pair in a row.
  constexpr int kLuma = 220, kPairs = kLuma, kWidth = 2 * kPairs;
  std::atomic<long> errors{0}, mismatches{0};
  pool().for_rows(225 * 225, [&](RowBand band) {
    std::vector<std::uint8_t> yuy2(4 * kPairs), back(4 * kPairs);
    std::vector<std::int16_t> ref(3 * kWidth), yc(3 * kWidth);
    for (int row = band.begin; row < band.end; ++row) {
      // Each row stands for one of the 225 * 225 colour pairs; row 226, for example, has u = 17
      // and v = 17. Colour stays constant along the row because the second pixel of a pair gets
      // the mean of its own and the next pair's colour, which would otherwise change the values.
      const std::uint8_t u = static_cast<std::uint8_t>(16 + row / 225), v = static_cast<std::uint8_t>(16 + row % 225);
      for (int k = 0; k < kPairs; ++k) {
        yuy2[4 * k] = static_cast<std::uint8_t>(16 + k);
        yuy2[4 * k + 1] = u;
        // Luma rises in the first pixel and falls in the second: pair 0 holds 16 and 235, pair 219
        // holds 235 and 16, so both positions see each level.
        yuy2[4 * k + 2] = static_cast<std::uint8_t>(235 - k);
        yuy2[4 * k + 3] = v;
      }
      for (YuvForm form : {YuvForm::bt601, YuvForm::bt709}) {
        const bool bt709 = form == YuvForm::bt709;
        (bt709 ? plain_color_kernels().yuy2_to_yc48_bt709 : plain_color_kernels().yuy2_to_yc48_bt601)(yuy2.data(), ref.data(), kWidth);
        for (const ColorKernels* kk : variants) {
          (bt709 ? kk->yuy2_to_yc48_bt709 : kk->yuy2_to_yc48_bt601)(yuy2.data(), yc.data(), kWidth);
          if (yc != ref) mismatches++;
          for (bool limit : {false, true}) {
            (bt709 ? kk->yc48_to_yuy2_bt709 : kk->yc48_to_yuy2_bt601)(yc.data(), back.data(), kWidth, limit);
            if (back != yuy2) errors++;
          }
        }
      }
    }
  });
  EXPECT_EQ(errors.load(), 0);
  EXPECT_EQ(mismatches.load(), 0);
}

TEST(Yuy2Levels, ExtremesOfTheScale) {
  // YUY2 level 0 gives y -299 and 255 gives 4470 in the BT.601 form.
  const std::uint8_t yuy2[4] = {0, 128, 255, 128};
  // One level is 4096 / 219, about 18.7: (0 - 16) * 18.7 gives -299 and (255 - 16) * 18.7 gives
  // 4470. Levels outside 16..235 are therefore kept and not clamped on the way in.
  for (const ColorKernels* k : test::all_color_variants()) {
    std::int16_t yc[6];
    k->yuy2_to_yc48_bt601(yuy2, yc, 2);
    EXPECT_EQ(yc[0], -299);
    EXPECT_EQ(yc[3], 4470);
  }
}

TEST(Yuy2Limit, OutOfRangeLuma) {
  struct Case {
    std::int16_t y;
    bool limit;
    std::uint8_t expected;
  };
  // Without the limit the result must still saturate to a byte: y 4500 works out at about 16 +
  // 240.6 = 256.6 and must become 255, not wrap round to a small value. With the limit it stops at
  // 235.
  const Case cases[] = {{-300, false, 0}, {-300, true, 16}, {4500, false, 255}, {4500, true, 235}};
  for (const ColorKernels* k : test::all_color_variants()) {
    for (YuvForm form : {YuvForm::bt601, YuvForm::bt709}) {
      for (const Case& c : cases) {
        const std::int16_t yc[6] = {c.y, 0, 0, c.y, 0, 0};
        std::uint8_t out[4];
        (form == YuvForm::bt709 ? k->yc48_to_yuy2_bt709 : k->yc48_to_yuy2_bt601)(yc, out, 2, c.limit);
        EXPECT_EQ(out[0], c.expected) << c.y << " limit " << c.limit << " " << kernel_level_name(k->level);
        EXPECT_EQ(out[2], c.expected);
      }
      // Colour is limited to 16..240.
      const std::int16_t strong[6] = {2048, -32768, 32767, 2048, 0, 0};
      std::uint8_t out[4];
      (form == YuvForm::bt709 ? k->yc48_to_yuy2_bt709 : k->yc48_to_yuy2_bt601)(strong, out, 2, true);
      // Bytes 1 and 3 are U and V. The first pixel carries the extreme 16-bit values, so an
      // overflow that escapes the limit would show here; only the range is tested, not an exact
      // level.
      EXPECT_GE(out[1], 16);
      EXPECT_LE(out[1], 240);
      EXPECT_GE(out[3], 16);
      EXPECT_LE(out[3], 240);
    }
  }
}

TEST(Yuy2OddWidth, LastPixelKeepsItsOwnPairsColour) {
  // Three pairs with distinct colours; width 5 leaves pixel 4 alone in the last pair.
  const std::uint8_t yuy2[12] = {100, 60, 110, 70, 120, 160, 130, 200, 140, 30, 150, 240};
  for (const ColorKernels* k : test::all_color_variants()) {
    for (bool bt709 : {false, true}) {
      auto fn = bt709 ? k->yuy2_to_yc48_bt709 : k->yuy2_to_yc48_bt601;
      // Converting each pair by itself gives its colour without any influence from a neighbour,
      // which serves as the reference for the five-pixel run.
      std::int16_t pair_colour[3][6];
      for (int p = 0; p < 3; ++p) {
        const std::uint8_t one[4] = {yuy2[4 * p], yuy2[4 * p + 1], yuy2[4 * p + 2], yuy2[4 * p + 3]};
        fn(one, pair_colour[p], 2);  // a lone pair: both pixels carry its colour
      }
      // Five pixels need 15 values; the three extra ones hold a marker that must survive, which
      // shows that the kernel stops at the width.
      std::int16_t yc[3 * 5 + 3];
      std::fill(std::begin(yc), std::end(yc), std::int16_t{0x5A5A});
      fn(yuy2, yc, 5);
      EXPECT_EQ(yc[12], pair_colour[2][0]);
      EXPECT_EQ(yc[13], pair_colour[2][1]);  // own pair's cb
      EXPECT_EQ(yc[14], pair_colour[2][2]);  // own pair's cr
      // Index 4 is the cb of pixel 1, which lies between pairs 0 and 1: their U levels 60 and 160
      // give it the colour of about 110. The shift rounds an odd sum down, for negative sums too,
      // and the variants must do the same.
      EXPECT_EQ(yc[4], static_cast<std::int16_t>((pair_colour[0][1] + pair_colour[1][1]) >> 1));
      // Pixel 3 still takes half its colour from the last pair, although only one pixel of that
      // pair is converted.
      EXPECT_EQ(yc[10], static_cast<std::int16_t>((pair_colour[1][1] + pair_colour[2][1]) >> 1));
      for (int i = 15; i < 18; ++i) EXPECT_EQ(yc[i], 0x5A5A) << "written beyond the width";
    }
  }
}

}  // namespace
}  // namespace zenfir
