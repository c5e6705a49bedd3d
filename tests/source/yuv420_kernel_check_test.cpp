// The 4:2:0 rows (to 24-bit BGR and to YUY2) through the shared kernel checker: the vector rows
// against the plain ones at every width, offset and pattern, with rows against inaccessible
// pages. A chroma row holds one sample per two pixels.

#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "input/yuv420_bgr24.h"
#include "input/yuv420_yuy2.h"
#include "support/kernel_check.h"

namespace zenfir {
namespace {

using test::KernelCall;
using test::KernelCase;
using test::RowLayout;
using test::RowSpec;

// The chroma length rounds up, so a width of 5 gives 5 luma bytes and 3 bytes in each chroma row.
// No room is declared, so in the guarded placements a read past any of these lengths faults.
RowLayout planes_to(RowSpec out, int w) {
  const auto luma = static_cast<std::size_t>(w), chroma = static_cast<std::size_t>((w + 1) / 2);
  return {{{.bytes = luma}, {.bytes = chroma}, {.bytes = chroma}}, {out}};
}

struct Form {
  const char* name;
  int matrix;
  bool full_range;
};
constexpr Form kForms[] = {{"bt601", SWS_CS_ITU601, false}, {"bt709", SWS_CS_ITU709, false},
                           {"bt601 full range", SWS_CS_ITU601, true}, {"bt2020 full range", SWS_CS_BT2020, true}};

// The lambda keeps its own copy of the coefficients. It runs later, inside the test, when the
// caller's loop variable is gone.
test::KernelVariant bgr_variant(const char* name, Yuv420BgrRow row, const Yuv420BgrCoefficients& c) {
  return {name, [row, c](const KernelCall& x) { row(x.in[0], x.in[1], x.in[2], x.out[0], x.width, c); }};
}

std::vector<KernelCase> yuv420_cases() {
  std::vector<KernelCase> cases;
  // When this yields nothing, the avx2 rows are never called and the YUY2 case alone remains.
  if (yuv420_bgr_fast_row()) {
    for (const Form& f : kForms) {
      const auto c = yuv420_bgr_coefficients(sws_getCoefficients(f.matrix), f.full_range);
      cases.push_back({std::string("yuv420 to bgr24 ") + f.name,
                       [](int w) { return planes_to({.bytes = 3 * static_cast<std::size_t>(w)}, w); },
                       {bgr_variant("plain", &yuv420_bgr_row_plain, c), bgr_variant("avx2", &yuv420_bgr_row_avx2, c)},
                       {}});
    }
    // The streaming row takes only 32-byte aligned bitmaps.
    const auto c = yuv420_bgr_coefficients(sws_getCoefficients(SWS_CS_ITU601), false);
    // With align 32 the checker rounds each offset down to a multiple of 32, so of the offsets 0
    // to 63 only 0 and 32 are used.
    cases.push_back({"yuv420 to bgr24 streaming",
                     [](int w) { return planes_to({.bytes = 3 * static_cast<std::size_t>(w), .align = 32}, w); },
                     {bgr_variant("plain", &yuv420_bgr_row_plain, c),
                      bgr_variant("avx2 streaming", &yuv420_bgr_row_avx2_streaming, c)},
                     {}});
  }
  // Two pixels share four output bytes and an odd last pixel still fills a whole pair: a width of
  // 5 gives 12 bytes.
  cases.push_back({"yuv420 to yuy2",
                   [](int w) { return planes_to({.bytes = 4 * static_cast<std::size_t>((w + 1) / 2)}, w); },
                   {{"plain", [](const KernelCall& x) { yuv420_yuy2_row_plain(x.in[0], x.in[1], x.in[2], x.out[0], x.width); }},
                    {"sse2", [](const KernelCall& x) { yuv420_yuy2_row_sse2(x.in[0], x.in[1], x.in[2], x.out[0], x.width); }}},
                   {}});
  return cases;
}

class Yuv420KernelCheck : public testing::TestWithParam<KernelCase> {};

TEST_P(Yuv420KernelCheck, VariantsEqualPlainAndStayInsideTheRow) {
  // Mismatches are reported inside check_kernel(). The count only proves that variants were really
  // called, since a case with fewer than two variants returns 0.
  EXPECT_GT(test::check_kernel(GetParam()), 0u);
}

INSTANTIATE_TEST_SUITE_P(Kernels, Yuv420KernelCheck, testing::ValuesIn(yuv420_cases()),
                         [](const testing::TestParamInfo<KernelCase>& info) { return test::kernel_test_name(info.param.name); });

}  // namespace
}  // namespace zenfir
