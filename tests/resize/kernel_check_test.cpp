// The resize row kernels, and the YUY2 resize built on them, through the shared kernel
// checker: every SIMD variant against the plain one at every width, offset and pattern, with
// rows against inaccessible pages. A horizontal kernel's source row carries the replicated
// edge pixel at each end, as the engine gives it.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "color/color_kernels.h"
#include "filter/worker_pool.h"
#include "filters/resize_engine.h"
#include "filters/resize_kernels.h"
#include "platform/cpu.h"
#include "support/kernel_check.h"

namespace zenfir {
namespace {

using resize_detail::ResizeKernels;
using resize_detail::TapPair;
using test::KernelCall;
using test::KernelCase;
using test::RowLayout;
using test::RowSpec;

std::vector<const ResizeKernels*> tables() {
  std::vector<const ResizeKernels*> t{&resize_detail::plain_resize_kernels(), &resize_detail::sse2_resize_kernels()};
  if (cpu_features().avx2) t.push_back(&resize_detail::avx2_resize_kernels());
  return t;
}

// `pixels` YC48 pixels, with `edges` replicated pixels before and after them.
RowSpec yc48_pixels(int pixels, int edges = 0) {
  return {.bytes = 6 * static_cast<std::size_t>(pixels + 2 * edges),
          .lead = 6 * static_cast<std::size_t>(edges),
          .align = 2,
          .values = test::RowValues::int16};
}

const std::int16_t* samples(const KernelCall& c, int i) {
  return reinterpret_cast<const std::int16_t*>(c.in[static_cast<std::size_t>(i)]);
}
std::int16_t* out_samples(const KernelCall& c) { return reinterpret_cast<std::int16_t*>(c.out[0]); }


template <class Run>
KernelCase resize_case(std::string name, std::function<RowLayout(int)> layout, Run run) {
  KernelCase c{std::move(name), std::move(layout), {}, {}};
  for (const ResizeKernels* k : tables())
    c.variants.push_back({kernel_level_name(k->level), [k, run](const KernelCall& call) { run(*k, call); }});
  return c;
}

// The fractional targets of a w-pixel row: enlargements and reductions as the engine plans
// them (between half and twice the width).
struct FractionRatio {
  const char* name;
  int (*to)(int from);
};
constexpr FractionRatio kRatios[] = {
    {"enlarge 3 to 2", [](int f) { return (3 * f + 1) / 2; }},
    {"enlarge nearly twice", [](int f) { return std::max(1, 2 * f - 1); }},
    {"reduce 3 to 2", [](int f) { return (2 * f + 2) / 3; }},
    {"reduce nearly half", [](int f) { return f / 2 + 1; }},
};

struct VerticalWeights {
  const char* name;
  int w0, w1, w2;
};
constexpr VerticalWeights kWeights[] = {
    {"enlarge", 10000, 6384, 0}, {"reduce", 5460, 10922, 2}, {"reduce evenly", 5462, 5461, 5461},
    {"first row only", 16384, 0, 0}, {"second row only", 0, 16384, 0},
};

std::vector<KernelCase> resize_cases() {
  std::vector<KernelCase> c;
  c.push_back(resize_case(
      "double_h", [](int w) { return RowLayout{{yc48_pixels(w, 1)}, {yc48_pixels(2 * w)}, 2.0 * w}; },
      [](const ResizeKernels& k, const KernelCall& x) { k.double_h(samples(x, 0), out_samples(x), x.width); }));
  c.push_back(resize_case(
      "halve_h", [](int n) { return RowLayout{{yc48_pixels(2 * n)}, {yc48_pixels(n)}, 1.0 * n}; },
      [](const ResizeKernels& k, const KernelCall& x) { k.halve_h(samples(x, 0), out_samples(x), x.width); }));
  for (const FractionRatio& r : kRatios) {
    c.push_back(resize_case(
        std::string("fraction_h ") + r.name,
        [r](int from) { return RowLayout{{yc48_pixels(from, 1)}, {yc48_pixels(r.to(from))}, 1.0 * r.to(from)}; },
        [r](const ResizeKernels& k, const KernelCall& x) {
          const int to = r.to(x.width);
          const std::vector<TapPair> taps = tap_pairs(x.width, to);
          k.fraction_h(samples(x, 0), out_samples(x), taps.data(), to);
        }));
  }
  // Vertical kernels work on the 3 x width samples of whole rows.
  c.push_back(resize_case(
      "double_v", [](int w) { return RowLayout{{yc48_pixels(w), yc48_pixels(w)}, {yc48_pixels(w)}}; },
      [](const ResizeKernels& k, const KernelCall& x) {
        k.double_v(samples(x, 0), samples(x, 1), out_samples(x), 3 * x.width);
      }));
  c.push_back(resize_case(
      "halve_v", [](int w) { return RowLayout{{yc48_pixels(w), yc48_pixels(w)}, {yc48_pixels(w)}}; },
      [](const ResizeKernels& k, const KernelCall& x) {
        k.halve_v(samples(x, 0), samples(x, 1), out_samples(x), 3 * x.width);
      }));
  for (const VerticalWeights& w : kWeights) {
    c.push_back(resize_case(
        std::string("fraction_v ") + w.name,
        [](int n) { return RowLayout{{yc48_pixels(n), yc48_pixels(n), yc48_pixels(n)}, {yc48_pixels(n)}}; },
        [w](const ResizeKernels& k, const KernelCall& x) {
          k.fraction_v(samples(x, 0), samples(x, 1), samples(x, 2), w.w0, w.w1, w.w2, out_samples(x), 3 * x.width);
        }));
  }
  return c;
}

class ResizeKernelCheck : public testing::TestWithParam<KernelCase> {};

TEST_P(ResizeKernelCheck, VariantsEqualPlainAndStayInsideTheRow) {
  EXPECT_GT(test::check_kernel(GetParam()), 0u);
}

INSTANTIATE_TEST_SUITE_P(Kernels, ResizeKernelCheck, testing::ValuesIn(resize_cases()),
                         [](const testing::TestParamInfo<KernelCase>& info) { return test::kernel_test_name(info.param.name); });

// The YUY2 resize of a three-line picture `width` pixels wide to a target of its own, as one
// kernel of the checker: its source is the picture's lines without any room, its output the
// target's lines; every colour kernel level against the plain one.
struct Yuy2Target {
  const char* name;
  int (*W)(int w);
  int H;
};
constexpr int kYuy2Lines = 3;
constexpr Yuy2Target kYuy2Targets[] = {
    {"wider", [](int w) { return 2 * w + 4; }, 5},
    {"narrower", [](int w) { return std::max(2, w / 3 * 2); }, 2},
    {"same width", [](int w) { return std::max(2, w & ~1); }, 3},
};

std::size_t yuy2_line_bytes(int w, int W) { return 4 * static_cast<std::size_t>((std::max(w, W) + 1) / 2); }

KernelCase yuy2_case(const Yuy2Target& t) {
  auto layout = [t](int w) {
    const std::size_t line = yuy2_line_bytes(w, t.W(w));
    RowSpec in{.bytes = line * (kYuy2Lines - 1) + 4 * static_cast<std::size_t>((w + 1) / 2)};
    RowSpec out{.bytes = line * static_cast<std::size_t>(t.H - 1) + 2 * static_cast<std::size_t>(t.W(w))};
    return RowLayout{{in}, {out}, static_cast<double>(t.W(w)) * t.H};
  };
  KernelCase c{std::string("resize_yuy2 ") + t.name, layout, {}, {}};
  static WorkerPool pool;  // one thread: the splits are checked on YC48 frames elsewhere
  std::vector<const ColorKernels*> levels{&plain_color_kernels(), &sse2_color_kernels()};
  if (cpu_features().avx2) levels.push_back(&avx2_color_kernels());
  for (const ColorKernels* k : levels) {
    c.variants.push_back({kernel_level_name(k->level), [k, t](const KernelCall& x) {
                            const int W = t.W(x.width);
                            const auto line = static_cast<std::ptrdiff_t>(yuy2_line_bytes(x.width, W));
                            std::uint8_t* r = resize_yuy2(const_cast<std::uint8_t*>(x.in[0]), x.out[0], line, W, t.H, 0, 0,
                                                          x.width, kYuy2Lines, {k, &pool});
                            x.result->assign(1, r == x.out[0] ? 1 : 0);
                          }});
  }
  return c;
}

std::vector<KernelCase> yuy2_cases() {
  std::vector<KernelCase> c;
  for (const Yuy2Target& t : kYuy2Targets) c.push_back(yuy2_case(t));
  return c;
}

class ResizeYuy2Check : public testing::TestWithParam<KernelCase> {};

TEST_P(ResizeYuy2Check, LevelsEqualPlainAndStayInsideTheLines) {
  EXPECT_GT(test::check_kernel(GetParam()), 0u);
}

INSTANTIATE_TEST_SUITE_P(Frames, ResizeYuy2Check, testing::ValuesIn(yuy2_cases()),
                         [](const testing::TestParamInfo<KernelCase>& info) { return test::kernel_test_name(info.param.name); });

}  // namespace
}  // namespace zenfir
