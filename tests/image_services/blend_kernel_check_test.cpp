// The blend rows of service slot 56 through the shared kernel checker: the SSE2 variant
// against the plain one at every width, offset and pattern, rows against inaccessible pages,
// at transparencies from opaque to nearly invisible.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filters/blend_kernels.h"
#include "support/kernel_check.h"

namespace zenfir {
namespace {

using test::KernelCall;
using test::KernelCase;
using test::RowLayout;
using test::RowSpec;

// Builds ten cases, two pixel formats at five transparencies, each holding the plain kernel first
// and the SSE2 one second. The transparency is fixed inside each case, so the checker only has to
// vary the rows.
std::vector<KernelCase> blend_cases() {
  std::vector<KernelCase> cases;
  const std::vector<const BlendKernels*> tables{&plain_blend_kernels(), &sse2_blend_kernels()};
  // Both ends of the range, their direct neighbours and the midpoint; 0 gives the source alone and
  // 4096 the image alone.
  for (int t : {0, 1, 2048, 4095, 4096}) {
    KernelCase yc48{"yc48_t" + std::to_string(t),
                    [](int width) {
                      // A YC48 pixel is three 16-bit samples, hence 6 bytes and an alignment of 2.
                      const std::size_t bytes = 6 * static_cast<std::size_t>(width);
                      const RowSpec row{.bytes = bytes, .align = 2, .values = test::RowValues::int16};
                      // Two input rows, the image and then the source, and one output row of the
                      // same size.
                      return RowLayout{{row, row}, {row}};
                    },
                    {},
                    {}};
    KernelCase yuy2{"yuy2_t" + std::to_string(t),
                    [](int width) {
                      const RowSpec row{.bytes = 2 * static_cast<std::size_t>(width)};
                      return RowLayout{{row, row}, {row}};
                    },
                    {},
                    {}};
    for (const BlendKernels* k : tables) {
      // k and t are captured by value because the lambda runs after this function and its table
      // list are gone.
      yc48.variants.push_back({kernel_level_name(k->level), [k, t](const KernelCall& c) {
                                 // The kernel counts samples, not pixels: width 5 means 15.
                                 k->blend_int16(reinterpret_cast<const std::int16_t*>(c.in[0]),
                                                reinterpret_cast<const std::int16_t*>(c.in[1]),
                                                reinterpret_cast<std::int16_t*>(c.out[0]), 3 * c.width, t);
                               }});
      yuy2.variants.push_back({kernel_level_name(k->level), [k, t](const KernelCall& c) {
                                 // Here the count is in bytes, two for each YUY2 pixel.
                                 k->blend_bytes(c.in[0], c.in[1], c.out[0], 2 * c.width, t);
                               }});
    }
    cases.push_back(std::move(yc48));
    cases.push_back(std::move(yuy2));
  }
  return cases;
}

class BlendKernelCheck : public testing::TestWithParam<KernelCase> {};

TEST_P(BlendKernelCheck, VariantsEqualPlainAndStayInsideTheRow) { EXPECT_GT(test::check_kernel(GetParam()), 0u); }

// GoogleTest needs a distinct name for each case; the format and transparency in it, as in
// yc48_t2048, provide that.
INSTANTIATE_TEST_SUITE_P(Kernels, BlendKernelCheck, testing::ValuesIn(blend_cases()),
                         [](const testing::TestParamInfo<KernelCase>& info) { return test::kernel_test_name(info.param.name); });

TEST(BlendKernels, OpaqueGivesTheSourceAndInvisibleTheImage) {
  // The first pair differs by 65535, more than 16 bits can hold as a signed difference, so a
  // kernel that subtracts in 16 bits fails here.
  const std::int16_t under[6] = {-32768, 32767, 0, 100, -100, 4096};
  const std::int16_t over[6] = {32767, -32768, 7, -7, 2048, -2048};
  for (const BlendKernels* k : {&plain_blend_kernels(), &sse2_blend_kernels()}) {
    std::int16_t out[6];
    k->blend_int16(under, over, out, 6, 0);
    EXPECT_TRUE(std::equal(out, out + 6, over));
    k->blend_int16(under, over, out, 6, 4096);
    EXPECT_TRUE(std::equal(out, out + 6, under));
  }
}

}  // namespace
}  // namespace zenfir
