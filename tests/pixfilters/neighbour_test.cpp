// Spatial noise removal, blur and sharpen: the documented cases, and whole frames against a
// reference written straight from the definitions (neighbours by clamped coordinates instead
// of edge extension), in both modes, under every level and on the pool.

#include "filters/neighbour_filters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "levels.h"
#include "support/kernel_check.h"
#include "test_image.h"

namespace zenfir::neighbour {
namespace {

using test::TestFilter;
using test::TestImage;

// Saturates to 16 bits. The references apply it after each single addition, since clamping just
// the final sum would give other values once a partial sum has left the range.
int s16(int v) { return std::clamp(v, -32768, 32767); }
// High half of a 16 × 16 bit product. The shift rounds towards minus infinity, so a small negative
// product still gives -1: mh(-8, 7281) is -58248 >> 16 = -1.
int mh(int a, int b) { return (a * b) >> 16; }
// The mask for a cheap absolute value: d ^ sg(d) is d for d >= 0 but -d - 1 below zero, so -100
// becomes 99. This asymmetry explains the off-by-one results among the documented samples.
int sg(int v) { return v < 0 ? -1 : 0; }
// Unsigned subtraction that stops at zero. Both operands are first cut to their low 16 bits, so a
// negative argument would count as a large value.
int subu(int a, int b) { return std::max((a & 0xFFFF) - (b & 0xFFFF), 0); }
int as16(int v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v)); }

struct Offsets {
  std::vector<std::pair<int, int>> list;  // (dx, dy) in raster order
};
// Lists the neighbours without the centre: 4, 8, 20 and 36 of them for ranges 0 to 3. The raster
// order matters to the callers, because saturating sums depend on the order of their terms and the
// YC48 mean takes consecutive entries as groups.
Offsets offsets(int range) {
  Offsets o;
  for (int dy = -3; dy <= 3; ++dy)
    for (int dx = -3; dx <= 3; ++dx) {
      if (dx == 0 && dy == 0) continue;
      const int ady = std::abs(dy), adx = std::abs(dx);
      bool in = false;
      if (range == 0) in = adx + ady == 1;
      if (range == 1) in = adx <= 1 && ady <= 1;
      if (range == 2) in = ady <= 2 && adx <= 2 && !(adx == 2 && ady == 2);
      if (range == 3) in = (ady <= 1 && adx <= 3) || (ady == 2 && adx <= 2) || (ady == 3 && adx <= 1);
      if (in) o.list.emplace_back(dx, dy);
    }
  return o;
}

// The sample at element i of line y, neighbours by clamped position; YC48 elements are
// components (3 a pixel), YUY2 elements bytes (4 a group).
struct Sampler {
  TestImage& image;
  // A step of dx moves by a whole pixel in YC48 and by a four-byte group in YUY2, so a sample
  // meets neighbours of its own component: i % step is kept while the unit is clamped to the
  // picture.
  int get(int i, int y, int dx, int dy) {
    const int step = image.yuy2() ? 4 : 3;
    // An odd YUY2 width still has a full last group: 7 pixels make 4 groups.
    const int units = image.yuy2() ? (image.info().width + 1) / 2 : image.info().width;
    const int unit = std::clamp(i / step + dx, 0, units - 1);
    const int yy = std::clamp(y + dy, 0, image.info().height - 1);
    return image.element(yy, unit * step + i % step);
  }
};

// Adds to the sample the weighted differences of its neighbours. A difference counts in full up to
// t, then shrinks and reaches zero at 2t, so a distant value has no pull.
int reference_noise(Sampler s, int i, int y, int S, int R, int T) {
  const bool yuy2 = s.image.yuy2();
  const Offsets o = offsets(R);
  // The divisor is the neighbours plus the sample itself. At S = 256 and range 1 this is 65536 / 9
  // = 7281, which makes the unweighted result the mean of all nine.
  const int K = S * 256 / (static_cast<int>(o.list.size()) + 1);
  const bool chroma = yuy2 && i % 2;
  const int t = yuy2 ? (chroma ? 224 : 219) * T / 1020 : 4 * T;
  const int q = s.get(i, y, 0, 0);
  // For YUY2 the sum starts at half the neighbour count, to offset the rounding down in mh; YC48
  // starts at zero.
  int acc = yuy2 ? (R == 1 ? 4 : R == 2 ? 10 : 18) : 0;
  for (auto [dx, dy] : o.list) {
    const int d = s16(s.get(i, y, dx, dy) - q);
    const int sigma = sg(d), a = d ^ sigma;
    const int e = subu(a, t);
    // With t = 96 a difference of 96 gives e = 0 and r = 96, while 193 gives e = 97 and r =
    // max(193 - 194, 0) = 0.
    const int r = subu(a, s16(e + e));
    // Where sigma is -1, an r of zero still adds -1. Eight lower neighbours at threshold 0 sum to
    // -8, and mh turns that into a change of -1.
    acc = s16(acc + (r ^ sigma));
  }
  const int v = s16(q + mh(acc, K));
  return yuy2 ? std::clamp(v, 0, 255) : v;
}

// Takes the mean m of the neighbours, limits its distance from the sample to the band between tl
// and tu, and moves the sample towards m for blur or away from it for sharpen.
int reference_unsharp(Sampler s, int i, int y, bool sharpen, int S, int R, int L, int U) {
  const bool yuy2 = s.image.yuy2();
  const Offsets o = offsets(R);
  const int N = static_cast<int>(o.list.size());
  // N / (N + 1) turns the mean without the centre into the mean with it. The factor 64 rather than
  // 256 is made up for by the shift by 2 applied to r.
  const int K = S * 64 * N / (N + 1);
  const bool chroma = yuy2 && i % 2;
  const int tl = yuy2 ? (chroma ? 224 : 219) * L / 1020 : 4 * L;
  const int tu = yuy2 ? (chroma ? 224 : 219) * U / 1020 : 4 * U;
  const int q = s.get(i, y, 0, 0);
  int m = 0;
  if (yuy2) {
    int sum = 0;
    for (auto [dx, dy] : o.list) sum += s.get(i, y, dx, dy);
    // 3276 and 1820 are 65536 / 20 and 65536 / 36 rounded down, and 10 and 18 are half the counts.
    // A flat 90 at range 2 gives (1800 + 10) × 3276 >> 16 = 90.
    m = R == 0 ? (sum + 2) >> 2 : R == 1 ? (sum + 4) >> 3 : R == 2 ? mh(sum + 10, 3276) : mh(sum + 18, 1820);
  } else {
    // YC48 sums are shifted group by group to stay within 16 bits: 36 samples of 4096 would not
    // fit, but six of them make 24576. Each shift drops its remainder, so the grouping affects the
    // result.
    const int group = R <= 1 ? 4 : R == 2 ? 5 : 6, shift = R == 0 || R == 2 ? 2 : 3;
    for (int g = 0; g < N / group; ++g) {
      int sum = 0;
      for (int j = 0; j < group; ++j) sum = s16(sum + s.get(i, y, o.list[g * group + j].first, o.list[g * group + j].second));
      m = s16(m + (sum >> shift));
    }
    // The groups leave 20 / 4 = 5 times the mean at range 2 and 36 / 8 = 4.5 times at range 3;
    // 13107 and 14563 are 65536 / 5 and 65536 × 2 / 9, rounded down.
    if (R == 2) m = mh(m, 13107);
    if (R == 3) m = mh(m, 14563);
  }
  const int d = s16(m - q), sigma = sg(d), a = d ^ sigma;
  // Gives a limited to tl..tu, minus tl, by saturating at 65535. With tl = 512 and tu = 4096, 500
  // gives 0, 1000 gives 62439 - 61951 = 488, and anything from 4096 up gives 3584.
  const int b = subu(std::min((a & 0xFFFF) + (65535 - tu), 65535), 65535 - tu + tl);
  const int r = as16((b ^ sigma) << 2);
  const int t = mh(r, K);
  const int v = sharpen ? s16(q - t) : s16(q + t);
  return yuy2 ? std::clamp(v, 0, 255) : v;
}

// The tracks are strength, range and threshold for noise, but strength, range, lower and upper
// threshold for blur and sharpen.
struct FrameCase {
  Kind kind;
  std::vector<std::int32_t> tracks;
};

std::string kind_name(Kind k) { return k == Kind::noise ? "noise" : k == Kind::blur ? "blur" : "sharpen"; }
auto proc_of(Kind k) { return k == Kind::noise ? noise_proc : k == Kind::blur ? blur_proc : sharpen_proc; }

TEST(NeighbourFilters, WholeFramesEqualTheReference) {
  std::vector<FrameCase> cases;
  for (int r = 1; r <= 3; ++r) {
    for (int t : {0, 24, 256}) cases.push_back({Kind::noise, {256, r, t}});
    cases.push_back({Kind::noise, {100, r, 60}});
  }
  // Blur is the one filter run with range 0; noise and sharpen start at 1.
  for (Kind k : {Kind::blur, Kind::sharpen})
    for (int r = k == Kind::blur ? 0 : 1; r <= 3; ++r) {
      cases.push_back({k, {256, r, 0, 1024}});
      cases.push_back({k, {256, r, 128, 1024}});
      cases.push_back({k, {180, r, 10, 200}});
    }
  std::mt19937 rng(11);
  // The sizes include a single pixel, where each neighbour is clamped back to the sample, odd
  // widths, and heights of 31, 32 and 33 on both sides of the limit for row bands.
  for (int pixel_size : {6, 2})
    for (auto [w, h] : {std::pair{1, 1}, {2, 3}, {7, 31}, {19, 32}, {40, 33}})
      for (const FrameCase& c : cases) {
        // One seed fills both the source and each filtered image, so all runs start from the same
        // picture. About a third of the seeds choose the full 16-bit range for YC48.
        const std::uint32_t seed = rng();
        const bool yuy2 = pixel_size == 2;
        // Out-of-range YC48 samples reach the saturation of every sum.
        const int lo = yuy2 ? 0 : (seed % 3 == 0 ? -32768 : -300), hi = yuy2 ? 255 : (seed % 3 == 0 ? 32767 : 4400);
        // The reference reads this copy, which no filter touches.
        TestImage source(w, h, pixel_size);
        std::mt19937 fill(seed);
        source.randomize(fill, lo, hi);
        std::vector<int> expected;
        Sampler s{source};
        for (int y = 0; y < h; ++y)
          for (int i = 0; i < source.line_elements(); ++i)
            expected.push_back(c.kind == Kind::noise
                                   ? reference_noise(s, i, y, c.tracks[0], c.tracks[1], c.tracks[2])
                                   : reference_unsharp(s, i, y, c.kind == Kind::sharpen, c.tracks[0], c.tracks[1],
                                                       c.tracks[2], c.tracks[3]));
        TestFilter f(c.tracks);
        test::for_each_level_and_pool([&](const char* what) {
          TestImage image(w, h, pixel_size, w + 3, h + 2);
          std::mt19937 again(seed);
          image.randomize(again, lo, hi);
          YC48_PIXEL* before = image.info().image;
          // A failed ASSERT leaves just this lambda, so the kernel choice is still restored and
          // the remaining levels still run.
          ASSERT_TRUE(proc_of(c.kind)(&f.table, &image.info()));
          EXPECT_NE(image.info().image, before);
          std::vector<int> got;
          for (int y = 0; y < h; ++y)
            for (int i = 0; i < image.line_elements(); ++i) got.push_back(image.element(y, i));
          EXPECT_EQ(got, expected) << kind_name(c.kind) << " R " << c.tracks[1] << " " << w << "x" << h << " size "
                                   << pixel_size << " " << what;
        });
      }
}

struct PointCase {
  const char* what;
  Kind kind;
  std::vector<std::int32_t> tracks;
  int centre, others, expected;
};

// A 5 x 5 YC48 image: every sample `others`, the centre pixel's Y `centre`.
TEST(NeighbourFilters, DocumentedSamples) {
  // First case: the mean is 400, r = 1600 and K = 13107, so 1600 × 13107 >> 16 = 319. For "1000
  // counts as 488", r = 1952 and K = 14563 give 433, subtracted from 0. In the flat range 3 case
  // six groups of 7404 >> 3 = 925 make 5550, scaled to 1233. The difference of -1 becomes r = -4,
  // and mh returns -1.
  const PointCase cases[] = {
      {"blur R0 example", Kind::blur, {256, 0, 0, 1024}, 0, 400, 319},
      {"sharpen: 500 from the mean is left alone", Kind::sharpen, {256, 1, 128, 1024}, 0, 500, 0},
      {"sharpen: 512 from the mean is left alone", Kind::sharpen, {256, 1, 128, 1024}, 0, 512, 0},
      {"sharpen: 1000 counts as 488", Kind::sharpen, {256, 1, 128, 1024}, 0, 1000, -433},
      {"sharpen above tU: 5000", Kind::sharpen, {256, 1, 128, 1024}, 0, 5000, -3185},
      {"sharpen above tU: 6000 the same", Kind::sharpen, {256, 1, 128, 1024}, 0, 6000, -3185},
      {"noise threshold 0: lowered by one", Kind::noise, {256, 1, 0}, 100, 0, 99},
      {"noise threshold 0: higher neighbours add nothing", Kind::noise, {256, 1, 0}, 100, 200, 100},
      {"noise T 24: a step of 96 counts in full", Kind::noise, {256, 1, 24}, 0, 96, 96 * 8 * 7281 >> 16},
      {"noise T 24: a step above 192 stays", Kind::noise, {256, 1, 24}, 0, 193, 0},
      {"blur R3 on flat YC48: the mean rounds down, the sample follows", Kind::blur, {256, 3, 0, 1024}, 1234, 1234, 1233},
      {"sharpen R2 on flat YC48: the mean rounds down, the sample moves up", Kind::sharpen, {256, 2, 0, 1024}, 1234, 1234, 1235},
  };
  for (const auto& c : cases) {
    TestFilter f(c.tracks);
    test::for_each_level([&](KernelLevel level) {
      TestImage image(5, 5);
      image.fill(c.others, 0, 0);
      // In a 5 × 5 image the centre has its full neighbourhood inside the picture up to range 2;
      // the range 3 case is flat, so clamping changes no value there.
      image.at(2, 2, 0) = static_cast<std::int16_t>(c.centre);
      proc_of(c.kind)(&f.table, &image.info());
      EXPECT_EQ(image.at(2, 2, 0), c.expected) << c.what << " " << kernel_level_name(level);
    });
  }
}

TEST(NeighbourFilters, NoChangeCases) {
  struct Case {
    const char* what;
    Kind kind;
    std::vector<std::int32_t> tracks;
    // swaps tells whether the filter writes its output to the other buffer. An empty band (L >= U)
    // returns before that, whereas strength 0 still swaps and must deliver equal pixels.
    bool flat, swaps;
  };
  const Case cases[] = {
      {"blur L = U", Kind::blur, {256, 2, 300, 300}, false, false},
      {"sharpen L > U", Kind::sharpen, {256, 2, 500, 300}, false, false},
      {"blur strength 0", Kind::blur, {0, 2, 0, 1024}, false, true},
      {"sharpen strength 0", Kind::sharpen, {0, 3, 0, 1024}, false, true},
      {"noise strength 0", Kind::noise, {0, 3, 256}, false, true},
      // A flat YC48 image stays as it is where the neighbourhood mean comes out exact (range
      // 0 always, range 1 for multiples of 2); the means of ranges 2 and 3 round below a flat
      // value, and the correction of that -1 difference moves the sample by one (next test).
      {"flat blur R0", Kind::blur, {256, 0, 0, 1024}, true, true},
      {"flat blur R1", Kind::blur, {256, 1, 0, 1024}, true, true},
      {"flat sharpen", Kind::sharpen, {256, 1, 0, 1024}, true, true},
      {"flat noise", Kind::noise, {256, 3, 256}, true, true},
  };
  for (const auto& c : cases)
    for (int pixel_size : {6, 2}) {
      TestFilter f(c.tracks);
      TestImage image(9, 7, pixel_size);
      std::mt19937 rng(5);
      // The YC48 values 1232, -50 and 300 are even, so each range 1 group of four halves exactly:
      // 4 × 1232 >> 3 = 616, twice 616 = 1232.
      if (c.flat)
        image.fill(pixel_size == 2 ? 90 : 1232, pixel_size == 2 ? 100 : -50, pixel_size == 2 ? 140 : 300);
      else
        image.randomize(rng, pixel_size == 2 ? 0 : -2000, pixel_size == 2 ? 255 : 6000);
      const auto before = image.pixels();
      YC48_PIXEL* buffer = image.info().image;
      proc_of(c.kind)(&f.table, &image.info());
      EXPECT_EQ(image.info().image != buffer, c.swaps) << c.what;
      EXPECT_EQ(image.pixels(), before) << c.what << " size " << pixel_size;
      // The keeps_frame functions see parameters and not pixels, so they are required to hold for
      // the random frames; a flat frame stays unchanged because of its content.
      EXPECT_TRUE(c.flat || (c.kind == Kind::noise ? noise_keeps_frame(f.table) : unsharp_keeps_frame(f.table))) << c.what;
    }
}

// A record whose buffers leave no room for the edge extension is left as it came.
TEST(NeighbourFilters, BuffersWithoutRoomForTheMarginsAreNotTouched) {
  TestFilter f({256, 3, 24});
  TestImage image(12, 6);
  std::mt19937 rng(9);
  image.randomize(rng, 0, 4096);
  image.info().buffer_width = 12 + 2;  // right margin of two pixels, range 3 needs three
  const auto before = image.pixels();
  YC48_PIXEL* buffer = image.info().image;
  EXPECT_TRUE(noise_proc(&f.table, &image.info()));
  // An unchanged pointer shows that the filter stopped before swapping, although it reports
  // success.
  EXPECT_EQ(image.info().image, buffer);
  EXPECT_EQ(image.pixels(), before);
}

TEST(NeighbourFilters, DerivedGains) {
  // Blur gains are 16384 × N / (N + 1) for N = 4, 8, 20, 36, and noise gains 65536 / (N + 1) for
  // the last three, all rounded down.
  const int blur[] = {13107, 14563, 15603, 15941};
  for (int r = 0; r <= 3; ++r) EXPECT_EQ(unsharp_params(Kind::blur, 256, r, 0, 1024, false)->k, blur[r]);
  const int noise[] = {7281, 3120, 1771};
  for (int r = 1; r <= 3; ++r) EXPECT_EQ(noise_params(256, r, 24, false).k, noise[r - 1]);
}

// Edge extension: the margins take the outermost samples and the picture stays.
TEST(NeighbourFilters, EdgeExtensionFillsTheMarginsOnly) {
  TestImage image(4, 3, 6, 4, 3);
  std::mt19937 rng(2);
  image.randomize(rng, -1000, 1000);
  const auto picture = image.pixels();
  FILTER_FRAME_INFO& fi = image.info();
  edge_extend_yc48(fi.image, 4, 3, fi.line_bytes, fi.buffer_width, fi.buffer_height, 3);
  EXPECT_EQ(image.pixels(), picture);
  for (int y = -3; y < 6; ++y)
    for (int x = -3; x < 7; ++x)
      for (int c = 0; c < 3; ++c) {
        // The address is computed in signed bytes because y starts at -3: those lines lie in front
        // of the picture's first sample.
        const auto* line = reinterpret_cast<const std::int16_t*>(reinterpret_cast<const std::uint8_t*>(fi.image) +
                                                                 static_cast<std::ptrdiff_t>(fi.line_bytes) * y);
        EXPECT_EQ(line[3 * x + c], image.at(std::clamp(x, 0, 3), std::clamp(y, 0, 2), c)) << x << "," << y;
      }
}

// The row kernels through the checker: a row with its neighbour rows above and below, each
// with range × step elements of lead and tail.
std::vector<test::KernelCase> neighbour_cases() {
  std::vector<test::KernelCase> cases;
  const NeighbourKernels* tables[] = {&plain_neighbour_kernels(), &sse2_neighbour_kernels(), &avx2_neighbour_kernels()};
  for (int yuy2 = 0; yuy2 < 2; ++yuy2)
    for (Kind kind : {Kind::noise, Kind::blur, Kind::sharpen})
      for (int range = kind == Kind::blur ? 0 : 1; range <= 3; ++range) {
        // unsharp_params yields an optional, and dereferencing it needs a non-empty band; 30 and
        // 900 stay apart after conversion to YUY2 units too.
        const NeighbourParams p = kind == Kind::noise ? noise_params(256, range, 200, yuy2)
                                                      : *unsharp_params(kind, 256, range, 30, 900, yuy2);
        const int step = yuy2 ? 4 : 3;
        // Range 0 still reads one unit to each side and one row above and below, so its margin is
        // 1.
        const int margin = std::max(range, 1);
        test::KernelCase c{kind_name(kind) + " range " + std::to_string(range) + (yuy2 ? " yuy2" : " yc48"),
                           [margin, step](int count) {
                             test::RowLayout l;
                             // Bytes on one side of a row, two per element: range 3 in YUY2 needs
                             // 2 × 3 × 4 = 24.
                             const std::size_t edge = 2 * static_cast<std::size_t>(margin * step);
                             const test::RowSpec in{.bytes = 2 * static_cast<std::size_t>(count) + 2 * edge,
                                                    .lead = edge, .align = 2, .values = test::RowValues::int16};
                             l.in.assign(static_cast<std::size_t>(2 * margin + 1), in);
                             l.out = {test::RowSpec{.bytes = 2 * static_cast<std::size_t>(count), .align = 2,
                                                    .values = test::RowValues::int16}};
                             return l;
                           },
                           {}};
        for (const NeighbourKernels* t : tables)
          c.variants.push_back({kernel_level_name(t->level), [t, p, margin, step](const test::KernelCall& x) {
                                  // The current row sits at index 3 for each range. Margin 1 fills
                                  // indices 2 to 4 and leaves the others null.
                                  const std::int16_t* rows[7] = {};
                                  for (int j = 0; j < 2 * margin + 1; ++j)
                                    rows[3 - margin + j] = reinterpret_cast<const std::int16_t*>(x.in[static_cast<std::size_t>(j)]);
                                  t->row(reinterpret_cast<std::int16_t*>(x.out[0]), rows, x.width, step, p);
                                }});
        cases.push_back(std::move(c));
      }
  return cases;
}

class NeighbourKernelCheck : public testing::TestWithParam<test::KernelCase> {};
TEST_P(NeighbourKernelCheck, VariantsEqualPlainAndStayInsideTheRows) { EXPECT_GT(test::check_kernel(GetParam()), 0u); }
INSTANTIATE_TEST_SUITE_P(Kernels, NeighbourKernelCheck, testing::ValuesIn(neighbour_cases()),
                         [](const testing::TestParamInfo<test::KernelCase>& info) {
                           // gtest accepts just letters, digits and underscores in parameter
                           // names, and these contain spaces.
                           return test::kernel_test_name(info.param.name);
                         });

}  // namespace
}  // namespace zenfir::neighbour
