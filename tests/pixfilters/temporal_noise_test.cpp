// "ノイズ除去(時間軸)フィルタ" through a host that serves its frame cache: frames requested
// in order, the cache sized for 2R + 1 entries, frames the host cannot give never read, and
// whole frames against a reference written from the definition.

#include "filters/temporal_noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "levels.h"
#include "support/kernel_check.h"
#include "test_image.h"

namespace zenfir::temporal {
namespace {

using test::TestFilter;
using test::TestImage;

// Frames of one size as cache entries laid out with margins (zero outside the picture).
class FakeCacheHost {
 public:
  // Fills the entries with repeatable noise, seeded from the frame size and format. YC48 samples
  // rise by 60 from frame to frame, so mixing up two frames shows in the result.
  FakeCacheHost(int width, int height, int pixel_size, int frames)
      : width_(width), height_(height), ps_(pixel_size), cw_(cache_extent(width)), ch_(cache_extent(height)) {
    services_.host_cached_image_sized = &cached;
    services_.host_cache_size = &cache_size;
    // The callbacks are static and receive no pointer to this object, so they find it through this
    // slot. It holds one host, which means two must not be alive at the same time.
    current() = this;
    std::mt19937 rng(static_cast<unsigned>(width * 131 + height + pixel_size));
    for (int f = 0; f < frames; ++f) {
      std::vector<std::uint8_t> entry(static_cast<std::size_t>(cw_) * ch_ * ps_ + 64, 0);
      for (int y = 0; y < height; ++y)
        for (int i = 0; i < elements(); ++i) {
          const int v = ps_ == 2 ? static_cast<int>(rng() % 256) : static_cast<int>(rng() % 900) + 1000 + 60 * f;
          put(entry, i, y, v);
        }
      frames_.push_back(std::move(entry));
    }
  }
  ~FakeCacheHost() { current() = nullptr; }

  HOST_SERVICES* services() { return &services_; }
  int elements() const { return ps_ == 2 ? 4 * ((width_ + 1) / 2) : 3 * width_; }
  int frame_count() const { return static_cast<int>(frames_.size()); }
  // Element i of line y of frame f (0 outside the picture).
  int sample(int f, int i, int y) const {
    // The reference asks for neighbours past the border and relies on the zeros returned here,
    // which match the zeroed margins of the entries.
    if (y < 0 || y >= height_ || i < 0 || i >= elements()) return 0;
    const std::uint8_t* p = origin(frames_[static_cast<std::size_t>(f)]) + static_cast<std::ptrdiff_t>(cw_) * ps_ * y;
    return ps_ == 2 ? p[i] : reinterpret_cast<const std::int16_t*>(p)[i];
  }
  void set_sample(int f, int i, int y, int v) { put(frames_[static_cast<std::size_t>(f)], i, y, v); }

  std::vector<int> requests;
  std::vector<int> cache_sizes;  // width, height, count, flags of each call
  bool refuse_cache = false;
  int missing_frame = -1;

 private:
  // The picture starts four lines and four pixels into the entry, plus 8 bytes, so reads just
  // above it or to its left land in zeroed memory.
  const std::uint8_t* origin(const std::vector<std::uint8_t>& e) const { return e.data() + (cw_ + 1) * ps_ * 4 + 8; }
  // Repeats the offset used by origin; the two must change together, or samples would be written
  // to one place and read from another.
  void put(std::vector<std::uint8_t>& e, int i, int y, int v) {
    std::uint8_t* p = e.data() + (cw_ + 1) * ps_ * 4 + 8 + static_cast<std::ptrdiff_t>(cw_) * ps_ * y;
    if (ps_ == 2)
      p[i] = static_cast<std::uint8_t>(v);
    else
      reinterpret_cast<std::int16_t*>(p)[i] = static_cast<std::int16_t>(v);
  }
  static FakeCacheHost*& current() {
    static FakeCacheHost* host = nullptr;
    return host;
  }
  static YC48_PIXEL* ZF_API cached(FILTER*, ZF_EDIT, int32_t n, int32_t* w, int32_t* h) {
    FakeCacheHost* host = current();
    // Logs the number as requested, before clamping, so the tests can see requests beyond either
    // end of the clip.
    host->requests.push_back(n);
    // Serves the nearest frame for a number out of range: -1 gives frame 0. The missing frame is
    // compared after this step, so the default of -1 matches nothing.
    const int f = std::clamp(n, 0, host->frame_count() - 1);
    if (f == host->missing_frame) return nullptr;
    if (w) *w = host->width_;
    if (h) *h = host->height_;
    return reinterpret_cast<YC48_PIXEL*>(const_cast<std::uint8_t*>(host->origin(host->frames_[static_cast<std::size_t>(f)])));
  }
  static ZF_BOOL ZF_API cache_size(FILTER*, int32_t w, int32_t h, int32_t count, int32_t flags) {
    FakeCacheHost* host = current();
    // Appends four numbers per call, so a second call would lengthen the list and fail an exact
    // comparison.
    host->cache_sizes.insert(host->cache_sizes.end(), {w, h, count, flags});
    return host->refuse_cache ? ZF_FALSE : ZF_TRUE;
  }

  int width_, height_, ps_, cw_, ch_;
  HOST_SERVICES services_{};
  std::vector<std::vector<std::uint8_t>> frames_;
};

int s16(int v) { return std::clamp(v, -32768, 32767); }
int subu(int a, int b) { return std::max((a & 0xFFFF) - (b & 0xFFFF), 0); }
int sg(int v) { return v < 0 ? -1 : 0; }

// Adds weighted differences to the frames around n. A frame loses weight both when the sample
// itself differs and when the sum of its four neighbours has moved.
int reference(const FakeCacheHost& host, int n, int i, int y, int S, int R, int T, bool yuy2) {
  const int step = yuy2 ? 4 : 3;
  // The divisor stays 2R + 1 even where frame numbers are clamped: 65536 / 3 = 21845 for range 1
  // at full strength.
  const int K = S * 256 / (2 * R + 1);
  const int t = yuy2 ? (i % 2 ? 224 : 219) * T / 510 : 8 * T;
  // Near the ends of the clip the same frame stands in several times. Copies of the current frame
  // have zero differences and add nothing, so frame 0 is changed by later frames alone.
  auto frame = [&](int f) { return std::clamp(f, 0, host.frame_count() - 1); };
  // Right, below and above are added to the left neighbour in this order, saturating each time;
  // another order could differ once a partial sum overflows.
  auto sum = [&](int f) {
    return s16(s16(s16(host.sample(f, i - step, y) + host.sample(f, i + step, y)) + host.sample(f, i, y + 1)) +
               host.sample(f, i, y - 1));
  };
  const int cur = frame(n);
  const int q = host.sample(cur, i, y);
  int acc = 0;
  for (int j = -R; j <= R; ++j) {
    if (j == 0) continue;
    const int f = frame(n + j);
    const int d = s16(host.sample(f, i, y) - q), sigma = sg(d), a = d ^ sigma;
    const int g = s16(sum(f) - sum(cur)), k = g ^ sg(g);
    // Both excesses over t are added and then doubled against a. With t = 288, a = 10 and k = 600,
    // e is 312 and r is max(10 - 624, 0) = 0; without motion e is 0 and r stays 10.
    const int e = s16(subu(a, t) + subu(k, t));
    const int r = subu(a, s16(e + e));
    acc = s16(acc + (r ^ sigma));
  }
  // YUY2 gets half the number of other frames as a rounding offset, added after the loop, unlike
  // the spatial reference, which starts its sum with it.
  if (yuy2) acc = s16(acc + R);
  const int v = s16(q + ((acc * K) >> 16));
  return yuy2 ? std::clamp(v, 0, 255) : v;
}

TEST(TemporalNoise, WholeFramesEqualTheReference) {
  for (int pixel_size : {6, 2})
    for (auto [w, h] : {std::pair{1, 1}, {5, 3}, {17, 31}, {24, 32}, {33, 40}})
      for (auto [S, R, T] : {std::tuple{256, 3, 36}, {256, 1, 256}, {150, 2, 10}, {256, 3, 0}})
        for (int n : {0, 2, 6}) {
          FakeCacheHost host(w, h, pixel_size, 7);
          std::vector<int> expected;
          for (int y = 0; y < h; ++y)
            for (int i = 0; i < host.elements(); ++i)
              expected.push_back(reference(host, n, i, y, S, R, T, pixel_size == 2));
          TestFilter f({S, R, T});
          f.table.services = host.services();
          test::for_each_level_and_pool([&](const char* what) {
            // The image is not given the picture: the expected values come from the host's frames,
            // so the filter must read the current frame from the cache as well.
            TestImage image(w, h, pixel_size, w + 8, h);
            image.info().frame_index = n;
            ASSERT_TRUE(temporal_noise_proc(&f.table, &image.info()));
            std::vector<int> got;
            for (int y = 0; y < h; ++y)
              for (int i = 0; i < host.elements(); ++i) got.push_back(image.element(y, i));
            // Finds the first differing element for the message, because gtest shortens long
            // vectors when printing. Both vectors have one entry per element of each line, so the
            // index stays valid for both.
            std::size_t at = 0;
            while (at < got.size() && got[at] == expected[at]) ++at;
            EXPECT_EQ(got, expected) << "first difference at " << at << " " << w << "x" << h << " size " << pixel_size << " S " << S << " R " << R << " T " << T
                                     << " n " << n << " " << what;
          });
        }
}

TEST(TemporalNoise, AsksForItsWindowInOrderAndSizesItsCache) {
  for (int range : {1, 3}) {
    FakeCacheHost host(20, 10, 6, 9);
    TestFilter f({256, range, 36});
    f.table.services = host.services();
    TestImage image(20, 10, 6, 40, 16);
    image.info().frame_index = 4;
    temporal_noise_proc(&f.table, &image.info());
    // The current frame is requested first and then again in its place within the window: range 1
    // at frame 4 gives 4, 3, 4, 5.
    std::vector<int> expected{4};
    for (int j = -range; j <= range; ++j) expected.push_back(4 + j);
    EXPECT_EQ(host.requests, expected);
    EXPECT_EQ(host.cache_sizes, (std::vector<int>{32, 24, 2 * range + 1, HOST_CACHE_WITH_MARGIN}));
    EXPECT_EQ(image.info().width, 20);
  }
}

TEST(TemporalNoise, AStillSceneAndTheFirstFramePassUnchanged) {
  FakeCacheHost host(12, 6, 6, 5);
  // Copies frame 0 over all later ones, so each difference and each change of a neighbour sum is
  // zero and the sum stays 0.
  for (int f = 1; f < 5; ++f)
    for (int y = 0; y < 6; ++y)
      for (int i = 0; i < 36; ++i) host.set_sample(f, i, y, host.sample(0, i, y));
  TestFilter f({256, 3, 36});
  f.table.services = host.services();
  for (int n : {0, 2}) {
    TestImage image(12, 6);
    image.info().frame_index = n;
    temporal_noise_proc(&f.table, &image.info());
    for (int y = 0; y < 6; ++y)
      for (int i = 0; i < 36; ++i) EXPECT_EQ(image.element(y, i), host.sample(0, i, y)) << n;
  }
}

TEST(TemporalNoise, WhatTheHostCannotGiveIsNeverRead) {
  struct Case {
    const char* what;
    bool refuse;
    int missing;
  };
  // With range 2 at frame 4 the window is 2 to 6, so the missing frame 5 lies inside it.
  for (const Case& c : {Case{"cache refused", true, -1}, Case{"a frame missing", false, 5}}) {
    FakeCacheHost host(12, 6, 6, 9);
    host.refuse_cache = c.refuse;
    host.missing_frame = c.missing;
    TestFilter f({256, 2, 36});
    f.table.services = host.services();
    TestImage image(12, 6);
    image.info().frame_index = 4;
    // Values that none of the cached frames contain, so even a partly written result would be
    // noticed.
    image.fill(7, 8, 9);
    const auto before = image.pixels();
    EXPECT_TRUE(temporal_noise_proc(&f.table, &image.info()));
    EXPECT_EQ(image.pixels(), before) << c.what;
  }
}

// A sample that matches the next frame but whose four-neighbour sum changed by at least 2t
// (an edge moving past it) gets nothing of that frame.
TEST(TemporalNoise, MotionAroundASampleStopsItsShare) {
  FakeCacheHost host(5, 5, 6, 2);
  for (int f = 0; f < 2; ++f)
    for (int y = 0; y < 5; ++y)
      for (int i = 0; i < 15; ++i) host.set_sample(f, i, y, 1000);
  host.set_sample(1, 3 * 2, 2, 1010);      // the sample itself: 10 apart, within t = 8 × 36
  host.set_sample(1, 3 * 1, 2, 1000 + 600);  // its left neighbour moved by 600 >= 2t
  TestFilter f({256, 1, 36});
  f.table.services = host.services();
  TestImage image(5, 5);
  image.info().frame_index = 0;
  temporal_noise_proc(&f.table, &image.info());
  // The window is frames 0, 0 and 1, the first by clamping. Frame 1 is thus the sole source of a
  // difference, and the neighbour's move cancels it.
  EXPECT_EQ(image.at(2, 2, 0), 1000);
  host.set_sample(1, 3 * 1, 2, 1000);  // no motion: the difference of 10 counts
  TestImage again(5, 5);
  temporal_noise_proc(&f.table, &again.info());
  // The share is 218450 >> 16 = 3, giving 1003.
  EXPECT_EQ(again.at(2, 2, 0), 1000 + ((10 * 21845) >> 16));
}

std::vector<test::KernelCase> temporal_cases() {
  std::vector<test::KernelCase> cases;
  const TemporalKernels* tables[] = {&plain_temporal_kernels(), &sse2_temporal_kernels(), &avx2_temporal_kernels()};
  for (int yuy2 = 0; yuy2 < 2; ++yuy2)
    for (int range = 1; range <= 3; ++range) {
      // A threshold of 120 becomes 960 in YC48 but 51 for luma and 52 for chroma in YUY2.
      const TemporalParams p = temporal_params(256, range, 120, yuy2);
      const int frames = 2 * range + 1, step = yuy2 ? 4 : 3;
      test::KernelCase c{"temporal range " + std::to_string(range) + (yuy2 ? " yuy2" : " yc48"),
                         [frames](int count) {
                           test::RowLayout l;
                           const test::RowSpec row{.bytes = 2 * static_cast<std::size_t>(count), .align = 2,
                                                   .values = test::RowValues::int16};
                           // Three rows for each frame, 21 at range 3. Unlike the spatial cases
                           // they have no lead or tail, just two bytes per element.
                           l.in.assign(static_cast<std::size_t>(3 * frames), row);
                           l.out = {row};
                           return l;
                         },
                         {}};
      for (const TemporalKernels* t : tables)
        c.variants.push_back({kernel_level_name(t->level), [t, p, frames, range, step](const test::KernelCall& x) {
                                auto in = [&](int j) { return reinterpret_cast<const std::int16_t*>(x.in[static_cast<std::size_t>(j)]); };
                                TemporalRows rows;
                                for (int f = 0; f < frames; ++f) {
                                  const FrameRows fr{in(3 * f), in(3 * f + 1), in(3 * f + 2)};
                                  // The middle frame of the window is the current one. The others
                                  // are appended in time order, which matters to the saturating
                                  // sum, and end up as 2 × range entries.
                                  if (f == range)
                                    rows.current = fr;
                                  else
                                    rows.others[rows.other_count++] = fr;
                                }
                                t->row(reinterpret_cast<std::int16_t*>(x.out[0]), rows, x.width, step, p);
                              }});
      cases.push_back(std::move(c));
    }
  return cases;
}

class TemporalKernelCheck : public testing::TestWithParam<test::KernelCase> {};
TEST_P(TemporalKernelCheck, VariantsEqualPlainAndStayInsideTheRows) { EXPECT_GT(test::check_kernel(GetParam()), 0u); }
INSTANTIATE_TEST_SUITE_P(Kernels, TemporalKernelCheck, testing::ValuesIn(temporal_cases()),
                         [](const testing::TestParamInfo<test::KernelCase>& info) {
                           // Replaces the spaces in the case name, which gtest would reject; range
                           // and format together keep the names distinct.
                           return test::kernel_test_name(info.param.name);
                         });

}  // namespace
}  // namespace zenfir::temporal
