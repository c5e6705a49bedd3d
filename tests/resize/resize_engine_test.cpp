/*
 * Tests the resizer from its plan down to the finished pixels. A plan splits a resize into
 * doublings, halvings and one fractional step per axis at most in the listed cases, horizontal
 * steps before vertical ones. The pixel tests send images through run_resize, which fills a source
 * buffer, lets the engine use it together with a work buffer, and copies out the image from
 * whichever one holds the result. The plain kernels on an unstarted pool give the reference bytes
 * that the other kernels and thread splits must match exactly.
 */
#include "filters/resize_engine.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "color/color_kernels.h"
#include "filter/worker_pool.h"
#include "frame_buffer.h"
#include "platform/cpu.h"

namespace zenfir {
namespace {

using Kind = ResizeStep::Kind;

// Removes the edge extensions so that the expected tables list just the scaling steps, each with
// the size it produces.
std::vector<std::pair<Kind, int>> steps_without_extension(const std::vector<ResizeStep>& steps) {
  std::vector<std::pair<Kind, int>> out;
  for (const ResizeStep& s : steps) {
    if (s.kind != Kind::edge_extend) out.emplace_back(s.kind, s.to);
  }
  return out;
}

TEST(ResizePlan, StepsOfTheKnownCases) {
  struct Case {
    int w0, h0, W, H;
    bool at_origin;
    std::vector<std::pair<Kind, int>> steps;
  };
  // When shrinking, the target is doubled until it is at least half the source, and the fractional
  // step goes there first. For 1920 to 300, 600 is below 960, so the step goes to 1200 and two
  // halvings follow. When enlarging, 240 to 720 doubles to 480 and then takes a fractional step.
  // An unchanged size needs no step at the origin and a copy elsewhere.
  const Case cases[] = {
      {720, 480, 640, 480, true, {{Kind::fraction_h, 640}}},
      {720, 480, 320, 240, true, {{Kind::fraction_h, 640}, {Kind::halve_h, 320}, {Kind::halve_v, 240}}},
      {320, 240, 1280, 720, true,
       {{Kind::double_h, 640}, {Kind::double_h, 1280}, {Kind::double_v, 480}, {Kind::fraction_v, 720}}},
      {1920, 1080, 1280, 720, true, {{Kind::fraction_h, 1280}, {Kind::fraction_v, 720}}},
      {1920, 1080, 300, 100, true,
       {{Kind::fraction_h, 1200}, {Kind::halve_h, 600}, {Kind::halve_h, 300}, {Kind::fraction_v, 800},
        {Kind::halve_v, 400}, {Kind::halve_v, 200}, {Kind::halve_v, 100}}},
      {640, 480, 640, 480, true, {}},
      {640, 480, 640, 480, false, {{Kind::copy, 0}}},
      {100, 50, 400, 50, true, {{Kind::double_h, 200}, {Kind::double_h, 400}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(steps_without_extension(plan_resize(c.w0, c.h0, c.W, c.H, c.at_origin)), c.steps)
        << c.w0 << "x" << c.h0 << " -> " << c.W << "x" << c.H;
  }
  // Each doubling and fractional step is preceded by an edge extension; halvings are not.
  const auto steps = plan_resize(320, 240, 1280, 720, true);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const bool needs = steps[i].kind == Kind::double_h || steps[i].kind == Kind::double_v ||
                       steps[i].kind == Kind::fraction_h || steps[i].kind == Kind::fraction_v;
    if (needs) {
      EXPECT_EQ(steps[i - 1].kind, Kind::edge_extend) << i;
    }
  }
}

// Every fractional step's weights sum to 1.0 and never need more than the one-pixel extension.
TEST(FractionTaps, WeightsAndReach) {
  for (int from = 1; from <= 400; ++from) {
    // The targets run from just above half the source size to one past double; for 3 source pixels
    // that is 2 to 7. Equal sizes are skipped because they need no fractional step.
    for (int to = (from + 2) / 2; to <= 2 * from + 1; ++to) {
      if (to == from) continue;
      const std::vector<FractionTap> taps = fraction_taps(from, to);
      ASSERT_EQ(taps.size(), static_cast<std::size_t>(to));
      for (const FractionTap& t : taps) {
        // 16384 stands for 1.0, and the sum must be exact for every output pixel, whatever
        // rounding went into the single weights.
        ASSERT_EQ(t.w0 + t.w1 + t.w2, 16384) << from << " -> " << to;
        ASSERT_GE(t.w0, 0);
        ASSERT_GE(t.w1, 0);
        ASSERT_GE(t.w2, 0);
        // This is the last source index with a weight above zero. It may equal from, one past the
        // last pixel, which is the pixel the edge extension provides.
        const int reach = t.w2 > 0 ? t.x + 2 : t.w1 > 0 ? t.x + 1 : t.x;
        ASSERT_LE(reach, from) << from << " -> " << to;
        // An output pixel covers less than one source pixel when enlarging, so it touches two of
        // them at most.
        if (to > from) {
          ASSERT_EQ(t.w2, 0);
        }
      }
    }
  }
  // 3 -> 2: r = 10922; first output covers source 0 and two thirds... of source 1.
  const auto t = fraction_taps(3, 2);
  // The rate is 2 * 16384 / 3, rounded down to 10922. The first output takes 10922 of source 0 and
  // 16384 - 10922 = 5462 of source 1. The second takes the remaining 5460 of source 1 and 10922 of
  // source 2, and the 2 still lacking fall on index 3, the extension pixel.
  EXPECT_EQ(t[0].x, 0);
  EXPECT_EQ(t[0].w0, 10922);
  EXPECT_EQ(t[0].w1, 5462);
  EXPECT_EQ(t[0].w2, 0);
  EXPECT_EQ(t[1].x, 1);
  EXPECT_EQ(t[1].w0, 5460);
  EXPECT_EQ(t[1].w1, 10922);
  EXPECT_EQ(t[1].w2, 2);
}

std::vector<const ColorKernels*> variants() {
  std::vector<const ColorKernels*> v{&plain_color_kernels(), &sse2_color_kernels()};
  // AVX2 kernels may run just where the processor reports support, so they are left out of the
  // list elsewhere.
  if (cpu_features().avx2) v.push_back(&avx2_color_kernels());
  return v;
}

// Holds a copy of the image, since both buffers end with run_resize, and records whether the
// result was in the work buffer.
struct Result {
  bool in_work;
  std::vector<std::uint8_t> bytes;
};

Result run_resize(const std::vector<YC48_PIXEL>& source, int sw, int sh, int x0, int y0, int w0, int h0, int W, int H,
                  const ColorKernels& k, WorkerPool& pool) {
  // Either buffer may hold the source or the result, so both are large enough for the larger of
  // the two sizes on each axis and share one line length.
  const int max_w = std::max({sw, W}), max_h = std::max({sh, H});
  test::FrameBuffer src(max_w, max_h), work(max_w, max_h);
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw; ++x) src.at(x, y) = source[static_cast<std::size_t>(y) * sw + x];
  YC48_PIXEL* r = resize_yc48({src.yc48(), work.yc48(), src.line_bytes(), W, H, x0, y0, w0, h0}, {&k, &pool});
  EXPECT_TRUE(r == src.yc48() || r == work.yc48());
  return {r == work.yc48(), test::image_bytes(reinterpret_cast<std::uint8_t*>(r), src.line_bytes(), W, H)};
}

TEST(ResizeEngine, HandComputedDoublingAndHalving) {
  WorkerPool pool;
  // Two pixels 0 and 400 (all components) doubled: 0, 100, 300, 400.
  std::vector<YC48_PIXEL> two = {{0, 0, 0}, {400, 400, 400}};
  const Result d = run_resize(two, 2, 1, 0, 0, 2, 1, 4, 1, plain_color_kernels(), pool);
  const std::int16_t* v = reinterpret_cast<const std::int16_t*>(d.bytes.data());
  // A pixel has three 16-bit components, so steps of three pick the first component of each pixel.
  // The inner values mix the neighbours 3 to 1: (3 * 0 + 400) / 4 = 100, and 300 from the other
  // side.
  EXPECT_EQ((std::vector<std::int16_t>{v[0], v[3], v[6], v[9]}), (std::vector<std::int16_t>{0, 100, 300, 400}));
  EXPECT_TRUE(d.in_work);
  // Four pixels halved: (a + b + 1) >> 1.
  std::vector<YC48_PIXEL> four = {{1, -1, 7}, {2, -2, 8}, {-5, 3, 32767}, {-6, 3, 32767}};
  const Result h = run_resize(four, 4, 1, 0, 0, 4, 1, 2, 1, plain_color_kernels(), pool);
  const std::int16_t* u = reinterpret_cast<const std::int16_t*>(h.bytes.data());
  // The first pair gives (1 + 2 + 1) >> 1 = 2 and (-1 - 2 + 1) >> 1 = -1. For 32767 twice the
  // result is 16383, which is what a sum held at the 16-bit maximum gives: 32767 >> 1.
  EXPECT_EQ((std::vector<std::int16_t>(u, u + 6)), (std::vector<std::int16_t>{2, -1, 8, -5, 3, 16383}));
}

TEST(ResizeEngine, ConstantImages) {
  WorkerPool pool;
  pool.start({.threads = 4});
  struct Case {
    int w, h, W, H;
    int max_loss;  // each fractional step rounds every weighted term down: up to 2 per step
  };
  // Doubling and halving alone lose nothing. A shrinking fractional step has three weighted terms
  // and may lose 2, an enlarging one has two and may lose 1. Reducing 300x200 to 97x61 shrinks
  // fractionally on both axes, hence 4.
  const Case cases[] = {{40, 36, 160, 144, 0}, {160, 144, 40, 36, 0}, {720, 48, 640, 48, 2},
                        {48, 480, 48, 720, 1}, {33, 35, 100, 70, 1},  {300, 200, 97, 61, 4}};
  for (const Case& c : cases) {
    for (std::int16_t value : {std::int16_t{0}, std::int16_t{4096}, std::int16_t{-2048}, std::int16_t{8191}}) {
      std::vector<YC48_PIXEL> img(static_cast<std::size_t>(c.w) * c.h, YC48_PIXEL{value, value, value});
      for (const ColorKernels* k : variants()) {
        const Result r = run_resize(img, c.w, c.h, 0, 0, c.w, c.h, c.W, c.H, *k, pool);
        const auto* s = reinterpret_cast<const std::int16_t*>(r.bytes.data());
        for (std::size_t i = 0; i < r.bytes.size() / 2; ++i) {
          // Rounding down works in one direction, so a result above the constant is an error
          // however small it is.
          ASSERT_LE(s[i], value) << c.w << "x" << c.h << " -> " << c.W << "x" << c.H << " value " << value;
          ASSERT_GE(s[i], value - c.max_loss) << c.w << "x" << c.h << " -> " << c.W << "x" << c.H << " value " << value;
        }
      }
    }
  }
}

// Every variant, single-threaded and split over the pool, gives the plain single-threaded bytes,
// on random images with extreme values, odd sizes and source rectangles off the origin.
TEST(ResizeEngine, VariantsAndSplitsMatchPlain) {
  // The first pool is never started and serves as the single-threaded case; the second splits the
  // work over its threads.
  WorkerPool one, many;
  many.start({.threads = 6});
  std::mt19937 rng(2024);
  struct Case {
    int sw, sh, x0, y0, w0, h0, W, H;
  };
  // Each source rectangle lies inside its image; in the fourth case it ends at column 3 + 181 =
  // 184 of 193. The 40x40 case keeps its size and so tests the copy from an offset.
  const Case cases[] = {
      {720, 480, 0, 0, 720, 480, 640, 480},    {720, 480, 0, 0, 720, 480, 320, 240},
      {320, 240, 0, 0, 320, 240, 1280, 720},   {193, 77, 3, 5, 181, 67, 1001, 33},
      {640, 64, 17, 9, 601, 40, 37, 35},       {101, 99, 1, 1, 99, 97, 250, 333},
      {64, 64, 10, 20, 40, 40, 40, 40},        {1920, 40, 0, 0, 1920, 40, 1280, 33},
      {35, 301, 2, 3, 33, 297, 35, 151},       {257, 63, 0, 0, 257, 63, 129, 127},
  };
  for (const Case& c : cases) {
    std::vector<YC48_PIXEL> img(static_cast<std::size_t>(c.sw) * c.sh);
    for (auto& p : img) {
      auto sample = [&]() -> std::int16_t {
        // Two draws in five are the 16-bit extremes, where kernels that saturate differently would
        // disagree. The last branch stays between -1500 and 4499.
        switch (rng() % 5) {
          case 0: return -32768;
          case 1: return 32767;
          case 2: return static_cast<std::int16_t>(rng());
          default: return static_cast<std::int16_t>(static_cast<int>(rng() % 6000) - 1500);
        }
      };
      // The calls in a braced list run from left to right, so the fixed seed gives the same image
      // on each run.
      p = {sample(), sample(), sample()};
    }
    const Result reference = run_resize(img, c.sw, c.sh, c.x0, c.y0, c.w0, c.h0, c.W, c.H, plain_color_kernels(), one);
    for (const ColorKernels* k : variants()) {
      for (WorkerPool* pool : {&one, &many}) {
        const Result r = run_resize(img, c.sw, c.sh, c.x0, c.y0, c.w0, c.h0, c.W, c.H, *k, *pool);
        // The buffer holding the result follows from the steps of the plan, so it must not change
        // with the kernels or the number of threads.
        EXPECT_EQ(r.in_work, reference.in_work);
        ASSERT_EQ(r.bytes, reference.bytes) << kernel_level_name(k->level) << " threads " << pool->thread_count() << " "
                                            << c.w0 << "x" << c.h0 << " -> " << c.W << "x" << c.H;
      }
    }
  }
}

TEST(ResizeEngine, CopyOffOriginAndRejectedSizes) {
  WorkerPool pool;
  std::vector<YC48_PIXEL> img(20 * 10);
  for (std::size_t i = 0; i < img.size(); ++i) img[i] = {static_cast<std::int16_t>(i), 1, 2};
  const Result r = run_resize(img, 20, 10, 3, 2, 12, 7, 12, 7, plain_color_kernels(), pool);
  EXPECT_FALSE(r.in_work);
  const auto* s = reinterpret_cast<const std::int16_t*>(r.bytes.data());
  // Pixel (x, y) of the source holds 20 * y + x. The rectangle starts at (3, 2), so the first
  // output value is 2 * 20 + 3 = 43. The result stays in the source buffer, moved to its origin.
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 12; ++x) ASSERT_EQ(s[3 * (12 * y + x)], (y + 2) * 20 + x + 3);

  test::FrameBuffer a(64, 64), b(64, 64);
  // The entries are target width and height, then source width and height. A zero or negative size
  // gives a null result instead of an image.
  for (auto [W, H, w0, h0] : {std::array{0, 10, 10, 10}, std::array{10, -1, 10, 10}, std::array{10, 10, 0, 10}}) {
    EXPECT_EQ(resize_yc48({a.yc48(), b.yc48(), a.line_bytes(), W, H, 0, 0, w0, h0}, {nullptr, &pool}), nullptr);
  }
}

TEST(ResizeEngine, Yuy2ModeKeepsFlatColourAndEvenWidth) {
  WorkerPool pool;
  test::FrameBuffer src(400, 300, 2), work(400, 300, 2);
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; x += 2) {
      // YUY2 stores two pixels in four bytes, brightness at 0 and 2 and the shared colour values
      // at 1 and 3. The colour values differ, 60 and 200, so mixing them up would be noticed.
      std::uint8_t* p = src.row(y) + 2 * x;
      p[0] = 100, p[1] = 60, p[2] = 100, p[3] = 200;
    }
  // The kernel pointer is null here and the call must still deliver an image. The odd width 333
  // has no complete last pair, so the check below covers 332 columns.
  std::uint8_t* r = resize_yuy2(src.origin(), work.origin(), src.line_bytes(), 333, 200, 0, 0, 320, 240, {nullptr, &pool});
  ASSERT_NE(r, nullptr);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 332; x += 2) {
      const std::uint8_t* p = r + src.line_bytes() * y + 2 * x;
      ASSERT_NEAR(p[0], 100, 1);
      ASSERT_NEAR(p[1], 60, 1);
      ASSERT_NEAR(p[2], 100, 1);
      ASSERT_NEAR(p[3], 200, 1);
    }
}

}  // namespace
}  // namespace zenfir
