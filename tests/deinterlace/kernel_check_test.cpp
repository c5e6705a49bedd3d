// The deinterlace row kernels through the shared kernel checker: the SSE2 and AVX2 tables
// against the plain one for YC48 and YUY2 rows, at every length, offset and pattern, with rows
// against inaccessible pages.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filters/deinterlace_frame.h"
#include "filters/deinterlace_kernels.h"
#include "kernel_rows.h"
#include "platform/cpu.h"
#include "support/kernel_check.h"

namespace zenfir::deinterlace {
namespace {

using test::KernelCall;
using test::KernelCase;
using test::RowLayout;
using test::RowSpec;

std::vector<const DeinterlaceKernels*> tables() {
  std::vector<const DeinterlaceKernels*> t{&plain_deinterlace_kernels(), &sse2_deinterlace_kernels()};
  if (cpu_features().avx2) t.push_back(&avx2_deinterlace_kernels());
  return t;
}

template <class T>
RowSpec element_row(int count) {
  return {.bytes = sizeof(T) * static_cast<std::size_t>(count),
          .align = sizeof(T),
          .values = sizeof(T) == 1 ? test::RowValues::bytes : test::RowValues::int16};
}

template <class T>
const T* in(const KernelCall& c, int i) {
  return reinterpret_cast<const T*>(c.in[static_cast<std::size_t>(i)]);
}

// A kernel of `inputs` rows and `outputs` (0 or 1) output rows; `run` calls one table's kernel.
template <class T, class Run>
KernelCase field_case(const std::string& name, int inputs, int outputs, Run run, std::vector<int> extra_widths = {}) {
  KernelCase c{std::string(sizeof(T) == 1 ? "yuy2 " : "yc48 ") + name,
               [inputs, outputs](int count) {
                 RowLayout l;
                 l.in.assign(static_cast<std::size_t>(inputs), element_row<T>(count));
                 l.out.assign(static_cast<std::size_t>(outputs), element_row<T>(count));
                 // YUY2 rows hold two elements a pixel, YC48 rows three.
                 l.pixels = count / (sizeof(T) == 1 ? 2.0 : 3.0);
                 return l;
               },
               {},
               std::move(extra_widths)};
  for (const DeinterlaceKernels* t : tables()) {
    const FieldRowKernels<T>* k = &rows_of<T>(*t);
    c.variants.push_back({kernel_level_name(t->level), [k, run](const KernelCall& call) { run(*k, call); }});
  }
  return c;
}

template <class T>
void add_cases(std::vector<KernelCase>& c) {
  using K = FieldRowKernels<T>;
  c.push_back(field_case<T>("average", 2, 1, [](const K& k, const KernelCall& x) {
    k.average(reinterpret_cast<T*>(x.out[0]), in<T>(x, 0), in<T>(x, 1), x.width);
  }));
  c.push_back(field_case<T>("adaptive", 3, 1, [](const K& k, const KernelCall& x) {
    k.adaptive(reinterpret_cast<T*>(x.out[0]), in<T>(x, 0), in<T>(x, 1), in<T>(x, 2), x.width);
  }));
  c.push_back(field_case<T>("automatic", 8, 1, [](const K& k, const KernelCall& x) {
    k.automatic(reinterpret_cast<T*>(x.out[0]), in<T>(x, 0), in<T>(x, 1), in<T>(x, 2), in<T>(x, 3), in<T>(x, 4),
                in<T>(x, 5), in<T>(x, 6), in<T>(x, 7), x.width);
  }));
  c.push_back(field_case<T>("stripe", 5, 1, [](const K& k, const KernelCall& x) {
    k.stripe(reinterpret_cast<T*>(x.out[0]), in<T>(x, 0), in<T>(x, 1), in<T>(x, 2), in<T>(x, 3), in<T>(x, 4), x.width);
  }));
  // The measure's counts: with the thresholds of the usual setting, of none and of a high one;
  // rows long enough that the vector kernels empty their 16-bit lane counters several times.
  for (int threshold : {64, 0, 256}) {
    const MeasureThresholds t = measure_thresholds(threshold, sizeof(T) == 1);
    c.push_back(field_case<T>(
        "measure threshold " + std::to_string(threshold), 6, 0,
        [t](const K& k, const KernelCall& x) {
          RowCounts counts;
          k.measure(in<T>(x, 0), in<T>(x, 1), in<T>(x, 2), in<T>(x, 3), in<T>(x, 4), in<T>(x, 5), x.width, t, counts);
          const std::uint32_t v[3] = {counts.moving, counts.combed, counts.combed_paired};
          x.result->resize(sizeof v);
          std::memcpy(x.result->data(), v, sizeof v);
        },
        {16 * 16384 * 2 + 5}));
  }
}

std::vector<KernelCase> deinterlace_cases() {
  std::vector<KernelCase> c;
  add_cases<std::int16_t>(c);
  add_cases<std::uint8_t>(c);
  return c;
}

class DeinterlaceKernelCheck : public testing::TestWithParam<KernelCase> {};

TEST_P(DeinterlaceKernelCheck, VariantsEqualPlainAndStayInsideTheRow) {
  EXPECT_GT(test::check_kernel(GetParam()), 0u);
}

INSTANTIATE_TEST_SUITE_P(Kernels, DeinterlaceKernelCheck, testing::ValuesIn(deinterlace_cases()),
                         [](const testing::TestParamInfo<KernelCase>& info) { return test::kernel_test_name(info.param.name); });

// The alternating pattern makes every element of a measured row move; the counts of so long a
// row only come out right if the vector counters are emptied before they wrap.
TEST(DeinterlaceKernelCheck, MeasureCountsEveryMovingElementOfALongRow) {
  constexpr int kCount = 16 * 16384 * 2 + 5;
  std::vector<std::int16_t> lo(kCount), hi(kCount);
  for (int i = 0; i < kCount; ++i) {
    lo[static_cast<std::size_t>(i)] = i % 2 ? 32767 : -32768;
    hi[static_cast<std::size_t>(i)] = i % 2 ? -32768 : 32767;
  }
  for (const DeinterlaceKernels* t : tables()) {
    RowCounts counts;
    t->yc48.measure(lo.data(), hi.data(), lo.data(), hi.data(), lo.data(), lo.data(), kCount, measure_thresholds(64, false),
                    counts);
    EXPECT_EQ(counts.moving, static_cast<std::uint32_t>(kCount)) << kernel_level_name(t->level);
  }
}

}  // namespace
}  // namespace zenfir::deinterlace
