// The plug-in's YUY2-to-planes rows through the shared kernel checker: the SSE2 rows against
// the plain ones at every width, offset and pattern, with rows against inaccessible pages.

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "plugins/mp4_output/yuy2_planes.h"
#include "support/kernel_check.h"

namespace mp4_output {
namespace {

using zenfir::test::KernelCall;
using zenfir::test::KernelCase;
using zenfir::test::RowLayout;

// YUY2 stores two pixels in four bytes, so an odd width rounds up to a whole pair: a width of 5
// needs 3 pairs, or 12 bytes.
std::size_t yuy2_bytes(int w) { return static_cast<std::size_t>((w + 1) / 2) * 4; }
// One U and one V sample serve each pixel pair, so a width of 5 gives 3 bytes in each chroma
// plane.
std::size_t chroma_bytes(int w) { return static_cast<std::size_t>((w + 1) / 2); }

// The order of rows in each RowLayout is the index order the lambdas use in x.in and x.out, so a
// change to one must be made in the other.
std::vector<KernelCase> yuy2_plane_cases() {
  return {
      {"yuy2 to luma",
       [](int w) { return RowLayout{{{.bytes = yuy2_bytes(w)}}, {{.bytes = static_cast<std::size_t>(w)}}}; },
       {{"plain", [](const KernelCall& x) { yuy2_luma_row_plain(x.in[0], x.out[0], x.width); }},
        {"sse2", [](const KernelCall& x) { yuy2_luma_row_sse2(x.in[0], x.out[0], x.width); }}},
       {1920, 3840}},
      {"yuy2 to 4:2:2 chroma",
       [](int w) {
         return RowLayout{{{.bytes = yuy2_bytes(w)}}, {{.bytes = chroma_bytes(w)}, {.bytes = chroma_bytes(w)}}};
       },
       {{"plain", [](const KernelCall& x) { yuy2_chroma_row_plain(x.in[0], x.out[0], x.out[1], x.width); }},
        {"sse2", [](const KernelCall& x) { yuy2_chroma_row_sse2(x.in[0], x.out[0], x.out[1], x.width); }}},
       {1920, 3840}},
      {"yuy2 row pair to 4:2:0 chroma",
       [](int w) {
         return RowLayout{{{.bytes = yuy2_bytes(w)}, {.bytes = yuy2_bytes(w)}},
                          {{.bytes = chroma_bytes(w)}, {.bytes = chroma_bytes(w)}}};
       },
       {{"plain", [](const KernelCall& x) { yuy2_chroma_pair_plain(x.in[0], x.in[1], x.out[0], x.out[1], x.width); }},
        {"sse2", [](const KernelCall& x) { yuy2_chroma_pair_sse2(x.in[0], x.in[1], x.out[0], x.out[1], x.width); }}},
       {1920, 3840}},
  };
}

// A kernel added to yuy2_plane_cases() is tested without another TEST_P.
class Yuy2PlanesKernelCheck : public testing::TestWithParam<KernelCase> {};

TEST_P(Yuy2PlanesKernelCheck, VariantsEqualPlainAndStayInsideTheRow) {
  EXPECT_GT(zenfir::test::check_kernel(GetParam()), 0u);
}

INSTANTIATE_TEST_SUITE_P(Kernels, Yuy2PlanesKernelCheck, testing::ValuesIn(yuy2_plane_cases()),
                         [](const testing::TestParamInfo<KernelCase>& info) {
                           // gtest accepts only letters, digits and underscores in these names,
                           // while the case names hold spaces and colons.
                           return zenfir::test::kernel_test_name(info.param.name);
                         });

// The averaged chroma rounds halves up, as (a + b + 1) >> 1 does, and the luma is left out.
TEST(Yuy2Planes, RowPairChromaRoundsHalvesUp) {
  std::vector<std::uint8_t> a(64 * 4), b(64 * 4);
  // Both sequences wrap modulo 256: a[37] is 259 - 256 = 3, and b[86] is 253. Their sum stays odd
  // at each index, so every compared pair exercises the rounding.
  for (std::size_t i = 0; i < a.size(); ++i) {
    a[i] = static_cast<std::uint8_t>(i * 7);
    b[i] = static_cast<std::uint8_t>(255 - i * 3);
  }
  std::vector<std::uint8_t> u(64), v(64);
  yuy2_chroma_pair_sse2(a.data(), b.data(), u.data(), v.data(), 128);
  for (int x = 0; x < 64; ++x) {
    // For x = 0 the bytes are 7 and 252: (7 + 252 + 1) >> 1 is 130, where plain halving gives 129.
    // The sum is taken in int, so it cannot wrap at 255.
    EXPECT_EQ(u[x], (a[x * 4 + 1] + b[x * 4 + 1] + 1) >> 1) << x;
    EXPECT_EQ(v[x], (a[x * 4 + 3] + b[x * 4 + 3] + 1) >> 1) << x;
  }
}

}  // namespace
}  // namespace mp4_output
