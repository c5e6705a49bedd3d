// "色調補正" and "拡張色調補正": the documented cases as tables, the YUY2 arithmetic frozen
// by golden values, and the kernels against one another.

#include "filters/color_correction.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "levels.h"
#include "support/kernel_check.h"
#include "test_image.h"

namespace zenfir::tone {
namespace {

using test::TestFilter;
using test::TestImage;

struct Pixel {
  int y, cb, cr;
  bool operator==(const Pixel&) const = default;
};
// googletest prints a failed comparison through this operator, so the message shows the three
// samples as numbers.
std::ostream& operator<<(std::ostream& os, const Pixel& p) { return os << "(" << p.y << ", " << p.cb << ", " << p.cr << ")"; }

// Runs a filter over a 5 x 3 frame of one colour and returns the last pixel. The other pixels must
// equal it, so a kernel that treats the end of a row differently from its start is caught: 5
// pixels are 15 samples, which is no multiple of 8.
Pixel run_yc48(ZF_BOOL(ZF_API* proc)(FILTER*, FILTER_FRAME_INFO*), TestFilter& f, Pixel in, bool* swapped = nullptr) {
  TestImage image(5, 3);
  image.fill(in.y, in.cb, in.cr);
  YC48_PIXEL* before = image.info().image;
  EXPECT_TRUE(proc(&f.table, &image.info()));
  // A changed image pointer means the filter delivered its result in another buffer instead of
  // working in place.
  if (swapped) *swapped = image.info().image != before;
  const Pixel out{image.at(4, 2, 0), image.at(4, 2, 1), image.at(4, 2, 2)};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ((Pixel{image.at(x, y, 0), image.at(x, y, 1), image.at(x, y, 2)}), out);
  return out;
}

struct CorrectionCase {
  const char* what;
  std::array<std::int32_t, 6> tracks;  // br, ct, gm, lu, sa, hu
  Pixel in, out;
};

TEST(ColorCorrection, DocumentedCases) {
  // Brightness adds 16 per step. Hue 100 turns Cb 300 into 300 * 22784 / 16384 = 417 and Cr -300
  // into -300 * 9984 / 16384 = -182.8, rounded down to -183. In the last case 4 * 20000 saturates
  // to 32767 before the multiplication, and 32767 * 32767 / 65536 gives 16383.
  const CorrectionCase cases[] = {
      {"brightness 100 adds 1600 to Y", {100, 0, 0, 0, 0, 0}, {1000, 300, -300}, {2600, 300, -300}},
      {"contrast -256 makes flat grey", {0, -256, 0, 0, 0, 0}, {1000, 300, -300}, {2048, 0, 0}},
      {"saturation -256 zeroes the colour", {0, 0, 0, 0, -256, 0}, {1000, 300, -300}, {1000, 0, 0}},
      {"hue 100: Cb gain up, Cr gain down", {0, 0, 0, 0, 0, 100}, {1000, 300, -300}, {1000, 417, -183}},
      {"gamma 256 raises mid grey by 1024", {0, 0, 256, 0, 0, 0}, {2048, 300, -300}, {3072, 300, -300}},
      {"gamma 256 keeps black", {0, 0, 256, 0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
      {"gamma 256 keeps white", {0, 0, 256, 0, 0, 0}, {4096, 0, 0}, {4096, 0, 0}},
      {"all 0 changes nothing, out of range too", {0, 0, 0, 0, 0, 0}, {-5000, 30000, -32768}, {-5000, 30000, -32768}},
      {"brightness saturates", {256, 0, 0, 0, 0, 0}, {32000, 0, 0}, {32767, 0, 0}},
      {"gain saturates at 4v", {0, 0, 0, 256, 0, 0}, {20000, 0, 0}, {16383, 0, 0}},
  };
  for (const auto& c : cases) {
    TestFilter f({c.tracks.begin(), c.tracks.end()});
    // Starts as true so that the check below passes only after run_yc48 has really written false.
    bool swapped = true;
    test::for_each_level([&](KernelLevel level) {
      EXPECT_EQ(run_yc48(color_correction_proc, f, c.in, &swapped), c.out) << c.what << " " << kernel_level_name(level);
      EXPECT_FALSE(swapped) << c.what;
    });
    // The frame may be reported as kept exactly when all six tracks are 0.
    EXPECT_EQ(color_correction_keeps_frame(f.table), (c.tracks == std::array<std::int32_t, 6>{})) << c.what;
  }
}

TEST(ColorCorrection, HueMovesTheTwoColourGainsByTheSameAmount) {
  const std::array<std::int32_t, 6> tracks{0, 0, 0, 0, 0, 100};
  const auto pass = color_correction_pass(tracks, false);
  ASSERT_TRUE(pass);
  // 16384 is the neutral gain: a sample is multiplied by 4 first and the product divided by 65536,
  // and 4 * 16384 = 65536. One track step is worth 64, so 100 steps move the gain by 6400, up for
  // Cb and down for Cr.
  EXPECT_EQ(pass->lanes.gain[1] - 16384, 6400);
  EXPECT_EQ(pass->lanes.gain[2] - 16384, -6400);
}

// The reference for the RGB stage, written out step by step from the definition.
int s16(long v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : static_cast<int>(v); }
// The high half of a 16 x 16 bit product, rounded towards minus infinity, so mh(-1200, 9984) is
// -183 and not -182. The product of two 16-bit values is at most 2^30 and fits an int, but the
// arguments must already have passed through s16.
int mh(int a, int b) { return (a * b) >> 16; }
// Tracks 0..5 are offset and gain for Y, Cb and Cr; tracks 6..14 are offset, gain and gamma for R,
// G and B. The pixel is corrected in YCbCr, converted to RGB, corrected there and converted back.
// Every s16 is part of the definition: leaving one out or regrouping a sum changes the result near
// the limits.
Pixel reference_rgb_stage(const std::array<std::int32_t, 15>& t, Pixel p) {
  // Track 256 would give 32768, one more than a signed 16-bit value can hold, hence the cap at
  // 32767. Track -256 gives 0.
  auto gain = [](int v) { return std::min(16384 + 64 * v, 32767); };
  const int y1 = s16(mh(s16(4L * p.y), gain(t[1])) + 16L * t[0]);
  const int b1 = s16(mh(s16(4L * p.cb), gain(t[3])) + 16L * t[2]);
  const int r1 = s16(mh(s16(4L * p.cr), gain(t[5])) + 16L * t[4]);
  const int Y4 = s16(4L * y1), B4 = s16(4L * b1), R4 = s16(4L * r1);
  const int base = s16(mh(Y4, 16320) + 3L);
  // The array is in the order B, G, R. Blue takes only Cb and red only Cr, while green needs both
  // and saturates after each of the two additions.
  int x[3] = {s16(s16(base + mh(B4, 28919))), s16(s16(base + mh(B4, -5616)) + mh(R4, -11655)),
              s16(base + mh(R4, 22881))};
  // Indexed like x, so it runs backwards through the tracks: B starts at 12, G at 9, R at 6.
  const int first[3] = {12, 9, 6};
  for (int c = 0; c < 3; ++c) {
    const int x1 = s16(mh(s16(4L * x[c]), gain(t[first[c] + 1])) + 16L * t[first[c]]);
    // Gamma adds a parabola that is highest at 2048 and vanishes at black and white. For x1 = 2048
    // this is 0, the next line gives -16384, and with gamma 256 the correction is (-16384 * -4096)
    // >> 16 = 1024. For x1 = 0 it is -32768, whose scaled square is 16384, so nothing is added.
    int v = s16(16L * s16(x1 - 2048L));
    v = s16(mh(v, v) - 16384L);
    // The factor 4 prepares the value for the mh calls in the conversion back, as it does for the
    // gains above.
    x[c] = s16(4L * s16(x1 + mh(v, -16 * t[first[c] + 2])));
  }
  auto sum = [&](int k, int b, int g, int r) { return s16(s16(s16(k + mh(x[0], b)) + mh(x[1], g)) + mh(x[2], r)); };
  // The weights of Cb and of Cr each sum to 0, so equal R, G and B produce almost no colour, apart
  // from rounding and the small constants.
  return {sum(-3, 1875, 9655, 4918), sum(1, 8224, -5449, -2775), sum(1, -1337, -6887, 8224)};
}

struct ExtCase {
  const char* what;
  std::array<std::int32_t, 15> tracks;
  std::array<std::int32_t, 3> checks;
  Pixel in, out;  // out {0,0,0} with rgb = true: the reference gives it
  bool rgb;
};

TEST(ExtColorCorrection, DocumentedCasesAndTheRgbStage) {
  // Unlisted tracks are 0, so {10} sets the Y offset alone and adds 160. The checks are RGB sync,
  // TV -> PC and PC -> TV, in that order.
  const ExtCase cases[] = {
      {"all 0 changes nothing", {}, {0, 0, 0}, {1000, 300, -300}, {1000, 300, -300}, false},
      {"TV -> PC scales without the RGB stage", {}, {0, 1, 0}, {1000, 300, -300}, {866, 341, -342}, false},
      {"PC -> TV", {}, {0, 0, 1}, {1000, 300, -300}, {1114, 263, -264}, false},
      {"Y offset", {10}, {0, 0, 0}, {1000, 300, -300}, {1160, 300, -300}, false},
      {"R offset runs the RGB stage", {0, 0, 0, 0, 0, 0, 20}, {0, 0, 0}, {1000, 300, -300}, {}, true},
      {"gammas and gains", {5, 10, -3, 20, 4, -30, 0, 40, 100, -7, -20, -50, 9, 60, 256}, {0, 0, 0}, {2500, -900, 700}, {}, true},
      {"extremes", {0, 256, 0, 256, 0, 256, 256, 256, 256, -256, -256, -256, 0, 0, 0}, {0, 0, 0}, {32767, -32768, 32767}, {}, true},
  };
  for (const auto& c : cases) {
    TestFilter f({c.tracks.begin(), c.tracks.end()}, {c.checks.begin(), c.checks.end()});
    const Pixel expected = c.rgb ? reference_rgb_stage(c.tracks, c.in) : c.out;
    test::for_each_level([&](KernelLevel level) {
      bool swapped = false;
      EXPECT_EQ(run_yc48(ext_color_correction_proc, f, c.in, &swapped), expected) << c.what << " " << kernel_level_name(level);
      // The RGB stage is expected to hand over its result in another buffer, while the cases
      // without it must stay in place.
      EXPECT_EQ(swapped, c.rgb) << c.what;
    });
  }
}

TEST(ExtColorCorrection, RgbSyncCopiesTheMovedValueToTheOtherTwo) {
  struct Case {
    std::array<int, 3> rgb, expected;
  };
  // The value that differs from the other two is taken as the one just moved. When all three
  // differ, as in {1, 2, 3}, the R value wins.
  const Case cases[] = {{{0, 50, 0}, {50, 50, 50}}, {{50, 0, 0}, {50, 50, 50}}, {{0, 0, 50}, {50, 50, 50}},
                        {{1, 2, 3}, {1, 1, 1}}, {{7, 7, 7}, {7, 7, 7}}};
  for (const auto& c : cases)
    for (int kind = 0; kind < 3; ++kind) {
      std::array<std::int32_t, 15> t{};
      t[6 + kind] = c.rgb[0];
      t[9 + kind] = c.rgb[1];
      t[12 + kind] = c.rgb[2];
      TestFilter f({t.begin(), t.end()}, {1, 0, 0});
      // The message names the G track in every case, yet {50, 0, 0} must still spread the R value,
      // so the choice has to come from the values and not from the message.
      ext_color_correction_update(&f.table, UPDATE_TRACK + 9 + kind);
      EXPECT_EQ(f.tracks[6 + kind], c.expected[0]);
      EXPECT_EQ(f.tracks[9 + kind], c.expected[1]);
      EXPECT_EQ(f.tracks[12 + kind], c.expected[2]);
    }
  // With sync off, a G gain of 50 must not reach the R gain in track 7.
  TestFilter off({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 50, 0, 0, 0, 0}, {0, 0, 0});
  ext_color_correction_update(&off.table, UPDATE_TRACK + 10);
  EXPECT_EQ(off.tracks[7], 0);
}

// YUY2: the golden values of the documented byte arithmetic.
TEST(ColorCorrectionYuy2, GoldenBytes) {
  struct Case {
    const char* what;
    bool extended;
    std::vector<std::int32_t> tracks, checks;
    // Byte order is Y, Cb, Y, Cr for two pixels.
    std::array<int, 4> in, out;
  };
  // The first case uses bytes outside the nominal video range, which must survive when nothing is
  // set. Brightness 100 is 1600 * 219 / 255 = 1374 in YC48 units, and a sixteenth of that is about
  // 86 byte steps: 100 becomes 186.
  const Case cases[] = {
      {"no change keeps every byte", false, {0, 0, 0, 0, 0, 0}, {}, {0, 7, 255, 250}, {0, 7, 255, 250}},
      {"brightness 100: 1600 x 219/255", false, {100, 0, 0, 0, 0, 0}, {}, {100, 128, 100, 128}, {186, 128, 186, 128}},
      {"contrast -256: grey", false, {0, -256, 0, 0, 0, 0}, {}, {30, 40, 200, 220}, {126, 128, 126, 128}},
      {"saturation -256", false, {0, 0, 0, 0, -256, 0}, {}, {30, 40, 200, 220}, {30, 128, 200, 128}},
      {"gamma 256 on the mid sample", false, {0, 0, 256, 0, 0, 0}, {}, {144, 128, 16, 128}, {208, 128, 16, 128}},
      {"TV -> PC", true, std::vector<std::int32_t>(15, 0), {0, 1, 0}, {16, 16, 235, 240}, {0, 1, 255, 255}},
      {"R offset: RGB stage, colour from the first pixel", true,
       {0, 0, 0, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0}, {100, 100, 200, 150}, {106, 97, 206, 160}},
  };
  for (const auto& c : cases) {
    TestFilter f(c.tracks, c.checks);
    test::for_each_level([&](KernelLevel level) {
      // Four pixels are two identical groups per line, so both must come out alike whatever their
      // place in the row.
      TestImage image(4, 2, 2);
      for (int y = 0; y < 2; ++y)
        for (int i = 0; i < 8; ++i) image.line(y)[i] = static_cast<std::uint8_t>(c.in[i % 4]);
      (c.extended ? ext_color_correction_proc : color_correction_proc)(&f.table, &image.info());
      for (int y = 0; y < 2; ++y)
        for (int i = 0; i < 8; ++i)
          EXPECT_EQ(image.line(y)[i], c.out[i % 4]) << c.what << " byte " << i << " " << kernel_level_name(level);
    });
  }
}

// Whole frames of random samples, odd widths, 1, 31 and 32 lines: every level gives the same.
TEST(ColorCorrection, EveryLevelGivesTheSameFrames) {
  // A fixed seed makes a failure repeatable.
  std::mt19937 rng(7);
  for (int pixel_size : {6, 2})
    for (auto [w, h] : {std::pair{1, 1}, {17, 31}, {33, 32}, {64, 40}}) {
      for (int extended = 0; extended < 2; ++extended) {
        std::vector<std::int32_t> tracks(extended ? 15 : 6);
        for (auto& t : tracks) t = std::uniform_int_distribution<int>(-256, 256)(rng);
        TestFilter f(tracks, {0, 0, extended});
        std::vector<std::vector<std::uint8_t>> results;
        // The seed is drawn once, outside the lambda, and a new generator is made from it for each
        // level. Sharing one generator would give each level a different picture and make the
        // comparison meaningless.
        const std::uint32_t seed = rng();
        test::for_each_level([&](KernelLevel) {
          TestImage image(w, h, pixel_size);
          std::mt19937 fill(seed);
          // The full range of the sample type is used, far beyond normal picture values, so that
          // saturation is exercised as well.
          image.randomize(fill, pixel_size == 2 ? 0 : -32768, pixel_size == 2 ? 255 : 32767);
          (extended ? ext_color_correction_proc : color_correction_proc)(&f.table, &image.info());
          results.push_back(image.pixels());
        });
        for (const auto& r : results) EXPECT_EQ(r, results[0]) << w << "x" << h << " size " << pixel_size;
      }
    }
}

// Builds one case for each tone operation and one for the RGB stage, each with the plain and the
// SSE2 kernel as variants of the same work.
std::vector<test::KernelCase> tone_cases() {
  std::vector<test::KernelCase> cases;
  const ToneKernels* tables[] = {&plain_tone_kernels(), &sse2_tone_kernels()};
  std::mt19937 rng(3);
  for (ToneOp op : {ToneOp::offset, ToneOp::gain, ToneOp::gamma}) {
    ToneLanes lanes;
    // 24 is the smallest count that holds both whole 3-sample pixels and whole 8-sample SSE2
    // registers. A different random value in each lane exposes a kernel that picks the wrong one.
    for (int i = 0; i < 24; ++i) {
      // The cast keeps the low 16 bits, so negative and extreme values occur too.
      lanes.gain[i] = static_cast<std::int16_t>(rng());
      lanes.offset[i] = static_cast<std::int16_t>(rng());
      lanes.centre[i] = static_cast<std::int16_t>(rng());
      lanes.gamma[i] = static_cast<std::int16_t>(rng());
    }
    // The operation's number keeps the names distinct, which googletest requires of the tests in
    // one suite.
    test::KernelCase c{"tone op " + std::to_string(static_cast<int>(op)),
                       [](int count) {
                         test::RowLayout l;
                         // Here the width counts single samples of 2 bytes, whereas the RGB case
                         // further down counts pixels of 6 bytes.
                         const test::RowSpec row{.bytes = 2 * static_cast<std::size_t>(count), .align = 2,
                                                 .values = test::RowValues::int16};
                         l.in = {row};
                         l.out = {row};
                         return l;
                       },
                       {}};
    // The lambdas copy the lanes and the operation, because they are called long after this
    // function's locals are gone.
    for (const ToneKernels* t : tables)
      c.variants.push_back({kernel_level_name(t->level), [t, lanes, op](const test::KernelCall& x) {
                              t->tone(reinterpret_cast<std::int16_t*>(x.out[0]),
                                      reinterpret_cast<const std::int16_t*>(x.in[0]), x.width, lanes, op);
                            }});
    cases.push_back(std::move(c));
  }
  // Each group holds three different values, so a kernel that mixes up the channels gives a
  // different result; 32767 is the highest possible gain.
  RgbStage stage{{17000, 9000, 30000}, {-300, 20, 700}, {12000, 20000, 32767}, {100, -2000, 4000}, {-4096, 1600, 0}};
  test::KernelCase c{"rgb stage",
                     [](int width) {
                       test::RowLayout l;
                       const test::RowSpec row{.bytes = 6 * static_cast<std::size_t>(width), .align = 2,
                                               .values = test::RowValues::int16};
                       l.in = {row};
                       l.out = {row};
                       return l;
                     },
                     {}};
  for (const ToneKernels* t : tables)
    c.variants.push_back({kernel_level_name(t->level), [t, stage](const test::KernelCall& x) {
                            t->rgb(reinterpret_cast<std::int16_t*>(x.out[0]), reinterpret_cast<const std::int16_t*>(x.in[0]),
                                   x.width, stage);
                          }});
  cases.push_back(std::move(c));
  return cases;
}

class ToneKernelCheck : public testing::TestWithParam<test::KernelCase> {};
TEST_P(ToneKernelCheck, VariantsEqualPlainAndStayInsideTheRow) { EXPECT_GT(test::check_kernel(GetParam()), 0u); }
INSTANTIATE_TEST_SUITE_P(Kernels, ToneKernelCheck, testing::ValuesIn(tone_cases()),
                         [](const testing::TestParamInfo<test::KernelCase>& info) {
                           // googletest accepts only letters, digits and underscores in a
                           // parameter name, while names such as "rgb stage" contain spaces.
                           return test::kernel_test_name(info.param.name);
                         });

}  // namespace
}  // namespace zenfir::tone
