// The engine against a reference that runs the plan the slow, obvious way: each step over the
// whole image, with the edge extension as clamped neighbours. The engine computes bands of
// rows with all steps at once, so this catches rows missed or mixed up at band and level
// boundaries as well as wrong edge handling, on every variant and split.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "color/color_kernels.h"
#include "color/fixed_point.h"
#include "filter/worker_pool.h"
#include "filters/resize_engine.h"
#include "frame_buffer.h"
#include "platform/cpu.h"

namespace zenfir {
namespace {

using namespace zenfir::fixed;

struct Image {
  int w = 0, h = 0;
  std::vector<std::int16_t> s;  // 3 per pixel
  int at(int x, int y, int c) const {
    x = std::clamp(x, 0, w - 1);
    y = std::clamp(y, 0, h - 1);
    return s[3 * (static_cast<std::size_t>(y) * w + x) + c];
  }
};

int taper(int v) { return adds(sat16(4 * v), 2); }
int weigh(int a, int b, int c, const FractionTap& t) {
  return adds(adds(mulhi(taper(b), t.w1), mulhi(taper(a), t.w0)), mulhi(taper(c), t.w2));
}

Image step(const Image& in, const ResizeStep& st) {
  using Kind = ResizeStep::Kind;
  const bool horizontal = st.kind == Kind::double_h || st.kind == Kind::halve_h || st.kind == Kind::fraction_h;
  Image out{horizontal ? st.to : in.w, horizontal ? in.h : st.to, {}};
  out.s.resize(3 * static_cast<std::size_t>(out.w) * out.h);
  const std::vector<FractionTap> taps = fraction_taps(st.from, st.to);
  for (int y = 0; y < out.h; ++y) {
    for (int x = 0; x < out.w; ++x) {
      const int j = horizontal ? x : y;  // position along the step
      auto src = [&](int i, int c) { return horizontal ? in.at(i, y, c) : in.at(x, i, c); };
      for (int c = 0; c < 3; ++c) {
        int v = 0;
        switch (st.kind) {
          case Kind::double_h:
          case Kind::double_v: {
            const int s = j / 2, side = j % 2 == 0 ? s - 1 : s + 1;
            v = adds(adds(src(side, c), sat16(3 * src(s, c))), 2) >> 2;
            break;
          }
          case Kind::halve_h:
          case Kind::halve_v: v = adds(adds(src(2 * j, c), src(2 * j + 1, c)), 1) >> 1; break;
          default: {
            const FractionTap& t = taps[static_cast<std::size_t>(j)];
            v = weigh(src(t.x, c), src(t.x + 1, c), src(t.x + 2, c), t);
            break;
          }
        }
        out.s[3 * (static_cast<std::size_t>(y) * out.w + x) + c] = static_cast<std::int16_t>(v);
      }
    }
  }
  return out;
}

Image reference_resize(const Image& src, int W, int H) {
  Image cur = src;
  for (const ResizeStep& st : plan_resize(src.w, src.h, W, H, true)) {
    if (st.kind != ResizeStep::Kind::edge_extend) cur = step(cur, st);
  }
  return cur;
}

std::vector<const ColorKernels*> variants() {
  std::vector<const ColorKernels*> v{&plain_color_kernels(), &sse2_color_kernels()};
  if (cpu_features().avx2) v.push_back(&avx2_color_kernels());
  return v;
}

TEST(ResizeEngine, MatchesStepByStepReference) {
  WorkerPool one, many;
  many.start({.threads = 5});
  std::mt19937 rng(99);
  struct Case {
    int x0, y0, w0, h0, W, H;
  };
  const Case cases[] = {
      {0, 0, 1920, 1080, 1280, 720},  // one fractional step each way
      {0, 0, 480, 270, 1200, 720},    // doubling and fraction both ways
      {5, 3, 100, 300, 37, 1000},     // several vertical doublings after horizontal halvings
      {0, 0, 33, 700, 300, 41},       // vertical halvings after a fraction
      {2, 0, 64, 97, 64, 300},        // vertical steps only, off the origin
      {0, 9, 700, 90, 700, 45},       // a single vertical halving
      {1, 1, 90, 40, 45, 40},         // horizontal only
      {0, 0, 40, 33, 1000, 34},       // wide horizontal chain, vertical fraction by one row
      {3, 7, 61, 65, 61, 32},         // vertical fraction to fewer rows than a band
  };
  for (const Case& c : cases) {
    Image src{c.x0 + c.w0, c.y0 + c.h0, {}};
    src.s.resize(3 * static_cast<std::size_t>(src.w) * src.h);
    for (auto& v : src.s) {
      switch (rng() % 5) {
        case 0: v = -32768; break;
        case 1: v = 32767; break;
        case 2: v = static_cast<std::int16_t>(rng()); break;
        default: v = static_cast<std::int16_t>(static_cast<int>(rng() % 6000) - 1500); break;
      }
    }
    Image rect{c.w0, c.h0, {}};
    for (int y = 0; y < c.h0; ++y)
      for (int x = 0; x < c.w0; ++x)
        for (int k = 0; k < 3; ++k) rect.s.push_back(static_cast<std::int16_t>(src.at(c.x0 + x, c.y0 + y, k)));
    const Image want = reference_resize(rect, c.W, c.H);
    ASSERT_EQ(want.w, c.W);
    ASSERT_EQ(want.h, c.H);
    std::vector<std::uint8_t> want_bytes(want.s.size() * 2);
    std::memcpy(want_bytes.data(), want.s.data(), want_bytes.size());

    for (const ColorKernels* k : variants()) {
      for (WorkerPool* pool : {&one, &many}) {
        const int max_w = std::max(src.w, c.W), max_h = std::max(src.h, c.H);
        test::FrameBuffer a(max_w, max_h), b(max_w, max_h);
        for (int y = 0; y < src.h; ++y)
          std::memcpy(a.row(y), &src.s[3 * static_cast<std::size_t>(y) * src.w], 6 * static_cast<std::size_t>(src.w));
        YC48_PIXEL* r = resize_yc48({a.yc48(), b.yc48(), a.line_bytes(), c.W, c.H, c.x0, c.y0, c.w0, c.h0}, {k, pool});
        ASSERT_NE(r, nullptr);
        const auto got = test::image_bytes(reinterpret_cast<std::uint8_t*>(r), a.line_bytes(), c.W, c.H);
        ASSERT_EQ(got, want_bytes) << kernel_level_name(k->level) << " threads " << pool->thread_count() << " " << c.w0
                                   << "x" << c.h0 << " -> " << c.W << "x" << c.H;
      }
    }
  }
}

}  // namespace
}  // namespace zenfir
